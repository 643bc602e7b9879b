/*
 * Checks the CSV and HTML exports of sensor readings and of the configuration study, along with
 * the texts, colours and windows that show the same results. The fixture builds and solves a small
 * model once per test, so the exporters work on real results; some tests then alter those results
 * to reach states the solver did not produce. Each export takes its path from an answer queued on
 * the fake platform beforehand, and no queued answer means a cancelled dialog. Most files are read
 * back by Python's csv module, so the quoting is judged by an independent parser, and raw text is
 * searched where a parser would hide the difference.
 */
#include "commands/study_exports.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "panels/study.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

/// The file read back by Python's csv module with ";" as separator.
Rows read_csv_with_python(const std::filesystem::path& csv) {
  // The JSON copy goes beside the CSV, inside the test's temporary folder. Both paths are put
  // between single quotes for the shell, so they must not contain one themselves.
  const std::filesystem::path json = csv.string() + ".json";
  const std::string command =
      "python3 -c \"import csv,json,sys; "
      "json.dump(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), "
      "delimiter=';')), open(sys.argv[2], 'w'))\" '" +
      csv.string() + "' '" + json.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return nlohmann::json::parse(testing::read_text(json)).get<Rows>();
}

/// A cantilever of two segments fixed at one end and loaded at the other, with a sensor at its
/// tip, a sensor on a joint no segment touches and a configuration that removes the tip segment.
class StudyExports : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    // Status lines and tooltips are therefore expected in English, while the CSV headers and the
    // words "oui" and "non" stay French.
    set_language_flag(1);
    Model& m = app->doc.model;
    // Drops whatever `create()` put in the model, so that the row and column counts in the tests
    // depend on this set-up alone.
    m = Model{};
    const Id sec = add_section(m, default_sections()[8]);
    const Id mat = add_material(m, default_materials()[1]);
    const Id a = add_node(m, {0, 0, 0});
    const Id b = add_node(m, {500, 0, 0});
    tip = add_node(m, {1000, 0, 0});
    lone = add_node(m, {0, 900, 0});
    // The order matters: the segment that reaches the tip comes last, so `last_segment` ends up as
    // the one the configuration removes.
    for (const auto& [p, q] : {std::pair{a, b}, std::pair{b, tip}}) {
      last_segment = add_segment(m, p, q);
      m.segments.at(last_segment).section = sec;
      m.segments.at(last_segment).material = mat;
    }
    LoadCase lc;
    // Holds the separator, quotes and a line break, the characters that force a CSV field to be
    // quoted.
    lc.name = "Bout; \"fort\"\nbis";
    lc.supports = {Support{a, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}};
    // The force acts on the middle joint `b`, which keeps its first segment when the tip segment
    // is removed. Both combinations can therefore be solved.
    lc.loads = {NodalForce{b, {0, 0, -500}}};
    case_id = add_load_case(m, lc);
    m.sensors = {Sensor{"Ca\"pt", tip}, Sensor{"seul, loin", lone}};
    m.configurations = {Configuration{"sans bout", {last_segment}}};
    // The mesh is built from the finished model and both solves use it, so any change to the model
    // belongs above this line.
    app->doc.mesh = build_fe_mesh(m);
    app->doc.results = run_static_analysis(m, *app->doc.mesh, {case_id}, no_progress());
    app->doc.study_results = study_solve(m, *app->doc.mesh, {case_id}, no_progress());
  }

  Id tip = 0;
  Id lone = 0;
  Id last_segment = 0;
  Id case_id = 0;
  TempDir out;
};

