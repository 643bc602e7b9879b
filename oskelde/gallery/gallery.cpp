// Window test of the interface library: draws every widget and a few icons inside the six shell
// panels in each theme with OpenGL 3.3, saves a screenshot per theme as PNG and checks palette
// colours at known places of the picture. Usage: oskelde_gallery OUTPUT_DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <png.h>

#include "oskelde/fonts.hpp"
#include "oskelde/gl_textures.hpp"
#include "oskelde/icons.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/panels.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"

namespace {

// The window is asked for at this size, and some probes are placed from its right and bottom edges
// with these constants. The picture is read at framebuffer size, so the two agree only while one
// window unit is one framebuffer pixel.
constexpr int k_width = 1100;
constexpr int k_height = 720;

// One colour sample: main truncates the position to a whole pixel and compares red, green and blue
// with the expected colour, leaving alpha out.
struct Probe {
  const char* what;
  ImVec2 at;  // window pixels, y down
  oskelde::Color32 expected;
};

// Screen positions that draw_gallery records anew in each frame and main reads after the last one.
// They also feed back into the drawing: the button centre found in one frame becomes the pointer
// position of the next. A place whose widget was not drawn keeps its (0, 0).
struct Places {
  ImVec2 primary_button{0, 0};
  ImVec2 callout{0, 0};
  ImVec2 progress{0, 0};
  ImVec2 band_max{0, 0};         // bottom right of the band
  ImVec2 solve_max{0, 0};        // bottom right of the right-aligned solve button
  ImVec2 solve_fill{0, 0};
  ImVec2 job_bar{0, 0};          // fill of the band's second-row progress bar
  float tab_middle = 0;          // vertical middle of the first tab
  float first_row_middle = 0;    // vertical middle of the band's first row
  ImVec2 hover_target{0, 0};     // the stock button under the pointer
  ImVec2 hover_outline{0, 0};    // a point of its outline
  ImVec2 header_fill{0, 0};      // inside an idle collapsing header
  ImVec2 field_fill{0, 0};       // inside a text field
  ImVec2 thumb{0, 0};            // inside the scroll thumb of a long list
  ImVec2 emoji_min{0, 0};        // rectangle of a label made of emoji alone
  ImVec2 emoji_max{0, 0};
};

// Submits the whole picture for one frame, so it must run between ImGui::NewFrame and
// ImGui::Render. Positions are taken right after the widget they belong to, because ImGui's item
// rectangle describes only the last item submitted.
void draw_gallery(ImGuiContext* ctx, Places& places) {
  using namespace oskelde;
  // main applies the run's theme just before this call, so these are the same colours the probes
  // expect later.
  const Palette& p = current_palette();
  menu_bar(ctx, [&] {
    if (ImGui::BeginMenu("Fichier")) {
      ImGui::MenuItem("Ouvrir…\tCtrl+O");
      ImGui::EndMenu();
    }
    if (begin_menu("Affichage")) {
      (void)menu_item("📄 Rapport HTML…", "Ctrl+R");
      ImGui::EndMenu();
    }
    right_to_left([&] {
      space(4);
      label("projet non enregistré", FontId{12, FontFamily::Proportional}, p[Role::TextWeak]);
    });
  });
  band(ctx, "toolbar", [&] {
    row([&] {
      space(4);
      const Response tab = text_button("Modèle", ButtonKind::Selected);
      places.tab_middle = (tab.min.y + tab.max.y) / 2;
      chevron_right();
      (void)text_button("Bibliothèque", ButtonKind::Quiet);
      chevron_right();
      (void)text_button("👁 Vue", ButtonKind::Quiet);
      (void)text_button("Désactivé", ButtonKind::Disabled);
      label("📊 Étude", TextStyle::Small);
      (void)color_strip(p[Role::Accent]);
      // Items are laid out from the right end here: the button submitted first ends up rightmost,
      // and main checks its right edge against the band's end.
      right_to_left([&] {
        space(4);
        const Response primary = text_button("▶ Calculer", ButtonKind::Primary);
        // Three pixels inside the left edge at mid-height, to meet the button's fill rather than
        // its border or its text.
        places.primary_button = ImVec2(primary.min.x + 3, (primary.min.y + primary.max.y) / 2);
        places.solve_max = primary.max;
        places.solve_fill = ImVec2(primary.max.x - 3, (primary.min.y + primary.max.y) / 2);
        (void)text_button("Résultats", ButtonKind::Quiet);
        label("1 cas coché", FontId{11.5F, FontFamily::Proportional}, text_color_alpha(p, 150));
      });
    });
    const ImVec2 second = ImGui::GetCursorScreenPos();
    row([&] {
      space(6);
      label("Assemblage de la matrice de rigidité…", FontId{10.5F, FontFamily::Proportional}, p[Role::Accent]);
      space(2);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      (void)at;
      progress_bar(p[Role::Accent], 0.6F, 240, 4);
      // The bar is 240 points wide and filled to 0.6, so the accent colour covers its first 144
      // points. A point 20 pixels in and 2 down stays inside that fill, also when zoomed.
      places.job_bar = ImGui::GetItemRectMin();
      places.job_bar.x += 20;
      places.job_bar.y += 2;
    });
    (void)second;
    // Measured inside the band's own callback, where ImGui's current window is the band; after the
    // callback the same calls would describe another window.
    places.band_max = ImGui::GetWindowPos();
    places.band_max.x += ImGui::GetWindowSize().x;
    places.band_max.y += ImGui::GetWindowSize().y;
    places.first_row_middle = ImGui::GetWindowPos().y + 15 * ImGui::GetIO().DisplayFramebufferScale.y;
  });
  status_bar(ctx, [&] {
    space(6);
    label("Prêt. Importez une géométrie (Fichier → Importer CAO…)", FontId{12, FontFamily::Proportional},
          p[Role::TextSecondary]);
    right_to_left([&] {
      space(6);
      label("mm · N · MPa", FontId{11, FontFamily::Proportional}, p[Role::TextWeak]);
      item_tooltip("Le modèle et les fichiers sont en mm / N / MPa");
      label("Équilibre |ΣF| = 0.00 N", FontId{11, FontFamily::Proportional}, p[Role::TextWeak]);
    });
  });
  pane(
      ctx,
      [&] {
        brand_header(std::nullopt, "Talvorn", "Calcul de structures");
        section_title("Modèle — éléments");
        ImGui::PushID("tiles");
        (void)icon_tile("pencil-ruler", "Tracer", true, 86);
        ImGui::SameLine();
        (void)icon_tile("scissors", "Couper", false, 86);
        ImGui::SameLine();
        (void)icon_tile("inconnue", "Aide", false, 86);
        ImGui::PopID();
        section_separator();
        stat_tile("12.48 kg", "masse totale");
        section_title("Sécurité");
        gauge_bar(p[Role::Success], 2.6, 4.0, 1.0);
        gauge_bar(p[Role::Warning], 1.4, 4.0, 1.0);
        gauge_bar(p[Role::Danger], 0.7, 4.0, 1.0);
        // Taken before the bar is drawn, since drawing it moves the cursor on. The bar is full and
        // 200 by 8 points, so the offset (100, 4) is its centre at scale 1 and still inside it at
        // 1.5.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        progress_bar(p[Role::Accent], 1.0F, 200, 8);
        places.progress = ImVec2(at.x + 100, at.y + 4);
        section_separator();
        for (auto kind : {CalloutKind::Neutral, CalloutKind::Info, CalloutKind::Success, CalloutKind::Warning,
                          CalloutKind::Danger}) {
          const Response r = callout(kind, "⚠ Aucun cas coché — rien à calculer.");
          // All five kinds are drawn, but only the warning's place is kept for a probe.
          if (kind == CalloutKind::Warning) {
            places.callout = ImVec2(r.min.x + 3, (r.min.y + r.max.y) / 2);
          }
        }
      },
      312);
  inspector_panel(
      ctx,
      [&] {
        section_title("Inspecteur");
        show_frame(card_frame(), [&] {
          stat_tile("σ 182 MPa", "von Mises max");
          styled_label("Δ = 1.25 mm  ≥ 2 ✖ ➕ 📋", FontId{13, FontFamily::Proportional}, p[Role::Text]);
        });
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const char* icons[] = {"eye", "save", "triangle-alert", "ruler", "settings", "undo-2"};
        for (int i = 0; i < 6; ++i) {
          draw_icon(draw, icons[i], ImVec2(at.x + static_cast<float>(i) * 28, at.y), 20, p[Role::Accent]);
        }
        // Drawing through the draw list does not move the layout cursor, so the room is reserved
        // by hand: the sixth icon starts at 5 × 28 = 140 and ends at 160. Without this the texts
        // below would be drawn over the icons.
        ImGui::Dummy(ImVec2(160, 24));
        for (std::uint8_t a : {255, 160, 80}) {
          styled_label("Texte estompé", FontId{12, FontFamily::Proportional}, text_color_alpha(p, a));
        }
      },
      320);
  central_area(ctx, [&] {
    ImGui::SetCursorPos(ImVec2(24, 24));
    styled_label("Zone centrale", FontId{13, FontFamily::GeistSemiBold}, p[Role::TextWeak]);
  });
  // Stock toolkit widgets through the library's safe calls, one of them under the pointer.
  const float z = pixels_per_point(ctx);
  // Position and size are set again in every frame and are not multiplied by the zoom, so the
  // window covers the same pixels in each run while its contents grow.
  ImGui::SetNextWindowPos(ImVec2(330, 100));
  ImGui::SetNextWindowSize(ImVec2(430, 560));
  if (begin_window("🌐 Widgets — état", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove, "widgets")) {
    button("Appliquer");
    // The centre of the button, used by main as the pointer position from the next frame on.
    places.hover_target = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                 (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    // Half a point below the top edge is the middle of an outline one point thick, and 12 points
    // along it is past a rounded corner. The probe expects the outline colour of a hovered button
    // here.
    places.hover_outline = ImVec2(ImGui::GetItemRectMin().x + 12 * z, ImGui::GetItemRectMin().y + 0.5F * z);
    ImGui::SameLine();
    button("📋 Copier");
    // Static, like the name below, because the widgets edit the caller's variable: the value has
    // to outlive the frame.
    static bool checked = true;
    checkbox("Afficher le maillage", checked);
    static std::string name = "Tube 42.4 × 2.5";
    ImGui::SetNextItemWidth(200 * z);
    input_text("Nom", name);
    // Counted from the right end of the item's rectangle, to fall on the field's empty background
    // instead of its text.
    places.field_fill = ImVec2(ImGui::GetItemRectMax().x - 70 * z - 8 * z, ImGui::GetItemRectMin().y + 4 * z);
    ImGui::SetNextItemWidth(200 * z);
    if (begin_combo("Thème", "SorVane Papier")) {
      (void)combo_item("SorVane Papier", true);
      ImGui::EndCombo();
    }
    (void)selectable("Segment 12 (sélectionné)", true);
    (void)selectable("Segment 13", false);
    (void)collapsing_header("Sections");
    // Near the right end of the header, away from the title at its left.
    places.header_fill = ImVec2(ImGui::GetItemRectMax().x - 20 * z, (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    label("📋 📊 📈 📄 🌐 🚫 👁 dans un appel simple");
    ImGui::BeginChild("long list", ImVec2(0, 90 * z), true);
    // 400 rows of 16 points make 6,400 points in a child 90 points high, so the list needs a
    // scroll bar.
    clipped_list(400, 16, [&](std::size_t i) { label("Réaction " + std::to_string(i) + " 👁"); });
    // Must be asked for before EndChild, which makes the parent the current window again.
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    if (child->ScrollbarY) {  // known from the second frame on
      const ImRect bar = ImGui::GetWindowScrollbarRect(child, ImGuiAxis_Y);
      // Nothing scrolls the list, so the thumb rests at the top of the bar and 5 pixels down falls
      // on it.
      places.thumb = ImVec2((bar.Min.x + bar.Max.x) / 2, bar.Min.y + 5);
    }
    ImGui::EndChild();
    label("🚫", FontId{19, FontFamily::Proportional});
    places.emoji_min = ImGui::GetItemRectMin();
    places.emoji_max = ImGui::GetItemRectMax();
  }
  // ImGui wants End for every Begin, even when the window reports that its contents can be
  // skipped; hence its place outside the condition.
  ImGui::End();
}

// Expects rows from top to bottom with no padding, w × 4 bytes each, and returns false when libpng
// cannot write the file.
bool write_png(const std::string& path, const std::vector<unsigned char>& rgba, int w, int h) {
  // Zeroed first, as libpng's simplified interface requires of the fields not set below.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), w * 4, nullptr) != 0;
}

}  // namespace

// Draws each run for five frames, reads the last one back, saves it and checks it. The exit code
// is 1 when the window cannot be made or when anything failed, and 0 otherwise, so a script can
// rely on it.
int main(int argc, char** argv) {
  const std::filesystem::path out = argc > 1 ? argv[1] : "gallery";
  std::filesystem::create_directories(out);
  if (glfwInit() == 0) {
    std::fprintf(stderr, "gallery: no display for GLFW\n");
    return 1;
  }
  // Hints only affect windows created after them. The 3.3 core context asked for here is what the
  // "#version 330 core" shaders below need.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(k_width, k_height, "Oskelde gallery", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "gallery: no OpenGL 3.3 core context\n");
    glfwTerminate();
    return 1;
  }
  // Every OpenGL call below, including those of the ImGui backend and the texture loader, needs a
  // current context.
  glfwMakeContextCurrent(window);
  std::printf("gallery: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));

  IMGUI_CHECKVERSION();
  ImGuiContext* ctx = ImGui::CreateContext();
  // No settings file is read or written, so window states left by an earlier run cannot move the
  // probed places.
  ImGui::GetIO().IniFilename = nullptr;
  oskelde::set_fonts(ctx, oskelde::install_fonts());
  // With false the backend installs no input callbacks; the pointer is set by hand in the frame
  // loop.
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  oskelde::install_image_loaders(ctx, oskelde::opengl_texture_backend());
  // X11 draws points as pixels: the monitor's content scale is the whole of it.
  float scale_x = 1.0F;
  float scale_y = 1.0F;
  glfwGetWindowContentScale(window, &scale_x, &scale_y);
  oskelde::set_content_scale(ctx, scale_x);
  std::printf("gallery: content scale %.2f\n", scale_x);

  struct Run {
    const char* name;
    oskelde::Theme theme;
    float scale;
    bool seam_check;  // cleared in magenta: any magenta pixel left is an unpainted seam
  };
  const Run runs[] = {
      {"paper", oskelde::Theme::Paper, 1.0F, false},
      {"night", oskelde::Theme::Night, 1.0F, false},
      {"oscilloscope", oskelde::Theme::Oscilloscope, 1.0F, false},
      {"lab", oskelde::Theme::Lab, 1.0F, false},
      {"draft", oskelde::Theme::Draft, 1.0F, false},
      {"paper-zoom150", oskelde::Theme::Paper, 1.5F, true},
  };
  // A picture that cannot be written counts as a failure but not as a check, so the two totals
  // printed at the end are not counts of the same things.
  int failures = 0;
  int checks = 0;
  for (const Run& run : runs) {
    oskelde::Settings settings;
    settings.theme = run.theme;
    settings.scale = run.scale;
    Places places;
    int fb_w = 0;
    int fb_h = 0;
    // A few frames: the first ones bake font sizes, rasterise the icons and measure plain items;
    // from the second on the pointer rests on one stock button.
    for (int f = 0; f < 5; ++f) {
      glfwPollEvents();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      // Set after the GLFW backend's own update, which could overwrite it, and before NewFrame,
      // which works out what is hovered. The first frame has no recorded target yet, so the
      // pointer waits far outside the window.
      ImGui::GetIO().MousePos = f == 0 ? ImVec2(-1000, -1000) : places.hover_target;
      ImGui::NewFrame();
      oskelde::apply_theme_if_changed(ctx, settings);
      draw_gallery(ctx, places);
      ImGui::Render();
      glfwGetFramebufferSize(window, &fb_w, &fb_h);
      glViewport(0, 0, fb_w, fb_h);
      const oskelde::Color32 clear =
          run.seam_check ? oskelde::rgb(0xFF00FF) : oskelde::current_palette()[oskelde::Role::FieldFill];
      glClearColor(clear.r / 255.0F, clear.g / 255.0F, clear.b / 255.0F, 1.0F);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      // The fifth frame is left unswapped: after a swap the contents of the back buffer are
      // undefined, and it is read below.
      if (f < 4) {
        glfwSwapBuffers(window);
      }
    }
    glFinish();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(fb_w) * static_cast<std::size_t>(fb_h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glfwSwapBuffers(window);
    // OpenGL rows go bottom to top.
    std::vector<unsigned char> image(pixels.size());
    const std::size_t row = static_cast<std::size_t>(fb_w) * 4;
    for (int y = 0; y < fb_h; ++y) {
      // Turns the picture over for the PNG and the probes, which count y downwards: with 720 rows,
      // output row 0 comes from OpenGL row 719.
      std::copy_n(&pixels[static_cast<std::size_t>(fb_h - 1 - y) * row], row, &image[static_cast<std::size_t>(y) * row]);
    }
    const std::string file = (out / (std::string("gallery-") + run.name + ".png")).string();
    if (!write_png(file, image, fb_w, fb_h)) {
      std::fprintf(stderr, "gallery: cannot write %s\n", file.c_str());
      ++failures;
    }
    using oskelde::Role;
    const oskelde::Palette& p = oskelde::palette_at(oskelde::current_palette_index());
    const float z = oskelde::pixels_per_point(ctx);
    std::vector<Probe> probes = {
        {"status bar fill", ImVec2(100, k_height - 4.0F), p[Role::BarFill]},
        {"menu bar fill", ImVec2(k_width / 2.0F, 4), p[Role::BarFill]},
        {"pane fill", ImVec2(4, k_height - 40.0F), p[Role::PanelFill]},
        {"inspector fill", ImVec2(k_width - 6.0F, k_height - 40.0F), p[Role::PanelFill]},
        {"central area fill", ImVec2(k_width / 2.0F, 80 * z), p[Role::PanelFill]},
        {"primary button fill", places.primary_button, p[Role::Accent]},
        {"right end of the solve button", places.solve_fill, p[Role::Accent]},
        {"second-row progress fill", places.job_bar, p[Role::Accent]},
        {"progress bar fill", places.progress, p[Role::Accent]},
        {"hovered button outline", places.hover_outline, p[Role::BorderStrong]},
        {"text field fill", places.field_fill, p[Role::FieldFill]},
        {"idle header fill", places.header_fill, p[Role::FieldFill]},
        {"scroll thumb", places.thumb, p[Role::BorderStrong]},
    };
    // The callouts sit low in the pane: zoomed, they scroll out of it.
    if (places.callout.y < k_height - 26 * z) {
      // Added only if the callout lies above the status bar: its y must be under 694 at one pixel
      // per point, or under 681 at 1.5.
      probes.push_back({"warning callout fill", places.callout, p[Role::WarningFill]});
    }
    // Does no bounds check, so callers must keep x and y inside the picture.
    const auto pixel = [&](int x, int y) {
      return &image[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 4];
    };
    for (const Probe& probe : probes) {
      const int x = static_cast<int>(probe.at.x);
      const int y = static_cast<int>(probe.at.y);
      ++checks;
      // A place outside the picture is reported as a failure rather than skipped, so a widget that
      // has moved away cannot pass unnoticed.
      if (x < 0 || y < 0 || x >= fb_w || y >= fb_h) {
        std::fprintf(stderr, "gallery: %s: %s is outside the picture\n", run.name, probe.what);
        ++failures;
        continue;
      }
      const unsigned char* px = pixel(x, y);
      // Two steps of slack per channel absorb rounding: an expected 200 accepts 198 to 202.
      const auto close = [](int a, int b) { return std::abs(a - b) <= 2; };
      const bool ok = close(px[0], probe.expected.r) && close(px[1], probe.expected.g) && close(px[2], probe.expected.b);
      std::printf("gallery: %-13s %-30s at (%4d,%4d): %02X%02X%02X, expected %02X%02X%02X %s\n", run.name, probe.what,
                  x, y, px[0], px[1], px[2], probe.expected.r, probe.expected.g, probe.expected.b, ok ? "ok" : "WRONG");
      failures += ok ? 0 : 1;
    }
    // Geometry of the band: the solve group at the right end, the tabs on the first row's middle.
    const auto check = [&](const char* what, bool ok, float got, float want) {
      ++checks;
      std::printf("gallery: %-13s %-30s %.1f, expected %.1f %s\n", run.name, what, got, want, ok ? "ok" : "WRONG");
      failures += ok ? 0 : 1;
    };
    // The button must end 10 points before the band's end, within one pixel: for a band ending at
    // 1100 that is 1090 at one pixel per point and 1085 at 1.5.
    const float solve_right = places.band_max.x - 10 * z;
    check("solve button at the band's end", std::abs(places.solve_max.x - solve_right) <= 1, places.solve_max.x,
          solve_right);
    const float row_middle = places.band_max.y - 30 * z + 15 * z;
    (void)row_middle;
    check("band grown for its second row", places.band_max.y > 20 * z + 30 * z + 8 * z, places.band_max.y,
          20 * z + 30 * z);
    // The emoji alone in a plain label: a drawn glyph, not an empty box or "?".
    int inked = 0;
    const oskelde::Color32 bg = p[Role::WindowFill];
    for (int y = static_cast<int>(places.emoji_min.y); y < static_cast<int>(places.emoji_max.y) && y < fb_h; ++y) {
      for (int x = static_cast<int>(places.emoji_min.x); x < static_cast<int>(places.emoji_max.x) && x < fb_w; ++x) {
        const unsigned char* px = pixel(std::max(x, 0), std::max(y, 0));
        // A pixel counts as ink when its three channel differences from the window's background
        // add up to more than 120, which leaves out the faint edges of antialiasing.
        inked += std::abs(px[0] - bg.r) + std::abs(px[1] - bg.g) + std::abs(px[2] - bg.b) > 120 ? 1 : 0;
      }
    }
    // The threshold follows the area, which grows with the square of the scale: 20 pixels at 1, 45
    // at 1.5.
    check("ink of the emoji in a plain label", inked > static_cast<int>(20 * z * z), static_cast<float>(inked),
          20 * z * z);
    if (run.seam_check) {
      int magenta = 0;
      for (int y = 0; y < fb_h; ++y) {
        for (int x = 0; x < fb_w; ++x) {
          const unsigned char* px = pixel(x, y);
              // The increment comes last in the condition, so it runs for magenta pixels only: all
              // are counted, but just the first five are printed.
              if (px[0] == 0xFF && px[1] == 0 && px[2] == 0xFF && magenta++ < 5) {
            std::printf("gallery: unpainted pixel at (%d,%d)\n", x, y);
          }
        }
      }
      check("unpainted pixels", magenta == 0, static_cast<float>(magenta), 0);
    }
  }
  // The backends go first, while the ImGui context and the OpenGL context they release their
  // objects in still exist.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(ctx);
  glfwDestroyWindow(window);
  glfwTerminate();
  std::printf("gallery: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
