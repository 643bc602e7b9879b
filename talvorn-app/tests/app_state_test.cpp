/*
 * Runs AppState::create and the functions around it on real files, then compares the state they
 * leave with exact values and with the French or English texts. Tests that need preferences or a
 * project write them first, because create() reads both while it builds the state. Several open
 * the same file again by the dialog road (a queued answer, open_project, then
 * handle_dialog_result) to show that both roads agree. Each create() replaces the fixture's state,
 * so values needed later are copied out first. The plain tests at the end cover preference
 * defaults, camera fitting and clock texts.
 */
#include "app_state.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <numbers>

#include <fmt/format.h>

#include "commands/file_commands.hpp"
#include "talvorn/core/project.hpp"
#include "test_support.hpp"
#include "support/version.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;
using testing::write_text;

// Sets the name alone and leaves every other field at its default, so a test adds just the
// supports, loads or deactivations it is about.
LoadCase named_case(const std::string& name) {
  LoadCase c;
  c.name = name;
  return c;
}

// Adds a writer of small projects to the shared fixture. It builds the model through the same add
// functions as the tests and saves it with save_project, so the file is in the format the program
// itself writes.
class AppStateCreate : public AppFixture {
 protected:
  /// A project file of `segments` segments along x from 0 to `length` mm and `cases` cases.
  std::string project_file(int segments, int cases, double length, std::uint64_t revision = 7) {
    Model m;
    std::vector<Id> nodes;
    for (int i = 0; i <= segments; ++i) {
      // The loop makes one node more than there are segments. The product is a double before the
      // division, so nothing is truncated: 12 segments over 1000 mm put the second node at 83.33
      // and the last at exactly 1000. `segments` must be at least 1, since 0 would divide 0.0 by 0
      // and give a NaN coordinate.
      nodes.push_back(add_node(m, {length * i / segments, 0.0, 0.0}));
    }
    for (int i = 0; i < segments; ++i) add_segment(m, nodes[i], nodes[i + 1]);
    for (int i = 0; i < cases; ++i) add_load_case(m, named_case("Cas " + std::to_string(i)));
    // Set after the add calls, so that the file holds exactly this number whatever they did to the
    // counter.
    m.revision = revision;
    const auto path = (local.path() / "cadre.talvorn").string();
    // The file name is fixed, so a second call in the same test overwrites the first project.
    write_text(path, *save_project(m));
    return path;
  }
};

TEST_F(AppStateCreate, NewProjectWithoutArgument) {
  AppState& a = create();
  ASSERT_EQ(a.doc.model.materials.size(), 1u);
  EXPECT_EQ(a.doc.model.materials.at(1).name, "Acier S355");
  ASSERT_EQ(a.doc.model.sections.size(), 1u);
  EXPECT_EQ(a.doc.model.sections.at(2).shape, (SectionShape{RoundTube{42.4, 2.5}}));
  // Materials and sections draw their ids from one counter: the steel took 1 and the tube 2, which
  // leaves 3 as the next. The same two additions account for the revision of 2.
  EXPECT_EQ(a.doc.model.next_id, 3u);
  EXPECT_EQ(a.doc.model.revision, 2u);
  EXPECT_TRUE(a.doc.model.nodes.empty());
  EXPECT_EQ(a.doc.model.settings.default_subdivisions, 4u);
  EXPECT_FALSE(a.doc.model.settings.mesh_size);
  EXPECT_FALSE(a.doc.model.settings.default_material);
  EXPECT_FALSE(a.doc.project_path);
  EXPECT_EQ(a.status, "Prêt. Importez une géométrie (Fichier → Importer CAO…) ou ouvrez un projet.");
  EXPECT_EQ(a.viewport.camera, OrbitCamera{});
  EXPECT_EQ(a.viewport.camera.fov, std::numbers::pi / 4);
  EXPECT_TRUE(a.windows.splash_open);
  EXPECT_FALSE(a.windows.splash_dont_show);
  EXPECT_FALSE(a.windows.licenses_open);
  EXPECT_FALSE(a.viewport.gpu_renderer_active);
  EXPECT_EQ(a.viewport.view, view_state_default(ViewVariables{}));
  EXPECT_TRUE(a.viewport.gl_renderer);
  EXPECT_FALSE(a.doc.mesh || a.doc.results || a.doc.modal || a.jobs.progress || a.capture);
  EXPECT_EQ(language_flag(), 0);
  EXPECT_EQ(display_unit_flag(), 0);
}

