/*
 * Formats repaint causes as text, and folds a frame's repaint requests into a single delay while
 * recording where each came from.
 */
#include "platform/frame.hpp"

#include <algorithm>

namespace talvorn::app {

std::string repaint_causes_text(const std::vector<RepaintCause>& causes) {
  std::string text = "[";
  for (std::size_t i = 0; i < causes.size(); ++i) {
    if (i > 0) text += ", ";
    text += causes[i].file;
    text += ':';
    text += std::to_string(causes[i].line);
  }
  text += ']';
  return text;
}

void Frame::request_repaint(std::chrono::milliseconds delay, std::source_location where) {
  delay = std::max(delay, std::chrono::milliseconds{0});
  // With 50 ms held, a request for 20 leaves 20; one for 80 changes nothing, yet its cause is
  // still listed.
  repaint_after = repaint_after ? std::min(*repaint_after, delay) : delay;
  causes.push_back({where.file_name(), static_cast<std::uint32_t>(where.line())});
}

}  // namespace talvorn::app
