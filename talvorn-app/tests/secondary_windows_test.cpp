// The splash, About, licences, Preferences and Natural modes windows driven frame by frame on a
// bare Dear ImGui context; buttons are pressed through the toolkit's activation by identifier.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "windows/app_icon.hpp"
#include "panels/menus.hpp"
#include "windows/modal_window.hpp"
#include "oskelde/text.hpp"
#include "oskelde/textures.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "preferences/preferences_window.hpp"
#include "windows/splash.hpp"
#include "preferences/splash_version.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "test_support.hpp"
#include "support/ui_closures.hpp"
#include "viewport/legend.hpp"

namespace talvorn::app {
namespace {

using testing::add_cantilever;
using testing::AppFixture;

// Runs the real application without a display. Each window is driven in two moves: a frame draws
// it, then press() works out an item's identifier from that drawing and hands it to the next
// frame.
class Windows : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    // The splash starts closed, so a test that needs it opens it itself.
    app->windows.splash_open = false;
  }

  // Runs one complete frame, activating the item whose identifier is `press`; 0 activates nothing.
  void frame(ImGuiID press = 0) {
    ImGui::NewFrame();
    if (press != 0) {
      ImGuiContext& g = *ctx;
      // This has to come after NewFrame, which resets the navigation activation fields; set any
      // earlier, the press would be lost before the widgets are drawn.
      g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = press;
      g.NavActivateInputId = press;  // a drag field turns into a text entry
    }
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
  }

  /// Identifier of the item labelled `label` drawn at the top of window `window` (after `ints`
  /// pushed identifiers).
  static ImGuiID item(const std::string& window, std::string_view label,
                      std::initializer_list<int> ints = {}) {
    // The window must have been drawn by an earlier frame. When it is missing the expectation
    // fails and 0 is returned, so the frame that follows presses nothing.
    const ImGuiWindow* w = ImGui::FindWindowByName(window.c_str());
    EXPECT_NE(w, nullptr) << window;
    if (w == nullptr) return 0;
    ImGuiID seed = w->ID;
    // Repeats what Dear ImGui does for PushID(int): each integer is hashed with the previous
    // result as its seed, starting from the window's own identifier. The label is hashed last, in
    // the form in which it is displayed.
    for (const int i : ints) seed = ImHashData(&i, sizeof(i), seed);
    const std::string shown = oskelde::display_text(label);
    return ImHashStr(shown.c_str(), 0, seed);
  }

  void press(const std::string& window, std::string_view label,
             std::initializer_list<int> ints = {}) {
    frame(item(window, label, ints));
  }

  /// A 2 m cantilever of the library's tube, clamped at one end in the case "Encastré".
  Id cantilever() { return add_cantilever(app->doc.model, "Encastré", 2000.0, 0.0).load_case; }

  // Dear ImGui restarts its hash at "###", so only what follows it identifies a window. That is
  // why the French titles below also find the windows when the tests run in English.
  static constexpr const char* k_splash = "talvorn_splash";
  static constexpr const char* k_licences = "##oske_modal###oske_modal_talvorn_licenses";
  static constexpr const char* k_prefs = "Préférences###talvorn_prefs";
  static constexpr const char* k_modal = "Modes propres###talvorn_modal";
};

TEST_F(Windows, SplashIsAcceptedOncePerVersionAndRemembered) {
  set_language_flag(0);
  app->windows.splash_open = true;
  // Draws the splash once, because press() can only look up items of a window that already exists.
  frame();
  ASSERT_NE(ImGui::FindWindowByName(k_splash), nullptr);
  press(k_splash, "Ne plus afficher pour cette version");
  EXPECT_TRUE(app->windows.splash_dont_show);
  press(k_splash, "  J'ai compris — continuer  ");
  EXPECT_FALSE(app->windows.splash_open);
  EXPECT_EQ(app->prefs.splash_accepted, "0.55.1");
  // The acceptance must reach the preferences file as well as the preferences in memory.
  EXPECT_NE(testing::read_text(prefs_file()).find("\"0.55.1\""), std::string::npos);

  // The next start with these preferences shows no splash; an older version shows it again.
  struct Case {
    bool no_splash;
    std::optional<std::string> stored;
    std::optional<std::string> expected;
  };
  // Without the no-splash option the stored version comes back untouched, even "0.55.0" or none.
  // With it the current version counts as accepted whatever was stored, so "0.55.0" becomes
  // "0.55.1".
  for (const Case& c : {Case{false, std::nullopt, std::nullopt},
                        Case{false, "0.55.0", "0.55.0"}, Case{false, "0.55.1", "0.55.1"},
                        Case{true, std::nullopt, "0.55.1"}, Case{true, "0.55.0", "0.55.1"}}) {
    SCOPED_TRACE(c.stored.value_or("none"));
    Preferences prefs;
    prefs.splash_accepted = c.stored;
    EXPECT_EQ(splash_accepted_version(prefs, c.no_splash), c.expected);
  }
}

TEST_F(Windows, SplashOpensTheLicencesWhichCopyAndClose) {
  set_language_flag(1);
  app->windows.splash_open = true;
  frame();
  press(k_splash, "📄 Third-party component licences");
  EXPECT_TRUE(app->windows.licenses_open);
  // One more frame after the press, so that the licence window has been drawn before its own
  // buttons are looked up.
  frame();
  ASSERT_NE(ImGui::FindWindowByName(k_licences), nullptr);
  press(k_licences, "📋 Copy the text");
  EXPECT_EQ(platform->clipboard, licence_text());
  press(k_licences, "Close");
  EXPECT_FALSE(app->windows.licenses_open);
  // Closing the licences returns to the splash, which still waits for its own answer.
  EXPECT_TRUE(app->windows.splash_open);
}