TEST_F(AppStateCreate, PreferencesSetTheFlagsAndTheTexts) {
  // Has to be on disk before create(). The English status below also shows that the language is
  // applied before the status text is made.
  write_text(prefs_file(), R"({"lang": "En", "length_unit": "M"})");
  AppState& a = create();
  EXPECT_EQ(language_flag(), 1);
  EXPECT_EQ(display_unit_flag(), 1);
  EXPECT_EQ(a.prefs.lang, Language::En);
  EXPECT_EQ(a.status, "Ready. Import a wireframe (File → Import CAD…) or open a project.");
}

TEST_F(AppStateCreate, ProjectOfTheCommandLine) {
  for (bool en : {false, true}) {
    SCOPED_TRACE(en);
    write_text(prefs_file(), en ? R"({"lang": "En"})" : "{}");
    const std::string path = project_file(12, 3, 1000.0);
    AppState& a = create({"talvorn", path});
    EXPECT_EQ(a.doc.model.segments.size(), 12u);
    // The file was saved with revision 7, so opening it moves the number on by one.
    EXPECT_EQ(a.doc.model.revision, 8u);
    EXPECT_EQ(a.doc.project_path, std::filesystem::path(path));
    EXPECT_EQ(a.status, en ? "Project opened: 12 segments, 3 cases."
                           : "Projet ouvert : 12 segments, 3 cas.");
    EXPECT_EQ(a.viewport.camera.target, (Vec3{500.0, 0.0, 0.0}));
    // The nodes run from x = 0 to 1000, so the centre is 500 and the radius 500. With a field of
    // view of π/4 the half angle is π/8, whose sine is about 0.3827: 500 / 0.3827 is about 1306.6,
    // and the margin of 1.2 brings it to about 1567.9.
    EXPECT_NEAR(a.viewport.camera.distance, 500.0 / std::sin(std::numbers::pi / 8) * 1.2, 1e-9);
    EXPECT_NEAR(a.viewport.camera.distance, 1567.9, 0.05);
    EXPECT_EQ(a.viewport.camera.yaw, -0.6);
  }
}

// A project named on the command line opens as Ouvrir… opens it: the first load case active, the
// same view, revision, status and saved state.
TEST_F(AppStateCreate, BothOpenRoadsLeaveTheSameState) {
  const std::string path = project_file(4, 2, 800.0);
  // The fixture keeps one state at a time: copy what the command line left.
  AppState& opened = create({"talvorn", path});
  ASSERT_TRUE(opened.viewport.view.active_case);
  EXPECT_EQ(opened.viewport.view.active_case, opened.doc.model.cases.begin()->first);
  EXPECT_FALSE(unsaved_changes(opened.doc));
  EXPECT_FALSE(opened.windows.error_message);
  const Model model = opened.doc.model;
  const ViewState view = opened.viewport.view;
  const OrbitCamera camera = opened.viewport.camera;
  const std::string status = opened.status;

  AppState& from_dialog = create();
  // The path is queued before open_project asks for it, and handle_dialog_result then applies the
  // answer. The checks below rely on these three calls in this order.
  platform->answer_next_dialog(path);
  open_project(from_dialog);
  handle_dialog_result(from_dialog);
  EXPECT_EQ(from_dialog.doc.model, model);
  EXPECT_EQ(from_dialog.viewport.view, view);
  EXPECT_EQ(from_dialog.viewport.camera, camera);
  EXPECT_EQ(from_dialog.status, status);
  EXPECT_EQ(from_dialog.doc.project_path, std::filesystem::path(path));
  EXPECT_FALSE(unsaved_changes(from_dialog.doc));
}

TEST_F(AppStateCreate, ProjectOfTheCommandLineWithDanglingReferences) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  // The node took id 1 and the segment takes 2, which is why the message names segment 2. Node
  // 4242 does not exist, yet the project still opens and keeps its path; the fault is reported,
  // not refused.
  add_segment(m, a, 4242);
  const auto path = (local.path() / "abime.talvorn").string();
  write_text(path, *save_project(m));
  AppState& opened = create({"talvorn", path});
  EXPECT_EQ(opened.doc.project_path, std::filesystem::path(path));
  ASSERT_TRUE(opened.windows.error_message);
  EXPECT_NE(opened.windows.error_message->find("1 référence (segment 2 → nœud 4242)"),
            std::string::npos)
      << *opened.windows.error_message;
}

