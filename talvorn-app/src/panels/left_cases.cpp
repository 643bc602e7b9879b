#include "app_state.hpp"
#include "oskelde/widgets.hpp"
#include "panels/left_tabs.hpp"
#include "units.hpp"

namespace talvorn::app {

void cases_tab_ui(AppState&) { oskelde::section_title(tr("Cas de charge", "Load cases")); }

}  // namespace talvorn::app
