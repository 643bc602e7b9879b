/*
 * Tests the layer between the application and the system: dialogs and file writes report their
 * outcome as events in one global queue, which the application empties by taking it. A fake
 * platform supplies the dialog answers in order and records the calls, while the files themselves
 * are real ones in temporary folders. A cancelled dialog queues nothing, and a failure queues a
 * message. The last tests cover the pure helpers for file names, start folders and CSV text.
 */
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include "platform/fake_platform.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

class PlatformQueue : public ::testing::Test {
 protected:
  // The queue outlives each test, so events left by an earlier one are thrown away before the
  // counts below can be trusted.
  void SetUp() override { (void)take_platform_events(); }
  void TearDown() override {
    // Detached first, so that no later push asks this test's platform for a repaint.
    set_repaint_context(nullptr);
    (void)take_platform_events();
  }
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
};

TEST_F(PlatformQueue, TakeReturnsEverythingInPushOrderOnce) {
  push_platform_event(Failed{"avant"});  // before any repaint context: queued, no repaint
  set_repaint_context(platform);
  push_platform_event(SavePathChosen{FileKind::ExportStep, "/tmp/a.stp"});
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<Failed>(events[0]).message, "avant");
  EXPECT_EQ(std::get<SavePathChosen>(events[1]).kind, FileKind::ExportStep);
  EXPECT_TRUE(take_platform_events().empty());
  // Two events but one repaint: the first was pushed before the platform was attached.
  EXPECT_EQ(platform->repaints().size(), 1u);
}

TEST_F(PlatformQueue, OpenDialog) {
  TempDir dir;
  const auto file = dir.path() / "cadre.talvorn";
  write_text(file, "{}");
  const auto empty = dir.path() / "vide.stp";
  write_text(empty, "");
  platform->answer_next_dialog(file.string());
  platform->answer_next_dialog(std::nullopt);  // cancelled
  platform->answer_next_dialog((dir.path() / "absent.stp").string());
  platform->answer_next_dialog(empty.string());
  const std::vector<DialogFilter> filters = {dialog_filter("Projet Talvorn", {"talvorn", "json"})};
  // Each call uses up one answer. Four dialogs give three events, since the cancelled one leaves
  // no trace.
  for (int i = 0; i < 4; ++i) open_file_dialog(*platform, FileKind::OpenProject, filters);
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<FileOpened>(events[0]),
            (FileOpened{FileKind::OpenProject, file.string(), Bytes{'{', '}'}}));
  EXPECT_FALSE(std::get<Failed>(events[1]).message.empty());
  // An empty file opens normally with no bytes; only the absent one is a failure.
  EXPECT_TRUE(std::get<FileOpened>(events[2]).bytes.empty());
  ASSERT_EQ(platform->dialog_calls.size(), 4u);
  EXPECT_EQ(platform->dialog_calls[0].filters, filters);
  EXPECT_FALSE(platform->dialog_calls[0].save);
}

TEST_F(PlatformQueue, SaveDialogQueuesThePathAndWritesNothing) {
  platform->answer_next_dialog("/nulle/part/modele.stp");
  save_file_dialog(*platform, FileKind::ExportStep, "modele.stp", {dialog_filter("STEP", {"stp"})},
                   std::string("/projets"));
  save_file_dialog(*platform, FileKind::ExportStep, "modele.stp", {}, std::nullopt);  // cancelled
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  // The folder does not exist, yet no failure is queued: the dialog only passes the path on.
  EXPECT_EQ(std::get<SavePathChosen>(events[0]).path, "/nulle/part/modele.stp");
  EXPECT_EQ(platform->dialog_calls[0].default_name, "modele.stp");
  EXPECT_EQ(platform->dialog_calls[0].start_dir, std::optional<std::string>("/projets"));
}