// Each kind of reference a project holds, left naming nothing, is reported on open by both
// roads, in the same words.
TEST_F(AppStateCreate, EveryDanglingReferenceIsReportedByBothOpenRoads) {
  // A project that uses every kind of reference the table below breaks, with all of them valid at
  // first.
  Model sound;
  const Id n1 = add_node(sound, {0, 0, 0});
  const Id n2 = add_node(sound, {1000, 0, 0});
  const Id mat = add_material(sound, Material{"acier", 210000, 0.3, 7.85e-9, 355});
  const Id sec = add_section(sound, Section{"tube", RoundTube{40, 2}, std::nullopt, mat});
  const Id seg = add_segment(sound, n1, n2);
  sound.segments.at(seg).section = sec;
  sound.segments.at(seg).material = mat;
  sound.settings.default_material = mat;
  LoadCase lc = named_case("charges");
  lc.supports = {{n1, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}};
  lc.loads = {NodalForce{n2, {0, 0, -1}}, NodalMoment{n2, {0, 1, 0}},
              Distributed{seg, {0, 0, -5}, LoadFrame::Global}};
  const Id cid = add_load_case(sound, lc);
  sound.sensors = {Sensor{"haut", n2}};
  sound.configurations = {Configuration{"sans barre", {seg}}};
  // Works on the model it is given, so a damage function changes its own copy and leaves `sound`
  // as it was.
  auto first_case = [](Model& m) -> LoadCase& { return m.cases.begin()->second; };
  // Built from the ids the add calls returned, so the expected texts do not depend on how ids are
  // numbered.
  const std::string s = fmt::format("segment {}", seg);
  const std::string c = fmt::format("cas {}", cid);
  // Each damage points one reference at an id between 900 and 909 that names nothing, a different
  // one per row, so a message cannot match the wrong row. The first row damages nothing and shows
  // that the base project itself raises no message.
  const struct {
    const char* kind;
    std::function<void(Model&)> damage;
    std::string listed;
  } cases[] = {
      {"sound", [](Model&) {}, ""},
      {"segment end", [&](Model& m) { m.segments.at(seg).a = 900; }, s + " → nœud 900"},
      {"section", [&](Model& m) { m.segments.at(seg).section = 901; }, s + " → section 901"},
      {"material", [&](Model& m) { m.segments.at(seg).material = 902; }, s + " → matériau 902"},
      {"section's material", [&](Model& m) { m.sections.at(sec).material = 903; },
       fmt::format("section {} → matériau 903", sec)},
      {"default material", [](Model& m) { m.settings.default_material = 904; },
       "réglages du modèle → matériau 904 (par défaut)"},
      {"support", [&](Model& m) { first_case(m).supports[0].node = 905; }, c + " → nœud 905 (appui)"},
      {"load", [&](Model& m) { std::get<Distributed>(first_case(m).loads[2]).segment = 906; },
       c + " → segment 906 (charge répartie)"},
      {"deactivated segment", [&](Model& m) { first_case(m).deactivated = {907}; },
       c + " → segment 907 (désactivé)"},
      {"sensor", [](Model& m) { m.sensors[0].node = 908; }, "capteur « haut » → nœud 908"},
      {"configuration", [](Model& m) { m.configurations[0].deactivated = {909}; },
       "configuration « sans barre » → segment 909"},
  };
  const auto path = (local.path() / "abime.talvorn").string();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kind);
    // A fresh copy for each row. Damaging one shared model would pile the faults up, and the count
    // of 1 in the expected text would be wrong from the third row on.
    Model damaged = sound;
    k.damage(damaged);
    write_text(path, *save_project(damaged));
    AppState& a = create({"talvorn", path});
    EXPECT_EQ(a.doc.project_path, std::filesystem::path(path));
    EXPECT_EQ(a.status, "Projet ouvert : 1 segments, 1 cas.");
    // Taken by value, because the same state goes through the dialog road next and its message is
    // cleared before that.
    const std::optional<std::string> from_command_line = a.windows.error_message;
    if (k.listed.empty()) {
      EXPECT_FALSE(from_command_line) << *from_command_line;
    } else {
      EXPECT_EQ(from_command_line,
                "Le projet fait référence à des éléments absents : 1 référence (" + k.listed +
                    "). Les corriger avant le calcul.");
    }
    // Without this, the message left by the command line would still be there and could pass for
    // one from the dialog road.
    a.windows.error_message.reset();
    platform->answer_next_dialog(path);
    open_project(a);
    handle_dialog_result(a);
    EXPECT_EQ(a.doc.project_path, std::filesystem::path(path));
    EXPECT_EQ(a.windows.error_message, from_command_line);
  }
}