TEST_F(Windows, LicenceTextDescribesTheRealComponents) {
  // The text is compiled in: nothing beside the test binary is read.
  const std::string_view text = licence_text();
  ASSERT_NE(text.find("third-party component licences"), std::string_view::npos)
      << text.substr(0, 200);
  EXPECT_EQ(text.find("introuvable"), std::string_view::npos);
  // Each linked library, included header-only library and embedded font or icon set appears by
  // its Debian or npm package, with its licence notice.
  for (const char* name :
       {"\n  - libcholmod3 ", "\n  - libopenblas0", "\n  - libgfortran5 ", "\n  - libeigen3-dev ",
        "\n  - libimgui-dev ", "\n  - libglfw3 ", "\n  - libepoxy0 ", "\n  - libfmt9 ",
        "\n  - libspdlog", "\n  - libexpected-dev ", "\n  - nlohmann-json3-dev ",
        "\n  - libkainjow-mustache-dev ", "\n  - librsvg2-2 ", "\n  - libcairo2 ",
        "\n  - libpng16-16 ", "\n  - libturbojpeg0 ", "\n  - libgif7 ", "\n  - libicu72 ",
        "\n  - libfreetype6 ", "\n  - libstb0 ", "\n  - libvulkan1 ", "\n  - libgtk-3-0 ",
        "\n  - libglib2.0-0 ", "\n  - zlib1g ", "\n  - fonts-dejavu-core ",
        "\n  - fonts-symbola ", "\n  - geist 1.7.2 (npm)", "\n  - lucide-static 0.451.0 (npm)",
        "/usr/share/doc/libcholmod3/copyright", "GNU General Public License",
        "GNU Lesser General Public", "SIL Open Font License", "ISC License"}) {
    // The leading line break and dash tie a name to a list entry. A trailing space rejects longer
    // package names, while names written without one, such as libspdlog, accept a suffix.
    EXPECT_NE(text.find(name), std::string_view::npos) << name;
  }
  EXPECT_EQ(text.find("No copyleft"), std::string_view::npos);
  // The lines kept for display must match a fresh split of the same text.
  EXPECT_EQ(licence_lines().size(), split_licence_lines(text).size());

  // The About rows: the program, its toolkit, and the count of the other components listed.
  std::size_t listed = 0;
  // Counts the list entries that stand before the first blank line followed by "=", so similar
  // lines further down in the notices are left out.
  for (std::size_t at = text.find("\n  - "); at != std::string_view::npos && at < text.find("\n\n=");
       at = text.find("\n  - ", at + 1)) {
    ++listed;
  }
  const std::vector<ComponentLicence> rows = shipped_components();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].name, "Talvorn");
  EXPECT_EQ(rows[0].licence, "GPL-2.0-or-later");
  EXPECT_EQ(rows[1].name, "Dear ImGui");
  // The third row's name begins with a number. Dear ImGui has a row of its own and is taken off
  // the count: with 30 entries listed, the row would begin with 29.
  EXPECT_EQ(rows[2].name.substr(0, rows[2].name.find(' ')), std::to_string(listed - 1));
  for (const char* family : {"GPL", "LGPL", "MIT", "BSD", "OFL"}) {
    EXPECT_NE(rows[2].licence.find(family), std::string::npos) << family;
  }
}

TEST(AppIcon, TheBrandIconIsTheWindowIconDrawingAt32Pixels) {
  const oskelde::ImageRgba icon = app_icon_image(32);
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  // The embedded PNG decodes to exactly these pixels.
  const std::optional<oskelde::ImageRgba> decoded = oskelde::decode_png(app_icon_png());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 32);
  EXPECT_EQ(decoded->pixels, icon.pixels);
  // Samples of the drawing at both sizes: a transparent corner, the navy square, the orange
  // arrow at mid-span above the beam.
  struct Sample {
    const char* what;
    int x, y;  // in 32-pixel units
    int r, g, b, a;
    int tolerance;
  };
  // The larger icon is eight times the small one, so one table of points in 32-pixel units serves
  // both.
  const oskelde::ImageRgba full = app_icon_image(256);
  for (const Sample& c : {Sample{"corner", 0, 0, 0, 0, 0, 0, 0},
                          Sample{"navy square", 4, 26, 18, 28, 56, 255, 8},
                          Sample{"orange arrow head", 16, 14, 250, 140, 38, 255, 12}}) {
    SCOPED_TRACE(c.what);
    for (const auto& [image, scale] : {std::pair{&icon, 1}, std::pair{&full, 8}}) {
      // Takes the middle of the scaled cell, four bytes per pixel. The arrow point (16, 14) stays
      // at (16, 14) in the small icon and becomes (132, 116) in the large one, at byte (116 * 256
      // + 132) * 4 = 119312.
      const std::size_t i = (static_cast<std::size_t>(c.y * scale + scale / 2) * image->width +
                             static_cast<std::size_t>(c.x * scale + scale / 2)) * 4;
      EXPECT_EQ(image->pixels[i + 3], c.a);
      // A fully transparent pixel shows no colour, so only its alpha is compared.
      if (c.a == 0) continue;
      EXPECT_NEAR(image->pixels[i], c.r, c.tolerance);
      EXPECT_NEAR(image->pixels[i + 1], c.g, c.tolerance);
      EXPECT_NEAR(image->pixels[i + 2], c.b, c.tolerance);
    }
  }
}

