/*
 * Checks the starting values of the view state, the move into the results view and back, and the
 * labels of the colour modes. The state is a plain value: view_state_default builds it from a
 * ViewVariables, and the enter and leave functions change it in place. Labels also depend on a
 * language flag held outside the state, so that check sets the flag itself and puts the old value
 * back at the end.
 */
#include "viewport/view_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

TEST(ViewState, DefaultsWithoutEnvironment) {
  const ViewState v = view_state_default(ViewVariables{});
  EXPECT_FALSE(v.active_case);
  EXPECT_FALSE(v.deformation_scale);
  EXPECT_FALSE(v.pinned_range);
  EXPECT_FALSE(v.forced_phase);
  EXPECT_EQ(tool_kind(v.tool), ToolKind::Select);
  EXPECT_TRUE(v.selected_segments.empty());
  EXPECT_TRUE(v.selected_nodes.empty());
  EXPECT_TRUE(v.hidden_segments.empty());
  EXPECT_EQ(v.new_joint_position, (Vec3{0, 0, 0}));
  EXPECT_EQ(v.animation_period, 2.0);
  EXPECT_EQ(v.library_page, 0);
  EXPECT_FALSE(v.deformed || v.joint_numbers || v.local_axes || v.wireframe ||
               v.continuous_tube || v.show_mesh || v.animate || v.scale_editor_open);
  EXPECT_TRUE(v.ghost);
  EXPECT_EQ(v.main_tab, 0);
  EXPECT_EQ(v.color_mode, ColorMode::Uniform);
  EXPECT_EQ(v.saved_color_mode, ColorMode::Uniform);
}

// Pointers to members pair each input switch with the state field it must set, so one loop body
// serves the three rows.
TEST(ViewState, SwitchesFollowTheEnvironment) {
  struct Case {
    const char* name;
    bool ViewVariables::*variable;
    bool ViewState::*field;
  };
  const Case cases[] = {{"wireframe", &ViewVariables::wireframe, &ViewState::wireframe},
                        {"show_mesh", &ViewVariables::show_mesh, &ViewState::show_mesh},
                        {"animate", &ViewVariables::animate, &ViewState::animate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewVariables vars;
    vars.*c.variable = true;
    const ViewState v = view_state_default(vars);
    EXPECT_TRUE(v.*c.field);
    // The sum is 1 only when the other two switches stay off, which catches a variable wired to a
    // second field.
    int on = int(v.wireframe) + int(v.show_mesh) + int(v.animate);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(v.color_mode, ColorMode::Uniform);
  }
}

TEST(ViewState, EnteringTheResultsViewTwiceKeepsTheFirstSavedColouring) {
  ViewState v;
  v.color_mode = ColorMode::BySection;
  enter_results_view(v);
  EXPECT_EQ(v.color_mode, ColorMode::VonMises);
  EXPECT_EQ(v.saved_color_mode, ColorMode::BySection);
  EXPECT_TRUE(v.deformed);
  // On this second entry the current mode is already VonMises. Saving it again would lose
  // BySection, and leaving would then restore a result colouring.
  enter_results_view(v);
  EXPECT_EQ(v.saved_color_mode, ColorMode::BySection);
  leave_results_view(v);
  EXPECT_FALSE(v.deformed);
  EXPECT_EQ(v.color_mode, ColorMode::BySection);
}

TEST(ViewState, ColourModeLabels) {
  const std::uint8_t before = language_flag();
  struct Case {
    ColorMode mode;
    const char* fr;
    const char* en;
    bool result;
  };
  const Case cases[] = {
      {ColorMode::Uniform, "Uniforme", "Uniform", false},
      {ColorMode::BySection, "Par section", "By section", false},
      {ColorMode::ByMaterial, "Par matériau", "By material", false},
      {ColorMode::VonMises, "σ von Mises", "σ von Mises", true},
      {ColorMode::SafetyFactor, "Coeff. de sécurité", "Safety factor", true},
      {ColorMode::Displacement, "Déplacement |u|", "Displacement |u|", true},
      {ColorMode::StrainEnergy, "Énergie de déformation", "Strain energy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    set_language_flag(0);
    EXPECT_EQ(color_mode_label(c.mode), c.fr);
    set_language_flag(1);
    EXPECT_EQ(color_mode_label(c.mode), c.en);
    EXPECT_EQ(is_result_color(c.mode), c.result);
  }
  // A failed EXPECT does not end the test, so this line still runs after a wrong label and later
  // tests see the earlier language.
  set_language_flag(before);
}

}  // namespace
}  // namespace talvorn::app
