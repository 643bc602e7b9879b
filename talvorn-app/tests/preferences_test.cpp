/*
 * Pins down the preferences file: its exact text, what the parser accepts or refuses, where it
 * lives and how loading and saving behave when the disk or the file misbehaves. Parsing is all or
 * nothing: one bad value rejects the whole text, and loading then falls back to the defaults. Most
 * load and save tests point the folder variables at a temporary directory, so the user's own
 * preferences are never touched. Loading reports a refusal only for what it will not read at all,
 * whereas saving returns an error text.
 */
#include "preferences/preferences.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.hpp"
#include "startup/startup.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::read_text;
using testing::ScopedFlags;
using testing::TempDir;
using testing::write_text;

// Compared character by character with what is written, so key order, two-space indent, the colour
// spread over several lines and the absence of a final newline all count.
const char* const k_example = R"({
  "lang": "En",
  "appearance": {
    "theme": "Night",
    "font_size": 14.0,
    "buttons": "Hairline",
    "scale": 1.25
  },
  "length_unit": "M",
  "default_material": "Acier S355",
  "mesh": {
    "Size": 25.0
  },
  "splash_accepted": "0.55.1",
  "unassigned_color": [
    200,
    60,
    60
  ]
})";

// The same values as the text above; the two must be changed together, as several tests compare
// one with the other.
Preferences example_preferences() {
  Preferences p;
  p.lang = Language::En;
  p.appearance = {oskelde::Theme::Night, 14.0F, oskelde::ButtonStyle::Hairline, 1.25F};
  p.length_unit = LengthUnit::M;
  p.default_material = "Acier S355";
  p.mesh = MeshSize{25.0};
  p.splash_accepted = "0.55.1";
  p.unassigned_color = Rgb{200, 60, 60};
  return p;
}

TEST(Preferences, WritingFormAndReadingBack) {
  const Preferences p = example_preferences();
  EXPECT_EQ(preferences_json(p), k_example);
  EXPECT_EQ(parse_preferences(k_example), p);

  // The defaults are written in full: unset options appear as null instead of being left out.
  EXPECT_EQ(preferences_json(Preferences{}), R"({
  "lang": "Fr",
  "appearance": {
    "theme": "Paper",
    "font_size": 13.0,
    "buttons": "Filled",
    "scale": 1.0
  },
  "length_unit": "Mm",
  "default_material": null,
  "mesh": {
    "Count": 4
  },
  "splash_accepted": null,
  "unassigned_color": null
})");

  // Shortest forms that read back to the same value, and text with escapes.
  Preferences q;
  // Widened to double, 13.1F is 13.1000003…, so the text must be formed from the float itself to
  // stay short.
  q.appearance.font_size = 13.1F;
  q.appearance.scale = 0.1F;
  q.mesh = MeshSize{0.1};
  q.default_material = "Acier \"spécial\"\n";
  const std::string text = preferences_json(q);
  // The character after the number is part of the search, so that extra digits such as 13.10000038
  // would fail it.
  EXPECT_NE(text.find("\"font_size\": 13.1,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"scale\": 0.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Size\": 0.1\n"), std::string::npos) << text;
  EXPECT_EQ(parse_preferences(text), q);
}