TEST_F(Windows, MenuBrandDrawsTheAppIconTextureMadeOnce) {
  std::vector<std::pair<int, int>> made;
  oskelde::TextureBackend backend;
  // Stands in for the graphics backend: it notes the size of each image and returns a different
  // identifier for each one, starting at 5001, so that a draw command can be traced back to its
  // texture.
  backend.create = [&](const oskelde::ImageRgba& image, const oskelde::TextureOptions&) {
    made.emplace_back(image.width, image.height);
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(5000 + made.size()));
  };
  backend.destroy = [](ImTextureID) {};
  oskelde::install_image_loaders(ctx, backend);
  std::vector<ImTextureID> drawn;
  for (int i = 0; i < 2; ++i) {
    ImGui::NewFrame();
    ImGui::Begin("brand");
    menu_brand();
    // Read before End, while the window's draw list is at hand. Commands without elements draw
    // nothing and are skipped.
    for (const ImDrawCmd& cmd : ImGui::GetWindowDrawList()->CmdBuffer) {
      if (cmd.ElemCount > 0) drawn.push_back(cmd.TextureId);
    }
    ImGui::End();
    ImGui::Render();
  }
  // Two frames drew the icon, yet a single 32 by 32 texture was made. The count is taken before
  // the lookup below, so that lookup cannot affect it.
  EXPECT_EQ(std::count(made.begin(), made.end(), std::pair{32, 32}), 1);
  const std::optional<oskelde::TextureHandle> icon =
      oskelde::png_texture(ctx, "talvorn_app_icon", {});
  ASSERT_TRUE(icon);
  // One draw command in each of the two frames used this texture. Had the lookup made a new one,
  // its identifier would not appear among those drawn.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), icon->id), 2);
}

TEST_F(Windows, AboutLinksOpenTheirWebAddresses) {
  app->windows.about_open = true;
  frame();
  frame();
  const std::string window = "À propos de Talvorn###talvorn_about";
  for (const char* address :
       {"https://www.gnu.org/licenses/old-licenses/gpl-2.0.html", "https://www.debian.org/"}) {
    SCOPED_TRACE(address);
    // Cleared for each link, so the comparison proves that this press opened exactly one address.
    // The link's label is the address itself.
    platform->opened_web_addresses.clear();
    press(window, address);
    EXPECT_EQ(platform->opened_web_addresses, std::vector<std::string>{address});
  }
}

// A carriage return is dropped only in front of a line feed, so "a\rb" stays one line. A final
// line feed starts no further line: "one\n" gives one line, "\n" gives a single empty one, and
// empty text gives none.
TEST(LicenceLines, Splitting) {
  struct Case {
    std::string_view text;
    std::vector<std::string> lines;
  };
  for (const Case& c :
       {Case{"", {}}, Case{"one", {"one"}}, Case{"one\n", {"one"}},
        Case{"a\r\nb\n\nc", {"a", "b", "", "c"}}, Case{"a\rb\n", {"a\rb"}}, Case{"\n", {""}}}) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split_licence_lines(c.text), c.lines);
  }
}

// The second number of a band is excluded. A view from 25 to 120 expects {2, 13}, which includes a
// row beyond the bottom edge. At the end of the list the band moves back instead of shrinking:
// from 950 it is {89, 100}, still eleven rows. An empty list gives {0, 0}.
TEST(LicenceLines, VisibleBand) {
  struct Case {
    std::size_t count;
    float top;
    float bottom;
    std::pair<std::size_t, std::size_t> band;
  };
  // Pitch 10: rows at 0, 10, 20 ...
  for (const Case& c :
       {Case{100, 0, 95, {0, 11}}, Case{100, 25, 120, {2, 13}}, Case{100, 950, 1045, {89, 100}},
        Case{1, 0, 95, {0, 1}}, Case{0, 0, 95, {0, 0}}}) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(visible_line_band(c.count, 10, c.top, c.bottom), c.band);
  }
}

TEST_F(Windows, AboutWindowShowsAndCloses) {
  app->windows.about_open = true;
  frame();
  frame();
  EXPECT_NE(ImGui::FindWindowByName("À propos de Talvorn###talvorn_about"), nullptr);
  // Drawing the window must not clear its own open flag.
  EXPECT_TRUE(app->windows.about_open);
}

TEST_F(Windows, AboutWindowKeepsItsLayoutWhenTheLogoCannotBeMade) {
  // Without image loaders there is no logo texture: the plate keeps the logo's size.
  const std::string window = "À propos de Talvorn###talvorn_about";
  // Two frames are needed because Dear ImGui works out ContentSize at the start of a frame from
  // what the previous one laid out. A missing window gives 0.
  const auto content_height = [&] {
    app->windows.about_open = true;
    frame();
    frame();
    const ImGuiWindow* w = ImGui::FindWindowByName(window.c_str());
    return w == nullptr ? 0.0F : w->ContentSize.y;
  };
  const float without = content_height();
  EXPECT_FALSE(app->windows.logo_texture);
  oskelde::TextureBackend backend;
  backend.create = [](const oskelde::ImageRgba&, const oskelde::TextureOptions&) {
    // The value only has to be a non-zero handle, as nothing here is sent to a graphics card.
    return reinterpret_cast<ImTextureID>(std::uintptr_t{0x10});
  };
  backend.destroy = [](ImTextureID) {};
  oskelde::install_image_loaders(ctx, backend);
  const float with = content_height();
  ASSERT_TRUE(app->windows.logo_texture);
  // Rules out a pass on two missing or nearly empty windows, whose heights would also be equal.
  EXPECT_GT(without, 400.0F);
  EXPECT_EQ(without, with);
}

