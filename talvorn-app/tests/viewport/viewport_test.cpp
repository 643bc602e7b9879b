#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include <imgui_internal.h>

#include "oskelde/theme.hpp"
#include "talvorn/core/model.hpp"
#include "../test_support.hpp"
#include "viewport/render/renderer.hpp"
#include "viewport/render/scene.hpp"
#include "capture/view_capture.hpp"
#include "viewport/viewport.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;

// What a renderer would upload over the frames of a test, through the same decision as the real
// renderers; the paint functions read the records the viewport hands them.
SceneUploadState g_uploads;
int g_gl_paints = 0;
int g_gpu_paints = 0;

void fake_gl_paint(const ImDrawList*, const ImDrawCmd* cmd) {
  const auto* record = static_cast<const GlSceneCallback*>(cmd->UserCallbackData);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->scene);
  ASSERT_TRUE(record->renderer);
  ++g_gl_paints;
  take_scene_upload(g_uploads, *record->scene);
}

void fake_gpu_paint(const ImDrawList*, const ImDrawCmd* cmd) {
  const auto* record = static_cast<const GpuSceneCallback*>(cmd->UserCallbackData);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->scene);
  EXPECT_TRUE(std::isfinite(record->px[0]) && std::isfinite(record->px[1]));
  ++g_gpu_paints;
  take_scene_upload(g_uploads, *record->scene);
}

class ViewportFrames : public AppFixture {
 protected:
  void make(bool gpu) {
    g_uploads = {};
    g_gl_paints = g_gpu_paints = 0;
    CreationContext context;
    context.gui = ctx;
    context.platform = platform;
    context.args = {"talvorn"};
    context.environment = environment;
    context.painters = {&fake_gl_paint, &fake_gpu_paint};
    app = AppState::create(context);
    app->viewport.gpu_renderer_active = gpu;
    Model& m = app->doc.model;
    const Id a = add_node(m, {0, 0, 0});
    const Id b = add_node(m, {1000, 0, 0});
    const Id c = add_node(m, {1000, 0, 1000});
    first_segment = add_segment(m, a, b);
    add_segment(m, b, c);
  }

  /// One frame as the window runs it, with the paint callbacks run as a renderer would.
  void frame() {
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
      const ImDrawList* list = data->CmdLists[i];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback != nullptr && cmd.UserCallback != ImDrawCallback_ResetRenderState) {
          cmd.UserCallback(list, &cmd);
        }
      }
    }
  }

  Id first_segment = 0;
};

TEST_F(ViewportFrames, SceneCrossesToTheRendererOnlyWhenItsInputsChange) {
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU API" : "OpenGL");
    make(gpu);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(g_uploads.uploads, 1U);
    EXPECT_EQ(gpu ? g_gpu_paints : g_gl_paints, 5);
    EXPECT_EQ(gpu ? g_gl_paints : g_gpu_paints, 0);
    const std::uint64_t generation = app->viewport.scene_generation;
    EXPECT_GT(g_uploads.tri_count, 0U);

    // Neither the camera nor the overlay switches change the scene.
    app->viewport.camera.distance *= 2;
    app->viewport.view.joint_numbers = true;
    app->viewport.view.continuous_tube = true;
    app->viewport.view.animation_period = 5.0;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(app->viewport.scene_generation, generation);
    EXPECT_EQ(g_uploads.uploads, 1U);

    // A ghost toggle, a selection and a pinned scale each rebuild once.
    app->viewport.view.ghost = !app->viewport.view.ghost;
    frame();
    frame();
    app->viewport.view.selected_segments.insert(first_segment);
    frame();
    app->viewport.view.pinned_range = std::pair{0.0, 1.0};
    frame();
    frame();
    EXPECT_EQ(app->viewport.scene_generation, generation + 3);
    EXPECT_EQ(g_uploads.uploads, 4U);
    EXPECT_EQ(g_uploads.uploaded, app->viewport.scene_generation);

    // A forced phase animates: a new scene and a repaint request every frame.
    app->viewport.view.forced_phase = 0.25;
    frame();
    frame();
    EXPECT_EQ(app->viewport.scene_generation, generation + 4);
    app->viewport.view.forced_phase.reset();
    app.reset();
  }
}