// Two nodes at one point give a radius of 0, for which the fitting formula would put the camera on
// its own target. The target still moves to the point, while the distance keeps its starting 5000.
TEST_F(AppStateCreate, ProjectWhoseNodesCoincide) {
  Model m;
  add_node(m, {10, 20, 30});
  add_node(m, {10, 20, 30});
  const auto path = (local.path() / "point.talvorn").string();
  write_text(path, *save_project(m));
  AppState& a = create({"talvorn", path});
  EXPECT_EQ(a.viewport.camera.target, (Vec3{10, 20, 30}));
  EXPECT_EQ(a.viewport.camera.distance, 5000.0);
}

// The project starts new, and the Error window says why with the text Ouvrir… gives for the same
// file.
TEST_F(AppStateCreate, UnusableProjectsStartANewProjectWithTheOpenError) {
  const auto dir = local.path();
  // A valid project whose case name is Latin-1, not UTF-8.
  Model named;
  add_load_case(named, named_case("\xC3\x89t\xC3\xA9"));
  std::string latin1 = *save_project(named);
  // Guards the replacement below: had the writer escaped the accents, find would return npos and
  // replace would throw.
  ASSERT_NE(latin1.find("\xC3\x89t\xC3\xA9"), std::string::npos);
  // The five UTF-8 bytes become three. C9 and E9 each announce following bytes in UTF-8 that are
  // not there, so the file is no longer valid.
  latin1.replace(latin1.find("\xC3\x89t\xC3\xA9"), 5, "\xC9t\xE9");
  write_text(dir / "latin1.talvorn", latin1);
  write_text(dir / "v3.talvorn", R"({"format_version": 3})");
  // The brace is column 1, the space column 2, and the p stands in column 3 where a quoted field
  // name is due. The message checked further down names that column.
  write_text(dir / "bad.talvorn", "{ pas du json");
  // The owner may read and write the pipe, so it is refused for its kind and not for its
  // permissions.
  ASSERT_EQ(::mkfifo((dir / "tube.talvorn").c_str(), 0600), 0);
  const std::string cases[] = {(dir / "latin1.talvorn").string(), (dir / "v3.talvorn").string(),
                               (dir / "bad.talvorn").string(), (dir / "absent.talvorn").string(),
                               dir.string(), (dir / "tube.talvorn").string(), "/dev/zero"};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    AppState& a = create({"talvorn", path});
    EXPECT_FALSE(a.doc.project_path);
    // Compared with a whole new model, so nothing read before the failure may remain in the state.
    EXPECT_EQ(a.doc.model, new_project_model(Preferences{}));
    EXPECT_EQ(a.status, ready_status_text());
    EXPECT_EQ(a.viewport.camera, OrbitCamera{});
    ASSERT_TRUE(a.windows.error_message);
    const std::string from_command_line = *a.windows.error_message;
    EXPECT_FALSE(from_command_line.empty());
    // Cleared so that the comparison after the dialog road can only see a message that road has
    // set.
    a.windows.error_message.reset();
    platform->answer_next_dialog(path);
    open_project(a);
    handle_dialog_result(a);
    EXPECT_EQ(a.windows.error_message, from_command_line);
  }
  // What the French texts say, position of the reader's stop included.
  EXPECT_EQ(*create({"talvorn", (dir / "bad.talvorn").string()}).windows.error_message,
            "Fichier projet invalide : nom de champ entre guillemets attendu (ligne 1, colonne 3)");
  EXPECT_EQ(*create({"talvorn", (dir / "latin1.talvorn").string()}).windows.error_message,
            "Ce fichier projet n'est pas de l'UTF-8.");
  EXPECT_EQ(*create({"talvorn", (dir / "absent.talvorn").string()}).windows.error_message,
            "Aucun fichier ou dossier de ce nom");
  // A pipe or a device is refused at once, its path named, rather than waited for or read for ever.
  EXPECT_EQ(*create({"talvorn", (dir / "tube.talvorn").string()}).windows.error_message,
            (dir / "tube.talvorn").string() +
                " : ce n'est pas un fichier ordinaire mais un tube nommé ; il n'est pas lu");
  EXPECT_EQ(*create({"talvorn", "/dev/zero"}).windows.error_message,
            "/dev/zero : ce n'est pas un fichier ordinaire mais un périphérique ; il n'est pas lu");
}

