/*
 * Draws the splash, About and licence windows along with the parts they share: centred text, web
 * links, the logo plate and the embedded licence text. The licence text is a block of memory
 * between two symbols, split into lines once and kept; the licence window draws only the band of
 * lines in view. Windows are opened and closed through flags in app.windows: the splash raises
 * licenses_open, licenses_window tests it each time it is called, and both the Close button and a
 * dismissal clear it. The logo texture belongs to the caller, which must keep it from one frame to
 * the next.
 */
#include "windows/splash.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <system_error>

#include "windows/app_icon.hpp"
#include "app_state.hpp"
#include "panels/menus.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/modal.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "support/units.hpp"
#include "support/version.hpp"

// The licence text, compiled in by the build (licence_text.S).
extern "C" const char talvorn_licence_text[];
// Only the address of this symbol matters: it lies one past the last byte of the text, and the
// length is the distance between the two symbols.
extern "C" const char talvorn_licence_text_end[];

namespace talvorn::app::detail {
// The extern is needed on these constants: a const at namespace scope is otherwise private to its
// own source file and would not link.
extern const std::size_t k_licensed_component_count;
extern const std::string_view k_licence_families;
}  // namespace talvorn::app::detail

namespace talvorn::app {
namespace {

constexpr oskelde::Color32 k_banner_stroke = oskelde::rgb(0xE6A028);

oskelde::Color32 weak() { return oskelde::current_palette()[oskelde::Role::TextWeak]; }

bool dark_style() { return oskelde::current_palette().dark != 0; }

/// Lines of text centred on the available width, one under the other.
void centred(std::string_view text, std::optional<oskelde::Color32> color = std::nullopt,
             std::optional<oskelde::TextStyle> style = std::nullopt) {
  // The font goes on before the text is measured, because the width depends on it, and comes off
  // only after the label is drawn.
  if (style) oskelde::push_font(*style);
  const std::string shown = oskelde::display_text(text);
  const float width = ImGui::CalcTextSize(shown.c_str()).x;
  const float available = ImGui::GetContentRegionAvail().x;
  // Half of the spare room goes to the left: a 200 px text in 560 px moves by 180. A text wider
  // than the room stays at the left edge.
  if (available > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (available - width) / 2);
  if (color) {
    oskelde::label(text, *color);
  } else {
    oskelde::label(text);
  }
  if (style) oskelde::pop_font();
}

/// The logo: a portal frame on its supports and the product's name, drawn at 600 × 132.
constexpr std::string_view k_logo_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="132" viewBox="0 0 600 132">)"
    R"(<g fill="none" stroke="#1f4e8c" stroke-width="7" stroke-linejoin="round" )"
    R"(stroke-linecap="round"><path d="M28 108 V44 L76 18 L124 44 V108"/>)"
    R"(<path d="M28 44 H124 M28 44 L76 76 L124 44"/></g>)"
    R"(<path d="M16 120 H40 L28 106 Z M112 120 H136 L124 106 Z" fill="#d9a028"/>)"
    R"(<text x="160" y="90" font-family="DejaVu Sans" font-weight="bold" font-size="66" )"
    R"(fill="#1f2a3a">Talvorn</text></svg>)";
// The key under which the SVG bytes are registered and then looked up for the texture; both calls
// must use the same one.
constexpr std::string_view k_logo_uri = "bytes://talvorn_logo.svg";

/// A web link: `text` in the accent colour, underlined under the pointer, the address in its
/// tooltip; a click hands the address to the platform.
void web_link(std::string_view text, const std::string& address, PlatformServices* platform) {
  const std::string shown = oskelde::display_text(text);
  const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
  const float available = ImGui::GetContentRegionAvail().x;
  if (available > size.x) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (available - size.x) / 2);
  // The button provides the layout, the hover and the click, and the text is painted over it
  // afterwards. The address serves as its id, so two links to the same address in one window need
  // an ID scope of their own. The text must not be empty, since Dear ImGui does not accept a
  // button of zero width.
  const bool clicked = ImGui::InvisibleButton(address.c_str(), size);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImU32 color = oskelde::to_imgui(oskelde::current_palette()[oskelde::Role::Accent]);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddText(min, color, shown.c_str());
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    draw->AddLine(ImVec2(min.x, min.y + size.y), ImVec2(min.x + size.x, min.y + size.y), color);
    oskelde::item_tooltip(address);
  }
  // Without platform services the link is still drawn, but a click does nothing.
  if (clicked && platform != nullptr) platform->open_web_address(address);
}

