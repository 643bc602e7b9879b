/*
 * Runs one frame of the 3D view: it takes the remaining area of the window, applies the input to
 * the camera, model and selections, brings the scene up to date and paints it with its overlays.
 * The scene is cached with a key made of what it was built from, and is built again when the key
 * of the current frame differs. Input comes before the key is computed, so an edit shows in the
 * same frame. The scene itself is painted through draw-list callbacks, whose records are kept in
 * the viewport state because they run after this code has returned. The overlays follow in the
 * same draw list, where later items cover earlier ones.
 */
#include "viewport/viewport.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "viewport/viewport_scope.hpp"
#include "commands/edit_commands.hpp"
#include "oskelde/fonts.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "support/log.hpp"
#include "support/memory_shortage.hpp"
#include "support/units.hpp"
#include "viewport/camera.hpp"
#include "viewport/render/color_ramp.hpp"
#include "viewport/handles.hpp"
#include "viewport/hover.hpp"
#include "viewport/input.hpp"
#include "viewport/legend.hpp"
#include "viewport/paint.hpp"
#include "viewport/render/renderer.hpp"
#include "viewport/result_tooltip.hpp"
#include "viewport/render/scene.hpp"
#include "viewport/render/vertex_pool.hpp"
#include "viewport/toolbar.hpp"
#include "viewport/tools.hpp"
#include "viewport/viewport_response.hpp"