TEST_F(StudyExports, ReadingsFileQuotesNamesAndLeavesOutJointsWithoutElements) {
  const auto path = out.path() / "capteurs.csv";
  platform->answer_next_dialog(path.string());
  export_sensor_readings(*app);
  ASSERT_EQ(platform->dialog_calls.size(), 1U);
  EXPECT_EQ(platform->dialog_calls[0].default_name, "capteurs.csv");
  EXPECT_EQ(platform->dialog_calls[0].filters, (std::vector<DialogFilter>{{"CSV", {"csv"}}}));
  EXPECT_EQ(app->status, "Readings exported: " + path.string());
  const std::string text = testing::read_text(path);
  // Looks at the raw bytes: the name is quoted and its inner quote doubled, right after the line
  // break that ends the header.
  EXPECT_NE(text.find("\n\"Ca\"\"pt\";"), std::string::npos) << text;
  const Rows rows = read_csv_with_python(path);
  // The header and one reading. The sensor on the lone joint has no element to read from and gets
  // no line at all, unlike in the study table, where it keeps empty columns.
  ASSERT_EQ(rows.size(), 2U) << text;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Capteur", "Noeud", "Cas", "|u| [mm]", "ux", "uy",
                                               "uz", "sigma_vm [MPa]", "SF"}));
  EXPECT_EQ(rows[1][0], "Ca\"pt");
  EXPECT_EQ(rows[1][1], std::to_string(tip));
  EXPECT_EQ(rows[1][2], "Bout; \"fort\"\nbis");
  EXPECT_GT(std::stod(rows[1][3]), 0.0);

  // A case deleted after the solve keeps its readings, with an empty case name.
  app->doc.model.cases.erase(case_id);
  platform->answer_next_dialog(path.string());
  export_sensor_readings(*app);
  const Rows again = read_csv_with_python(path);
  ASSERT_EQ(again.size(), 2U);
  EXPECT_EQ(again[1][2], "");
  // The parser returns the same empty string for a quoted and an unquoted empty field, so the
  // quotes have to be looked for in the text.
  EXPECT_NE(testing::read_text(path).find(";\"\";"), std::string::npos);
}

TEST_F(StudyExports, StudyFileHasOneLinePerCombinationAndCaseWithItsColumns) {
  const auto path = out.path() / "etude.csv";
  platform->answer_next_dialog(path.string());
  export_study_table(*app);
  EXPECT_EQ(platform->dialog_calls.at(0).default_name, "etude_configurations.csv");
  EXPECT_EQ(app->status, "Study exported: " + path.string());
  const Rows rows = read_csv_with_python(path);
  // One header, then two combinations of one case each: the base and "sans bout".
  ASSERT_EQ(rows.size(), 3U);
  // Eight fixed columns, then three for each of the two sensors, which makes 14. The first sensor
  // starts at index 8 and the second at 11.
  EXPECT_EQ(rows[0].size(), 8U + 3U * 2U);
  EXPECT_EQ(rows[0][8], "Ca\"pt |u| [mm]");
  EXPECT_EQ(rows[0][11], "seul, loin |u| [mm]");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(rows[i].size(), rows[0].size());
    EXPECT_EQ(rows[i][3], "Bout; \"fort\"\nbis");
    EXPECT_EQ(rows[i][4], "oui");
    // The joint no segment touches has empty columns in every case.
    EXPECT_EQ(rows[i][11], "");
    EXPECT_EQ(rows[i][13], "");
  }
  // This column is a signed difference from the base: zero on the base line, negative once a
  // segment is taken away.
  EXPECT_EQ(rows[1][2], "+0.000");
  EXPECT_LT(std::stod(rows[2][2]), 0.0);
  EXPECT_EQ(rows[2][0], "sans bout");
  // Without the tip segment the tip sensor has no element: its columns stay empty.
  EXPECT_EQ(rows[2][8], "");
  EXPECT_NE(rows[1][8], "");
}

TEST_F(StudyExports, StudyFileHeaderQuotesSensorNames) {
  StudyResults& study = *app->doc.study_results;
  // Changes the names in the solved study and not in the model, since the header is written from
  // the study. There must still be two of them to match the readings already stored.
  study.sensors = {"N;E \"haut\"\nbis", "plain"};
  const auto path = out.path() / "etude.csv";
  platform->answer_next_dialog(path.string());
  export_study_table(*app);
  const Rows rows = read_csv_with_python(path);
  ASSERT_EQ(rows.size(), 3U);
  ASSERT_EQ(rows[0].size(), 8U + 3U * 2U);
  // The suffix belongs to the same field as the name, so the quotes have to enclose both. Quoting
  // the name alone would leave text after the closing quote.
  EXPECT_EQ(rows[0][8], "N;E \"haut\"\nbis |u| [mm]");
  EXPECT_EQ(rows[0][9], "N;E \"haut\"\nbis sigma_vm [MPa]");
  EXPECT_EQ(rows[0][10], "N;E \"haut\"\nbis SF");
  EXPECT_EQ(rows[0][13], "plain SF");
  for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size());
}

