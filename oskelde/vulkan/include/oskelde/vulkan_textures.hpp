// Textures through Vulkan for the image loaders of Oskelde (font atlas, icons, PNG images), drawn
// by Dear ImGui's Vulkan backend. That backend binds one descriptor set, its font's, for a whole
// frame and reads no texture identifier: prepare_draw_data puts, before every draw that shows
// another texture, a callback that binds that texture's descriptor set.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <vulkan/vulkan.h>

#include "oskelde/textures.hpp"

namespace oskelde {

/// The device the textures live on; the queue takes the uploads.
struct VulkanDevice {
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  const VkAllocationCallbacks* allocator = nullptr;
};

/// Makes and frees textures on one device. The identifier of a texture (ImTextureID) is its
/// VkDescriptorSet, laid out as the backend's: one combined image sampler at binding 0 of the
/// fragment stage, with a linear, repeating sampler identical to the backend's own.
class VulkanTextures {
 public:
  /// None (with the reason in `error`) when the device cannot hold them.
  static std::unique_ptr<VulkanTextures> create(const VulkanDevice& device, std::string* error = nullptr);
  ~VulkanTextures();
  VulkanTextures(const VulkanTextures&) = delete;
  VulkanTextures& operator=(const VulkanTextures&) = delete;

  /// Uploads RGBA pixels (waits for the upload); null on failure or for an empty image.
  ImTextureID create_texture(const ImageRgba& image, const TextureOptions& options);
  /// Frees a texture of this object after the queue has finished with it; others are ignored.
  void destroy_texture(ImTextureID id);
  /// The backend for install_image_loaders; it refers to this object, which must outlive it.
  TextureBackend backend();
  std::size_t live_textures() const { return textures_.size(); }
  bool owns(ImTextureID id) const;

  /// Call after ImGui::Render() and before ImGui_ImplVulkan_RenderDrawData with the same command
  /// buffer: each draw is preceded, where its texture changes, by a bind of that texture's set.
  /// A texture that is not one of these (the backend's own font image) gets the backend's state
  /// back instead.
  void prepare_draw_data(ImDrawData* draw_data, VkCommandBuffer command_buffer);

  VkDescriptorSetLayout set_layout() const { return set_layout_; }
  VkPipelineLayout pipeline_layout() const { return pipeline_layout_; }

 private:
  struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
  };
  struct Bind {
    VulkanTextures* self = nullptr;
    VkDescriptorSet set = VK_NULL_HANDLE;
  };

  explicit VulkanTextures(const VulkanDevice& device);
  bool init(std::string* error);
  std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const;
  bool upload(const ImageRgba& image, VkImage target);
  void free_texture(Texture& t);
  static void bind_callback(const ImDrawList* list, const ImDrawCmd* cmd);

  VulkanDevice dev_;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  std::vector<Texture> textures_;
  std::vector<std::unique_ptr<Bind>> binds_;  // callback data of the frame being drawn
  VkCommandBuffer frame_commands_ = VK_NULL_HANDLE;
};

}  // namespace oskelde
