/*
 * Pins what a default-constructed AppState holds before a project is opened or a job is started,
 * so a changed default shows up here first.
 */
#include <gtest/gtest.h>

#include "app_state.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

TEST(AppStateRecord, StartValuesOfTheRecord) {
  AppState app;
  EXPECT_EQ(app.doc.results_revision, 0u);
  EXPECT_TRUE(app.viewport.gl_renderer);
  // The holder exists from construction, but the renderer inside it is still unset.
  EXPECT_FALSE(app.viewport.gl_renderer->renderer);
  EXPECT_EQ(app.viewport.camera.distance, 5000.0);
  EXPECT_EQ(app.viewport.camera.yaw, -0.6);
  EXPECT_EQ(app.viewport.camera.pitch, 0.5);
  EXPECT_EQ(app.jobs.modal_mode_count, 8u);
  EXPECT_FALSE(app.jobs.solve_rx || app.jobs.study_rx || app.jobs.modal_rx);
  EXPECT_FALSE(app.jobs.progress);
  EXPECT_EQ(app.viewport.viewport_rect, RectPoints{});
}

}  // namespace
}  // namespace talvorn::app
