// Modal dialogs over Dear ImGui's modal pop-ups, closed by the library when the caller stops
// showing them.
#include "oskelde/modal.hpp"

#include <imgui_internal.h>

#include "context_state.hpp"
#include "layout.hpp"
#include "oskelde/text.hpp"

namespace oskelde {

namespace detail {

void close_unshown_modals(ImGuiContext* ctx) {
  auto& st = state(ctx);
  for (auto it = st.modals.begin(); it != st.modals.end();) {
    if (it->second == ctx->FrameCount) {
      ++it;
      continue;
    }
    // A modal pop-up left open but not drawn would keep blocking the window.
    for (int n = 0; n < ctx->OpenPopupStack.Size; ++n) {
      if (ctx->OpenPopupStack[n].PopupId == it->first) {
        ImGui::ClosePopupToLevel(n, false);
        break;
      }
    }
    it = st.modals.erase(it);
  }
}

}  // namespace detail

namespace {

/// Closes the pop-ups from `level` of the open stack up, and takes their windows out of this
/// frame's picture and of the next frame's hovering: the toolkit finds the window under the
/// pointer among the windows of the frame before, so a window closed now would still stand
/// over the window and take the next frame's press or key.
void close_popups_from(int level) {
  ImGuiContext& g = *GImGui;
  for (int n = level; n < g.OpenPopupStack.Size; ++n) {
    if (ImGuiWindow* window = g.OpenPopupStack[n].Window) window->Hidden = true;
  }
  ImGui::ClosePopupToLevel(level, true);
}

/// The pop-up's name: the title shown, then the part its identifier is made from alone.
std::string popup_name(std::string_view id, std::string_view title) {
  std::string name = title.empty() ? std::string("##oske_modal") : display_text(title);
  name += "###oske_modal_";
  name.append(id);
  return name;
}

}  // namespace

ModalResponse modal(std::string_view id, const std::function<void()>& content, ImVec2 size, std::string_view title) {
  ImGuiContext& g = *GImGui;
  const std::string name = popup_name(id, title);
  const ImGuiID popup_id = ImGui::GetID(name.c_str());
  detail::state().modals[popup_id] = g.FrameCount;
  if (!ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None)) {
    ImGui::OpenPopup(name.c_str());
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5F, 0.5F));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
  if (title.empty()) {
    flags |= ImGuiWindowFlags_NoTitleBar;
  }
  if (size.x > 0 && size.y > 0) {
    ImGui::SetNextWindowSize(ImVec2(detail::px(size.x), detail::px(size.y)), ImGuiCond_Always);
    flags |= ImGuiWindowFlags_NoResize;
  } else {
    flags |= ImGuiWindowFlags_AlwaysAutoResize;
  }
  ModalResponse r;
  if (!ImGui::BeginPopupModal(name.c_str(), nullptr, flags)) {
    return r;
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  r.shown = true;
  r.min = window->Pos;
  r.max = ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  // Only while no pop-up of the dialog's own (a combo box, a menu) is open over it.
  const bool on_top = !g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window == window;
  if (on_top) {
    const ImGuiIO& io = ImGui::GetIO();
    r.backdrop_clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsMousePosValid() &&
                         !ImRect(r.min, r.max).Contains(io.MousePos);
    r.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  }
  content();
  ImGui::EndPopup();
  return r;
}

void close_modal(std::string_view id) {
  ImGuiContext& g = *GImGui;
  // The identifier comes from the part after "###", whatever the title.
  const ImGuiID popup_id = ImGui::GetID(popup_name(id, {}).c_str());
  detail::state().modals.erase(popup_id);
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    if (g.OpenPopupStack[n].PopupId == popup_id) {
      close_popups_from(n);
      return;
    }
  }
}

void close_current_modal() {
  ImGuiContext& g = *GImGui;
  const int level = g.BeginPopupStack.Size - 1;
  if (level < 0 || level >= g.OpenPopupStack.Size ||
      g.BeginPopupStack[level].PopupId != g.OpenPopupStack[level].PopupId) {
    return;
  }
  close_popups_from(level);
}

}  // namespace oskelde
