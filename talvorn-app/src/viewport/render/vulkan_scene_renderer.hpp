// The viewport's Vulkan renderer: two pipelines over one shader set, a 96-byte uniform block and
// one growing vertex buffer per list, prepared before the window's render pass and painted inside
// it from the toolkit's paint callback.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "viewport/render/renderer.hpp"

struct ImDrawData;
struct ImDrawList;
struct ImDrawCmd;

namespace talvorn::app {

struct Scene;

/// A buffer and the memory behind it, mapped for the whole of its life.
struct GpuBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
};

class GpuSceneRenderer {
 public:
  GpuSceneRenderer() = default;
  GpuSceneRenderer(const GpuSceneRenderer&) = delete;
  GpuSceneRenderer& operator=(const GpuSceneRenderer&) = delete;
  ~GpuSceneRenderer();

  VkDevice device = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkPipeline tri_pipeline = VK_NULL_HANDLE;
  VkPipeline line_pipeline = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout bind_group_layout = VK_NULL_HANDLE;
  VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
  VkDescriptorSet bind_group = VK_NULL_HANDLE;
  GpuBuffer uniform_buffer;
  GpuBuffer tri_buffer;
  GpuBuffer line_buffer;
  GpuBuffer wire_buffer;
  /// Capacity of each vertex buffer, vertices (0 without buffer).
  std::uint64_t tri_capacity = 0;
  std::uint64_t line_capacity = 0;
  std::uint64_t wire_capacity = 0;
  /// Generation and counts of the scene in the buffers, and the uploads made so far.
  SceneUploadState upload;
  /// Gives the objects their labels for debuggers and the validation layer; none without
  /// VK_EXT_debug_utils.
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
};

/// What the window's Vulkan set-up gives the scene renderer: the device, the render pass the scene
/// is painted in with its formats, the command buffer being recorded, and the renderer itself once
/// made (the store of the paint callbacks' resources).
struct GpuRenderState {
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  VkFormat color_format = VK_FORMAT_UNDEFINED;
  /// VK_FORMAT_UNDEFINED: the render pass has no depth attachment.
  VkFormat depth_format = VK_FORMAT_UNDEFINED;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  /// Size of the target, pixels.
  VkExtent2D extent{0, 0};
  /// VK_EXT_debug_utils' naming function when the instance has that extension.
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
  /// The frame's command buffer, while it is recorded.
  VkCommandBuffer commands = VK_NULL_HANDLE;
  /// None until the pipelines are made, and after their creation failed.
  std::unique_ptr<GpuSceneRenderer> scene_renderer;
};

/// The compiled shader stages of the viewport, SPIR-V words.
struct ViewportShaders {
  std::span<const std::uint32_t> vs_main;
  std::span<const std::uint32_t> fs_tri;
  std::span<const std::uint32_t> fs_line;
};

/// "{what} a échoué ({result's name})", the text of a failed Vulkan call.
std::string vk_failure(const char* what, VkResult result);
/// The first memory type among `bits` with all of `flags`.
std::optional<std::uint32_t> vk_memory_type(VkPhysicalDevice physical, std::uint32_t bits,
                                            VkMemoryPropertyFlags flags);

/// A two-dimensional image of one level in device-local memory, with a view of all of it.
struct GpuImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};
/// Makes `out` (what was made before a failure stays in `out`, for `destroy_gpu_image`).
VkResult create_gpu_image(VkPhysicalDevice physical, VkDevice device, VkExtent2D extent,
                          VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                          GpuImage& out);
void destroy_gpu_image(VkDevice device, GpuImage& image);

/// A render pass of one colour attachment of `color_format`, left in `color_final_layout`, and one
/// 32-bit float depth attachment, both cleared at the start; depth is not kept.
VkResult create_color_depth_pass(VkDevice device, VkFormat color_format,
                                 VkImageLayout color_final_layout, VkRenderPass* pass);

/// The stages built into the program.
ViewportShaders embedded_viewport_shaders();
/// Why `words` cannot be a SPIR-V module (too short, not whole words' worth, wrong magic number);
/// empty when it may be one.
std::string spirv_problem(std::span<const std::uint32_t> words);

/// Makes the uniform block, its bind group and the two pipelines on `state`'s device for its
/// render pass; the error text when one of them cannot be made.
std::variant<std::unique_ptr<GpuSceneRenderer>, std::string> create_gpu_pipelines(
    const GpuRenderState& state, const ViewportShaders& shaders);
/// create_gpu_pipelines with the built-in shaders, the result kept in `state`; a failure is logged
/// (the viewport then shows no scene, the rest of the window works). `broken_shader` (the test
/// variable TALVORN_TEST_BROKEN_SHADER) hands it a damaged vertex stage.
void create_gpu_scene_renderer(GpuRenderState& state, bool broken_shader);

/// Before the render pass: writes the uniform block and uploads the scene when its generation
/// changed. Nothing without a renderer.
void prepare_gpu_scene(GpuRenderState& state, const GpuSceneCallback& callback);
/// Inside the render pass: draws the lists uploaded, in `viewport` (pixels, bottom measured from
/// the target's bottom). Nothing without a renderer.
void paint_gpu_scene(GpuRenderState& state, const PixelViewport& viewport);

/// The state the paint callbacks of the running window use; none outside the Vulkan window.
void set_current_gpu_state(GpuRenderState* state);
/// Runs the preparation of every scene callback in the frame's draw lists.
void prepare_gpu_callbacks(GpuRenderState& state, const ImDrawData* draw_data);
/// The paint callback: its data is a `GpuSceneCallback`.
void paint_gpu_scene_callback(const ImDrawList* list, const ImDrawCmd* cmd);

}  // namespace talvorn::app
