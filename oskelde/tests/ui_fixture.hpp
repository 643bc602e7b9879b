// A bare Dear ImGui context with the library's fonts and theme, and no window or renderer.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "oskelde/fonts.hpp"
#include "oskelde/theme.hpp"

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0F / 60.0F;
    oskelde::set_fonts(ctx, oskelde::install_fonts());
    oskelde::apply_theme(ctx, oskelde::Settings{});
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }

  template <class F>
  void frame(F&& body) {
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }

  /// One frame with a plain window of the given width at the top left, holding `body`.
  template <class F>
  void in_window(F&& body, float width = 600) {
    frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 700));
      ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      body();
      ImGui::End();
    });
  }

  ImGuiContext* ctx = nullptr;
};
