/*
 * The window's picture comes from the shared application icon, at one fixed size.
 */
#include "platform/native/window_icon.hpp"

#include "windows/app_icon.hpp"

namespace talvorn::app::native {

oskelde::ImageRgba window_icon() { return app_icon_image(k_app_icon_drawing_size); }

}  // namespace talvorn::app::native
