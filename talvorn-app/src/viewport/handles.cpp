#include "viewport/handles.hpp"

#include "viewport/viewport_response.hpp"

namespace talvorn::app {

void handles_ui(AppState&, ImDrawList*, const ViewportResponse&, const Mat4&, const RectPoints&) {}

}  // namespace talvorn::app