/// The logo block shared by the splash and the About window, on a light plate in every theme.
/// The texture is made on first use and kept; without image loaders the plate shows the name.
void logo_header(std::optional<oskelde::TextureHandle>& logo_texture, PlatformServices* platform) {
  // An empty handle means that the next call tries again, so the logo appears as soon as image
  // loaders are available.
  if (!logo_texture) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (oskelde::has_image_loaders(ctx)) {
      oskelde::include_bytes(
          ctx, k_logo_uri,
          std::span(reinterpret_cast<const std::uint8_t*>(k_logo_svg.data()), k_logo_svg.size()));
      logo_texture = oskelde::svg_texture(ctx, k_logo_uri, 600, 132);
    }
  }
  oskelde::Frame frame;
  frame.fill = oskelde::rgb(0xF7F7F8);
  frame.corner_radius = 8;
  frame.margin_left = frame.margin_right = 12;
  frame.margin_top = frame.margin_bottom = 10;
  const float width = ImGui::GetContentRegionAvail().x;
  // The image's 300 plus the left and right margins of 12. In 560 of width the plate moves by (560
  // - 324) / 2 = 118.
  const float plate = 300 + 24;
  if (width > plate) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - plate) / 2);
  oskelde::show_frame(frame, [&] {
    if (logo_texture) {
      // Half the texture's 600 × 132, which keeps its proportions and leaves spare detail for
      // dense screens.
      ImGui::Image(logo_texture->id, ImVec2(300, 66));
      return;
    }
    // The plate keeps the logo's size: the name stands in its middle.
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    // Reserves the image's area and moves the cursor on, which is why the corner is read before
    // it. The name is then painted on the draw list, which leaves the layout alone.
    ImGui::Dummy(ImVec2(300, 66));
    oskelde::push_font(oskelde::TextStyle::Heading);
    const std::string name = "Talvorn";
    const ImVec2 text = ImGui::CalcTextSize(name.c_str());
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(corner.x + std::max(0.0F, (300 - text.x) / 2), corner.y + (66 - text.y) / 2),
        oskelde::to_imgui(oskelde::rgb(0x202124)), name.c_str());
    oskelde::pop_font();
  });
  ImGui::Dummy(ImVec2(0, 6));
  centred(tr("Analyse de portiques 3D par éléments finis, construite entièrement à partir des "
             "paquets de Debian 12.",
             "Finite-element analysis of 3D beam frames, built entirely from Debian 12 packages."),
          weak());
  ImGui::Dummy(ImVec2(0, 4));
  web_link("www.debian.org", "https://www.debian.org/", platform);
}

}  // namespace

// Built anew on each call, because the last name is translated and must follow the current
// language.
std::vector<ComponentLicence> shipped_components() {
  return {
      {"Talvorn", "GPL-2.0-or-later"},
      {"Dear ImGui", "MIT"},
      {fmt::format("{} {}", detail::k_licensed_component_count,
                   tr("autres composants (paquets Debian et npm)",
                      "other components (Debian and npm packages)")),
       std::string(detail::k_licence_families)},
  };
}

// A view straight into the program's image: nothing is copied, it stays valid until exit, and no
// closing zero is needed.
std::string_view licence_text() {
  return {talvorn_licence_text,
          static_cast<std::size_t>(talvorn_licence_text_end - talvorn_licence_text)};
}

// Splits at each newline and keeps empty lines: "a\r\n\nb" gives "a", "" and "b". A newline at the
// very end adds no empty line, so "a\n" gives just "a", and an empty text gives no lines.
std::vector<std::string> split_licence_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Drops a single carriage return, and only in front of a newline; a last line without a
    // newline is kept exactly as it is.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // For the last line this goes past the end of the text, which stops the loop.
    start = end + 1;
  }
  return lines;
}