// A preferences file that is no file at all is said in the Error window, with its path, and the
// program starts with the defaults; a missing or invalid one stays silent.
TEST_F(AppStateCreate, PreferencesThatAreNoRegularFileAreSaid) {
  // Forces French before the state exists: a pipe can give no language preference, and the texts
  // expected below are in French.
  set_language_flag(0);
  // mkfifo does not create missing folders, so the parent has to be there first.
  std::filesystem::create_directories(prefs_file().parent_path());
  const std::string pipe = prefs_file().string() +
                           " : ce n'est pas un fichier ordinaire mais un tube nommé ; il n'est "
                           "pas lu — préférences par défaut";
  ASSERT_EQ(::mkfifo(prefs_file().c_str(), 0600), 0);
  AppState& a = create();
  EXPECT_EQ(a.prefs, Preferences{});
  EXPECT_EQ(a.windows.error_message, pipe);
  // The name must be free again, because create_symlink fails on an existing one. The second
  // message then shows that the link is followed: it gives the link's path but the kind of its
  // target.
  std::filesystem::remove(prefs_file());
  std::filesystem::create_symlink("/dev/zero", prefs_file());
  EXPECT_EQ(create().windows.error_message,
            prefs_file().string() + " : ce n'est pas un fichier ordinaire mais un périphérique ; "
                                    "il n'est pas lu — préférences par défaut");
  // The project of the command line has the last word in the one Error window.
  EXPECT_EQ(create({"talvorn", (local.path() / "absent.talvorn").string()}).windows.error_message,
            "Aucun fichier ou dossier de ce nom");
  // Removes the link, not the device it points to. The link was still in place for the create()
  // just above, which therefore had two errors to report and kept the one about the project.
  std::filesystem::remove(prefs_file());
  EXPECT_FALSE(create().windows.error_message);
  write_text(prefs_file(), "{ pas du json");
  EXPECT_FALSE(create().windows.error_message);
}

TEST_F(AppStateCreate, SplashDecision) {
  struct Case {
    const char* accepted;
    bool no_splash;
    bool open;
  };
  // Without the switch, only the full text 0.55.1 keeps the splash closed. 0.55 is a beginning of
  // it and 0.55.10 begins with it, so a comparison of prefixes would fail one of those rows. With
  // the switch on, the accepted version does not matter.
  const Case cases[] = {{nullptr, false, true},  {"0.55", false, true},
                        {"0.55.10", false, true}, {"0.55.1", false, false},
                        {nullptr, true, false},   {"0.1", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.accepted ? c.accepted : "-") + (c.no_splash ? " no splash" : ""));
    // Rewritten for each row, so that no accepted version carries over. The text 0.55 gives
    // {"splash_accepted": "0.55"}, and a null pointer gives an empty object.
    write_text(prefs_file(), c.accepted ? std::string(R"({"splash_accepted": ")") + c.accepted +
                                              "\"}"
                                        : "{}");
    environment.no_splash = c.no_splash;
    AppState& a = create();
    EXPECT_EQ(a.windows.splash_open, c.open);
    EXPECT_EQ(a.windows.splash_dont_show, !c.open);
  }
}

TEST_F(AppStateCreate, RegistersTheRepaintContextAndCreatesTheGpuPipelines) {
  int created = 0;
  // Filled by hand rather than through the fixture's create(), because this test adds a GPU state
  // and a callback.
  CreationContext context;
  context.gui = ctx;
  context.platform = platform;
  context.args = {"talvorn"};
  context.environment = environment;
  // The counter's address serves as a GPU state that is not null. The callback leaves that
  // parameter unnamed and reaches the counter through its own capture, so it never reads through
  // the cast pointer.
  context.gpu = reinterpret_cast<GpuRenderState*>(&created);
  context.create_gpu_scene_renderer = [&](GpuRenderState&, bool broken_shader) {
    ++created;
    EXPECT_FALSE(broken_shader);
  };
  app = AppState::create(context);
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(app->viewport.gpu_renderer_active);
  // No state is passed with the event, so the single repaint can reach this platform only through
  // what create() registered.
  push_platform_event(Failed{"x"});
  EXPECT_EQ(platform->repaints().size(), 1u);
}

