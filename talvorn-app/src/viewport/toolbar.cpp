#include "viewport/toolbar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "viewport/viewport_scope.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "support/ui_closures.hpp"
#include "support/units.hpp"
#include "viewport/camera.hpp"
#include "viewport/legend.hpp"
#include "viewport/view_state.hpp"

namespace talvorn::app {
namespace {

constexpr std::array<ColorMode, 7> k_color_modes = {
    ColorMode::Uniform,      ColorMode::BySection,    ColorMode::ByMaterial,
    ColorMode::VonMises,     ColorMode::SafetyFactor, ColorMode::Displacement,
    ColorMode::StrainEnergy,
};

// The colour list is at least this wide, more when its longest label needs it.
constexpr float k_color_combo_width = 118.0F;
constexpr double k_min_scale = 0.1;
constexpr double k_max_scale = 100000.0;
constexpr double k_min_period = 0.2;
constexpr double k_max_period = 20.0;

// A typed value outside the field's limits (or not a number) is brought back within them.
double within(double value, double lo, double hi) {
  if (!(value >= lo)) return lo;
  return std::min(value, hi);
}

ImU32 palette_color(std::size_t index, std::uint8_t alpha = 255) {
  oskelde::Color32 c = oskelde::current_palette()[index];
  c.a = static_cast<std::uint8_t>(c.a * alpha / 255);
  return oskelde::to_imgui(c);
}

// Margins the toolbar keeps from the sides of the view, and the room kept clear at the left
// for the colour legend (its strip and tick values) while a result colouring is on display.
constexpr float k_side_margin = 18.0F;
constexpr float k_legend_room = 120.0F;
// The toolbar frame's inner margins, left plus right.
constexpr float k_frame_margins = 24.0F;
constexpr float k_item_spacing = 4.0F;
constexpr float k_separator_width = 9.0F;

// Lays the toolbar's items out from left to right and starts a new row when the next item would
// pass `max_width`. Each item's width is the one it had on the previous frame (kept in the
// window's storage), so the rows settle after one frame. A separator is drawn only between two
// items of one row.
class ToolbarFlow {
 public:
  explicit ToolbarFlow(float max_width) : max_width_(max_width) {}

  void item(const char* key, const std::function<void()>& draw) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID id = ImGui::GetID(key);
    const float width = storage->GetFloat(id, 0.0F);
    if (!first_) {
      const float separator = separator_ ? k_separator_width + k_item_spacing : 0.0F;
      if (row_width_ + k_item_spacing + separator + width <= max_width_) {
        ImGui::SameLine();
        if (separator_) {
          toolbar_separator();
          ImGui::SameLine();
        }
        row_width_ += k_item_spacing + separator;
      } else {
        row_width_ = 0.0F;
      }
    }
    const float start = ImGui::GetCursorScreenPos().x;
    ImGui::BeginGroup();
    draw();
    ImGui::EndGroup();
    const float drawn = ImGui::GetItemRectMax().x - start;
    storage->SetFloat(id, drawn);
    row_width_ += drawn;
    first_ = false;
    separator_ = false;
  }

  void separator() { separator_ = !first_; }

 private:
  float max_width_;
  float row_width_ = 0.0F;
  bool first_ = true;
  bool separator_ = false;
};

}  // namespace