// Split on the first call and kept until exit, so drawing does not repeat the work and callers may
// hold the reference.
const std::vector<std::string>& licence_lines() {
  static const std::vector<std::string> lines = split_licence_lines(licence_text());
  return lines;
}

// Returns the half-open range [first, end) of lines to draw between two scroll offsets. With 1000
// lines of pitch 20, top 100 and bottom 500 give first = 5 and end = 25 + 1 = 26, the extra line
// being a spare at the bottom edge.
std::pair<std::size_t, std::size_t> visible_line_band(std::size_t count, float pitch, float top,
                                                      float bottom) {
  // Written as a negation so that a NaN pitch is refused along with zero and negative ones, before
  // it can reach the divisions.
  if (count == 0 || !(pitch > 0)) return {0, 0};
  const auto floor_index = static_cast<long long>(std::floor(std::max(0.0F, top) / pitch));
  const auto ceil_index = static_cast<long long>(std::ceil(std::max(0.0F, bottom) / pitch)) + 1;
  long long first = floor_index;
  long long end = ceil_index;
  const auto n = static_cast<long long>(count);
  if (end > n) {
    // Past the end, the band slides back and keeps its length. With 100 lines of pitch 20, top
    // 1900 and bottom 2300 give 95 to 116, which becomes 79 to 100. The arithmetic is signed
    // because a short text goes below zero here: 3 lines and a band of 26 give -23, raised to 0.
    first = std::max(0LL, n - (end - first));
    end = n;
  }
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
}

// The icon is drawn and encoded once; the span refers to the static vector and so stays valid
// until exit.
std::span<const std::uint8_t> app_icon_png() {
  static const std::vector<std::uint8_t> png = encode_rgba_png(app_icon_image(32));
  return png;
}

void menu_brand() {
  // Without image loaders (or with an icon that does not decode) the header shows its texts alone.
  const std::optional<oskelde::TextureHandle> icon =
      oskelde::png_texture(ImGui::GetCurrentContext(), "talvorn_app_icon", app_icon_png());
  oskelde::brand_header(icon, "Talvorn", k_app_version);
}