TEST_F(Windows, PreferencesAreEditedAndSaved) {
  set_language_flag(0);
  set_display_unit_flag(0);
  app->windows.prefs_open = true;
  frame();
  press(k_prefs, "English");
  EXPECT_EQ(app->prefs.lang, Language::En);
  EXPECT_TRUE(english());
  // The confirmation is already in English, so the new language takes effect before the message is
  // written.
  EXPECT_EQ(app->status, "Preferences saved.");
  EXPECT_NE(testing::read_text(prefs_file()).find("En"), std::string::npos);
  // The status is emptied first, so that an unwanted save would show up as a new message.
  app->status.clear();
  press(k_prefs, "English");  // the selected one: no change, no save
  EXPECT_EQ(app->status, "");

  press(k_prefs, "m");
  EXPECT_EQ(app->prefs.length_unit, LengthUnit::M);
  EXPECT_EQ(display_unit_flag(), 1);

  // Starts from a count of 12, which differs from the default. Choosing a target size sets 100, in
  // the preferences and in the open document alike, and going back to a count gives 4: the 12 is
  // not remembered.
  app->prefs.mesh = MeshCount{12};
  press(k_prefs, "Target mesh size");
  EXPECT_EQ(app->prefs.mesh, MeshRule{MeshSize{100.0}});
  EXPECT_EQ(app->doc.model.settings.mesh_size, std::optional<double>(100.0));
  press(k_prefs, "Elements per segment");
  EXPECT_EQ(app->prefs.mesh, MeshRule{MeshCount{4}});
  // Reads the file back from disk to show that the last choices were written, not merely held in
  // memory.
  const Preferences saved = load_preferences(environment.user_folders);
  EXPECT_EQ(saved.mesh, MeshRule{MeshCount{4}});
  EXPECT_EQ(saved.length_unit, LengthUnit::M);
}

TEST_F(Windows, TypedMeshValuesOutsideTheirRangesAreRefused) {
  set_language_flag(1);
  ImGuiIO& io = ImGui::GetIO();
  // Tells Dear ImGui to look for the Enter key in slot 257 of KeysDown, the slot used below to
  // press and release it.
  io.KeyMap[ImGuiKey_Enter] = 257;
  struct Case {
    MeshRule start;
    const char* field;
    const char* typed;
    MeshRule saved;
  };
  // What the preferences held before each text; a refused text leaves them as they were.
  for (const Case& c : {Case{MeshCount{4}, "##mesh_count", "99", MeshCount{4}},
                        Case{MeshCount{4}, "##mesh_count", "0", MeshCount{4}},
                        Case{MeshCount{4}, "##mesh_count", "32", MeshCount{32}},
                        Case{MeshSize{100}, "##mesh_size", "123456", MeshSize{100}},
                        Case{MeshSize{100}, "##mesh_size", "0.2", MeshSize{100}},
                        Case{MeshSize{100}, "##mesh_size", "250", MeshSize{250}}}) {
    SCOPED_TRACE(c.typed);
    // Each case sets its own starting rule, so a value accepted by the previous case cannot carry
    // over.
    app->prefs.mesh = c.start;
    app->windows.prefs_open = true;
    frame();
    press(k_prefs, c.field);  // the field turns into a text entry with its text selected
    // The characters are queued for the next frame. Enter is then held for one frame, which
    // confirms the text, and released for another, so that the next case sees a new key press.
    io.AddInputCharactersUTF8(c.typed);
    frame();
    io.KeysDown[257] = true;
    frame();
    io.KeysDown[257] = false;
    frame();
    EXPECT_EQ(app->prefs.mesh, c.saved);
    // Equal start and result mark a refused text. The status is compared from its beginning up to
    // the opening parenthesis, which leaves the limits themselves unchecked; an accepted value is
    // read back from the file instead.
    if (c.saved == c.start) {
      EXPECT_EQ(app->status.rfind(fmt::format("Value refused: “{}” is outside the field's limits (",
                                              c.typed),
                                  0),
                0U)
          << app->status;
    } else {
      EXPECT_EQ(load_preferences(environment.user_folders).mesh, c.saved);
    }
  }
}

TEST_F(Windows, FailedSaveIsShownAndTheValuesStay) {
  set_language_flag(1);
  // A file where the folder should be: the preferences cannot be written.
  testing::write_text(local.path() / "Talvorn", "not a folder");
  // Starting in English makes the press on the French entry a real change, and so an attempt to
  // save.
  app->prefs.lang = Language::En;
  app->windows.prefs_open = true;
  frame();
  press(k_prefs, "Français");
  // The choice remains in force for this run although it could not be written, and the error is
  // already worded in French.
  EXPECT_EQ(app->prefs.lang, Language::Fr);
  EXPECT_EQ(app->status.rfind("⚠ Préférences non enregistrées : ", 0), 0u) << app->status;
}

