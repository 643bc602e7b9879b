// The other tabs of the side pane's preparation view, each in a file of its own.
#pragma once

namespace talvorn::app {

struct EditScope;
struct PanelScope;

/// The Library tab: sections and materials.
void library_tab_ui(const PanelScope& scope);
/// The Cases tab: load cases, supports and loads.
void cases_tab_ui(const EditScope& edit);
/// The Study tab: sensors and configurations.
void study_tab_ui(const PanelScope& scope);

}  // namespace talvorn::app
