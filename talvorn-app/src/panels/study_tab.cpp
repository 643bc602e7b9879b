#include "app_state.hpp"
#include "oskelde/widgets.hpp"
#include "panels/left_tabs.hpp"
#include "units.hpp"

namespace talvorn::app {

void study_tab_ui(AppState&) { oskelde::section_title(tr("Étude", "Study")); }

}  // namespace talvorn::app