void overlay_frame(std::string_view id, ImVec2 pos, ImVec2 pivot,
                   const std::function<void()>& content) {
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground;
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  const std::string name(id);
  if (ImGui::Begin(name.c_str(), nullptr, flags)) {
    // The shadow: offset (0, 6), blurred over 20 points, from the window's size of last frame.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // Nested rectangles that each add a share of the shadow colour's opacity, so the shadow
    // has that opacity under the frame and fades out over the blur. Each share must stay a whole
    // step of opacity or more: smaller ones round away to nothing when blended.
    draw->PushClipRectFullScreen();
    constexpr int k_layers = 5;
    oskelde::Color32 shadow = oskelde::current_palette()[38];
    shadow.a = static_cast<std::uint8_t>(std::max(1, (shadow.a + k_layers - 1) / k_layers));
    for (int i = 0; i < k_layers; ++i) {
      const float grow = 10.0F * static_cast<float>(k_layers - i) / k_layers;
      draw->AddRectFilled(ImVec2(min.x - grow, min.y + 6.0F - grow),
                          ImVec2(min.x + size.x + grow, min.y + size.y + 6.0F + grow),
                          oskelde::to_imgui(shadow), 6.0F + grow);
    }
    draw->PopClipRect();
    oskelde::Frame frame;
    frame.margin_left = 12.0F;
    frame.margin_right = 12.0F;
    frame.margin_top = 8.0F;
    frame.margin_bottom = 8.0F;
    frame.fill = oskelde::current_palette()[10];
    frame.stroke_width = 1.0F;
    frame.stroke = oskelde::current_palette()[16];
    frame.corner_radius = 6.0F;
    // The content in a region of its own, keyed by the overlay's name: its widgets keep their
    // state from frame to frame, and whatever it does to the style stacks stays inside.
    oskelde::show_frame(frame, child_ui_closure(name, content));
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

void toolbar_toggle(bool& flag, std::string_view label, std::string_view tooltip) {
  const oskelde::Response r =
      oskelde::text_button(label, flag ? oskelde::ButtonKind::Selected : oskelde::ButtonKind::Quiet);
  if (r.hovered) oskelde::tooltip(tooltip);
  if (r.clicked) flag = !flag;
}

void toolbar_separator() {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##toolbar_separator", ImVec2(9.0F, 18.0F), ImGuiButtonFlags_None);
  const float x = min.x + 4.5F;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(x, min.y + 2.0F), ImVec2(x, min.y + 16.0F),
                                      palette_color(19, 38), 1.0F);
}

void display_options_popup(const ViewportScope& scope) {
  ViewState& v = scope.viewport.view;
  ImGui::Dummy(ImVec2(240.0F, 0.0F));
  oskelde::label(tr("Amplitude", "Scale"));
  ImGui::SameLine();
  bool automatic = !v.deformation_scale;
  if (oskelde::checkbox("auto", automatic)) {
    if (automatic) {
      v.deformation_scale.reset();
    } else {
      v.deformation_scale = 50.0;
    }
  }
  if (v.deformation_scale) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0F);
    double factor = *v.deformation_scale;
    if (oskelde::drag_double("##deformation_scale", factor, 1.0F, k_min_scale, k_max_scale,
                             "×%.1f"))
      v.deformation_scale = within(factor, k_min_scale, k_max_scale);
  }
  ImGui::BeginDisabled(!v.deformed);
  oskelde::checkbox(tr("Modèle d'origine en fantôme", "Original model as a ghost"), v.ghost);
  ImGui::EndDisabled();
  oskelde::checkbox(tr("Animer", "Animate"), v.animate);
  if (v.animate) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0F);
    double period = v.animation_period;
    if (oskelde::drag_double("##animation_period", period, 0.1F, k_min_period, k_max_period,
                             "%.1f s"))
      v.animation_period = within(period, k_min_period, k_max_period);
    oskelde::item_tooltip(tr("Période de l'animation", "Animation period"));
  }
  oskelde::checkbox(tr("Numéros de nœuds", "Joint numbers"), v.joint_numbers);
  oskelde::checkbox(tr("Axes locaux des poutres", "Beam local axes"), v.local_axes);
  if (!v.hidden_segments.empty()) {
    ImGui::Separator();
    const std::string text = fmt::format("👁 {} ({})", tr("Tout réafficher", "Show everything"),
                                         v.hidden_segments.size());
    if (oskelde::button(text)) v.hidden_segments.clear();
  }
}

void display_options_button(const ViewportScope& scope) {
  const oskelde::Response r = oskelde::text_button("…", oskelde::ButtonKind::Quiet);
  if (r.hovered)
    oskelde::tooltip(tr("Amplitude, fantôme, animation, repères", "Scale, ghost, animation, markers"));
  if (r.clicked) ImGui::OpenPopup("display_options");
  if (ImGui::BeginPopup("display_options")) {
    display_options_popup(scope);
    ImGui::EndPopup();
  }
}

