/*
 * Turns RGBA pixels held in host memory into sampled Vulkan images that the GUI addresses by
 * descriptor set. Start-up builds the samplers, layouts and pools that the textures share, and a
 * failure there discards the half-built object. Creating a texture allocates the image, view and
 * descriptor set, then copies the pixels through a temporary staging buffer and waits for the
 * queue. The finished record joins `textures_`, which lookup, destruction and the destructor work
 * from. Because freed handles may still be named by submitted frames, teardown waits for the queue
 * before releasing textures.
 */
#include "oskelde/vulkan_textures.hpp"

#include <algorithm>
#include <cstring>

namespace oskelde {
namespace {

// Sizes the descriptor pool in `init`: both the number of sets and the number of image-sampler
// descriptors, since a texture takes one of each.
constexpr std::uint32_t k_max_textures = 4096;

// A null `error` means that the caller does not want the text. Otherwise the numeric result
// follows the call's name, so a result of -2 from the sampler call gives "vkCreateSampler
// (VkResult -2)".
void fail(std::string* error, const char* what, VkResult r) {
  if (error != nullptr) {
    *error = std::string(what) + " (VkResult " + std::to_string(static_cast<int>(r)) + ")";
  }
}

}  // namespace

VulkanTextures::VulkanTextures(const VulkanDevice& device) : dev_(device) {}

// Returns null with a reason in `error` when a required handle is missing or a step of `init`
// fails. The three handles are tested first because `init` already calls into the device.
std::unique_ptr<VulkanTextures> VulkanTextures::create(const VulkanDevice& device, std::string* error) {
  if (device.device == VK_NULL_HANDLE || device.physical_device == VK_NULL_HANDLE || device.queue == VK_NULL_HANDLE) {
    if (error != nullptr) {
      *error = "no Vulkan device";
    }
    return nullptr;
  }
  std::unique_ptr<VulkanTextures> t(new VulkanTextures(device));
  // On failure the unique_ptr runs the destructor, which releases whatever `init` had created up
  // to that point.
  if (!t->init(error)) {
    return nullptr;
  }
  return t;
}

// Creates the shared objects in dependency order: the pipeline layout needs the set layout. A
// failed step puts its handle back to null before returning, because the destructor takes a
// non-null handle as one it must destroy.
bool VulkanTextures::init(std::string* error) {
  // One sampler per filtering and wrapping; a texture's descriptor names the one of its options.
  for (int linear = 0; linear < 2; ++linear) {
    // The loop variables are also the indexes of `samplers_`: linear filtering with repeat is
    // [1][0]. `create_texture` picks with the same order, so the two must change together.
    for (int clamp = 0; clamp < 2; ++clamp) {
      VkSamplerCreateInfo sampler{};
      sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
      sampler.magFilter = linear != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
      sampler.minFilter = sampler.magFilter;
      // The images have a single mip level, so there is nothing to blend between levels.
      sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
      const VkSamplerAddressMode wrap =
          clamp != 0 ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
      sampler.addressModeU = wrap;
      sampler.addressModeV = wrap;
      sampler.addressModeW = wrap;
      sampler.maxAnisotropy = 1.0F;
      if (VkResult r = vkCreateSampler(dev_.device, &sampler, dev_.allocator, &samplers_[linear][clamp]);
          r != VK_SUCCESS) {
        samplers_[linear][clamp] = VK_NULL_HANDLE;
        fail(error, "vkCreateSampler", r);
        return false;
      }
    }
  }
  // Binding 0 holds one image with its sampler, read by the fragment stage. No immutable sampler
  // is given, which is why `create_texture` has to write the sampler into the set itself.
  VkDescriptorSetLayoutBinding binding{};
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layout.bindingCount = 1;
  layout.pBindings = &binding;
  if (VkResult r = vkCreateDescriptorSetLayout(dev_.device, &layout, dev_.allocator, &set_layout_); r != VK_SUCCESS) {
    set_layout_ = VK_NULL_HANDLE;
    fail(error, "vkCreateDescriptorSetLayout", r);
    return false;
  }
  // Four floats make 16 bytes from offset 0, visible to the vertex stage. Code that pushes
  // constants through this layout has to name the same stage and stay within that range.
  VkPushConstantRange push{};
  push.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
  push.offset = 0;
  push.size = sizeof(float) * 4;  // scale and offset
  VkPipelineLayoutCreateInfo pipeline{};
  pipeline.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  pipeline.setLayoutCount = 1;
  pipeline.pSetLayouts = &set_layout_;
  pipeline.pushConstantRangeCount = 1;
  pipeline.pPushConstantRanges = &push;
  if (VkResult r = vkCreatePipelineLayout(dev_.device, &pipeline, dev_.allocator, &pipeline_layout_); r != VK_SUCCESS) {
    pipeline_layout_ = VK_NULL_HANDLE;
    fail(error, "vkCreatePipelineLayout", r);
    return false;
  }
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, k_max_textures};
  VkDescriptorPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Without this flag `free_texture` could not give back a single set; sets would return only by
  // resetting or destroying the whole pool.
  pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pool.maxSets = k_max_textures;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &size;
  if (VkResult r = vkCreateDescriptorPool(dev_.device, &pool, dev_.allocator, &pool_); r != VK_SUCCESS) {
    pool_ = VK_NULL_HANDLE;
    fail(error, "vkCreateDescriptorPool", r);
    return false;
  }
  VkCommandPoolCreateInfo commands{};
  commands.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Command buffers from this pool are short-lived: `upload` allocates one, submits it once and
  // frees it.
  commands.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  // Must be the family of `dev_.queue`, since a command buffer can only be submitted to a queue of
  // its pool's family.
  commands.queueFamilyIndex = dev_.queue_family;
  if (VkResult r = vkCreateCommandPool(dev_.device, &commands, dev_.allocator, &command_pool_); r != VK_SUCCESS) {
    command_pool_ = VK_NULL_HANDLE;
    fail(error, "vkCreateCommandPool", r);
    return false;
  }
  return true;
}