TEST_F(StudyExports, UnsolvedCasesFillEveryResultColumnWithEmptyFields) {
  StudyResults& study = *app->doc.study_results;
  study.combinations[1].cases[0].solved = false;
  // With the readings gone, the number of empty sensor columns has to come from the study's list
  // of sensors.
  study.combinations[1].cases[0].readings.clear();
  const std::string text = study_table_csv(study);
  const std::string line = text.substr(text.find("\"sans bout\""));
  // "non" stands at index 4 of 14 columns, so nine fields follow it, indexes 5 to 13: three fixed
  // ones and six for the sensors. Nine empty fields make nine semicolons.
  EXPECT_EQ(line.substr(line.find(";non")), ";non;;;;;;;;;\n");
}

TEST_F(StudyExports, CasesThatMemoryStoppedSaySoInTheFileAndTheTable) {
  StudyResults& study = *app->doc.study_results;
  StudyCaseResult& entry = study.combinations[1].cases[0];
  // Starts from a blank entry so that no figure from the earlier solve remains to fill a column.
  entry = StudyCaseResult{};
  entry.case_name = "Bout";
  entry.out_of_memory = true;
  entry.failure = "mémoire insuffisante pour la factorisation du cas « Bout » : 813 Mo demandés";
  const std::string text = study_table_csv(study);
  const std::string line = text.substr(text.find("\"sans bout\""));
  EXPECT_EQ(line.substr(line.find(";non")), ";non (mémoire insuffisante);;;;;;;;;\n");
  // The base line, solved, keeps its plain yes.
  EXPECT_NE(text.find(";oui;"), std::string::npos);

  // The table's cell names memory, its tooltip the step and the size; never a mechanism.
  for (const int language : {0, 1}) {
    // The failure text is stored in French and must appear unchanged in the tooltip in both
    // languages; only the words around it are translated.
    set_language_flag(language);
    const StudyEntryTexts texts = unsolved_entry_texts(entry);
    EXPECT_EQ(texts.cell, language == 0 ? "⚠ Bout — mémoire insuffisante" : "⚠ Bout — out of memory");
    EXPECT_NE(texts.tooltip.find(entry.failure), std::string::npos);
    EXPECT_EQ(texts.tooltip.find("mécanisme"), std::string::npos);
    EXPECT_EQ(texts.tooltip.find("mechanism"), std::string::npos);
  }
  // An entry whose load went nowhere says that; one that says nothing more keeps the general
  // reasons.
  StudyCaseResult dropped;
  dropped.case_name = "Bout";
  dropped.failure = "charge non reprise : 500.000 N et 0.000 N·mm sur des nœuds sans élément actif";
  // The loop above ended on language 1, so the texts from here on are the English ones.
  EXPECT_EQ(unsolved_entry_texts(dropped).cell, "⚠ Bout");
  EXPECT_EQ(unsolved_entry_texts(dropped).tooltip, "Unsolved case: " + dropped.failure);
  dropped.failure.clear();
  EXPECT_EQ(unsolved_entry_texts(dropped).tooltip,
            "Unsolved case: mechanism, missing support, or a displacement larger than the "
            "structure.");
}