TEST_F(Windows, ReapplyingTheMeshIsOneUndoStep) {
  set_language_flag(1);
  // Gives the model something to mesh; with no segment the loop below would check nothing.
  const Id c = cantilever();
  (void)c;
  app->prefs.mesh = MeshCount{7};
  const std::size_t undo_before = app->doc.undo_stack.size();
  app->windows.prefs_open = true;
  frame();
  press(k_prefs, "Re-apply meshing to all segments");
  // However many segments are changed, a single undo has to bring the earlier meshing back.
  EXPECT_EQ(app->doc.undo_stack.size(), undo_before + 1);
  for (const auto& [id, segment] : app->doc.model.segments) EXPECT_EQ(segment.subdivisions, 7u);
  EXPECT_EQ(app->status, "Meshing recomputed for every segment.");
}

TEST(ModalRows, Texts) {
  testing::ScopedFlags flags;
  set_language_flag(1);
  struct Case {
    std::size_t index;
    double f;
    const char* text;
  };
  // Rows count from 1 while indexes count from 0. Below 0.5 Hz the frequency gets four decimals
  // and a rigid-body remark; from exactly 0.5 Hz it gets two decimals and no remark.
  for (const Case& c : {Case{0, 0.0003, "Mode 1 — 0.0003 Hz (rigid body?)"},
                        Case{1, 0.4999, "Mode 2 — 0.4999 Hz (rigid body?)"},
                        Case{2, 0.5, "Mode 3 — 0.50 Hz"}, Case{6, 42.18, "Mode 7 — 42.18 Hz"}}) {
    EXPECT_EQ(mode_text(c.index, c.f), c.text);
  }
  // The dense method accepts a size of 3600 and refuses 3601. With the sparse method chosen, 3601
  // is no longer refused.
  EXPECT_FALSE(dense_modal_too_large(3600, false));
  EXPECT_TRUE(dense_modal_too_large(3601, false));
  EXPECT_FALSE(dense_modal_too_large(3601, true));
}

// Follows one analysis from start to finish: the window builds the mesh, the button starts a job,
// run_jobs() brings its result into the document, and the rows then choose which mode is shown.
// The order matters, since each step uses what the previous one left.
TEST_F(Windows, ModalWindowComputesListsAndAnimatesTheModes) {
  set_language_flag(1);
  const Id c = cantilever();
  app->windows.modal_open = true;
  app->jobs.modal_mode_count = 4;
  frame();
  ASSERT_TRUE(app->doc.mesh);  // built by the window
  EXPECT_FALSE(app->doc.modal);

  // Method: the second entry of the drop-down picks the sparse method.
  press(k_modal, "##modal_method");
  // Dear ImGui gives this name to the popup of a drop-down that is not nested in another popup.
  // The entry's identifier is hashed from that popup, not from the window holding the drop-down.
  const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(popup, nullptr);
  frame(ImHashStr(oskelde::display_text("Sparse iterative (large models)").c_str(), 0, popup->ID));
  EXPECT_TRUE(app->jobs.sparse_modal);
  // Back to the dense method, the one the direct calculation further down uses.
  app->jobs.sparse_modal = false;

  // Free-free first: rigid-body modes near zero.
  press(k_modal, "▶ Compute");
  ASSERT_TRUE(app->jobs.modal_rx);
  ASSERT_TRUE(run_jobs());
  ASSERT_TRUE(app->doc.modal) << app->windows.error_message.value_or("");
  ASSERT_EQ(app->doc.modal->results.frequencies.size(), 4u);
  // A structure held nowhere can move as a whole, so its lowest frequency is nearly zero and falls
  // below the rigid-body limit of 0.5 Hz.
  EXPECT_LT(app->doc.modal->results.frequencies[0], 0.5);
  EXPECT_EQ(app->doc.modal->case_label, "free-free");

  // With the clamped end: the same frequencies as the analysis run directly.
  app->doc.modal_case = c;
  press(k_modal, "▶ Compute");
  ASSERT_TRUE(run_jobs());
  // Rebuilds the mesh from the model rather than borrowing the window's, so the comparison also
  // covers the mesh the window used.
  const FeMesh mesh = build_fe_mesh(app->doc.model);
  const auto direct = modal_solve(app->doc.model, mesh, &app->doc.model.cases.at(c), 4, false,
                                  [](const std::string&, float) {});
  ASSERT_TRUE(direct);
  ASSERT_EQ(app->doc.modal->results.frequencies.size(), direct->frequencies.size());
  for (std::size_t i = 0; i < direct->frequencies.size(); ++i) {
    EXPECT_NEAR(app->doc.modal->results.frequencies[i], direct->frequencies[i],
                1e-9 * direct->frequencies[i]);
  }
  // The clamp removes the rigid-body motion. This also shows that the supports were applied, and
  // not the free-free result compared again.
  EXPECT_GT(direct->frequencies[0], 0.5);
  // A finished analysis shows its first mode without any further press.
  EXPECT_TRUE(app->doc.modal->mode_shown);
  EXPECT_EQ(app->doc.modal->selected_mode, 0u);

  // Rows: another one shows that mode, the highlighted one hides and shows it again.
  frame();
  // A row's label is its displayed text, frequency included, so it is built from the results. The
  // {1} passed to press() is the row's index, pushed as an identifier around it.
  const std::string second = mode_text(1, app->doc.modal->results.frequencies[1]);
  press(k_modal, second, {1});
  EXPECT_EQ(app->doc.modal->selected_mode, 1u);
  EXPECT_TRUE(app->doc.modal->mode_shown);
  press(k_modal, second, {1});
  EXPECT_FALSE(app->doc.modal->mode_shown);
  press(k_modal, second, {1});
  EXPECT_TRUE(app->doc.modal->mode_shown);

  // An edit makes the list stale; the mode shape is no longer current.
  add_node(app->doc.model, {0, 500, 0});
  frame();
  EXPECT_FALSE(modal_current(app->doc));
}