TEST(Preferences, AcceptedFiles) {
  struct Case {
    const char* text;
    Preferences expected;
  };
  Preferences english;
  english.lang = Language::En;
  Preferences count0;
  count0.mesh = MeshCount{0};
  Preferences size02;
  size02.mesh = MeshSize{0.2};
  Preferences night;
  night.appearance.theme = oskelde::Theme::Night;
  Preferences system;
  system.appearance.theme = oskelde::Theme::System;
  Preferences font14;
  font14.appearance.font_size = 14.0F;
  Preferences lab;
  lab.appearance.theme = oskelde::Theme::Lab;
  Preferences exponent;
  exponent.appearance.scale = 1.5F;
  exponent.mesh = MeshSize{20.0};
  // Keys left out keep their defaults and unknown ones are skipped at any depth. The old top-level
  // theme is read only when there is no appearance object: with one that holds just a font size,
  // "Dark" is ignored and the theme stays the default. An unknown old theme name is tolerated.
  // Numbers may take any JSON form, so 15e-1 is 1.5 and a size of 20 needs no decimal point.
  const Case cases[] = {
      {"{}", Preferences{}},
      {" \t\r\n{ \"lang\" : \"En\" } \r\n\t ", english},
      {R"({"mesh": {"Count": 0}})", count0},
      {R"({"mesh": {"Size": 0.2}})", size02},
      {R"({"appearance": {"scale": 15e-1}, "mesh": {"Size": 20}})", exponent},
      {R"({"theme": "Dark"})", night},
      {R"({"theme": "System"})", system},
      {R"({"theme": "Sombre"})", Preferences{}},
      {R"({"theme": null})", Preferences{}},
      {R"({"theme": "Dark", "appearance": {"font_size": 14}})", font14},
      {R"({"theme": "Dark", "appearance": {"theme": "Lab"}})", lab},
      {R"({"extra": [1, {"a": [null]}], "autre": {"lang": 5}, "lang": "En"})", english},
      {R"({"default_material": null, "splash_accepted": null, "unassigned_color": null})",
       Preferences{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = parse_preferences(c.text);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, c.expected);
    // The old key is turned into the appearance theme and then emptied, so it can no longer be
    // written back.
    EXPECT_FALSE(p->theme);
  }
}

TEST(Preferences, RejectedFiles) {
  // Most texts hold a valid language first, which must not survive the error behind it. A count is
  // a whole number that fits 32 bits: 4294967296 is one too many, and 4.0 is refused. The mesh
  // takes exactly one of its two keys, and a colour exactly three whole numbers up to 255. A scale
  // of 1e300 does not fit a float. Names are case-sensitive, and a repeated key is refused even
  // inside an unknown object. A byte order mark, a comment, trailing text and invalid UTF-8 are
  // refused too.
  const std::string cases[] = {
      R"({"lang": "en"})",
      R"({"lang": "En", "mesh": "Count"})",
      R"({"lang": "En", "mesh": {"Count": -1}})",
      R"({"lang": "En", "mesh": {"Count": 4.0}})",
      R"({"lang": "En", "mesh": {"Count": 4294967296}})",
      R"({"lang": "En", "mesh": {"Count": 4, "Size": 2.0}})",
      R"({"lang": "En", "mesh": {"Pas": 4}})",
      R"({"lang": "En", "mesh": {}})",
      R"({"lang": "En", "mesh": {"Size": "25"}})",
      R"({"lang": "En", "unassigned_color": [300, 0, 0]})",
      R"({"lang": "En", "unassigned_color": [200, 60]})",
      R"({"lang": "En", "unassigned_color": [200, 60, 60, 1]})",
      R"({"lang": "En", "unassigned_color": [200, 60.5, 60]})",
      R"({"lang": "En", "appearance": {"theme": "night"}})",
      R"({"lang": "En", "appearance": {"font_size": "14"}})",
      R"({"lang": "En", "appearance": {"scale": 1e300}})",
      R"({"lang": "En", "appearance": null})",
      R"({"lang": "En", "length_unit": "mm"})",
      R"({"lang": "En", "default_material": 3})",
      R"({"lang": "En", "theme": 1})",
      R"({"lang": "En", "lang": "En"})",
      R"({"lang": "En", "x": {"a": 1, "a": 2}})",
      "\xEF\xBB\xBF{\"lang\": \"En\"}",
      R"({"lang": "En"} {})",
      R"({"lang": "En"},)",
      R"({"lang": "En", )",
      R"({"lang": "E)",
      "",
      "[]",
      "null",
      R"({"lang": "En", /* note */ "length_unit": "M"})",
      "{\"lang\": \"En\", \"default_material\": \"Acier \xC3\"}",
      "{\"lang\": \"En\"}\xFF",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_FALSE(parse_preferences(text, &why));
    // A refusal must come with a reason.
    EXPECT_FALSE(why.empty());
  }
}