float color_mode_combo_width() {
  // The face shows the label between the frame's inner margins, left of the arrow button.
  float widest = 0.0F;
  for (ColorMode mode : k_color_modes) {
    for (bool in_english : {false, true}) {
      const std::string text = oskelde::display_text(color_mode_label(mode, in_english));
      widest = std::max(widest, ImGui::CalcTextSize(text.c_str()).x);
    }
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  return std::max(k_color_combo_width,
                  std::ceil(widest + 2.0F * style.FramePadding.x + ImGui::GetFrameHeight()));
}

void viewport_toolbar_ui(const ViewportScope& scope, float max_width) {
  ViewState& v = scope.viewport.view;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(k_item_spacing, k_item_spacing));
  ToolbarFlow flow(max_width);
  flow.item("##color_mode_item", [&] {
    ImGui::SetNextItemWidth(color_mode_combo_width());
    if (oskelde::begin_combo("##color_mode", color_mode_label(v.color_mode))) {
      for (ColorMode mode : k_color_modes) {
        if (oskelde::combo_item(color_mode_label(mode), mode == v.color_mode)) v.color_mode = mode;
      }
      ImGui::EndCombo();
    }
  });
  flow.separator();
  flow.item("##deformed_item", [&] {
    toolbar_toggle(v.deformed, tr("Déformée", "Deformed"),
                   tr("Afficher la structure déformée du cas courant",
                      "Show the deformed shape of the current case"));
  });
  flow.item("##wireframe_item", [&] {
    toolbar_toggle(v.wireframe, tr("Filaire", "Wireframe"),
                   tr("Afficher les poutres en traits au lieu de volumes",
                      "Draw beams as lines instead of volumes"));
  });
  flow.item("##mesh_item", [&] {
    toolbar_toggle(v.show_mesh, tr("Maillage", "Mesh"),
                   tr("Marqueurs aux frontières des éléments finis",
                      "Markers at finite-element boundaries"));
  });
  flow.item("##tube_item", [&] {
    toolbar_toggle(v.continuous_tube, tr("Tube continu", "Continuous tube"),
                   tr("Un clic sélectionne tout le tube en continuité de tangence (s'arrête aux "
                      "angles vifs et aux embranchements)",
                      "One click selects the whole tangent-continuous tube (stops at sharp "
                      "corners and branch points)"));
  });
  flow.separator();
  flow.item("##fit_item", [&] {
    const oskelde::Response fit =
        oskelde::text_button(tr("Ajuster", "Fit"), oskelde::ButtonKind::Quiet);
    if (fit.hovered)
      oskelde::tooltip(tr("Cadrer la vue sur tout le modèle", "Frame the whole model"));
    if (fit.clicked) zoom_to_fit(scope.viewport.camera, scope.doc.model);
  });
  flow.item("##options_item", [&] { display_options_button(scope); });
  ImGui::PopStyleVar();
}

ToolbarPlace toolbar_place(const RectPoints& view, float width, bool legend_shown) {
  const float lo = view.left + (legend_shown ? k_legend_room : k_side_margin);
  const float hi = view.right - k_side_margin;
  ToolbarPlace place;
  place.max_content_width = std::max(hi - lo - k_frame_margins, 0.0F);
  // Centred on the view while that keeps it clear of the sides (and of the legend), otherwise
  // moved towards the free side; wider than the room left, it starts at the room's left.
  place.centre_x = (view.left + view.right) / 2;
  if (place.centre_x + width / 2 > hi) place.centre_x = hi - width / 2;
  if (place.centre_x - width / 2 < lo) place.centre_x = lo + width / 2;
  return place;
}

void viewport_toolbar(const ViewportScope& scope, const RectPoints& view) {
  // The bar's size of the previous frame; it only changes with the view's width or the language.
  const ImGuiWindow* last = ImGui::FindWindowByName("display_bar");
  const float width = last != nullptr ? last->Size.x : 0.0F;
  const ToolbarPlace place =
      toolbar_place(view, width, is_result_color(scope.viewport.view.color_mode));
  overlay_frame("display_bar", ImVec2(place.centre_x, view.bottom - 18.0F), ImVec2(0.5F, 1.0F),
                [&] { viewport_toolbar_ui(scope, place.max_content_width); });
  // The case chip, while results of the model as it stands are on display.
  if (!(scope.viewport.view.deformed || is_result_color(scope.viewport.view.color_mode))) return;
  if (!results_current(scope.doc) || scope.doc.results->cases.empty()) return;
  std::vector<Id> solved;
  for (const auto& [id, result] : scope.doc.results->cases) solved.push_back(id);
  const CaseResult* result = nullptr;
  std::string choice = "—";
  if (scope.viewport.view.active_case) {
    if (const auto it = scope.doc.model.cases.find(*scope.viewport.view.active_case);
        it != scope.doc.model.cases.end())
      choice = it->second.name;
    if (const auto it = scope.doc.results->cases.find(*scope.viewport.view.active_case);
        it != scope.doc.results->cases.end())
      result = &it->second;
  }
  overlay_frame(
      "case_chip", ImVec2(view.right - 18.0F, view.top + 112.0F), ImVec2(1.0F, 0.0F), [&] {
        case_chip_ui(solved, scope.doc.model, scope.viewport.view.active_case, result, choice);
      });
}

}  // namespace talvorn::app
