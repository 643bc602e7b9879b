#include <gtest/gtest.h>

#include "app_state.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

TEST(AppStateRecord, StartValuesOfTheRecord) {
  AppState app;
  EXPECT_EQ(app.results_revision, 0u);
  EXPECT_TRUE(app.gl_renderer);
  EXPECT_FALSE(app.gl_renderer->renderer);
  EXPECT_EQ(app.camera.distance, 5000.0);
  EXPECT_EQ(app.camera.yaw, -0.6);
  EXPECT_EQ(app.camera.pitch, 0.5);
  EXPECT_EQ(app.modal_mode_count, 8u);
  EXPECT_FALSE(app.solve_rx || app.study_rx || app.modal_rx);
  EXPECT_FALSE(app.progress);
  EXPECT_EQ(app.viewport_rect, RectPoints{});
}

}  // namespace
}  // namespace talvorn::app