TEST_F(PlatformQueue, WriteFile) {
  TempDir dir;
  SaveRequest r;
  r.bytes = {'m', 'a', 'i', 'n'};
  r.file_name = "resultats.pvd";
  r.companions = {{"resultats_1.vtu", {'a'}}, {"resultats_2.vtu", {'b'}}};
  // The placeholder appears twice to show that each occurrence is replaced.
  r.status = "Écrit : {path} ({path})";
  r.kind = FileKind::ExportParaView;
  r.open_after = true;

  // Cancelled dialog: nothing written, nothing queued.
  write_file(*platform, r);
  EXPECT_TRUE(take_platform_events().empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // Through the dialog: companions first, then the main file, then the event.
  const std::string target = (dir.path() / "resultats.pvd").string();
  platform->answer_next_dialog(target);
  platform->open_fails = true;  // a failure to open is ignored
  write_file(*platform, r);
  auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<FileWritten>(events[0]),
            (FileWritten{FileKind::ExportParaView, target, "Écrit : " + target + " (" + target + ")"}));
  EXPECT_EQ(read_text(dir.path() / "resultats_2.vtu"), "b");
  EXPECT_EQ(read_text(target), "main");
  // Only the main file is opened, not its companions.
  EXPECT_EQ(platform->opened_with_default_application, std::vector<std::string>{target});

  // A companion that cannot be written stops the request before the main file.
  const auto sub = dir.path() / "sub";
  // A folder bearing the companion's name makes the write fail whatever rights the user running
  // the tests has.
  std::filesystem::create_directories(sub / "resultats_1.vtu");  // a folder in the way
  // With a path already set no dialog is shown, so no answer has to be prepared.
  r.path = (sub / "resultats.pvd").string();
  r.status = "sans chemin";
  write_file(*platform, r);
  events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  const std::string message = std::get<Failed>(events[0]).message;
  // rfind with position 0 tests for a prefix: the message must begin with the path of the file
  // that failed, here the companion and not the main file.
  EXPECT_EQ(message.rfind((sub / "resultats_1.vtu").string() + " : ", 0), 0u) << message;
  EXPECT_FALSE(std::filesystem::exists(sub / "resultats.pvd"));
  // The second companion was never tried, as the writing stops at the first failure.
  EXPECT_FALSE(std::filesystem::exists(sub / "resultats_2.vtu"));

  // A status without the placeholder is used unchanged.
  r.companions.clear();
  // Same path as before, but without companions nothing is in the way any more and the main file
  // is written.
  write_file(*platform, r);
  events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<FileWritten>(events[0]).status, "sans chemin");

  // The main file itself failing.
  r.path = (dir.path() / "absent" / "x.pvd").string();
  // The missing parent folder is not created by the write, so the main file fails and is named in
  // the message.
  write_file(*platform, r);
  events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<Failed>(events[0]).message.rfind(*r.path + " : ", 0), 0u);
}

TEST(FileNames, SanitizeFileStem) {
  // Each refused character becomes one underscore, without merging: space, colon, space gives
  // three. The count is by character and not by byte, so the three-byte arrow gives one, and so
  // does a stray invalid byte. Letters and numerals of any script are kept, including ², ½ and Ⅻ.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"Cas 1 : poids propre", "Cas_1___poids_propre"},
      {"Vent été", "Vent_été"},
      {"a/b\\c", "a_b_c"},
      {"→1", "_1"},
      {"x²", "x²"},
      {"Ⅻ ½ ٣ 中", "Ⅻ_½_٣_中"},
      {"😀a", "_a"},
      {"bad\xFFutf", "bad_utf"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(sanitize_file_stem(in), out);
  }
}

TEST(FileNames, StartDirectoryFromTheProjectPath) {
  // Only a path with a usable parent replaces the folder already set. A bare file name, the root
  // and no project at all leave it as it was.
  const std::pair<std::optional<std::filesystem::path>, std::optional<std::string>> cases[] = {
      {std::filesystem::path("/home/u/projets/cadre.talvorn"), "/home/u/projets"},
      {std::filesystem::path("projets/cadre.talvorn"), "projets"},
      {std::filesystem::path("cadre.talvorn"), "avant"},
      {std::filesystem::path("/"), "avant"},
      {std::nullopt, "avant"},
  };
  for (const auto& [project, expected] : cases) {
    SCOPED_TRACE(project ? project->string() : "none");
    SaveRequest r;
    r.start_dir = "avant";
    set_start_directory(r, project);
    EXPECT_EQ(r.start_dir, expected);
  }
}

TEST(FileNames, CsvQuote) {
  EXPECT_EQ(csv_quote("Base"), "\"Base\"");
  EXPECT_EQ(csv_quote(""), "\"\"");
  // Quotes inside the text are doubled and the whole is wrapped, so a separator in it does not
  // split the field.
  EXPECT_EQ(csv_quote("a \"b\"; c"), "\"a \"\"b\"\"; c\"");
}

}  // namespace
}  // namespace talvorn::app