TEST(Preferences, FileFolderFollowsTheEnvironment) {
  struct Case {
    const char* local;
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // A null pointer stands for an unset variable and must not reach the string constructor; an
  // empty text is a variable that is set but blank.
  const auto variable = [](const char* value) {
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  // The variables are tried from left to right. A blank first one and a relative second one are
  // passed over as if unset, and with none left there is no path.
  const Case cases[] = {
      {"/l", "/x", "/h", "/l/Talvorn/preferences.json"},
      {nullptr, "/x", "/h", "/x/Talvorn/preferences.json"},
      {"", "/x", "/h", "/x/Talvorn/preferences.json"},
      {nullptr, "relative", "/h", "/h/.local/share/Talvorn/preferences.json"},
      {nullptr, nullptr, "/h", "/h/.local/share/Talvorn/preferences.json"},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.local ? c.local : "-") + " " + (c.xdg ? c.xdg : "-") + " " +
                 (c.home ? c.home : "-"));
    const UserFolderVariables folders{variable(c.local), variable(c.xdg), variable(c.home)};
    const auto path = preferences_path(folders);
    // Asserted before either path is dereferenced; the log and the preferences must exist or be
    // absent together.
    ASSERT_EQ(path.has_value(), c.expected.has_value());
    // The start-up failure log goes where the preferences live.
    const auto log = failure_log_path(preferences_folder(folders));
    ASSERT_EQ(log.has_value(), c.expected.has_value());
    if (path) {
      EXPECT_EQ(path->string(), *c.expected);
      EXPECT_EQ(*log, path->parent_path() / "demarrage_erreur.log");
    }
  }
}

TEST(Preferences, SaveCreatesTheFolderAndLoadReadsItBack) {
  TempDir dir;
  UserFolderVariables folders;
  // Only the first variable is set, and it wins, so everything stays inside the temporary
  // directory.
  folders.local_app_data = dir.path().string();
  const auto file = dir.path() / "Talvorn" / "preferences.json";
  EXPECT_EQ(load_preferences(folders), Preferences{});  // no file yet

  const Preferences p = example_preferences();
  ASSERT_TRUE(save_preferences(p, folders));
  EXPECT_EQ(read_text(file), k_example);
  EXPECT_EQ(load_preferences(folders), p);

  // An older file's theme key is dropped by the next save.
  write_text(file, R"({"theme": "Dark", "lang": "En"})");
  const Preferences old = load_preferences(folders);
  // "Dark" in the old file is the theme now called Night.
  EXPECT_EQ(old.appearance.theme, oskelde::Theme::Night);
  ASSERT_TRUE(save_preferences(old, folders));
  // The search uses the writer's own spacing; with another spacing it would succeed without
  // proving anything.
  EXPECT_EQ(read_text(file).find("\"theme\": \"Dark\""), std::string::npos);
  EXPECT_EQ(load_preferences(folders), old);
}

TEST(Preferences, HostileFilesGiveTheDefaults) {
  TempDir dir;
  UserFolderVariables folders;
  folders.local_app_data = dir.path().string();
  const auto file = dir.path() / "Talvorn" / "preferences.json";
  // Nesting this deep would exhaust the stack of a parser that calls itself for each bracket
  // without a bound.
  const std::string deep(200000, '[');
  // The other cases include a string of 3 MiB, above the 1 MiB that loading accepts, a zero byte
  // inside the text, kept by giving the length of 15, and a number too large for a double.
  const std::string cases[] = {
      deep,
      "{\"lang\": \"En\", \"x\": " + deep,
      "{\"lang\": \"En\", \"x\": \"" + std::string(3 << 20, 'a') + "\"}",
      std::string("{\"lang\": \"En\"\0}", 15),
      "{\"lang\": \"En\", \"mesh\": {\"Size\": 1e999}}",
      "\xFF\xFE{\0\"\0",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    write_text(file, text);
    // Several of these files start with English, so getting the French default back shows that
    // nothing was kept from them.
    EXPECT_EQ(load_preferences(folders), Preferences{});
  }
  // A folder where the file should be cannot be read either.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  EXPECT_EQ(load_preferences(folders), Preferences{});
}

