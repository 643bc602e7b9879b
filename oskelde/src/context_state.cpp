/*
 * Keeps one ContextState for each Dear ImGui context in a map and makes it on the first call of
 * state(). That call also adds two hooks to the context: one runs at the start of a new frame to
 * close modals and rebuild fonts, the other destroys the textures and erases the entry at
 * shutdown.
 */
#include "context_state.hpp"

#include <memory>

#include <imgui_internal.h>

namespace oskelde::detail {
namespace {

std::unordered_map<ImGuiContext*, std::unique_ptr<ContextState>>& states() {
  static std::unordered_map<ImGuiContext*, std::unique_ptr<ContextState>> map;
  return map;
}

void on_shutdown(ImGuiContext* ctx, ImGuiContextHook*) {
  auto& map = states();
  auto it = map.find(ctx);
  if (it == map.end()) {
    return;
  }
  // Textures made through the image loaders go with the context.
  if (it->second->textures && it->second->textures->destroy) {
    auto& backend = *it->second->textures;
    for (ImTextureID id : it->second->owned_textures) {
      backend.destroy(id);
    }
    if (it->second->atlas_texture != nullptr) {
      backend.destroy(it->second->atlas_texture);
    }
  }
  map.erase(it);
}

void on_new_frame(ImGuiContext* ctx, ImGuiContextHook*) {
  close_unshown_modals(ctx);
  rebuild_fonts_if_needed(ctx);
}

}  // namespace

ContextState& state(ImGuiContext* ctx) {
  IM_ASSERT(ctx != nullptr);
  auto& map = states();
  auto it = map.find(ctx);
  if (it != map.end()) {
    return *it->second;
  }
  // The map holds pointers, so a ContextState keeps its address, and references to it stay valid,
  // when another context's entry makes the map grow.
  auto& slot = map[ctx];
  slot = std::make_unique<ContextState>();
  ImGuiContextHook shutdown;
  shutdown.Type = ImGuiContextHookType_Shutdown;
  shutdown.Callback = on_shutdown;
  ImGui::AddContextHook(ctx, &shutdown);
  ImGuiContextHook frame;
  frame.Type = ImGuiContextHookType_NewFramePre;
  frame.Callback = on_new_frame;
  ImGui::AddContextHook(ctx, &frame);
  return *slot;
}

ContextState& state() { return state(ImGui::GetCurrentContext()); }

}  // namespace oskelde::detail
