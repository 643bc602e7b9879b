// Dear ImGui's draw data drawn with Vulkan: one pipeline of Oskelde's own, made with the pipeline
// layout of Oskelde's Vulkan textures, so that every texture of the interface (font atlas, icons,
// images) binds where the pipeline expects it. Vertices and indices go through host-visible
// buffers, one set per frame that may be in flight, which grow as the frames need.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <vulkan/vulkan.h>

#include "oskelde/vulkan_textures.hpp"

namespace oskelde {

/// Where the interface is drawn: the render pass and subpass the pipeline is made for, and their
/// sample count.
struct VulkanTarget {
  VkRenderPass render_pass = VK_NULL_HANDLE;
  std::uint32_t subpass = 0;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
};

/// Draws a context's draw data into a command buffer, inside a render pass compatible with its
/// target. The textures it draws are those of one VulkanTextures, which must outlive it.
class VulkanRenderer {
 public:
  /// None (with the reason in `error`) when the pipeline cannot be made. `frames_in_flight` (at
  /// least 1) is how many recorded frames may still be on the GPU when the next one is recorded.
  static std::unique_ptr<VulkanRenderer> create(VulkanTextures& textures, const VulkanTarget& target,
                                                std::uint32_t frames_in_flight, std::string* error = nullptr);
  /// Waits for the queue, then frees the pipeline and the buffers.
  ~VulkanRenderer();
  VulkanRenderer(const VulkanRenderer&) = delete;
  VulkanRenderer& operator=(const VulkanRenderer&) = delete;

  /// Tells `ctx` that this renderer draws its frames: the renderer's name, and draws whose
  /// vertices start past 65 535 (ImGuiBackendFlags_RendererHasVtxOffset), so that a draw list may
  /// hold more vertices than 16-bit indices reach.
  static void declare(ImGuiContext* ctx);

  /// Records the draws of `draw_data` into `commands`, inside the render pass. Each call takes the
  /// next of `frames_in_flight` sets of buffers: the frame recorded that many calls before must have
  /// finished on the GPU. A draw whose texture is not one of the textures' (freed, or never made
  /// there) is left out. After a paint callback other than ImDrawCallback_ResetRenderState, the
  /// renderer's own state is bound again before its next draw. False when the buffers could not
  /// grow to the frame's size: nothing is recorded.
  bool render(const ImDrawData* draw_data, VkCommandBuffer commands);

  /// Bytes of vertex and index storage of each set of buffers, for tests.
  struct Capacity {
    VkDeviceSize vertex_bytes = 0;
    VkDeviceSize index_bytes = 0;
  };
  std::vector<Capacity> capacities() const;

 private:
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* mapped = nullptr;
    bool coherent = true;
  };
  struct FrameBuffers {
    Buffer vertices;
    Buffer indices;
  };

  VulkanRenderer(VulkanTextures& textures, std::uint32_t frames_in_flight);
  bool init(const VulkanTarget& target, std::string* error);
  bool reserve(Buffer& b, VkDeviceSize bytes, VkBufferUsageFlags usage);
  void free_buffer(Buffer& b);
  void bind_state(const ImDrawData& draw_data, VkCommandBuffer commands, const FrameBuffers& frame,
                  int width, int height) const;

  VulkanTextures* textures_;
  VkDevice device_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  std::vector<FrameBuffers> frames_;
  std::size_t next_frame_ = 0;
};

}  // namespace oskelde