/// What is no regular file, or one over the bound, is refused without being read, and the refusal
/// names the path; a missing or invalid file gives the defaults without one.
TEST(Preferences, SpecialFilesAreRefusedAndSaid) {
  ScopedFlags flags;
  set_language_flag(1);
  TempDir dir;
  UserFolderVariables folders;
  folders.local_app_data = dir.path().string();
  const auto file = dir.path() / "Talvorn" / "preferences.json";
  const std::string refused = file.string() + " : not a regular file but ";
  const std::string defaults = "; it is not read — default preferences";
  struct Case {
    const char* what;
    // Run inside the loop, once the folder has been made afresh, so each case starts from an empty
    // one.
    std::function<void()> make;
    std::string refusal;
  };
  // Opening a pipe that has no writer blocks, and the two devices never end, so a loader that read
  // before checking would hang here instead of failing. The last two cases expect no refusal: an
  // absent file and a broken one quietly give the defaults.
  const Case cases[] = {
      {"a named pipe without a writer", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       refused + "a named pipe" + defaults},
      {"/dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       refused + "a device" + defaults},
      {"/dev/urandom", [&] { std::filesystem::create_symlink("/dev/urandom", file); },
       refused + "a device" + defaults},
      {"a folder", [&] { std::filesystem::create_directories(file); }, refused + "a folder" + defaults},
      {"over 1 MiB",
       [&] {
         write_text(file, "{}");
         // Lengthens the file to 1048576 + 1 bytes without writing them, one byte past the bound.
         ASSERT_EQ(::truncate(file.c_str(), (1 << 20) + 1), 0);
       },
       file.string() + " : file too large (1048577 bytes, more than the 1 MiB the program reads); "
                       "it is not read — default preferences"},
      {"missing", [] {}, ""},
      {"invalid", [&] { write_text(file, "{\"lang\": \"En\","); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears whatever the previous case left. A symbolic link is removed itself, not the device it
    // points to.
    std::filesystem::remove_all(dir.path() / "Talvorn");
    std::filesystem::create_directories(dir.path() / "Talvorn");
    c.make();
    std::string refusal;
    EXPECT_EQ(load_preferences(folders, &refusal), Preferences{});
    EXPECT_EQ(refusal, c.refusal);
  }
}

TEST(Preferences, SaveFailures) {
  {
    // With no folder variable at all there is nowhere to write, and the save says so instead of
    // failing silently.
    const auto r = save_preferences(Preferences{}, UserFolderVariables{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "LOCALAPPDATA introuvable");
  }
  // The folder's name is taken by a plain file, which makes creating it fail whatever rights the
  // user has.
  TempDir dir;
  // "Talvorn" is a file, so the folder cannot be made.
  write_text(dir.path() / "Talvorn", "x");
  UserFolderVariables folders;
  folders.local_app_data = dir.path().string();
  const auto r = save_preferences(Preferences{}, folders);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());

  // A full disk: the file saved before is kept whole, and the error names it and the reason.
  TempDir other;
  UserFolderVariables again;
  again.local_app_data = other.path().string();
  // A good file has to be there first, as the point is that the failed save leaves it intact.
  ASSERT_TRUE(save_preferences(example_preferences(), again));
  const auto file = other.path() / "Talvorn" / "preferences.json";
  testing::ScopedFlags flags;
  set_language_flag(0);
  // The fault stays armed until it is reset, which is done before the assertion: a failing ASSERT
  // leaves the test at once and would otherwise pass the fault on to later ones.
  inject_write_fault(WriteFault{WriteStep::Write, ENOSPC});
  const auto full = save_preferences(Preferences{}, again);
  inject_write_fault(std::nullopt);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), file.string() + " : Plus de place sur le disque");
  // Still the example and not the defaults whose save failed, nor a truncated mixture.
  EXPECT_EQ(read_text(file), k_example);
}

// JSON has no notation for infinity or NaN, and writing them as such would make the whole file
// unreadable at the next start. Each is replaced by its default: 13.0 for the font, 1.0 for the
// scale, and for the mesh the default count of 4 and not some size.
TEST(Preferences, NonFiniteValuesAreWrittenAsTheDefaults) {
  Preferences p;
  p.appearance.font_size = std::numeric_limits<float>::infinity();
  p.appearance.scale = std::numeric_limits<float>::quiet_NaN();
  p.mesh = MeshSize{std::numeric_limits<double>::quiet_NaN()};
  const auto back = parse_preferences(preferences_json(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Preferences{});
}

}  // namespace
}  // namespace talvorn::app