namespace talvorn::app {
namespace {

/// A joint is visible when it has no segment or one of its segments is not hidden.
bool joint_visible(const Model& model, const std::set<Id>& hidden, Id node) {
  // Tells a joint without segments, which is visible, from one whose segments are all hidden. With
  // two segments and one hidden the joint shows; with both hidden the loop ends with `any` true
  // and it does not.
  bool any = false;
  for (const auto& [id, seg] : model.segments) {
    if (seg.a != node && seg.b != node) continue;
    any = true;
    if (!hidden.contains(id)) return true;
  }
  return !any;
}

void paint_scene(ImDrawList* draw, const ViewportScope& scope, const RectPoints& r, double aspect) {
  // The cache can exist with a null scene, after a build that ran out of memory.
  if (!scope.viewport.scene_cache || !scope.viewport.scene_cache->scene) return;
  const PaintRect rect{r.left, r.top, r.right, r.bottom};
  if (scope.viewport.gpu_renderer_active) {
    if (scope.viewport.painters.gpu == nullptr) return;
    auto record = std::make_unique<GpuSceneCallback>();
    record->scene = scope.viewport.scene_cache->scene;
    record->view_proj = to_float_matrix(view_proj_gpu(scope.viewport.camera, aspect));
    // Rectangles are in points and the renderer works in framebuffer pixels: 800 points at a scale
    // of 2 are passed on as 1600.
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
    record->px = pixel_size((r.right - r.left) * ppp, (r.bottom - r.top) * ppp);
    record->rect = rect;
    // The draw list keeps the bare pointer and calls back when it is rendered, after this function
    // has ended. The record therefore has to outlive it: the next line hands it to
    // `paint_records`, and moving the `unique_ptr` leaves the record at the same address.
    draw->AddCallback(scope.viewport.painters.gpu, record.get());
    scope.viewport.paint_records.gpu.push_back(std::move(record));
  } else {
    if (scope.viewport.painters.gl == nullptr) return;
    auto record = std::make_unique<GlSceneCallback>();
    record->renderer = scope.viewport.gl_renderer;
    record->scene = scope.viewport.scene_cache->scene;
    // This branch takes its matrix from `view_proj_gl`, the other from `view_proj_gpu`; swapping
    // them would give a renderer the other one's projection.
    record->view_proj = to_float_matrix(view_proj_gl(scope.viewport.camera, aspect));
    record->rect = rect;
    draw->AddCallback(scope.viewport.painters.gl, record.get());
    scope.viewport.paint_records.gl.push_back(std::move(record));
  }
  // The toolkit's own drawing state comes back for what follows the scene.
  draw->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void sensor_markers(ImDrawList* draw, const ViewportScope& scope, const Mat4& m,
                    const RectPoints& r) {
  const ImU32 color = palette_u32(35);
  for (const Sensor& sensor : scope.doc.model.sensors) {
    const auto node = scope.doc.model.nodes.find(sensor.node);
    // A sensor refers to its joint by id; one whose joint is not in the model is left unmarked.
    if (node == scope.doc.model.nodes.end()) continue;
    const std::optional<ImVec2> s = on_screen(m, r, node->second.pos);
    if (!s) continue;
    draw->AddCircle(*s, 7.0F, color, 0, 2.0F);
    draw->AddCircleFilled(*s, 2.0F, color);
    paint_text(draw, {11.0F, oskelde::FontFamily::Proportional}, ImVec2(s->x + 10, s->y), color,
               sensor.name, Anchor::LeftCenter);
  }
}

void axis_triad(ImDrawList* draw, const Mat4& m, const RectPoints& r) {
  const ImVec2 c(r.right - 56.0F, r.top + 56.0F);
  draw->AddCircleFilled(c, 42.0F, palette_u32(8, 0.85F));
  draw->AddCircle(c, 42.0F, palette_with_alpha(19, 28), 0, 1.0F);
  static constexpr const char* k_names[] = {"X", "Y", "Z"};
  static constexpr std::size_t k_colors[] = {29, 33, 25};
  for (int axis = 0; axis < 3; ++axis) {
    // The fourth component stays 0, which makes this a direction: the translation in the matrix
    // drops out and the triad follows the camera's rotation, not its position.
    std::array<double, 4> dir{0.0, 0.0, 0.0, 0.0};
    dir[static_cast<std::size_t>(axis)] = 1.0;
    const std::array<double, 4> p = mat4_apply(m, dir);
    const double len = std::hypot(p[0], p[1]);
    // The axis points almost straight along the view, so it has no direction on screen, and the
    // divisions by `len` below would blow up.
    if (len < 1e-6) continue;
    // The length runs from 18.7 to 34 points, inside the disc of radius 42, so a foreshortened
    // axis is still readable. A `len` of 0.2 gives 34 × (0.55 + 0.09) = 21.76; 1 or more gives 34.
    const double l = 34.0 * (0.55 + 0.45 * std::min(len, 1.0));
    const ImVec2 tip(c.x + static_cast<float>(l * p[0] / len),
                     c.y + static_cast<float>(l * -p[1] / len));
    const ImU32 color = palette_u32(k_colors[axis]);
    draw->AddLine(c, tip, color, 2.0F);
    paint_text(draw, {12.0F, oskelde::FontFamily::Monospace}, tip, color, k_names[axis],
               Anchor::Center);
  }
}

void selection_chip(const ViewportScope& scope, const RectPoints& r) {
  const std::optional<std::string> text = selection_chip_text(scope);
  if (!text) return;
  overlay_frame("selection_chip", ImVec2(r.left + 18.0F, r.top + 18.0F), ImVec2(0.0F, 0.0F), [&] {
    oskelde::label(*text, oskelde::FontId{12.0F, oskelde::FontFamily::Proportional},
                   oskelde::current_palette()[19]);
  });
}

void empty_model_hint(ImDrawList* draw, const ViewportScope& scope, const RectPoints& r) {
  // The test is on segments, so a model that holds only joints still gets the hint.
  if (!scope.doc.model.segments.empty()) return;
  const char* text = english() ? "Import a wireframe (File → Import CAD…)\nOrbit: middle button | "
                                 "Pan: right button | Zoom: wheel"
                               : "Importer une géométrie filaire (Fichier → Importer CAO…)\nOrbite"
                                 " : bouton central | Pan : bouton droit | Zoom : molette";
  paint_text(draw, {15.0F, oskelde::FontFamily::Proportional},
             ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2),
             ImGui::GetColorU32(ImGuiCol_TextDisabled), text, Anchor::Center);
}

/// Why the view is empty: its scene could not be built.
void scene_failure_note(ImDrawList* draw, const ViewportScope& scope, const RectPoints& r) {
  if (!scope.viewport.scene_cache || !scope.viewport.scene_cache->failure) return;
  const oskelde::FontId font{13.0F, oskelde::FontFamily::Proportional};
  const std::string& text = *scope.viewport.scene_cache->failure;
  // Leaves 64 points of the view's width free, within 120 to 560: a view 500 wide wraps at 436,
  // one 150 wide at 120. The same width goes to the measurement and to the painting, otherwise the
  // box would not fit the text.
  const float wrap = std::max(120.0F, std::min(560.0F, r.right - r.left - 64.0F));
  const ImVec2 size = text_size(font, text, wrap);
  const ImVec2 centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const ImVec2 min(centre.x - size.x / 2 - 14.0F, centre.y - size.y / 2 - 10.0F);
  const ImVec2 max(centre.x + size.x / 2 + 14.0F, centre.y + size.y / 2 + 10.0F);
  draw->AddRectFilled(min, max, palette_u32(36), 6.0F);
  draw->AddRect(min, max, palette_u32(37), 6.0F, 0, 1.0F);
  paint_text(draw, font, centre, palette_u32(35), text, Anchor::Center, wrap);
}

void joint_numbers(ImDrawList* draw, const ViewportScope& scope, const Mat4& m,
                   const RectPoints& r) {
  if (!scope.viewport.view.joint_numbers) return;
  const ImU32 color = palette_u32(20);
  for (const auto& [id, node] : scope.doc.model.nodes) {
    const std::optional<ImVec2> s = on_screen(m, r, node.pos);
    if (!s) continue;
    paint_text(draw, {11.0F, oskelde::FontFamily::Monospace}, ImVec2(s->x + 6, s->y - 6), color,
               fmt::format("{}", id), Anchor::LeftBottom);
  }
}

void joint_dots(ImDrawList* draw, const ViewportScope& scope, const Mat4& m, const RectPoints& r) {
  if (!scope.viewport.view.wireframe) return;
  // Stays null when no case is active or its id is not in the model; `node_is_active` receives
  // that null.
  const LoadCase* active = nullptr;
  if (scope.viewport.view.active_case) {
    const auto it = scope.doc.model.cases.find(*scope.viewport.view.active_case);
    if (it != scope.doc.model.cases.end()) active = &it->second;
  }
  for (const auto& [id, node] : scope.doc.model.nodes) {
    if (!joint_visible(scope.doc.model, scope.viewport.view.hidden_segments, id)) continue;
    const std::optional<ImVec2> s = on_screen(m, r, node.pos);
    // A projected joint can still fall outside the view's rectangle; its dot is dropped so that it
    // does not land on neighbouring panels.
    if (!s || s->x < r.left || s->x > r.right || s->y < r.top || s->y > r.bottom) continue;
    const bool on = node_is_active(scope.doc.model, active, id);
    draw->AddCircleFilled(*s, 3.5F, palette_u32(on ? 18 : 17));
    draw->AddCircle(*s, 3.5F, palette_u32(on ? 20 : 18), 0, 1.2F);
  }
}

}  // namespace

std::optional<std::size_t> displayed_mode(const ViewportScope& scope) {
  // The order of the tests matters: `modal` is dereferenced only after `modal_current` has held.
  // The last test keeps the index in range: with 3 shapes, mode 3 gives none. Callers may then
  // index `shapes` without checking again.
  if (!scope.modal_window_open || !modal_current(scope.doc) || !scope.doc.modal->mode_shown ||
      scope.doc.modal->selected_mode >= scope.doc.modal->results.shapes.size())
    return std::nullopt;
  return scope.doc.modal->selected_mode;
}

bool same_scene_key(const SceneKey& a, const SceneKey& b) {
  // Doubles are compared by their bits. With `==` a NaN would differ from itself and the scene
  // would be built again on each frame; the price is that 0.0 and -0.0 count as different, which
  // costs one extra build.
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  const auto same_opt = [&](const std::optional<double>& x, const std::optional<double>& y) {
    return x.has_value() == y.has_value() && (!x || bits(*x) == bits(*y));
  };
  const bool pinned = a.pinned_range.has_value() == b.pinned_range.has_value() &&
                      (!a.pinned_range || (bits(a.pinned_range->first) == bits(b.pinned_range->first) &&
                                           bits(a.pinned_range->second) ==
                                               bits(b.pinned_range->second)));
  // A field added to `SceneKey` must be compared here too, or a change in it would leave the old
  // scene on display.
  return a.active_case == b.active_case && a.results_revision == b.results_revision &&
         a.displayed_mode == b.displayed_mode && a.overlap_pair == b.overlap_pair &&
         same_opt(a.phase, b.phase) && pinned && a.model_revision == b.model_revision &&
         a.selected_segments == b.selected_segments && a.hidden_segments == b.hidden_segments &&
         bits(a.deformation_scale) == bits(b.deformation_scale) &&
         a.unassigned_color == b.unassigned_color && a.deformed == b.deformed &&
         a.local_axes == b.local_axes && a.wireframe == b.wireframe && a.ghost == b.ghost &&
         a.show_mesh == b.show_mesh && a.color_mode == b.color_mode &&
         a.dark_palette == b.dark_palette;
}

std::optional<double> animation_phase(const ViewportScope& scope, double time) {
  // A phase imposed from outside wins over everything, even when the animation is switched off.
  if (scope.viewport.view.forced_phase) return *scope.viewport.view.forced_phase;
  // Either source is enough once `animate` is on: the deformed shape with current results, or a
  // mode shape on display.
  const bool runs =
      scope.viewport.view.animate &&
      ((scope.viewport.view.deformed && results_current(scope.doc)) || displayed_mode(scope));
  if (!runs) return std::nullopt;
  double period = scope.viewport.view.animation_period;
  // NaN needs its own test, since `std::max(NaN, 0.1)` returns its first argument and the phase
  // would become NaN.
  if (std::isnan(period)) period = 0.1;
  // The floor of 0.1 s also catches zero and negative periods, so the division below is sound.
  period = std::max(period, 0.1);
  const double x = time / period;
  // Keeps the fraction of the period elapsed: at 5 s with a period of 2 s, 2.5 becomes 0.5.
  return x - std::trunc(x);
}

SceneKey scene_key(const ViewportScope& scope, std::optional<double> phase) {
  SceneKey key;
  const ViewState& v = scope.viewport.view;
  key.active_case = v.active_case;
  // Results that are no longer current leave this unset, so the key changes and the scene drops
  // them, as `refresh_scene` passes no case result under the same condition.
  if (results_current(scope.doc)) key.results_revision = scope.doc.results_revision;
  if (const std::optional<std::size_t> mode = displayed_mode(scope))
    key.displayed_mode = {scope.doc.modal_generation, *mode};
  // A capture's pictures show the model as its colouring has it: neither the selection nor the
  // overlapping pair awaiting arbitration. With neither, the key stays the live one and nothing
  // is built again for the capture.
  if (!scope.doc.import_report && !scope.capturing) {
    // Takes the first pair whose two segments still exist; pairs left over from deleted segments
    // are passed over.
    for (const auto& [a, b] : scope.doc.overlap_pairs) {
      if (scope.doc.model.segments.contains(a) && scope.doc.model.segments.contains(b)) {
        key.overlap_pair = {a, b};
        break;
      }
    }
  }
  key.phase = phase;
  key.pinned_range = v.pinned_range;
  // The model's content is not compared, only this number: an edit that left it unchanged would
  // not reach the scene.
  key.model_revision = scope.doc.model.revision;
  if (!scope.capturing)
    key.selected_segments.assign(v.selected_segments.begin(), v.selected_segments.end());
  // A `std::set` iterates in ascending order, so the same ids give the same list whatever the
  // order in which they were hidden.
  key.hidden_segments.assign(v.hidden_segments.begin(), v.hidden_segments.end());
  // An automatic scale is recorded as 0.0.
  key.deformation_scale = v.deformation_scale.value_or(0.0);
  key.unassigned_color = scope.prefs.unassigned_color;
  key.deformed = v.deformed;
  key.local_axes = v.local_axes;
  key.wireframe = v.wireframe;
  key.ghost = v.ghost;
  key.show_mesh = v.show_mesh;
  key.color_mode = v.color_mode;
  // The palette is part of the key because `build_scene` receives it: switching theme builds the
  // scene again.
  key.dark_palette = palette_is_dark();
  return key;
}

// Returns true when the cache was replaced, also by a failure, and false when the cached entry
// still matches. A failed entry carries its key as well, which is what stops a new attempt on each
// frame.
bool refresh_scene(const ViewportScope& scope, std::optional<double> phase) {
  SceneKey key = scene_key(scope, phase);
  if (scope.viewport.scene_cache && same_scene_key(scope.viewport.scene_cache->key, key))
    return false;
  // Counted once per refresh, before the build, so the second attempt below reuses the same
  // number.
  ++scope.viewport.scene_generation;
  SceneInputs inputs;
  inputs.overlap_pair = key.overlap_pair;
  inputs.phase = key.phase;
  // The inputs point into the document and the view without copying them; neither may change
  // before the build is over.
  inputs.model = &scope.doc.model;
  inputs.view = &scope.viewport.view;
  inputs.mesh = scope.doc.mesh ? &*scope.doc.mesh : nullptr;
  if (results_current(scope.doc) && scope.viewport.view.active_case) {
    const auto it = scope.doc.results->cases.find(*scope.viewport.view.active_case);
    // Left unset when the active case has no entry in the results.
    if (it != scope.doc.results->cases.end()) inputs.case_result = &it->second;
  }
  // The key was computed in this same call through `displayed_mode`, which has already checked
  // that the modal results are current and the index is in range.
  if (key.displayed_mode)
    inputs.mode_shape = &scope.doc.modal->results.shapes[scope.doc.modal->selected_mode];
  inputs.unassigned_color = key.unassigned_color;
  inputs.show_selection = !scope.capturing;
  // A lambda, so that the retry runs exactly the same build. It reads `key` by reference, so the
  // key may be moved into the cache only after the last call.
  const auto build = [&] {
    return std::make_shared<const Scene>(
        build_scene(inputs, scope.viewport.scene_generation, key.dark_palette));
  };
  std::shared_ptr<const Scene> scene;
  try {
    // The previous scene is still in the cache during this attempt, so memory must hold both; the
    // retry below gains that room.
    scene = build();
  } catch (const std::bad_alloc&) {
    // Short of memory: once more without the last scene and the blocks kept for the next one.
    // When that fails too the view stays empty, with the message, until the scene's inputs change;
    // the rest of the window goes on.
    scope.viewport.scene_cache.reset();
    vertex_pool_release();
    try {
      // Only a second shortage of memory is handled here; any other exception leaves the function,
      // with the cache already empty.
      scene = build();
    } catch (const std::bad_alloc& failure) {
      std::string text = memory_shortage_message("construire la vue 3D", "to build the 3D view",
                                                 failure);
      text += tr(" La vue reste vide.", " The view stays empty.");
      viewport_logger()->error("{}", text);
      // The status line takes a copy, since the next line moves the text into the cache, where
      // `scene_failure_note` reads it.
      scope.status = text;
      scope.viewport.scene_cache = SceneCache{std::move(key), nullptr, std::move(text)};
      return true;
    }
  }
  scope.viewport.scene_cache = SceneCache{std::move(key), std::move(scene), std::nullopt};
  return true;
}

std::optional<std::string> selection_chip_text(const ViewportScope& scope) {
  // The armed tool's instruction takes the chip over; the selection is described when there is
  // none.
  if (std::optional<std::string> prompt = tool_prompt(scope.viewport.view)) return prompt;
  const std::size_t s = scope.viewport.view.selected_segments.size();
  const std::size_t n = scope.viewport.view.selected_nodes.size();
  const bool en = english();
  std::string text;
  if (s == 0 && n == 0) return std::nullopt;
  if (s == 0) {
    // The text is picked at run time, so `fmt::runtime` is needed: the compile-time check of the
    // format accepts constants only.
    text = fmt::format(fmt::runtime(en ? "{} joints selected" : "{} nœuds sélectionnés"), n);
  } else if (s == 1 && n == 0) {
    // A single segment is named by its id instead of counted; the set holds exactly one here, so
    // `begin()` can be read.
    text = fmt::format(fmt::runtime(en ? "Segment {} selected" : "Segment {} sélectionné"),
                       *scope.viewport.view.selected_segments.begin());
  } else {
    // Also covers one segment together with joints: 2 segments and 3 joints give "2 segments, 3
    // joints · Ctrl+click to extend".
    text = fmt::format(fmt::runtime(en ? "{} segments, {} joints" : "{} segments, {} nœuds"), s, n);
  }
  return text + " · " + (en ? "Ctrl+click to extend" : "Ctrl+clic pour étendre");
}

void viewport_ui(ImGuiContext*, const ViewportScope& scope) {
  // 1. The whole remaining area senses clicks and drags.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  // Stored in the viewport state as well, so that code outside this function can read where the
  // view lies; the rest of the frame uses the copy `r`.
  scope.viewport.viewport_rect = RectPoints{min.x, min.y, min.x + size.x, min.y + size.y};
  const RectPoints r = scope.viewport.viewport_rect;
  const ViewportResponse response = viewport_area(r);
  // Has to come before `paint_scene`, which adds this frame's records.
  scope.viewport.paint_records.next_frame();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const double width = r.right - r.left;
  const double height = r.bottom - r.top;

  // 2. to 8. Input: camera gestures, keys, the tool's click.
  const ViewportInput input = read_viewport_input();
  apply_camera_gestures(scope.viewport.camera, input, response, height,
                        scope.viewport.viewport_state.handle_drag.has_value());
  // Keys are applied before the click: after Escape, a click in the same frame already falls to
  // `Select`, and the pick index is refreshed with any deletion done.
  apply_viewport_keys(scope, input, response.hovered);
  if (response.clicked) {
    refresh_pick_index(scope);
    const ImVec2 at = ImGui::GetIO().MousePos;
    // The position reported with the click is preferred; the current pointer position stands in
    // when there is none.
    const ScreenPoint click = response.interact_pos.value_or(ScreenPoint{at.x, at.y});
    apply_tool_click(scope, viewport_ray(scope.viewport.camera, r, click), height, response.ctrl);
  }
  // What the click (or Delete) removed leaves the selections before anything is drawn.
  forget_missing_ids(scope.viewport.view, scope.doc.model);

  // 9. Mesh, phase, scene, background and scene, sensors, triad.
  refresh_mesh(scope.doc);
  const std::optional<double> phase = animation_phase(scope, ImGui::GetTime());
  // A phase changes with time, so another frame is asked for at once; otherwise the animation
  // would advance only when something else caused a repaint.
  if (scope.viewport.view.forced_phase || phase)
    scope.platform->request_repaint(std::chrono::milliseconds{0});
  // Runs after the mesh refresh and the removal of missing ids, since the build reads both the
  // mesh and the view.
  refresh_scene(scope, phase);
  const double aspect = viewport_aspect(width, height);
  // The overlays share this one matrix, whichever renderer paints the scene.
  const Mat4 m = view_proj_gpu(scope.viewport.camera, aspect);
  // The background goes in first; added after the scene, it would cover it.
  draw->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), palette_u32(11));
  paint_scene(draw, scope, r, aspect);
  sensor_markers(draw, scope, m, r);
  axis_triad(draw, m, r);

  // A capture's pictures show the scene, its legend and the triad: none of the controls, chips,
  // hints and pointer feedback drawn over the view.
  const bool capturing = scope.capturing;

  // 10. Move and pull handles.
  if (!capturing) handles_ui(scope, draw, response, m, r);

  // 11. Legend, chips, display bar, hint, joint numbers and dots. A mode shape is drawn in one
  // colour that explains no field: its legend names the mode instead.
  const bool result_colors = is_result_color(scope.viewport.view.color_mode);
  // The scale editor belongs to the result colourings: closed here, it does not reappear by itself
  // when one is chosen again.
  if (!result_colors) scope.viewport.view.scale_editor_open = false;
  // A mode shape takes precedence even when a result colouring is selected.
  if (displayed_mode(scope)) {
    mode_legend_ui(scope, r, draw);
  } else if (result_colors) {
    color_legend_ui(scope, r, draw);
  }
  if (!capturing) {
    selection_chip(scope, r);
    viewport_toolbar(scope, r);
    empty_model_hint(draw, scope, r);
  }
  scene_failure_note(draw, scope, r);
  joint_numbers(draw, scope, m, r);
  joint_dots(draw, scope, m, r);
  // Everything below is pointer feedback or instruction, so a capture stops here, before any pick
  // index is refreshed for hovering.
  if (capturing) return;

  // 12. The tool's instruction.
  draw_tool_prompt(draw, scope, r);

  // 13. Hover feedback, then the result tooltip.
  drop_stale_tool_payload(scope.viewport.view, scope.doc.model);
  const std::optional<ScreenPoint> hover = hover_position(response, r, scope.fake_pointer);
  // The index is built again only for a pick after an edit, not during a drag that moves a joint.
  if (hover && hover_picks(scope)) refresh_pick_index(scope);
  // Called without a pointer position too: `hover` is then empty and is passed on as such.
  draw_hover_marks(draw, hover_marks(scope, r, hover), m, r, hover);
  // The tooltip has a pick index of its own to bring up to date, apart from the one refreshed
  // above for the tools.
  if (hover) refresh_tooltip_pick_index(scope);
  // Added to the draw list last, so the tooltip lies over the hover marks.
  draw_result_tooltip(draw, scope, m, r, hover);
}

}  // namespace talvorn::app
