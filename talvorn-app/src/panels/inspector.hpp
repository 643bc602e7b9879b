// The inspector: what the selection is and what the results say about it.
#pragma once

namespace talvorn::app {

struct AppState;

/// The content of the inspector panel.
void inspector_ui(AppState& app);

}  // namespace talvorn::app