// Also runs on an object whose `init` stopped halfway, hence the null test before each
// destruction. Textures go first because freeing their sets needs `pool_` to exist.
VulkanTextures::~VulkanTextures() {
  if (dev_.device == VK_NULL_HANDLE) {
    return;
  }
  // With no texture left there is no image or set for a frame to be using, and `upload` waits for
  // its own work, so the wait is skipped.
  if (!textures_.empty()) {
    vkQueueWaitIdle(dev_.queue);
  }
  for (Texture& t : textures_) {
    free_texture(t);
  }
  if (command_pool_ != VK_NULL_HANDLE) {
    vkDestroyCommandPool(dev_.device, command_pool_, dev_.allocator);
  }
  if (pool_ != VK_NULL_HANDLE) {
    vkDestroyDescriptorPool(dev_.device, pool_, dev_.allocator);
  }
  if (pipeline_layout_ != VK_NULL_HANDLE) {
    vkDestroyPipelineLayout(dev_.device, pipeline_layout_, dev_.allocator);
  }
  if (set_layout_ != VK_NULL_HANDLE) {
    vkDestroyDescriptorSetLayout(dev_.device, set_layout_, dev_.allocator);
  }
  for (const auto& by_clamp : samplers_) {
    for (VkSampler sampler : by_clamp) {
      if (sampler != VK_NULL_HANDLE) {
        vkDestroySampler(dev_.device, sampler, dev_.allocator);
      }
    }
  }
}

// Returns the lowest memory type that the resource accepts and that has every requested property.
// Bit i of `bits` stands for type i: with `bits` 6 (binary 110), type 0 is passed over and types 1
// and 2 are examined in that order. Types may have more properties than asked for. Empty when none
// fits.
std::optional<std::uint32_t> VulkanTextures::memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
  VkPhysicalDeviceMemoryProperties props;
  vkGetPhysicalDeviceMemoryProperties(dev_.physical_device, &props);
  for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i) {
    if ((bits & (1U << i)) != 0 && (props.memoryTypes[i].propertyFlags & flags) == flags) {
      return i;
    }
  }
  return std::nullopt;
}