// The portal frame of the program test as the automation opens it: free-free with the dense
// method, then the first case's supports with the sparse method.
TEST_F(Windows, ModalWindowListsTheFrequenciesOfTheAnalysis) {
  // Drops the fixture's application before starting another one whose arguments name a project
  // file.
  app.reset();
  create({"talvorn", TALVORN_APP_TEST_DATA "/portal_frame.talvorn"});
  app->windows.splash_open = false;
  ASSERT_FALSE(app->doc.model.cases.empty());
  set_language_flag(1);
  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "dense");
    app->windows.modal_open = true;
    app->jobs.sparse_modal = sparse;
    app->doc.modal_case =
        sparse ? std::optional<Id>(app->doc.model.cases.begin()->first) : std::nullopt;
    frame();
    press(k_modal, "▶ Compute");
    ASSERT_TRUE(run_jobs());
    ASSERT_TRUE(app->doc.modal) << app->windows.error_message.value_or("");
    frame();
    const FeMesh mesh = build_fe_mesh(app->doc.model);
    // A null case means no supports, matching the empty modal_case given to the window.
    const LoadCase* supports = sparse ? &app->doc.model.cases.begin()->second : nullptr;
    const auto direct = modal_solve(app->doc.model, mesh, supports, app->jobs.modal_mode_count,
                                    sparse, [](const std::string&, float) {});
    ASSERT_TRUE(direct);
    ASSERT_EQ(app->doc.modal->results.frequencies.size(), direct->frequencies.size());
    for (std::size_t i = 0; i < direct->frequencies.size(); ++i) {
      // The tolerance is relative above 1 Hz and fixed at 1e-6 below. Rigid-body frequencies are
      // close to zero, and a purely relative tolerance would leave them almost no margin.
      EXPECT_NEAR(app->doc.modal->results.frequencies[i], direct->frequencies[i],
                  1e-6 * std::max(1.0, direct->frequencies[i]));
    }
  }
}