TEST_F(StudyExports, CancelledDialogsAndWriteErrors) {
  app->status = "avant";
  export_study_table(*app);  // no answer queued: cancelled
  EXPECT_EQ(app->status, "avant");
  EXPECT_FALSE(app->windows.error_message);
  // The three commands share one rule: when the file cannot be written, an error message is set
  // and the status is left alone. The folder "absent" does not exist, so opening the file fails.
  for (auto* command : {&export_sensor_readings, &export_study_table, &export_study_page}) {
    platform->answer_next_dialog((out.path() / "absent" / "f.csv").string());
    // Cleared on each turn, otherwise the message left by the previous command would satisfy the
    // check for this one.
    app->windows.error_message.reset();
    command(*app);
    EXPECT_EQ(app->status, "avant");
    ASSERT_TRUE(app->windows.error_message);
  }
  // `rfind` with position 0 tests for a prefix. The message read here is the one left by the last
  // command of the loop, `export_study_page`.
  EXPECT_EQ(app->windows.error_message->rfind("Erreur d'écriture du rapport : ", 0), 0U)
      << *app->windows.error_message;
  EXPECT_TRUE(platform->opened_with_default_application.empty());
}

TEST_F(StudyExports, StudyPageIsNamedFromTheProjectAndOpened) {
  app->doc.project_path = std::filesystem::path("/tmp/pont_v2.talvorn");
  // The chosen file name differs from the proposed one on purpose. The page takes its model name
  // from the chosen file, and "pont_etude_etude" loses both endings to give "pont".
  const auto path = out.path() / "pont_etude_etude.html";
  platform->answer_next_dialog(path.string());
  export_study_page(*app);
  EXPECT_EQ(platform->dialog_calls.at(0).default_name, "pont_v2_etude.html");
  EXPECT_EQ(app->status, "Study exported as HTML: " + path.string());
  EXPECT_EQ(platform->opened_with_default_application, std::vector<std::string>{path.string()});
  const std::string page = testing::read_text(path);
  EXPECT_NE(page.find("pont"), std::string::npos);
  EXPECT_EQ(page.find("pont_etude"), std::string::npos);
}

TEST(StudyPageNames, DefaultAndModelNames) {
  EXPECT_EQ(study_page_default_name(std::nullopt), "etude.html");
  EXPECT_EQ(study_page_default_name(std::filesystem::path("/a/pont_v2.talvorn")),
            "pont_v2_etude.html");
  EXPECT_EQ(study_page_model_name("/x/pont_etude_etude.html"), "pont");
  EXPECT_EQ(study_page_model_name("/x/banc.html"), "banc");
  // A path that ends in a slash has no file name to draw on, so the program's name is used.
  EXPECT_EQ(study_page_model_name("/x/"), "Talvorn");
}

TEST(StudyTable, SafetyFactorColoursChangeAtOneAndTwo) {
  // Each limit is tested from both sides: 1.0 and 2.0 already take the colour of the higher band,
  // while 0.99 and 1.99 keep that of the lower one.
  const struct {
    double value;
    oskelde::Color32 color;
  } cases[] = {{0.99, {230, 60, 60, 255}}, {1.0, {230, 160, 40, 255}},
               {1.99, {230, 160, 40, 255}}, {2.0, {70, 190, 90, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(study_safety_color(c.value), c.color);
  }
}

TEST_F(StudyExports, WindowsDrawOnABareContextAndRaiseTheirExports) {
  // Works on a copy, enlarged by repeating its last combination. Each combination has one case, so
  // 4096 combinations must give 4096 rows.
  StudyResults big = *app->doc.study_results;
  while (big.combinations.size() < 4096) big.combinations.push_back(big.combinations.back());
  const std::vector<StudyTableRow> rows = study_table_rows(big);
  ASSERT_EQ(rows.size(), 4096U);
  EXPECT_TRUE(rows[0].first);
  // Dear ImGui measures a new window's content during its first frame, so the second is the first
  // one laid out with known sizes.
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    // Reset on each frame. Nothing is clicked, so neither window may set it merely by being drawn.
    bool export_csv = false;
    ImGui::Begin("study");
    summary_table_window(big, export_csv);
    ImGui::End();
    ImGui::Begin("readings");
    sensor_readings_window(true, {"Bout"}, {{"Ca\"pt", "3"}}, {}, export_csv);
    ImGui::End();
    ImGui::Render();
    EXPECT_FALSE(export_csv);
  }
}

}  // namespace
}  // namespace talvorn::app
