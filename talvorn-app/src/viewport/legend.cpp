#include "viewport/legend.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app_state.hpp"
#include "oskelde/fonts.hpp"
#include "units.hpp"
#include "viewport/color_ramp.hpp"

namespace talvorn::app {
namespace {

unsigned decimals(double value) {
  const double a = std::fabs(value);
  if (a < 1.0) return 3;
  if (a < 100.0) return 2;
  return 0;
}

struct Quantity {
  std::string title;
  std::string unit;
};

Quantity quantity(ColorMode mode) {
  switch (mode) {
    case ColorMode::VonMises: return {std::string(tr("σ von Mises", "von Mises σ")), "MPa"};
    case ColorMode::SafetyFactor:
      return {std::string(tr("Coefficient de sécurité", "Safety factor")), ""};
    case ColorMode::Displacement:
      return {std::string(tr("Déplacement |u|", "Displacement |u|")), std::string(unit_label())};
    case ColorMode::StrainEnergy:
      return {std::string(tr("Énergie de déformation", "Strain energy")), "N·mm"};
    default: return {};
  }
}

std::string tick_text(ColorMode mode, double value) {
  if (mode == ColorMode::SafetyFactor) return fmt::format("{:.2f}", value);
  if (mode == ColorMode::Displacement) return format_length(value, decimals(value));
  return fmt::format("{:.{}f}", value, decimals(value));
}

void text_at(ImDrawList* draw, ImVec2 pos, ImU32 color, std::string_view text, bool centre_y) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImFont* font = oskelde::font(ctx, {11.0F, oskelde::FontFamily::Proportional});
  if (font == nullptr) return;
  const float size = oskelde::font_pixels(ctx, 11.0F);
  const std::string t = oskelde::bmp_text(text);
  if (centre_y) pos.y -= font->CalcTextSizeA(size, FLT_MAX, 0.0F, t.data(), t.data() + t.size()).y / 2;
  draw->AddText(font, size, pos, color, t.data(), t.data() + t.size());
}

}  // namespace

void color_legend_ui(AppState& app, const RectPoints& view, ImDrawList* draw) {
  const ColorMode mode = app.view.color_mode;
  if (!is_result_color(mode)) {
    app.view.scale_editor_open = false;
    return;
  }
  const CaseResult* result = nullptr;
  if (results_current(app) && app.view.active_case) {
    const auto it = app.results->cases.find(*app.view.active_case);
    if (it != app.results->cases.end()) result = &it->second;
  }
  const std::optional<ResultRange> range =
      result_range(mode, app.mesh ? &*app.mesh : nullptr, result);
  if (!range) return;
  const auto [lo, hi] = app.view.pinned_range.value_or(std::pair{range->min, range->max});

  const float left = view.left + 14.0F;
  const float bottom = view.bottom - 14.0F;
  const float right = left + 18.0F;
  const float top = bottom - 190.0F;
  for (int i = 0; i < 48; ++i) {
    double t = (i + 0.5) / 48.0;
    if (mode == ColorMode::SafetyFactor) t = 1.0 - t;
    const Rgba c = result_color_ramp(t, 0.0, 1.0, ColorMode::VonMises);
    const auto byte = [](float v) {
      return static_cast<int>(std::min(255.0F, std::max(0.0F, 255.0F * v)));
    };
    const ImU32 color = IM_COL32(byte(c[0]), byte(c[1]), byte(c[2]), 255);
    draw->AddRectFilled(ImVec2(left, bottom - 190.0F * static_cast<float>(i + 1) / 48.0F),
                        ImVec2(right, bottom - 190.0F * static_cast<float>(i) / 48.0F), color);
  }
  draw->AddRect(ImVec2(left, top), ImVec2(right, bottom), IM_COL32(200, 200, 200, 255), 2.0F, 0,
                1.0F);
  const Quantity q = quantity(mode);
  const ImU32 text = IM_COL32(225, 225, 225, 255);
  text_at(draw, ImVec2(left, top - 20.0F), text,
          q.unit.empty() ? q.title : fmt::format("{} [{}]", q.title, q.unit), false);
  for (int k = 0; k <= 4; ++k) {
    const double f = k / 4.0;
    text_at(draw, ImVec2(right + 5.0F, bottom - 190.0F * static_cast<float>(f)), text,
            tick_text(mode, lo + (hi - lo) * f), true);
  }
  if (app.view.pinned_range) {
    text_at(draw, ImVec2(left, bottom + 4.0F), IM_COL32(230, 160, 40, 255),
            tr("échelle imposée", "pinned scale"), false);
  }
}

}  // namespace talvorn::app