// Releases users before what they use: the set names the view, the view names the image, and the
// image is bound to the memory. Null members are skipped, so a partly built texture can be passed.
// The GPU must have finished with the texture beforehand.
void VulkanTextures::free_texture(Texture& t) {
  if (t.set != VK_NULL_HANDLE) {
    vkFreeDescriptorSets(dev_.device, pool_, 1, &t.set);
  }
  if (t.view != VK_NULL_HANDLE) {
    vkDestroyImageView(dev_.device, t.view, dev_.allocator);
  }
  if (t.image != VK_NULL_HANDLE) {
    vkDestroyImage(dev_.device, t.image, dev_.allocator);
  }
  if (t.memory != VK_NULL_HANDLE) {
    vkFreeMemory(dev_.device, t.memory, dev_.allocator);
  }
  // Clearing the handles makes a second call on the same record harmless.
  t = Texture{};
}

// Copies the pixels into `target` and leaves it in the layout that shaders read. It blocks until
// the queue is idle. The caller has already checked that the dimensions are positive and that
// `pixels` is long enough, which the memcpy below depends on.
bool VulkanTextures::upload(const ImageRgba& image, VkImage target) {
  // Widened before multiplying: 30000 × 30000 × 4 is 3,600,000,000, more than a 32-bit int holds.
  const VkDeviceSize bytes = static_cast<VkDeviceSize>(image.width) * static_cast<VkDeviceSize>(image.height) * 4;
  VkBufferCreateInfo buffer_info{};
  buffer_info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  buffer_info.size = bytes;
  buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer staging = VK_NULL_HANDLE;
  if (vkCreateBuffer(dev_.device, &buffer_info, dev_.allocator, &staging) != VK_SUCCESS) {
    return false;
  }
  VkDeviceMemory staging_memory = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  bool ok = false;
  // Runs once; `break` serves as a jump to the cleanup below, with `ok` still false.
  do {
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(dev_.device, staging, &req);
    // Host-visible memory can be mapped, and host-coherent memory needs no explicit flush after
    // the memcpy.
    const auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                          VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!type) {
      break;
    }
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = *type;
    if (vkAllocateMemory(dev_.device, &alloc, dev_.allocator, &staging_memory) != VK_SUCCESS ||
        vkBindBufferMemory(dev_.device, staging, staging_memory, 0) != VK_SUCCESS) {
      break;
    }
    void* mapped = nullptr;
    if (vkMapMemory(dev_.device, staging_memory, 0, bytes, 0, &mapped) != VK_SUCCESS) {
      break;
    }
    std::memcpy(mapped, image.pixels.data(), static_cast<std::size_t>(bytes));
    vkUnmapMemory(dev_.device, staging_memory);

    VkCommandBufferAllocateInfo cb_info{};
    cb_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cb_info.commandPool = command_pool_;
    cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb_info.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(dev_.device, &cb_info, &cb) != VK_SUCCESS) {
      break;
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = target;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // An undefined old layout lets the driver discard the previous contents, which is fine for a
    // new image that the copy fills completely. The host writes to the staging buffer need no
    // access mask here: the queue submission makes them visible.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                         &barrier);
    // The zero row length and image height left by the initialiser mean tightly packed rows,
    // matching the layout of `pixels`.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), 1};
    vkCmdCopyBufferToImage(cb, staging, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The same barrier struct is reused for the second transition. It makes the copy's writes
    // visible to fragment shader reads, so a later draw on this queue cannot sample the image
    // before it is filled.
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    if (vkEndCommandBuffer(cb) != VK_SUCCESS) {
      break;
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    // The wait has to come before the cleanup, because the GPU reads the staging buffer and the
    // command buffer until the submission completes.
    ok = vkQueueSubmit(dev_.queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS && vkQueueWaitIdle(dev_.queue) == VK_SUCCESS;
  } while (false);
  if (cb != VK_NULL_HANDLE) {
    vkFreeCommandBuffers(dev_.device, command_pool_, 1, &cb);
  }
  if (staging_memory != VK_NULL_HANDLE) {
    vkFreeMemory(dev_.device, staging_memory, dev_.allocator);
  }
  vkDestroyBuffer(dev_.device, staging, dev_.allocator);
  return ok;
}

// Returns the descriptor set as the texture id, or null when the image is refused or a Vulkan step
// fails. Each stage runs only if the previous ones succeeded, and `ok` carries the outcome to a
// single cleanup point.
ImTextureID VulkanTextures::create_texture(const ImageRgba& image, const TextureOptions& options) {
  // A 16 × 16 image needs at least 1024 elements in `pixels`; extra ones are accepted and ignored.
  // The sign test comes first, as a negative size cast to size_t would become huge.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return nullptr;
  }
  Texture t;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  bool ok = vkCreateImage(dev_.device, &info, dev_.allocator, &t.image) == VK_SUCCESS;
  if (ok) {
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(dev_.device, t.image, &req);
    const auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    // The 0 is a filler for the missing case: the test of `type` on the next statement stops the
    // allocation before it is used.
    alloc.memoryTypeIndex = type.value_or(0);
    ok = type && vkAllocateMemory(dev_.device, &alloc, dev_.allocator, &t.memory) == VK_SUCCESS &&
         vkBindImageMemory(dev_.device, t.image, t.memory, 0) == VK_SUCCESS;
  }
  if (ok) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = t.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    ok = vkCreateImageView(dev_.device, &view, dev_.allocator, &t.view) == VK_SUCCESS;
  }
  if (ok) {
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = pool_;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &set_layout_;
    ok = vkAllocateDescriptorSets(dev_.device, &alloc, &t.set) == VK_SUCCESS;
  }
  if (ok) {
    VkDescriptorImageInfo desc{};
    desc.sampler = samplers_[options.linear ? 1 : 0][options.clamp ? 1 : 0];
    desc.imageView = t.view;
    // Names the layout the image will have when it is sampled, not its present one; `upload`
    // performs the transition just after.
    desc.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = t.set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &desc;
    vkUpdateDescriptorSets(dev_.device, 1, &write, 0, nullptr);
    ok = upload(image, t.image);
  }
  if (!ok) {
    free_texture(t);
    return nullptr;
  }
  // Recorded only once complete, so `textures_` never holds a half-built texture.
  textures_.push_back(t);
  return reinterpret_cast<ImTextureID>(t.set);
}

// Linear search by descriptor set. A null id is never owned, since the recorded sets were
// successfully allocated.
bool VulkanTextures::owns(ImTextureID id) const {
  return std::any_of(textures_.begin(), textures_.end(),
                     [&](const Texture& t) { return reinterpret_cast<ImTextureID>(t.set) == id; });
}

// An id that is not recorded, including one already destroyed, is ignored without waiting for the
// queue.
void VulkanTextures::destroy_texture(ImTextureID id) {
  auto it = std::find_if(textures_.begin(), textures_.end(),
                         [&](const Texture& t) { return reinterpret_cast<ImTextureID>(t.set) == id; });
  if (it == textures_.end()) {
    return;
  }
  vkQueueWaitIdle(dev_.queue);  // a frame in flight may still sample it
  free_texture(*it);
  textures_.erase(it);
}

// Both callbacks capture `this`, so the returned backend must not be called after this object is
// gone.
TextureBackend VulkanTextures::backend() {
  TextureBackend b;
  b.create = [this](const ImageRgba& image, const TextureOptions& options) { return create_texture(image, options); };
  b.destroy = [this](ImTextureID id) { destroy_texture(id); };
  return b;
}

}  // namespace oskelde
