// Dear ImGui's frame brought back to its start after an exception left it half-built.
#pragma once

struct ImGuiContext;

namespace talvorn::app {

/// Ends every window, child, pop-up and menu still open in the current frame and pops what each
/// had pushed (fonts, colours, style values, item flags, disabled blocks, groups, identifiers,
/// tables, tab bars, tree nodes), then ends the frame without drawing it and starts a fresh one:
/// what was drawn so far may stand in half-grown buffers and is never painted.
void restart_frame(ImGuiContext& gui);

}  // namespace talvorn::app