// The handle is passed on to logo_header, which fills it. A caller that starts each frame with an
// empty handle would have the texture made again every time.
void about_window_body(std::optional<oskelde::TextureHandle>& logo_texture,
                       PlatformServices* platform) {
  centred("Talvorn", std::nullopt, oskelde::TextStyle::Heading);
  centred(fmt::format("v{}", k_app_version));
  ImGui::Dummy(ImVec2(0, 4));
  centred(tr("Analyse par éléments finis de portiques 3D à barres — C++20, Dear ImGui, CHOLMOD.",
             "Finite-element analysis of 3D beam frames — C++20, Dear ImGui, CHOLMOD."),
          weak());
  ImGui::Dummy(ImVec2(0, 10));
  centred(tr("Logiciel libre sous licence GNU GPL, version 2 ou ultérieure.",
             "Free software under the GNU GPL, version 2 or later."));
  centred(tr("© les auteurs de Talvorn", "© the Talvorn authors"));
  ImGui::Dummy(ImVec2(0, 2));
  web_link(tr("Texte de la GNU GPL, version 2", "The GNU GPL, version 2"),
           "https://www.gnu.org/licenses/old-licenses/gpl-2.0.html", platform);
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 8));
  oskelde::push_font(oskelde::TextStyle::Heading);
  oskelde::label(tr("⚠  Logiciel expérimental, en cours de développement",
                    "⚠  Experimental software, under development"),
                 oskelde::rgb(0xC98A00));
  oskelde::pop_font();
  ImGui::Dummy(ImVec2(0, 3));
  oskelde::label_wrapped(tr(
      "Il n'est destiné ni à un environnement de production, ni à un usage critique. Son "
      "utilisation se fait aux risques de l'utilisateur : aucune garantie n'est donnée, ni sur son "
      "fonctionnement, ni sur l'exactitude de ce qu'il affiche ou exporte. Vérifiez toute valeur "
      "avant d'en tirer une décision technique.",
      "It is intended neither for production nor for safety-critical use. You use it at your own "
      "risk: no warranty is given, either that it works or that what it shows or exports is "
      "correct. Check any value before making an engineering decision from it."));
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 8));
  oskelde::push_font(oskelde::TextStyle::Heading);
  // The word is the same in French and English, so it needs no translation.
  oskelde::label("Licences");
  oskelde::pop_font();
  ImGui::Dummy(ImVec2(0, 4));
  const float row_height = ImGui::GetTextLineHeightWithSpacing();
  const std::vector<ComponentLicence> components = shipped_components();
  // Allows four rows beyond the components for the heading, the gap and the closing note. Three
  // components at 20 px a row ask for 140 px; anything above 150 scrolls inside the child.
  const auto rows = static_cast<float>(components.size() + 4);
  if (ImGui::BeginChild("about_licences", ImVec2(0, std::min(150.0F, rows * row_height)), false)) {
    oskelde::label(tr("Livré avec l'application", "Shipped with the application"),
                   oskelde::FontId{13.0F, oskelde::FontFamily::GeistSemiBold}, weak());
    for (const ComponentLicence& row : components) {
      const float name = ImGui::CalcTextSize(oskelde::display_text(row.name).c_str()).x;
      const float licence = ImGui::CalcTextSize(oskelde::display_text(row.licence).c_str()).x;
      // Two item spacings are held back so that name and licence do not touch. With 500 px
      // available and a spacing of 8 the room is 484: texts of 100 and 380 share a row, while 100
      // and 400 are stacked.
      const float room = ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x;
      if (name + licence <= room) {
        oskelde::row([&] {
          oskelde::label(row.name);
          oskelde::right_to_left([&] { oskelde::label(row.licence); });
        });
        continue;
      }
      // A licence list too long for the row goes under the name, indented.
      oskelde::label(row.name);
      ImGui::Indent(16);
      oskelde::label_wrapped(row.licence);
      ImGui::Unindent(16);
    }
    ImGui::Dummy(ImVec2(0, 6));
    oskelde::label_wrapped(
        tr("Le texte intégral de chaque licence est dans le programme (menu « ? » › Licences) "
           "et dans le fichier third_party_licenses.txt livré à côté de lui.",
           "The full text of each licence is inside the program (“?” menu › Licences) and in the "
           "third_party_licenses.txt file shipped beside it."),
        weak());
  }
  // Dear ImGui requires EndChild even when BeginChild returned false, so it stays outside the
  // condition.
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 8));
  logo_header(logo_texture, platform);
}

void splash_banner() {
  const bool dark = dark_style();
  oskelde::Frame frame;
  frame.fill = dark ? oskelde::rgb(0x302614) : oskelde::rgb(0xFFF6E0);
  frame.stroke = k_banner_stroke;
  frame.stroke_width = 1;
  frame.corner_radius = 4;
  frame.margin_left = frame.margin_right = frame.margin_top = frame.margin_bottom = 10;
  const oskelde::Color32 title = dark ? k_banner_stroke : oskelde::rgb(0x965F0A);
  const oskelde::Color32 body = dark ? oskelde::rgb(0xEBE1CD) : oskelde::rgb(0x3C2D14);
  // Measured before the frame opens, less its two margins of 10: 560 available leaves 540 for the
  // text. The wrap position is then set inside the frame, where the cursor already stands past the
  // left margin.
  const float width = ImGui::GetContentRegionAvail().x - 20;
  oskelde::show_frame(frame, [&] {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    oskelde::push_font(oskelde::TextStyle::Heading);
    oskelde::label(tr("⚠ Logiciel en cours de développement", "⚠ Software under development"),
                   title);
    oskelde::pop_font();
    ImGui::Dummy(ImVec2(0, 4));
    oskelde::label_wrapped(
        tr("Talvorn est un logiciel en développement, fourni « en l'état », sans garantie d'aucune "
           "sorte, expresse ou implicite, notamment sans garantie de qualité marchande, "
           "d'adéquation à un usage particulier ni d'exactitude des résultats.\n\nLes résultats "
           "produits doivent être vérifiés par un ingénieur compétent avant toute utilisation. Le "
           "logiciel n'est ni certifié ni qualifié pour une justification réglementaire de "
           "structures, et ne remplace ni le jugement d'ingénierie, ni les vérifications "
           "normatives applicables.\n\nL'auteur décline toute responsabilité pour tout dommage "
           "direct ou indirect résultant de l'utilisation du logiciel ou de ses résultats. "
           "L'utilisation se fait aux risques exclusifs de l'utilisateur.",
           "Talvorn is software under development, provided “as is”, without warranty of any "
           "kind, express or implied, including without limitation warranties of "
           "merchantability, fitness for a particular purpose, or accuracy of results.\n\nEvery "
           "result must be checked by a competent engineer before use. The software is neither "
           "certified nor qualified for the regulatory justification of structures, and replaces "
           "neither engineering judgement nor the applicable code checks.\n\nThe author "
           "disclaims all liability for any direct or indirect damage arising from the use of "
           "the software or of its results. Use is at the user's sole risk."),
        body);
    ImGui::PopTextWrapPos();
  });
}

