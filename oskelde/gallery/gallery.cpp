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
#include <png.h>

#include "oskelde/fonts.hpp"
#include "oskelde/gl_textures.hpp"
#include "oskelde/icons.hpp"
#include "oskelde/panels.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"

namespace {

constexpr int k_width = 1100;
constexpr int k_height = 720;

struct Probe {
  const char* what;
  ImVec2 at;  // window pixels, y down
  oskelde::Color32 expected;
};

struct Places {
  ImVec2 primary_button{0, 0};
  ImVec2 callout{0, 0};
  ImVec2 progress{0, 0};
};

void draw_gallery(ImGuiContext* ctx, Places& places) {
  using namespace oskelde;
  const Palette& p = current_palette();
  menu_bar(ctx, [] {
    if (ImGui::BeginMenu("Fichier")) {
      ImGui::MenuItem("Ouvrir…\tCtrl+O");
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Affichage")) {
      ImGui::EndMenu();
    }
  });
  band(ctx, "toolbar", [&] {
    const Response primary = text_button("▶ Résoudre", ButtonKind::Primary);
    places.primary_button = ImVec2(primary.min.x + 3, (primary.min.y + primary.max.y) / 2);
    (void)text_button("Sélection", ButtonKind::Selected);
    (void)text_button("👁 Vue", ButtonKind::Quiet);
    (void)text_button("Désactivé", ButtonKind::Disabled);
    chevron_right();
    (void)color_strip(p[Role::Accent]);
  });
  status_bar(ctx, [&] {
    styled_label("Prêt. Importez une géométrie (Fichier → Importer CAO…)", FontId{12, FontFamily::Proportional},
                 p[Role::TextSecondary]);
    const float x = ImGui::GetCursorScreenPos().x;
    (void)x;
    progress_bar(p[Role::Accent], 0.6F, 120, 5);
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
        const ImVec2 at = ImGui::GetCursorScreenPos();
        progress_bar(p[Role::Accent], 1.0F, 200, 8);
        places.progress = ImVec2(at.x + 100, at.y + 4);
        section_separator();
        for (auto kind : {CalloutKind::Neutral, CalloutKind::Info, CalloutKind::Success, CalloutKind::Warning,
                          CalloutKind::Danger}) {
          const Response r = callout(kind, "⚠ Aucun cas coché — rien à calculer.");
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
}

bool write_png(const std::string& path, const std::vector<unsigned char>& rgba, int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), w * 4, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path out = argc > 1 ? argv[1] : "gallery";
  std::filesystem::create_directories(out);
  if (glfwInit() == 0) {
    std::fprintf(stderr, "gallery: no display for GLFW\n");
    return 1;
  }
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
  glfwMakeContextCurrent(window);
  std::printf("gallery: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));

  IMGUI_CHECKVERSION();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  oskelde::set_fonts(ctx, oskelde::install_fonts());
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  oskelde::install_image_loaders(ctx, oskelde::opengl_texture_backend());

  int failures = 0;
  const char* names[] = {"paper", "night", "oscilloscope", "lab", "draft"};
  const oskelde::Theme themes[] = {oskelde::Theme::Paper, oskelde::Theme::Night, oskelde::Theme::Oscilloscope,
                                   oskelde::Theme::Lab, oskelde::Theme::Draft};
  for (int t = 0; t < 5; ++t) {
    oskelde::Settings settings;
    settings.theme = themes[t];
    Places places;
    int fb_w = 0;
    int fb_h = 0;
    // A few frames: the first ones bake missing font sizes and rasterise the icons.
    for (int f = 0; f < 4; ++f) {
      glfwPollEvents();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::GetIO().MousePos = ImVec2(-1000, -1000);  // no hover in the pictures
      ImGui::NewFrame();
      oskelde::apply_theme_if_changed(ctx, settings);
      draw_gallery(ctx, places);
      ImGui::Render();
      glfwGetFramebufferSize(window, &fb_w, &fb_h);
      glViewport(0, 0, fb_w, fb_h);
      const oskelde::Color32 clear = oskelde::current_palette()[oskelde::Role::FieldFill];
      glClearColor(clear.r / 255.0F, clear.g / 255.0F, clear.b / 255.0F, 1.0F);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (f < 3) {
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
      std::copy_n(&pixels[static_cast<std::size_t>(fb_h - 1 - y) * row], row, &image[static_cast<std::size_t>(y) * row]);
    }
    const std::string file = (out / (std::string("gallery-") + names[t] + ".png")).string();
    if (!write_png(file, image, fb_w, fb_h)) {
      std::fprintf(stderr, "gallery: cannot write %s\n", file.c_str());
      ++failures;
    }
    const oskelde::Palette& p = oskelde::palettes()[static_cast<std::size_t>(t)];
    const Probe probes[] = {
        {"status bar fill", ImVec2(k_width / 2.0F, k_height - 4.0F), p[oskelde::Role::BarFill]},
        {"menu bar fill", ImVec2(k_width - 30.0F, 4), p[oskelde::Role::BarFill]},
        {"pane fill", ImVec2(4, k_height - 40.0F), p[oskelde::Role::PanelFill]},
        {"inspector fill", ImVec2(k_width - 6.0F, k_height - 40.0F), p[oskelde::Role::PanelFill]},
        {"central area fill", ImVec2(k_width / 2.0F, k_height / 2.0F), p[oskelde::Role::PanelFill]},
        {"primary button fill", places.primary_button, p[oskelde::Role::Accent]},
        {"warning callout fill", places.callout, p[oskelde::Role::WarningFill]},
        {"progress bar fill", places.progress, p[oskelde::Role::Accent]},
    };
    for (const Probe& probe : probes) {
      const int x = static_cast<int>(probe.at.x);
      const int y = static_cast<int>(probe.at.y);
      if (x < 0 || y < 0 || x >= fb_w || y >= fb_h) {
        std::fprintf(stderr, "gallery: %s: %s is outside the picture\n", names[t], probe.what);
        ++failures;
        continue;
      }
      const unsigned char* px = &image[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 4];
      const auto close = [](int a, int b) { return std::abs(a - b) <= 2; };
      const bool ok = close(px[0], probe.expected.r) && close(px[1], probe.expected.g) && close(px[2], probe.expected.b);
      std::printf("gallery: %-12s %-22s at (%4d,%4d): %02X%02X%02X, expected %02X%02X%02X %s\n", names[t], probe.what,
                  x, y, px[0], px[1], px[2], probe.expected.r, probe.expected.g, probe.expected.b, ok ? "ok" : "WRONG");
      failures += ok ? 0 : 1;
    }
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(ctx);
  glfwDestroyWindow(window);
  glfwTerminate();
  std::printf("gallery: %d passed, %d failed\n", failures == 0 ? 5 : 0, failures);
  return failures == 0 ? 0 : 1;
}