TEST_F(ViewportFrames, SceneKeyComparesNumbersBitForBit) {
  make(false);
  SceneKey a = scene_key(app->viewport_scope(), std::nullopt);
  SceneKey b = a;
  EXPECT_TRUE(same_scene_key(a, b));
  a.phase = std::numeric_limits<double>::quiet_NaN();
  b.phase = a.phase;
  EXPECT_TRUE(same_scene_key(a, b));  // a NaN phase does not rebuild every frame
  b.phase = 0.0;
  EXPECT_FALSE(same_scene_key(a, b));
  a.phase = -0.0;
  EXPECT_FALSE(same_scene_key(a, b));
  a = b;
  b.hidden_segments.push_back(7);
  EXPECT_FALSE(same_scene_key(a, b));
}

TEST_F(ViewportFrames, ThemeSwitchRedrawsTheSceneInTheNewPalette) {
  make(false);
  // Theme chosen, palette dark after it, whether the scene must be built again.
  struct Step {
    oskelde::Theme theme;
    bool dark;
    bool rebuilt;
  };
  const Step steps[] = {{oskelde::Theme::Paper, false, false},
                        {oskelde::Theme::Night, true, true},
                        {oskelde::Theme::Oscilloscope, true, false},
                        {oskelde::Theme::Draft, false, true},
                        {oskelde::Theme::Night, true, true}};
  app->prefs.appearance.theme = oskelde::Theme::Paper;
  frame();
  for (const Step& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.theme));
    const std::uint64_t generation = app->viewport.scene_generation;
    app->prefs.appearance.theme = step.theme;
    frame();
    frame();
    ASSERT_EQ(oskelde::current_palette().dark != 0, step.dark);
    EXPECT_EQ(app->viewport.scene_generation, generation + (step.rebuilt ? 1 : 0));
    // The cached scene is the one the palette in force gives, vertex for vertex.
    SceneInputs inputs;
    inputs.model = &app->doc.model;
    inputs.view = &app->viewport.view;
    inputs.mesh = app->doc.mesh ? &*app->doc.mesh : nullptr;
    inputs.unassigned_color = app->prefs.unassigned_color;
    const Scene expected = build_scene(inputs, 0, step.dark);
    const Scene& shown = *app->viewport.scene_cache->scene;
    ASSERT_EQ(shown.tris.size(), expected.tris.size());
    ASSERT_FALSE(shown.tris.empty());
    EXPECT_EQ(shown.tris.front().color, expected.tris.front().color);
    EXPECT_EQ(shown.tris.back().color, expected.tris.back().color);
    EXPECT_EQ(g_uploads.uploaded, app->viewport.scene_generation);
  }
  app->prefs.appearance.theme = oskelde::Theme::Paper;  // the palette is the process's own
  frame();
}

TEST_F(ViewportFrames, SelectionChipText) {
  make(false);
  set_language_flag(0);
  EXPECT_FALSE(selection_chip_text(app->viewport_scope()));
  app->viewport.view.selected_segments = {3, 4};
  EXPECT_EQ(selection_chip_text(app->viewport_scope()),
            "2 segments, 0 nœuds · Ctrl+clic pour étendre");
  app->viewport.view.selected_segments = {4};
  EXPECT_EQ(selection_chip_text(app->viewport_scope()),
            "Segment 4 sélectionné · Ctrl+clic pour étendre");
  set_language_flag(1);
  app->viewport.view.selected_segments.clear();
  app->viewport.view.selected_nodes = {1, 2, 3};
  EXPECT_EQ(selection_chip_text(app->viewport_scope()), "3 joints selected · Ctrl+click to extend");
}

TEST(SceneRenderer, BuffersGrowToPowersOfTwoAboveTheirFloors) {
  struct Case {
    std::uint64_t vertices;
    std::uint64_t gl_bytes;
    std::uint64_t gpu_vertices;
  };
  const Case cases[] = {{0, 0, 1024},         {1, 4096, 1024},       {300, 16384, 1024},
                        {1024, 65536, 1024},  {1025, 65536, 2048},   {6000, 262144, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertices);
    EXPECT_EQ(gl_buffer_capacity(c.vertices * 40, 0), c.gl_bytes);
    EXPECT_EQ(gpu_buffer_capacity(c.vertices), c.gpu_vertices);
  }
  // The storage never shrinks.
  EXPECT_EQ(gl_buffer_capacity(40, 262144), 262144U);
}