// Only ever sets `accepted` to true, so the caller must start it at false and act on it.
void splash_window_ui(AppState& app, bool& accepted) {
  // An invisible item that makes the content at least 560 wide, which gives the centred lines
  // below their width.
  ImGui::Dummy(ImVec2(560, 4));
  {
    oskelde::push_font(oskelde::FontId{34, oskelde::FontFamily::GeistSemiBold});
    centred("Talvorn", oskelde::current_palette()[oskelde::Role::Accent]);
    oskelde::pop_font();
  }
  centred(fmt::format("version {}", k_app_version), weak());
  ImGui::Dummy(ImVec2(0, 2));
  centred(tr("Calcul de structures à barres par éléments finis",
             "Finite-element analysis of beam structures"));
  ImGui::Dummy(ImVec2(0, 10));
  splash_banner();
  ImGui::Dummy(ImVec2(0, 10));
  oskelde::row([&] {
    if (oskelde::button(
            tr("📄 Licences des composants tiers", "📄 Third-party component licences"))) {
      // Raises the flag and draws nothing more; the licence window appears when licenses_window
      // next runs.
      app.windows.licenses_open = true;
    }
    // Refers to the item just before it, so nothing may come between the button and its tooltip.
    oskelde::item_tooltip(tr(
        "Talvorn incorpore des composants libres, sous licences permissives (MIT, Apache-2.0, BSD, "
        "ISC, OFL…) et à réciprocité (GPL/LGPL) ; Talvorn lui-même est sous GPL-2.0 ou ultérieure.",
        "Talvorn embeds free components under permissive (MIT, Apache-2.0, BSD, ISC, OFL…) and "
        "copyleft (GPL/LGPL) licences; Talvorn itself is under the GPL-2.0 or later."));
    oskelde::label(tr("(également dans le menu « ? »)", "(also in the “?” menu)"), weak());
  });
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6));
  logo_header(app.windows.logo_texture, app.platform.get());
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Separator();
  oskelde::row([&] {
    oskelde::checkbox(
        tr("Ne plus afficher pour cette version", "Do not show again for this version"),
        app.windows.splash_dont_show);
    oskelde::right_to_left([&] {
      const std::string_view label =
          tr("  J'ai compris — continuer  ", "  Understood — continue  ");
      if (oskelde::button(label)) accepted = true;
      // Recorded straight after the button, because it takes the last item's rectangle, and under
      // the same translated label the button shows.
      note_drawn_entry(label, {}, true, false, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
  });
}

// `width` and `height` are those of the main window, not of this one. The content takes 80 % of
// the width, at most 900: 1000 gives 800, and 1600 gives 900.
void licences_window_ui(AppState& app, float width, float height) {
  const float content_width = std::min(width * 0.8F, 900.0F);
  // Has no height and only fixes the width, so that the Close button has a right edge to align to.
  ImGui::Dummy(ImVec2(content_width, 0));
  oskelde::row([&] {
    oskelde::push_font(oskelde::TextStyle::Heading);
    oskelde::label(tr("Licences des composants tiers", "Third-party component licences"));
    oskelde::pop_font();
    oskelde::right_to_left([&] {
      // Clears the flag while the modal is still being drawn; licenses_window sees it afterwards
      // and closes the modal in the same frame.
      if (oskelde::button(tr("Fermer", "Close"))) app.windows.licenses_open = false;
    });
  });
  ImGui::Separator();
  oskelde::label_wrapped(
      tr("Texte intégral des licences des composants incorporés dans Talvorn. Ce "
         "document est également livré à côté de l'application.",
         "Full licence texts of the components embedded in Talvorn. This "
         "document also ships next to the application."));
  const std::vector<std::string>& lines = licence_lines();
  oskelde::row([&] {
    // The button stands first in the test, so it is drawn even when there is no platform to copy
    // to.
    if (oskelde::button(tr("📋 Copier le texte", "📋 Copy the text")) && app.platform) {
      app.platform->set_clipboard_text(licence_text());
    }
    oskelde::label(
        fmt::format("{} {}", lines.size(),
                    tr("lignes — fichier third_party_licenses.txt livré avec l'application",
                       "lines — third_party_licenses.txt file shipped with the application")));
  });
  ImGui::Separator();
  // What is left of 80 % of the height below the header: in a main window 900 high with the cursor
  // at 150, 720 - 150 = 570. It does not go below 100, so some text stays readable in a small
  // window.
  const float remaining = std::max(100.0F, height * 0.8F - ImGui::GetCursorPosY());
  if (ImGui::BeginChild("licence_text", ImVec2(content_width, remaining), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    // The font must be on before the pitch is measured, since the line height depends on it.
    oskelde::push_font(oskelde::TextStyle::Monospace);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Must equal the distance by which one label moves the cursor. Otherwise the lines drawn drift
    // away from the positions computed for them as the user scrolls down.
    const float pitch = ImGui::GetTextLineHeight() + spacing;
    const float top = ImGui::GetScrollY();
    const float bottom = top + ImGui::GetWindowHeight();
    const auto [first, end] = visible_line_band(lines.size(), pitch, top, bottom);
    const float origin = ImGui::GetCursorPosY();
    // Jumps over the lines above the band without drawing them: with first = 200 and a pitch of
    // 20, drawing starts 4000 px below the origin.
    ImGui::SetCursorPosY(origin + static_cast<float>(first) * pitch);
    for (std::size_t i = first; i < end; ++i) oskelde::label(lines[i]);
    // The height of the full text, without the spacing after the last line: 3 lines of pitch 20
    // with a spacing of 4 make 56. It keeps the scroll range that of the whole text although only
    // a band is drawn; the floor of 0 covers an empty text.
    const float total = std::max(static_cast<float>(lines.size()) * pitch - spacing, 0.0F);
    ImGui::SetCursorPosY(origin + total);
    // Moving the cursor alone does not reliably extend the scrollable area; an item, even an empty
    // one, has to be placed there.
    ImGui::Dummy(ImVec2(0, 0));
    oskelde::pop_font();
  }
  ImGui::EndChild();
}

// Meant to be called on every frame: it returns at once while the flag is down.
void licenses_window(AppState& app) {
  if (!app.windows.licenses_open) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float width = viewport->Size.x;
  const float height = viewport->Size.y;
  // Black at 100 / 255, about 39 % opacity. It is written into the style itself rather than
  // pushed, so it stays in force for later modals too.
  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0F / 255.0F);
  const oskelde::ModalResponse response =
      oskelde::modal("talvorn_licenses", [&] { licences_window_ui(app, width, height); });
  // A dismissal ends in the same flag as the Close button, so the single test below handles both.
  if (response.dismissed()) app.windows.licenses_open = false;
  // Gone from this frame on, so that the next click or key reaches what lies under it.
  if (!app.windows.licenses_open) oskelde::close_modal("talvorn_licenses");
}

}  // namespace talvorn::app
