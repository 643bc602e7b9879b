// The steps of the per-frame update that act on what the secondary windows report, and the data
// handed to the sensor readings window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "windows/message_windows.hpp"
#include "panels/menus.hpp"
#include "panels/study.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::app {

struct AppState;

/// The shell's commands of the menus and the band, bound to `app` (which must outlive them).
MenuCommands shell_menu_commands(AppState& app);

/// What the overlapping-segments window reported for the pair (a, b): `close` empties the list;
/// keeping both removes the pair; deleting one segment takes an undo snapshot, deletes it and its
/// end nodes that no segment uses any more, reports it and removes the pair.
void apply_overlap_outcome(AppState& app, Id a, Id b, std::optional<OverlapChoice> choice,
                           bool close);
/// The Preferences window changed something: applies it to the project and saves the file.
void apply_changed_preferences(AppState& app);
/// The user accepted the splash: it closes, and the stored acceptance follows the tick box.
void accept_splash(AppState& app);

/// The solved cases' names (the id as text when the case is gone), in id order.
std::vector<std::string> solved_case_labels(const Model& model, const StaticResults& results);
/// (name, node id) of every sensor, in model order.
std::vector<SensorRow> sensor_rows(const Model& model);
/// The readings of the model's sensors, one list per solved case in id order.
std::vector<std::vector<SensorReading>> sensor_readings_per_case(const Model& model,
                                                                 const FeMesh& mesh,
                                                                 const StaticResults& results);

}  // namespace talvorn::app