// The window stands clear of the view's axis gizmo (a disc of 84 points 14 in from the view's
// top-right corner) and its two drop-downs start at one column whatever the language.
TEST_F(Windows, ModalWindowLinesUpItsListsAndLeavesTheGizmoInView) {
  cantilever();
  app->windows.modal_open = true;
  for (const std::uint8_t lang : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(lang == 0 ? "fr" : "en");
    set_language_flag(lang);
    const std::string title =
        lang == 0 ? "Modes propres###talvorn_modal" : "Natural modes###talvorn_modal";
    std::vector<MenuEntryRecord> drawn;
    // The window needs a few frames to settle its size and place. The list is emptied before each
    // one, so only the last frame's entries are examined.
    for (int f = 0; f < 3; ++f) {
      drawn.clear();
      record_menu_entries(&drawn);
      frame();
      // Recording stops before `drawn` goes out of scope; otherwise a later frame would write
      // through a dangling pointer.
      record_menu_entries(nullptr);
    }
    // The pointer returned leads into `drawn`, so it holds only while that list is unchanged.
    const auto find = [&](const std::string& label) -> const MenuEntryRecord* {
      for (const MenuEntryRecord& entry : drawn) {
        if (entry.label == label) return &entry;
      }
      return nullptr;
    };
    const MenuEntryRecord* supports = find("modal_bc");
    const MenuEntryRecord* method = find("modal_method");
    ASSERT_TRUE(supports != nullptr && method != nullptr);
    EXPECT_FLOAT_EQ(supports->min.x, method->min.x);
    EXPECT_FLOAT_EQ(supports->max.x, method->max.x);

    const ImGuiWindow* window = ImGui::FindWindowByName(title.c_str());
    ASSERT_NE(window, nullptr);
    const RectPoints& view = app->viewport.viewport_rect;
    ASSERT_GT(view.bottom, view.top);
    // The disc's box runs from 14 to 14 + 84 = 98 points away from the view's right and top edges.
    const ImVec2 gizmo_min(view.right - 98.0F, view.top + 14.0F);
    const ImVec2 gizmo_max(view.right - 14.0F, view.top + 98.0F);
    const ImVec2 end(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    // Two boxes overlap only when they do so on both axes. The comparisons are strict, so edges
    // that merely touch are accepted.
    const bool overlaps = window->Pos.x < gizmo_max.x && end.x > gizmo_min.x &&
                          window->Pos.y < gizmo_max.y && end.y > gizmo_min.y;
    EXPECT_FALSE(overlaps) << "window at " << window->Pos.x << ", " << window->Pos.y;
    EXPECT_LE(window->Pos.x + window->Size.x, ImGui::GetIO().DisplaySize.x);
  }
}

// Forty modes in a small main window: the window stops above the main window's bottom and its
// list scrolls.
TEST_F(Windows, ALongListOfModesScrollsInsideTheMainWindow) {
  cantilever();
  set_language_flag(1);
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  app->windows.modal_open = true;
  app->jobs.modal_mode_count = 40;
  // Puts an invented result straight into the document, with no job run. Its revision is the
  // model's own, so that it belongs to the model as it stands, and its frequencies run from 10 to
  // 49 Hz.
  ModalState modal;
  for (int k = 0; k < 40; ++k) modal.results.frequencies.push_back(10.0 + k);
  modal.case_label = "free-free";
  modal.revision = app->doc.model.revision;
  app->doc.modal = modal;
  for (int f = 0; f < 3; ++f) frame();
  const ImGuiWindow* window = ImGui::FindWindowByName("Natural modes###talvorn_modal");
  ASSERT_NE(window, nullptr);
  EXPECT_LE(window->Pos.y + window->Size.y, 720.0F);
  EXPECT_GT(window->ScrollMax.y, 0.0F) << "the modes beyond the bottom are reached by scrolling";

  // A short list keeps the window as high as its content.
  app->doc.modal->results.frequencies.resize(3);
  for (int f = 0; f < 3; ++f) frame();
  EXPECT_EQ(window->ScrollMax.y, 0.0F);
  EXPECT_LT(window->Pos.y + window->Size.y, 600.0F);
}

TEST_F(Windows, LabelledNumberRowAssignsItsFlag) {
  // Starts true so that the second call has something to clear. The first call brings 50 down to
  // 10 and reports a change; the second finds 10 already in range and must write false over the
  // old true.
  bool changed = true;
  double value = 50;
  const auto draw = [&](double& v) {
    ImGui::NewFrame();
    ImGui::Begin("rows");
    labelled_number_row("Valeur", changed, v, 0, 10);
    ImGui::End();
    ImGui::Render();
  };
  draw(value);
  EXPECT_EQ(value, 10);  // brought into the range
  EXPECT_TRUE(changed);
  draw(value);
  EXPECT_FALSE(changed);  // assigned, not accumulated
}

TEST_F(Windows, ChildUiClosureKeepsTheStyleChangesOfItsContentInside) {
  // A full copy, because the content below writes to the live style directly, which no count of
  // pushes and pops would reveal.
  const ImGuiStyle before = ImGui::GetStyle();
  const std::function<void()> closure = child_ui_closure("careless", [] {
    // Pushes left unpopped and direct writes to the style, as careless content would do.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(40, 40));
    ImGui::PushTextWrapPos(50);
    ImGui::GetStyle().Alpha = 0.25F;
    ImGui::GetStyle().FrameRounding = 11;
    ImGui::TextUnformatted("inside");
  });
  ImGui::NewFrame();
  ImGui::Begin("scope");
  closure();
  // Sampled right after the closure, inside the same window, where a leaked colour or wrap
  // position would affect the caller's next items.
  const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const ImGuiStyle& after = ImGui::GetStyle();
  const float wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos;
  ImGui::End();
  ImGui::Render();
  EXPECT_EQ(text.x, before.Colors[ImGuiCol_Text].x);
  EXPECT_EQ(text.y, before.Colors[ImGuiCol_Text].y);
  EXPECT_EQ(after.ItemSpacing.x, before.ItemSpacing.x);
  EXPECT_EQ(after.ItemSpacing.y, before.ItemSpacing.y);
  EXPECT_EQ(after.Alpha, before.Alpha);
  EXPECT_EQ(after.FrameRounding, before.FrameRounding);
  // A negative position means that no wrapping is set, so the 50 pushed inside has gone.
  EXPECT_LT(wrap, 0.0F);
}

/// A closure built anew every frame, as immediate-mode code builds them, keeps the state of the
/// widgets inside: the text typed into its field over several frames, and a node left open.
TEST_F(Windows, ChildUiClosureRebuiltEachFrameKeepsItsWidgetsState) {
  char name[32] = "";
  bool active = false;
  bool open = false;
  // Every frame's closure is made while the previous one still lives, so that no two frames'
  // closures share an address.
  std::vector<std::function<void()>> closures;
  const auto draw = [&](int frame, char typed) {
    // Queued before NewFrame, so that the text field receives the character in this same frame.
    if (typed != 0) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(typed));
    ImGui::NewFrame();
    ImGui::Begin("overlay");
    // The frame number is captured by value because the closure is kept after draw() returns, when
    // the parameter no longer exists.
    closures.push_back(child_ui_closure("case_name", [&, frame] {
      if (frame == 0) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##name", name, sizeof name);
      active = ImGui::IsItemActive();
      // Opened by force on the first frame only. If it is still open later, the node's state was
      // found again under the same identifier.
      if (frame == 0) ImGui::SetNextItemOpen(true);
      open = ImGui::TreeNode("Appuis");
      if (open) ImGui::TreePop();
    }));
    closures.back()();
    ImGui::End();
    ImGui::Render();
  };
  draw(0, 0);
  // Focus is requested in the first frame and checked after the second, before any character is
  // typed.
  draw(1, 0);
  EXPECT_TRUE(active) << "the field took the focus";
  const std::string word = "Vent";
  for (std::size_t i = 0; i < word.size(); ++i) {
    SCOPED_TRACE(i);
    // Frame numbers go on from 2, so the branches for frame 0 never run again; the four letters
    // are typed in frames 2 to 5.
    draw(static_cast<int>(i) + 2, word[i]);
    EXPECT_TRUE(active);
    EXPECT_TRUE(open);
  }
  EXPECT_EQ(std::string(name), word);
}

