// Textures through Vulkan for the image loaders of Oskelde (font atlas, icons, PNG images), drawn
// by Oskelde's Vulkan renderer (vulkan_renderer.hpp), whose pipeline is made with these textures'
// descriptor-set layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
/// VkDescriptorSet, of `set_layout`: one combined image sampler at binding 0 of the fragment stage,
/// whose sampler follows the texture's options.
class VulkanTextures {
 public:
  /// None (with the reason in `error`) when the device cannot hold them.
  static std::unique_ptr<VulkanTextures> create(const VulkanDevice& device, std::string* error = nullptr);
  ~VulkanTextures();
  VulkanTextures(const VulkanTextures&) = delete;
  VulkanTextures& operator=(const VulkanTextures&) = delete;

  /// Uploads RGBA pixels (waits for the upload); null on failure or for an empty image. The
  /// filtering and the wrapping follow `options`; no mipmaps are made.
  ImTextureID create_texture(const ImageRgba& image, const TextureOptions& options);
  /// Frees a texture of this object after the queue has finished with it; others are ignored.
  void destroy_texture(ImTextureID id);
  /// The backend for install_image_loaders; it refers to this object, which must outlive it.
  TextureBackend backend();
  std::size_t live_textures() const { return textures_.size(); }
  bool owns(ImTextureID id) const;

  const VulkanDevice& device() const { return dev_; }
  /// The layout of every texture's set.
  VkDescriptorSetLayout set_layout() const { return set_layout_; }
  /// The textures' set at set 0 and 16 bytes of vertex-stage push constants (scale, offset).
  VkPipelineLayout pipeline_layout() const { return pipeline_layout_; }

 private:
  struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
  };

  explicit VulkanTextures(const VulkanDevice& device);
  bool init(std::string* error);
  std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const;
  bool upload(const ImageRgba& image, VkImage target);
  void free_texture(Texture& t);

  VulkanDevice dev_;
  std::array<std::array<VkSampler, 2>, 2> samplers_{};  // by [linear][clamp]
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  std::vector<Texture> textures_;
};

}  // namespace oskelde