TEST(PreferenceDefaults, MeshRuleAndDefaultMaterial) {
  struct Case {
    const char* what;
    MeshRule mesh;
    std::optional<std::string> material;
    std::uint32_t subdivisions;
    std::optional<double> mesh_size;
    std::optional<std::string> default_name;
    std::uint64_t next_id;
    std::uint64_t revision;
  };
  // A material already in the model is used as it is, which keeps next_id 3 and revision 2. One
  // known only to the library is first added, which takes an id and a revision and gives 4 and 3.
  // An unknown name leaves the default unset.
  const Case cases[] = {
      {"count 0", MeshCount{0}, std::nullopt, 1, std::nullopt, std::nullopt, 3, 2},
      {"count 500", MeshCount{500}, std::nullopt, 32, std::nullopt, std::nullopt, 3, 2},
      {"count 7", MeshCount{7}, std::nullopt, 7, std::nullopt, std::nullopt, 3, 2},
      {"size 0.2", MeshSize{0.2}, std::nullopt, 4, 1.0, std::nullopt, 3, 2},
      {"size 25", MeshSize{25.0}, std::nullopt, 4, 25.0, std::nullopt, 3, 2},
      {"size NaN", MeshSize{std::nan("")}, std::nullopt, 4, 1.0, std::nullopt, 3, 2},
      {"material unknown", MeshCount{4}, "Inconnu", 4, std::nullopt, std::nullopt, 3, 2},
      {"material in model", MeshCount{4}, "Acier S355", 4, std::nullopt, "Acier S355", 3, 2},
      {"material in library", MeshCount{4}, "Alu 6060-T6", 4, std::nullopt, "Alu 6060-T6", 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preferences p;
    p.mesh = c.mesh;
    p.default_material = c.material;
    const Model m = new_project_model(p);
    EXPECT_EQ(m.settings.default_subdivisions, c.subdivisions);
    // NaN equals nothing, itself included, so a NaN let through would fail here. std::clamp alone
    // would let it through.
    EXPECT_EQ(m.settings.mesh_size, c.mesh_size);
    EXPECT_EQ(m.next_id, c.next_id);
    EXPECT_EQ(m.revision, c.revision);
    if (c.default_name) {
      ASSERT_TRUE(m.settings.default_material);
      EXPECT_EQ(m.materials.at(*m.settings.default_material).name, *c.default_name);
    } else {
      EXPECT_FALSE(m.settings.default_material);
    }
  }
}

TEST(PreferenceDefaults, NoNameLeavesTheDefaultMaterialAlone) {
  Model m = new_project_model(Preferences{});
  // Id 1 is the steel of a new project. Preferences that name no material must not reset a choice
  // the model already holds.
  m.settings.default_material = 1;
  apply_preference_defaults(Preferences{}, m);
  EXPECT_EQ(m.settings.default_material, std::optional<Id>(1));
}

TEST(ZoomToFit, EmptyModelLeavesTheCamera) {
  OrbitCamera camera;
  // Moved off its default, so that a fit which reset the target for lack of nodes would be
  // noticed.
  camera.target = {1, 2, 3};
  zoom_to_fit(camera, Model{});
  EXPECT_EQ(camera.target, (Vec3{1, 2, 3}));
  EXPECT_EQ(camera.distance, 5000.0);
}

TEST(ClockTexts, CivilDatesAndIsoForm) {
  // The rows sit on edges: a negative time is held at the start of 1970, 2024 and 2000 are leap
  // years (the second although it ends a century), and the last row is the final second that fits
  // a year of four digits.
  const std::pair<std::int64_t, const char*> cases[] = {
      {1797257130, "20261214.140530"}, {0, "19700101.000000"},      {-5, "19700101.000000"},
      {1709251199, "20240229.235959"}, {951868800, "20000301.000000"},
      {253402300799, "99991231.235959"},
  };
  for (const auto& [seconds, text] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(utc_text_from_seconds(seconds), text);
  }
  EXPECT_EQ(iso_from_utc_text("20261214.140530"), "2026-12-14T14:05:30");
  const std::string now = utc_now_text();
  // The current time cannot be foreseen, so only its form is checked: eight digits of date, a dot
  // at index 8 and six digits of time make 15. The ISO form adds two dashes, two colons and a T in
  // place of the dot, 19 in all.
  ASSERT_EQ(now.size(), 15u);
  EXPECT_EQ(now[8], '.');
  EXPECT_EQ(iso_timestamp().size(), 19u);
}

}  // namespace
}  // namespace talvorn::app