/// A content that pops more than it pushed, of every kind, leaves the caller's stacks, its style
/// and its identifiers as they were, even past what the caller itself had pushed.
TEST_F(Windows, ChildUiClosureWhoseContentPopsTooMuchLeavesTheCallersStacks) {
  ImGuiContext& g = *ctx;
  ImFont* font = ImGui::GetIO().Fonts->Fonts.back();
  // Pushes a single colour, then pops more than it pushed from each stack. The final text shows
  // that a usable font and style remain for drawing.
  const auto content = [&] {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(3);
    for (int i = 0; i < 3; ++i) {
      ImGui::PopFont();
      ImGui::PopItemWidth();
      ImGui::PopTextWrapPos();
      ImGui::PopID();
    }
    ImGui::TextUnformatted("still drawing");
  };
  ImGui::NewFrame();
  ImGui::Begin("caller");
  ImGuiWindow& w = *ImGui::GetCurrentWindow();
  // The style before the caller's own pushes, compared again once the caller has popped them.
  const ImGuiStyle plain = g.Style;
  // The caller's own entries, one of each.
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 255, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(30, 30));
  ImGui::PushFont(font);
  ImGui::PushItemWidth(123);
  ImGui::PushTextWrapPos(77);
  ImGui::PushID("caller");
  const ImVec4 text = g.Style.Colors[ImGuiCol_Text];
  const int colours = g.ColorStack.Size;
  const int vars = g.StyleVarStack.Size;
  const int fonts = g.FontStack.Size;
  // The identifiers are copied, not just counted: a stack of the right height holding other values
  // would still change the identifiers of the caller's later widgets.
  const ImVector<ImGuiID> ids = w.IDStack;
  const int widths = w.DC.ItemWidthStack.Size;
  const int wraps = w.DC.TextWrapPosStack.Size;
  // An identifier computed before the closure; the same call afterwards must give the same value.
  const ImGuiID field = ImGui::GetID("field");
  child_ui_closure("greedy", content)();
  EXPECT_EQ(g.ColorStack.Size, colours);
  EXPECT_EQ(g.StyleVarStack.Size, vars);
  EXPECT_EQ(g.FontStack.Size, fonts);
  // The current font is checked apart from the stack's height, since the height could be restored
  // while another font stayed active.
  EXPECT_EQ(g.Font, font);
  EXPECT_EQ(w.DC.ItemWidthStack.Size, widths);
  EXPECT_EQ(w.DC.TextWrapPosStack.Size, wraps);
  EXPECT_EQ(w.DC.ItemWidth, 123.0F);
  EXPECT_EQ(w.DC.TextWrapPos, 77.0F);
  ASSERT_EQ(w.IDStack.Size, ids.Size);
  EXPECT_TRUE(std::equal(ids.begin(), ids.end(), w.IDStack.begin()));
  EXPECT_EQ(ImGui::GetID("field"), field);
  EXPECT_EQ(g.Style.Colors[ImGuiCol_Text].z, text.z);
  EXPECT_EQ(g.Style.ItemSpacing.x, 30.0F);
  // The caller's own pops find their entries and bring back the style it started from.
  ImGui::PopID();
  // These pops undo the caller's pushes in reverse order, and need its entries to be still there.
  ImGui::PopTextWrapPos();
  ImGui::PopItemWidth();
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  EXPECT_EQ(g.Style.Colors[ImGuiCol_Text].x, plain.Colors[ImGuiCol_Text].x);
  EXPECT_EQ(g.Style.Colors[ImGuiCol_Text].z, plain.Colors[ImGuiCol_Text].z);
  EXPECT_EQ(g.Style.ItemSpacing.x, plain.ItemSpacing.x);
  // A caller with nothing pushed at all: the content's pops stop at the spare entries.
  child_ui_closure("greedy", content)();
  // The heights were noted with one caller entry in place. That entry has been popped since, so
  // the expected height is one less.
  EXPECT_EQ(g.ColorStack.Size, colours - 1);
  EXPECT_EQ(g.FontStack.Size, fonts - 1);
  ImGui::End();
  ImGui::Render();
}

TEST_F(Windows, MutedLabelFollowsThePaletteTextAtOpacity210) {
  for (const oskelde::Theme theme : {oskelde::Theme::Night, oskelde::Theme::Paper}) {
    SCOPED_TRACE(static_cast<int>(theme));
    oskelde::Settings settings;
    settings.theme = theme;
    oskelde::apply_theme_if_changed(ctx, settings);
    ImGui::NewFrame();
    ImGui::Begin("muted");
    muted_label("Légende");
    // Read before End, while the label's glyphs are the last thing drawn; the last vertex then
    // carries the text colour.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    ASSERT_FALSE(list->VtxBuffer.empty());
    const ImU32 drawn = list->VtxBuffer.back().col;
    ImGui::End();
    ImGui::Render();
    // Two themes are tried because a colour fixed in the code could match one palette by chance,
    // but not both.
    EXPECT_EQ(drawn,
              oskelde::to_imgui(oskelde::text_color_alpha(oskelde::current_palette(), 210)));
  }
}

}  // namespace
}  // namespace talvorn::app
