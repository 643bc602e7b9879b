/*
 * Builds the program's state before the first frame and supplies the defaults and time texts it
 * relies on. Preferences are loaded first, since the language, the theme and the new project's
 * model depend on them. A default project is then put in place, and a readable project from the
 * command line replaces it. Refusals met on the way become the text of the error window instead of
 * stopping the start. The remaining functions convert UTC instants to compact or ISO text.
 */
#include "app_state.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "commands/file_commands.hpp"
#include "support/fatal.hpp"
#include "support/log.hpp"
#include "oskelde/fonts.hpp"
#include "oskelde/theme.hpp"
#include "platform/file_io.hpp"
#include "preferences/splash_version.hpp"
#include "talvorn/core/project.hpp"
#include "talvorn/core/section.hpp"
#include "support/number_refusal.hpp"
#include "support/units.hpp"
#include "support/version.hpp"

namespace talvorn::app {

namespace {

/// A project file read and the model it holds.
struct ReadProject {
  Model model;
  Bytes bytes;
};

/// The project named on the command line, or the text of the Error window when it cannot be
/// opened: the texts Ouvrir… shows for the same file.
tl::expected<ReadProject, std::string> load_command_line_project(const std::string& path) {
  auto bytes = read_file_bytes(path, k_project_read_limit);
  if (!bytes) {
    app_logger()->info("projet {} non ouvert : {}", path, bytes.error().message);
    return tl::unexpected(bytes.error().message);
  }
  auto model = project_from_bytes(*bytes);
  if (!model) {
    app_logger()->info("projet {} non ouvert : {}", path, model.error());
    return tl::unexpected(std::move(model.error()));
  }
  return ReadProject{std::move(*model), std::move(*bytes)};
}

/// A run that ends by itself once its screenshot is written. The other automation variables
/// only start work in a window that a person may go on using.
bool ends_by_itself(const AutomationVariables& vars) { return vars.screenshot.has_value(); }

}  // namespace

std::string ready_status_text() {
  return std::string(
      tr("Prêt. Importez une géométrie (Fichier → Importer CAO…) ou ouvrez un projet.",
         "Ready. Import a wireframe (File → Import CAD…) or open a project."));
}

oskelde::DesktopSources desktop_sources(const ProgramEnvironment& environment) {
  return {environment.desktop.gtk_theme, environment.desktop.xdg_config_home,
          environment.user_folders.home};
}

// Order matters here: the language flag is set before `ready_status_text` picks its translation,
// and the default document exists before the command line is looked at, so a refused project still
// leaves a usable one. Without a GUI context, the fonts, theme and number fields are skipped.
std::unique_ptr<AppState> AppState::create(const CreationContext& context) {
  auto app = std::make_unique<AppState>();
  app->environment = context.environment;
  app->platform = context.platform;
  set_repaint_context(context.platform);

  std::string preferences_refused;
  app->prefs = load_preferences(app->environment.user_folders, &preferences_refused);
  set_language_flag(static_cast<std::uint8_t>(app->prefs.lang));
  set_display_unit_flag(static_cast<std::uint8_t>(app->prefs.length_unit));

  if (context.gui != nullptr) {
    oskelde::set_fonts(context.gui, oskelde::install_fonts());
    if (context.textures) oskelde::install_image_loaders(context.gui, *context.textures);
    // The desktop's scheme is known before the first frame, so that `System` starts in it.
    oskelde::follow_desktop_scheme(context.gui, desktop_sources(app->environment));
    oskelde::apply_theme(context.gui, app->prefs.appearance);
    wire_number_fields(context.gui, app->status);
  }

  // The flag follows the presence of the GPU state alone; the pipelines are created only if the
  // creator function was supplied too.
  app->viewport.gpu_renderer_active = context.gpu != nullptr;
  app->viewport.painters = context.painters;
  if (context.gpu != nullptr && context.create_gpu_scene_renderer) {
    context.create_gpu_scene_renderer(*context.gpu, app->environment.test_broken_shader);
  }

  app->viewport.view = view_state_default(app->environment.view);
  app->viewport.gl_renderer = make_gl_renderer_slot();
  app->viewport.camera = OrbitCamera{};
  app->status = ready_status_text();
  app->doc.model = new_project_model(app->prefs);
  mark_saved(app->doc);
  // A preferences file that is no file at all (a pipe, a device) is said; one that is only
  // missing or invalid gives the defaults silently.
  if (!preferences_refused.empty()) app->windows.error_message = preferences_refused;
  if (context.args.size() >= 2) {
    auto project = load_command_line_project(context.args[1]);
    if (project) {
      adopt_opened_project(*app, std::move(project->model), std::filesystem::path(context.args[1]),
                           std::move(project->bytes));
    } else {
      // Takes the place of a preferences refusal set just above, as the window holds one message.
      app->windows.error_message = project.error();
      app->unreadable_project = context.args[1];
    }
  }
  app->automated = ends_by_itself(app->environment.automation);

  // The splash window opens unless the accepted version equals the running one exactly, so a
  // change of version shows it again. Its checkbox starts ticked only when the version was already
  // accepted.
  const bool accepted = splash_accepted_version(app->prefs, app->environment.no_splash) ==
                        std::string(k_app_version);
  app->windows.splash_open = !accepted;
  app->windows.splash_dont_show = accepted;
  app->windows.licenses_open = false;

  return app;
}

// The material is added before the section, with `next_id` starting at 1, which gives them their
// ids in that order. The preferences come last so that they override the settings written here.
Model new_project_model(const Preferences& prefs) {
  const std::vector<Material> materials = default_materials();
  const std::vector<Section> sections = default_sections();
  // Guards the fixed indexes 1 and 8 used below; a shorter library throws instead of reading past
  // its end.
  if (materials.size() < 2 || sections.size() < 9) {
    throw FatalError("built-in material or section library too short");
  }
  Model model;
  model.format_version = 2;
  model.next_id = 1;
  model.revision = 0;
  model.settings = ModelSettings{};
  model.settings.weld_tolerance = 0.5;
  model.settings.arc_sagitta = 1.0;
  model.settings.default_subdivisions = 4;
  model.settings.mesh_size.reset();
  model.settings.shear_deformation = true;
  model.settings.gravity = {0.0, 0.0, -9810.0};
  model.settings.default_material.reset();
  add_material(model, materials[1]);
  add_section(model, sections[8]);
  apply_preference_defaults(prefs, model);
  return model;
}

// A fixed size and a count exclude each other through `mesh_size`: choosing a size fills it,
// choosing a count empties it. If the preferences hold neither, the model's meshing settings stay
// as they are.
void apply_preference_defaults(const Preferences& prefs, Model& model) {
  if (const auto* size = std::get_if<MeshSize>(&prefs.mesh)) {
    // NaN is tested apart because std::max would return it here, its comparison with 1.0 being
    // false. A size of 0.25 becomes 1.0.
    model.settings.mesh_size = std::isnan(size->size) ? 1.0 : std::max(size->size, 1.0);
  } else if (const auto* count = std::get_if<MeshCount>(&prefs.mesh)) {
    // Brings the count into 1 to 32: 0 becomes 1 and 50 becomes 32.
    model.settings.default_subdivisions = std::clamp<std::uint32_t>(count->count, 1, 32);
    model.settings.mesh_size.reset();
  }
  if (!prefs.default_material) return;
  const std::string& name = *prefs.default_material;
  // The model is searched before the library so that a material it already has is reused rather
  // than added twice. A name found in neither leaves `default_material` unchanged.
  for (const auto& [id, material] : model.materials) {
    if (material.name == name) {
      model.settings.default_material = id;
      return;
    }
  }
  for (const Material& material : default_materials()) {
    if (material.name == name) {
      model.settings.default_material = add_material(model, material);
      return;
    }
  }
}

// Splits the instant into whole days and seconds of the day, then turns the day count into a date.
// For 1797257130, `days` is 20801 and `rest` is 50730, which gives "20261214.140530".
std::string utc_text_from_seconds(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Civil date from a day count, with eras of 400 years starting on 0000-03-01.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Removes the leap days before dividing by 365: 9784 - 6 + 0 - 0 is 9778, so `yoe` is 26. `doy`
  // is then 9784 - 9496 = 288, counted from 1 March.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years start in March here, which puts the leap day at their end. With `doy` 288, `mp` is 9 and
  // the day is 288 - 275 + 1 = 14.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Month indexes 0 to 9 are March to December; 10 and 11 are January and February, which belong
  // to the next calendar year, hence the 1 added to `year`. Index 9 gives December 2026.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}{:02}{:02}.{:02}{:02}{:02}", year, month, day, rest / 3600,
                     (rest % 3600) / 60, rest % 60);
}

std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  return utc_text_from_seconds(seconds.count());
}

// Cuts by position and skips the dot at index 8. A text shorter than 15 characters is returned as
// it is, and characters after the fifteenth are dropped; the digits themselves are not checked.
std::string iso_from_utc_text(const std::string& t) {
  if (t.size() < 15) return t;
  return fmt::format("{}-{}-{}T{}:{}:{}", t.substr(0, 4), t.substr(4, 2), t.substr(6, 2),
                     t.substr(9, 2), t.substr(11, 2), t.substr(13, 2));
}

std::string iso_timestamp() { return iso_from_utc_text(utc_now_text()); }

}  // namespace talvorn::app