TEST(SceneRenderer, PixelRectangleIsRoundedAndClippedToTheWindow) {
  const PixelViewport v = pixel_viewport({10.2F, 20.0F, 110.0F, 70.0F}, 2.0F, 1000, 500);
  EXPECT_EQ(v.left, 20);
  EXPECT_EQ(v.top, 40);
  EXPECT_EQ(v.width, 200);
  EXPECT_EQ(v.height, 100);
  EXPECT_EQ(v.bottom, 360);
  const PixelViewport clipped = pixel_viewport({-5.0F, 0.0F, 600.0F, 300.0F}, 1.0F, 400, 200);
  EXPECT_EQ(clipped.left, 0);
  EXPECT_EQ(clipped.width, 400);
  EXPECT_EQ(clipped.height, 200);
  EXPECT_EQ(clipped.bottom, 0);
  const std::array<float, 2> px = pixel_size(0.0, 0.0);
  EXPECT_EQ(px[0], 2.0F);
  EXPECT_EQ(px[1], 2.0F);
}

}  // namespace
}  // namespace talvorn::app

namespace talvorn::app {
namespace {

// A capture's pictures are cut from the window: while it runs, nothing of the interface stands
// over the view (display bar, selection chip, windows), and all of it comes back afterwards.
TEST_F(ViewportFrames, ACaptureLeavesTheControlsAndWindowsOutOfTheView) {
  make(false);
  set_language_flag(1);
  app->windows.splash_open = false;
  app->viewport.view.selected_segments = {first_segment};
  app->windows.modal_open = true;
  app->windows.about_open = true;
  const auto active = [](const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active;
  };
  // Vertices drawn where the selection chip stands, at the view's top left.
  const auto chip_vertices = [&] {
    const RectPoints& r = app->viewport.viewport_rect;
    int n = 0;
    for (const ImGuiWindow* w : ctx->Windows) {
      if (!w->Active) continue;
      for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        n += v.pos.x > r.left + 17 && v.pos.x < r.left + 120 && v.pos.y > r.top + 17 &&
             v.pos.y < r.top + 40;
      }
    }
    return n;
  };
  const char* const windows[] = {"display_bar", "Natural modes###talvorn_modal",
                                 "About Talvorn###talvorn_about"};
  for (const bool capturing : {false, true, false}) {
    SCOPED_TRACE(capturing);
    if (capturing) {
      start_capture(*app, animation_frames(2, ColorMode::Uniform), CaptureGif{8, "vue.gif"});
    } else {
      app->capture.reset();
    }
    frame();
    frame();
    ASSERT_EQ(app->capture.has_value(), capturing) << "no picture arrives: the capture waits";
    for (const char* name : windows) EXPECT_EQ(active(name), !capturing) << name;
    EXPECT_EQ(chip_vertices() > 0, !capturing);
  }
}

}  // namespace
}  // namespace talvorn::app

namespace talvorn::app {
namespace {

std::size_t scene_color_count(const Scene& s, const Rgba& c) {
  std::size_t n = 0;
  for (const VertexList* list : {&s.tris, &s.lines, &s.wire})
    for (const SceneVertex& v : *list) n += v.color == c;
  return n;
}

// While a capture runs the scene is that of the model with nothing selected, and the live view
// gets its selection back afterwards; with nothing selected the capture builds no scene of its
// own, and with a selection it builds one at its start and one at its end.
TEST_F(ViewportFrames, ACaptureDrawsTheSceneWithoutTheSelection) {
  make(false);
  app->windows.splash_open = false;
  const std::vector<CaptureStep> still = {{std::nullopt, "vue", false, ColorMode::Uniform}};
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    app->viewport.view.selected_segments.clear();
    if (selected) app->viewport.view.selected_segments = {first_segment};
    frame();
    frame();
    const Rgba blue = selection_color(palette_is_dark());
    ASSERT_TRUE(app->viewport.scene_cache);
    EXPECT_EQ(scene_color_count(*app->viewport.scene_cache->scene, blue) > 0, selected);
    const std::uint64_t before = app->viewport.scene_generation;
    start_capture(*app, still, CaptureGif{8, "vue.gif"});
    frame();
    frame();
    ASSERT_TRUE(app->capture) << "no picture arrives: the capture waits";
    EXPECT_EQ(scene_color_count(*app->viewport.scene_cache->scene, blue), 0u);
    EXPECT_EQ(app->viewport.scene_generation, before + (selected ? 1 : 0));
    EXPECT_EQ(app->viewport.view.selected_segments.size(), selected ? 1u : 0u)
        << "the selection itself stays";
    app->capture.reset();
    frame();
    EXPECT_EQ(scene_color_count(*app->viewport.scene_cache->scene, blue) > 0, selected);
    EXPECT_EQ(app->viewport.scene_generation, before + (selected ? 2 : 0));
  }
}

}  // namespace
}  // namespace talvorn::app
