#include "commands/project_fingerprint.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <variant>

#include "commands/file_commands.hpp"
#include "commands/undo.hpp"
#include "talvorn/core/project.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;
using testing::read_text;
using testing::write_text;

const std::filesystem::path k_portal = TALVORN_TEST_DATA "/portal_frame.talvorn";

TEST(ProjectFingerprint, TellsDocumentsApartButNotByTheirRevision) {
  const Model portal = load_project(read_text(k_portal)).value();
  const std::string document = *save_project(portal);
  const ProjectFingerprint fingerprint = document_fingerprint(document);
  EXPECT_EQ(model_fingerprint(portal), fingerprint);

  Model later = portal;
  later.revision += 1000;
  EXPECT_EQ(model_fingerprint(later), fingerprint) << "the revision counter is no content";

  // One byte changed anywhere, one byte more or less: another fingerprint.
  for (const std::size_t at : {std::size_t{0}, std::size_t{17}, document.size() / 2,
                               document.rfind("\"revision\"") - 1}) {
    SCOPED_TRACE(at);
    std::string changed = document;
    changed[at] = changed[at] == ' ' ? '\t' : ' ';
    EXPECT_NE(document_fingerprint(changed), fingerprint);
    std::string longer = document;
    longer.insert(at, " ");
    EXPECT_NE(document_fingerprint(longer), fingerprint);
  }
  EXPECT_NE(document_fingerprint(""), document_fingerprint(std::string(1, '\0')));
  EXPECT_NE(document_fingerprint(std::string(16, 'a')), document_fingerprint(std::string(17, 'a')));
}

class UnsavedWork : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    path = local.path() / "cadre.talvorn";
    write_text(path, read_text(k_portal));
    platform->answer_next_dialog(path.string());
    open_project(*app);
    handle_dialog_result(*app);
    ASSERT_EQ(app->doc.project_path, path);
  }

  void save() {
    save_project_file(*app, false);
    handle_dialog_result(*app);
  }

  std::filesystem::path path;
};

// Edits made in place by the panels raise no revision and take no undo step; each is work a save
// would write, and so unsaved until it is saved, or until the value is put back.
TEST_F(UnsavedWork, EveryEditOfWhatTheFileHoldsCountsWithOrWithoutARevision) {
  // A sensor and a configuration to edit, saved with the rest.
  app->doc.model.sensors.push_back({"Tête", app->doc.model.nodes.begin()->first});
  app->doc.model.configurations.push_back({"Sans traverse", {}});
  save();
  ASSERT_FALSE(unsaved_changes(app->doc));
  const Model saved = app->doc.model;
  const struct {
    const char* what;
    std::function<void(Model&)> edit;
  } edits[] = {
      {"a load case renamed", [](Model& m) { m.cases.begin()->second.name += " bis"; }},
      {"a load case left out of the solve",
       [](Model& m) { m.cases.begin()->second.enabled = !m.cases.begin()->second.enabled; }},
      {"self-weight", [](Model& m) {
         m.cases.begin()->second.self_weight = !m.cases.begin()->second.self_weight;
       }},
      {"a segment deactivated in a case",
       [](Model& m) { m.cases.begin()->second.deactivated.insert(m.segments.begin()->first); }},
      {"a support's imposed value",
       [](Model& m) {
         for (auto& [id, c] : m.cases) {
           if (c.supports.empty()) continue;
           c.supports.front().dof[0] = c.supports.front().dof[0] ? std::nullopt
                                                                 : std::optional<double>(0.0);
           return;
         }
         FAIL() << "the portal frame has a support";
       }},
      {"a nodal force added", [](Model& m) {
         m.cases.begin()->second.loads.push_back(NodalForce{m.nodes.begin()->first, {0, 0, -1}});
       }},
      {"the weld tolerance", [](Model& m) { m.settings.weld_tolerance += 0.25; }},
      {"the arc sagitta", [](Model& m) { m.settings.arc_sagitta += 1.5; }},
      {"the default subdivisions", [](Model& m) { m.settings.default_subdivisions += 1; }},
      {"the mesh size", [](Model& m) { m.settings.mesh_size = 125.0; }},
      {"shear deformation",
       [](Model& m) { m.settings.shear_deformation = !m.settings.shear_deformation; }},
      {"gravity", [](Model& m) { m.settings.gravity[2] += 3.35; }},
      {"a section renamed", [](Model& m) { m.sections.begin()->second.name += " bis"; }},
      {"a section's colour", [](Model& m) { m.sections.begin()->second.color = Rgb{200, 30, 41}; }},
      {"a section's wall", [](Model& m) {
         m.sections.begin()->second.shape = RoundTube{42.4, 3.2};
       }},
      {"a material renamed", [](Model& m) { m.materials.begin()->second.name += " bis"; }},
      {"a material's yield strength", [](Model& m) { m.materials.begin()->second.fy += 10.0; }},
      {"a segment disabled",
       [](Model& m) { m.segments.begin()->second.disabled = !m.segments.begin()->second.disabled; }},
      {"a segment made rigid",
       [](Model& m) { m.segments.begin()->second.rigid = !m.segments.begin()->second.rigid; }},
      {"a segment's subdivisions", [](Model& m) { m.segments.begin()->second.subdivisions += 1; }},
      {"a node moved by a micrometre", [](Model& m) { m.nodes.begin()->second.pos[0] += 1e-3; }},
      {"a sensor renamed", [](Model& m) { m.sensors.front().name = "Pied"; }},
      {"a sensor moved to another joint",
       [](Model& m) { m.sensors.front().node = std::prev(m.nodes.end())->first; }},
      {"a configuration renamed", [](Model& m) { m.configurations.front().name = "Allégée"; }},
      {"a configuration's segments",
       [](Model& m) { m.configurations.front().deactivated.insert(m.segments.begin()->first); }},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    e.edit(app->doc.model);
    ASSERT_NE(app->doc.model, saved) << "the edit changes the model";
    EXPECT_EQ(app->doc.model.revision, saved.revision) << "and raises no revision";
    EXPECT_TRUE(unsaved_changes(app->doc));
    app->doc.model = saved;
    EXPECT_FALSE(unsaved_changes(app->doc)) << "put back as it was saved";
  }
}

// Undo and redo raise the revision at every step; what counts is whether the model is back to
// what the file holds.
TEST_F(UnsavedWork, UndoingBackToTheSavedProjectLeavesNothingUnsaved) {
  const Id segment = app->doc.model.segments.begin()->first;
  push_undo(app->edit());
  delete_segment(app->doc.model, segment);
  EXPECT_TRUE(unsaved_changes(app->doc));
  undo(app->edit());
  EXPECT_FALSE(unsaved_changes(app->doc));
  redo(app->edit());
  EXPECT_TRUE(unsaved_changes(app->doc));
  // Saved without the segment: now the undo is the unsaved state.
  save();
  EXPECT_FALSE(unsaved_changes(app->doc));
  undo(app->edit());
  EXPECT_TRUE(unsaved_changes(app->doc));
  redo(app->edit());
  EXPECT_FALSE(unsaved_changes(app->doc));
  // The file holds the model, all but the revision counter, which moved on with each step.
  EXPECT_EQ(document_fingerprint(read_text(path)), model_fingerprint(app->doc.model));
}

// A file of an older format, or of another layout, opens as the current model: it is not unsaved
// work for that, and its next save writes the current format. An edit made before anything asked
// is told against the model as the file held it, whatever the layout.
TEST_F(UnsavedWork, WhatAFileHoldsIsItsModelNotItsBytes) {
  // Version 1 gave a distributed load per unit length (`w`); compact, as older versions wrote it.
  const std::string version_1 =
      R"({"format_version":1,"next_id":20,"nodes":{"1":{"pos":[0,0,0]},"2":{"pos":[3000,0,4000]}},)"
      R"("segments":{"7":{"a":1,"b":2,"section":null,"material":null,"orientation":"Auto",)"
      R"("subdivisions":4,"source":null,"disabled":false,"rigid":false}},"sections":{},)"
      R"("materials":{},"cases":{"9":{"name":"c","supports":[],"loads":[{"Distributed":)"
      R"({"segment":7,"w":[0,0,-2],"frame":"Global"}}],"self_weight":false,)"
      R"("deactivated":[],"enabled":true}},"settings":{"weld_tolerance":0.5,)"
      R"("arc_sagitta":1.0,"default_subdivisions":4,"mesh_size":null,)"
      R"("shear_deformation":true,"gravity":[0,0,-9810],"default_material":null}})";
  std::string written = read_text(k_portal);
  ASSERT_TRUE(written_content(written)) << "the test file is as a save writes it";
  std::string trailing = written + "\n";
  // Only a file laid out as a save writes it waits for a question to be compared.
  const struct {
    const char* what;
    std::string text;
    bool kept;
  } files[] = {
      {"an older format", version_1, false},
      {"as a save writes it", written, true},
      {"a line feed after it", trailing, false},
  };
  for (const auto& f : files) {
    for (const bool edited_first : {false, true}) {
      SCOPED_TRACE(std::string(f.what) + (edited_first ? ", edited before any question" : ""));
      const auto file = local.path() / "fichier.talvorn";
      write_text(file, f.text);
      platform->answer_next_dialog(file.string());
      open_project(*app);
      handle_dialog_result(*app);
      ASSERT_EQ(app->doc.project_path, file);
      EXPECT_EQ(app->doc.opened_bytes.has_value(), f.kept);
      if (edited_first) {
        std::string& name = app->doc.model.cases.begin()->second.name;
        const std::string was = name;
        name += " bis";
        EXPECT_TRUE(unsaved_changes(app->doc));
        name = was;
      }
      EXPECT_FALSE(unsaved_changes(app->doc));
      save();
      EXPECT_TRUE(read_text(file).starts_with("{\n  \"format_version\": 2,"));
      EXPECT_TRUE(written_content(read_text(file)));
      EXPECT_FALSE(unsaved_changes(app->doc));
    }
  }
}

TEST(WrittenContent, IsWhatComesBeforeTheRevisionAsTheWriterEndsTheDocument) {
  const struct {
    const char* document;
    std::optional<std::string_view> content;
  } cases[] = {
      {"{\n  \"a\": 1,\n  \"revision\": 12\n}", "{\n  \"a\": 1,\n  "},
      {"{\n  \"revision\": 0\n}", "{\n  "},
      {"{\n  \"a\": 1,\n  \"revision\": 12\n}\n", std::nullopt},
      {"{\n  \"a\": 1,\n  \"revision\": 12}", std::nullopt},
      {"{\n  \"a\": 1,\n  \"revision\": \n}", std::nullopt},
      {"{\n  \"a\": 1,\n  \"revision\": -1\n}", std::nullopt},
      {"{\"a\":1,\"revision\":12}", std::nullopt},
      {"{\n  \"revision\": 3,\n  \"a\": 1\n}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(written_content(c.document), c.content);
  }
}

}  // namespace
}  // namespace talvorn::app
