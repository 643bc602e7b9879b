/*
 * Draws the viewport's 3D scene with Vulkan, between the passes and draw calls of ImGui.
 * create_gpu_scene_renderer builds the pipelines once from the embedded shaders and stores them in
 * GpuRenderState. For each frame, prepare_gpu_callbacks must run before the render pass begins: it
 * finds the scene callbacks in the draw data, records the camera's copy and refills the vertex
 * buffers when the scene's generation has changed. ImGui then calls paint_gpu_scene_callback
 * inside the pass, which reaches the state through g_current and draws what was uploaded. Failures
 * are returned as text or a VkResult and logged; without a renderer, preparing and painting do
 * nothing.
 */
#include "viewport/render/vulkan_scene_renderer.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "support/log.hpp"
#include "viewport/render/scene.hpp"

namespace talvorn::app {
namespace {

// The viewport's stages, compiled from shaders/viewport.glsl by glslc at build time.
constexpr std::uint32_t k_vs_main[] = {
#include "viewport_vs_main.spv.inc"
};
// Fragment stage of the triangle pipeline.
constexpr std::uint32_t k_fs_tri[] = {
#include "viewport_fs_tri.spv.inc"
};
// Fragment stage of the line pipeline, which serves both the thin and the wire lists.
constexpr std::uint32_t k_fs_line[] = {
#include "viewport_fs_line.spv.inc"
};

// First word of a SPIR-V module read in the host's byte order. A module stored with its bytes
// swapped would start with 0x03022307 and be refused by spirv_problem.
constexpr std::uint32_t k_spirv_magic = 0x07230203;

// Borrowed, never freed here. An ImGui callback receives just the draw list and the command, so
// the state to paint with has to be found here; it must be null or alive whenever draw data is
// rendered.
GpuRenderState* g_current = nullptr;

// Takes a buffer in any state of completion: each handle is tested, so make_buffer can call it
// after a failure halfway, and the reset at the end makes a second call harmless. The GPU must
// have finished with the buffer.
void destroy_buffer(VkDevice device, GpuBuffer& b) {
  if (b.mapped != nullptr) vkUnmapMemory(device, b.memory);
  if (b.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, b.buffer, nullptr);
  if (b.memory != VK_NULL_HANDLE) vkFreeMemory(device, b.memory, nullptr);
  b = GpuBuffer{};
}

/// A buffer in host-visible, coherent memory, mapped; the error text when it cannot be made.
std::variant<GpuBuffer, std::string> make_buffer(VkDevice device, VkPhysicalDevice physical,
                                                 VkDeviceSize size, VkBufferUsageFlags usage) {
  // Each failure below releases what was made before it, so the caller receives either a complete
  // buffer it owns or just a text. The size must not be zero, which Vulkan forbids.
  GpuBuffer b;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(device, &info, nullptr, &b.buffer); r != VK_SUCCESS) {
    return vk_failure("vkCreateBuffer", r);
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, b.buffer, &req);
  // Visible lets the CPU map the memory; coherent makes the later memcpy reach the device without
  // vkFlushMappedMemoryRanges. Dropping the second flag would require that flush after each write.
  const std::optional<std::uint32_t> type = vk_memory_type(
      physical, req.memoryTypeBits,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!type) {
    destroy_buffer(device, b);
    return std::string("aucune mémoire visible de l'hôte pour un tampon");
  }
  // The size comes from req, not from the request: the driver may need more than `size` for
  // alignment.
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size, *type};
  if (VkResult r = vkAllocateMemory(device, &alloc, nullptr, &b.memory); r != VK_SUCCESS) {
    destroy_buffer(device, b);
    return vk_failure("vkAllocateMemory", r);
  }
  vkBindBufferMemory(device, b.buffer, b.memory, 0);
  // Stays mapped for the life of the buffer, so upload_list can write at once; destroy_buffer
  // unmaps it.
  if (VkResult r = vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped); r != VK_SUCCESS) {
    // Cleared so that destroy_buffer doesn't unmap memory that was never mapped.
    b.mapped = nullptr;
    destroy_buffer(device, b);
    return vk_failure("vkMapMemory", r);
  }
  return b;
}

/// Labels a Vulkan object when the instance can name them.
template <class Handle>
void label(PFN_vkSetDebugUtilsObjectNameEXT set_name, VkDevice device, VkObjectType type,
           Handle handle, const char* name) {
  // The function pointer is null when the debug extension isn't there; names are an aid for
  // debugging tools and nothing depends on them.
  if (set_name == nullptr || handle == VK_NULL_HANDLE) return;
  VkDebugUtilsObjectNameInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
  info.objectType = type;
  // Vulkan handles are pointers or 64-bit integers depending on the type and the platform; this
  // cast accepts both.
  info.objectHandle = reinterpret_cast<std::uint64_t>(handle);
  info.pObjectName = name;
  set_name(device, &info);
}

/// Frees a shader module when it goes out of scope.
struct ModuleGuard {
  // Both fields are filled by make_module. The guard is handed around by reference, since a copy
  // would destroy the same module twice.
  VkDevice device = VK_NULL_HANDLE;
  VkShaderModule module = VK_NULL_HANDLE;
  ~ModuleGuard() {
    if (module != VK_NULL_HANDLE) vkDestroyShaderModule(device, module, nullptr);
  }
};

// Gives no value on success and the error text otherwise. `stage` appears only in the messages;
// the entry point is chosen later, when the pipeline is made.
std::optional<std::string> make_module(VkDevice device, std::span<const std::uint32_t> words,
                                       const char* stage, ModuleGuard& out) {
  // Tested before the driver sees the words, because Vulkan doesn't define what
  // vkCreateShaderModule does with data that isn't SPIR-V.
  if (std::string problem = spirv_problem(words); !problem.empty()) {
    return fmt::format("module de shader talvorn-viewport ({}) : {}", stage, problem);
  }
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan wants bytes here, while the span counts 32-bit words: 100 words give 400.
  info.codeSize = words.size_bytes();
  info.pCode = words.data();
  out.device = device;
  if (VkResult r = vkCreateShaderModule(device, &info, nullptr, &out.module); r != VK_SUCCESS) {
    out.module = VK_NULL_HANDLE;
    return fmt::format("module de shader talvorn-viewport ({}) : {}", stage,
                       vk_failure("vkCreateShaderModule", r));
  }
  return std::nullopt;
}

/// Makes a vertex buffer of `count` vertices' worth when `buffer` is missing or too small, then
/// writes the list at its start.
std::optional<std::string> upload_list(GpuSceneRenderer& r, GpuBuffer& buffer,
                                       std::uint64_t& capacity, const VertexList& list,
                                       const char* name) {
  // Capacity counts vertices, not bytes. A buffer that is large enough is kept even when the list
  // shrinks, and an empty list still gets a buffer the first time.
  if (buffer.buffer == VK_NULL_HANDLE || capacity < list.size()) {
    const std::uint64_t vertices = gpu_buffer_capacity(list.size());
    std::variant<GpuBuffer, std::string> made =
        make_buffer(r.device, r.physical_device, vertices * sizeof(SceneVertex),
                    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    if (auto* error = std::get_if<std::string>(&made)) return *error;
    // The old buffer goes only once the new one exists, so a failed allocation leaves the buffer
    // and its capacity as they were. The price is that both are alive for a moment.
    destroy_buffer(r.device, buffer);
    buffer = std::get<GpuBuffer>(made);
    capacity = vertices;
    label(r.set_object_name, r.device, VK_OBJECT_TYPE_BUFFER, buffer.buffer, name);
  }
  // The test keeps memcpy from receiving the null pointer an empty vector may return. No barrier
  // is needed: submitting the command buffer makes earlier host writes visible to the device.
  if (!list.empty()) std::memcpy(buffer.mapped, list.data(), list.size() * sizeof(SceneVertex));
  return std::nullopt;
}

}  // namespace

// Known codes are given by name and the others by number, so a code without a case still leaves a
// trace: a failed mapping, which isn't listed, reads "vkMapMemory a échoué (VkResult -5)".
std::string vk_failure(const char* what, VkResult result) {
  const char* name = nullptr;
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: name = "VK_ERROR_OUT_OF_HOST_MEMORY"; break;
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: name = "VK_ERROR_OUT_OF_DEVICE_MEMORY"; break;
    case VK_ERROR_INITIALIZATION_FAILED: name = "VK_ERROR_INITIALIZATION_FAILED"; break;
    case VK_ERROR_DEVICE_LOST: name = "VK_ERROR_DEVICE_LOST"; break;
    case VK_ERROR_LAYER_NOT_PRESENT: name = "VK_ERROR_LAYER_NOT_PRESENT"; break;
    case VK_ERROR_EXTENSION_NOT_PRESENT: name = "VK_ERROR_EXTENSION_NOT_PRESENT"; break;
    case VK_ERROR_FEATURE_NOT_PRESENT: name = "VK_ERROR_FEATURE_NOT_PRESENT"; break;
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      name = "VK_ERROR_INCOMPATIBLE_DRIVER : aucun pilote Vulkan";
      break;
    case VK_ERROR_SURFACE_LOST_KHR: name = "VK_ERROR_SURFACE_LOST_KHR"; break;
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: name = "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"; break;
    case VK_ERROR_INVALID_SHADER_NV: name = "VK_ERROR_INVALID_SHADER_NV"; break;
    default: break;
  }
  if (name != nullptr) return fmt::format("{} a échoué ({})", what, name);
  return fmt::format("{} a échoué (VkResult {})", what, static_cast<int>(result));
}

// Returns the lowest index that `bits` permits and that has all of `flags`; extra properties don't
// matter. With bits 0b0110, type 0 is passed over whatever its properties, type 1 is taken if it
// has every flag, else type 2 is tried. No value means that no type fits.
std::optional<std::uint32_t> vk_memory_type(VkPhysicalDevice physical, std::uint32_t bits,
                                            VkMemoryPropertyFlags flags) {
  VkPhysicalDeviceMemoryProperties props;
  vkGetPhysicalDeviceMemoryProperties(physical, &props);
  for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i) {
    if ((bits & (1U << i)) != 0 && (props.memoryTypes[i].propertyFlags & flags) == flags) return i;
  }
  return std::nullopt;
}

// Makes the image, its memory and its view, in that order. On failure `out` keeps the parts
// already made, so the caller must pass it to destroy_gpu_image even then. `out` must come in
// empty, as its handles are overwritten without being released.
VkResult create_gpu_image(VkPhysicalDevice physical, VkDevice device, VkExtent2D extent,
                          VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                          GpuImage& out) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {extent.width, extent.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  if (VkResult r = vkCreateImage(device, &info, nullptr, &out.image); r != VK_SUCCESS) {
    out.image = VK_NULL_HANDLE;
    return r;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, out.image, &req);
  const std::optional<std::uint32_t> type =
      vk_memory_type(physical, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // No Vulkan call failed here, so a code is chosen that lets the caller treat the case like a
  // refused allocation.
  if (!type) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size, *type};
  if (VkResult r = vkAllocateMemory(device, &alloc, nullptr, &out.memory); r != VK_SUCCESS) {
    out.memory = VK_NULL_HANDLE;
    return r;
  }
  // Memory must be bound before the view is created, which Vulkan requires of the image.
  if (VkResult r = vkBindImageMemory(device, out.image, out.memory, 0); r != VK_SUCCESS) return r;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = out.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = format;
  // One mip level and one layer, as created above. The aspect has to suit the format: colour for a
  // colour format, depth for a depth one.
  view.subresourceRange = {aspect, 0, 1, 0, 1};
  if (VkResult r = vkCreateImageView(device, &view, nullptr, &out.view); r != VK_SUCCESS) {
    out.view = VK_NULL_HANDLE;
    return r;
  }
  return VK_SUCCESS;
}

// The view goes before the image it looks at, and the memory last. Null handles are skipped and
// the struct is reset, so it accepts an image that create_gpu_image left half made, or one already
// destroyed.
void destroy_gpu_image(VkDevice device, GpuImage& image) {
  if (image.view != VK_NULL_HANDLE) vkDestroyImageView(device, image.view, nullptr);
  if (image.image != VK_NULL_HANDLE) vkDestroyImage(device, image.image, nullptr);
  if (image.memory != VK_NULL_HANDLE) vkFreeMemory(device, image.memory, nullptr);
  image = GpuImage{};
}

// A framebuffer for this pass must list its colour view first and its D32 depth view second, and
// both clear values must be given in that order. Pipelines used in it need a sample count of one.
VkResult create_color_depth_pass(VkDevice device, VkFormat color_format,
                                 VkImageLayout color_final_layout, VkRenderPass* pass) {
  std::array<VkAttachmentDescription, 2> attachments{};
  for (VkAttachmentDescription& a : attachments) {
    a.samples = VK_SAMPLE_COUNT_1_BIT;
    a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Undefined lets the driver drop the old content, which is harmless because both attachments
    // are cleared on load; it also spares the caller a transition before the pass.
    a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  }
  attachments[0].format = color_format;
  attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachments[0].finalLayout = color_final_layout;
  attachments[1].format = VK_FORMAT_D32_SFLOAT;
  // Depth serves only while the pass runs, so it isn't written back; the colour is stored for
  // whoever reads the image afterwards.
  attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  // The numbers are indices into `attachments`.
  VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &color_ref;
  subpass.pDepthStencilAttachment = &depth_ref;
  // The previous frame's writes to both attachments end before this pass clears them.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                            VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                            VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  dependency.dstStageMask = dependency.srcStageMask;
  dependency.dstAccessMask =
      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = static_cast<std::uint32_t>(attachments.size());
  info.pAttachments = attachments.data();
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 1;
  info.pDependencies = &dependency;
  const VkResult r = vkCreateRenderPass(device, &info, nullptr, pass);
  if (r != VK_SUCCESS) *pass = VK_NULL_HANDLE;
  return r;
}

// Also runs on a renderer abandoned halfway by create_gpu_pipelines, hence a test for each handle.
// The device must still exist and the GPU must have finished with these objects.
GpuSceneRenderer::~GpuSceneRenderer() {
  if (device == VK_NULL_HANDLE) return;
  for (GpuBuffer* b : {&uniform_buffer, &tri_buffer, &line_buffer, &wire_buffer}) {
    destroy_buffer(device, *b);
  }
  if (tri_pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, tri_pipeline, nullptr);
  if (line_pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, line_pipeline, nullptr);
  if (pipeline_layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
  // Frees the descriptor set too, which is why bind_group has no call of its own.
  if (descriptor_pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptor_pool, nullptr);
  if (bind_group_layout != VK_NULL_HANDLE) {
    vkDestroyDescriptorSetLayout(device, bind_group_layout, nullptr);
  }
}

// The spans point at constant arrays that last as long as the program, so they can be kept without
// copying.
ViewportShaders embedded_viewport_shaders() {
  return {std::span<const std::uint32_t>(k_vs_main), std::span<const std::uint32_t>(k_fs_tri),
          std::span<const std::uint32_t>(k_fs_line)};
}

// Returns an empty text when the header looks right. Only the length and the first word are
// checked: five words starting with the magic number pass, whatever follows.
std::string spirv_problem(std::span<const std::uint32_t> words) {
  // A header is five words: magic, version, generator, bound, schema.
  if (words.size() < 5) return fmt::format("{} mots, trop court pour du SPIR-V", words.size());
  if (words[0] != k_spirv_magic) return fmt::format("nombre magique {:#010x}", words[0]);
  return {};
}

// Builds everything that stays the same from frame to frame; the vertex buffers are left to the
// first upload. The pipelines are tied to state.render_pass and state.samples, so a pass that
// isn't compatible with it calls for a new renderer.
std::variant<std::unique_ptr<GpuSceneRenderer>, std::string> create_gpu_pipelines(
    const GpuRenderState& state, const ViewportShaders& shaders) {
  if (state.device == VK_NULL_HANDLE || state.render_pass == VK_NULL_HANDLE) {
    return std::string("aucun périphérique Vulkan");
  }
  VkDevice device = state.device;
  // Needed only while the pipelines are created; the guards destroy the modules on every way out,
  // the successful one included.
  ModuleGuard vs, fs_tri, fs_line;
  if (auto e = make_module(device, shaders.vs_main, "vs_main", vs)) return *e;
  if (auto e = make_module(device, shaders.fs_tri, "fs_tri", fs_tri)) return *e;
  if (auto e = make_module(device, shaders.fs_line, "fs_line", fs_line)) return *e;

  auto r = std::make_unique<GpuSceneRenderer>();
  // Set before any object is made: the destructor does nothing without a device, and each early
  // return below relies on it to free what `r` already owns.
  r->device = device;
  r->physical_device = state.physical_device;
  r->set_object_name = state.set_object_name;
  const auto name = [&](VkObjectType type, auto handle, const char* text) {
    label(state.set_object_name, device, type, handle, text);
  };
  for (VkShaderModule m : {vs.module, fs_tri.module, fs_line.module}) {
    name(VK_OBJECT_TYPE_SHADER_MODULE, m, "talvorn-viewport");
  }

  // "talvorn-ubo": the uniform block, written by a copy command before each render pass.
  std::variant<GpuBuffer, std::string> ubo =
      make_buffer(device, state.physical_device, sizeof(SceneUniforms),
                  VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (auto* error = std::get_if<std::string>(&ubo)) return *error;
  // From here on the renderer owns the buffer, so later failures release it through its
  // destructor.
  r->uniform_buffer = std::get<GpuBuffer>(ubo);
  name(VK_OBJECT_TYPE_BUFFER, r->uniform_buffer.buffer, "talvorn-ubo");

  // "talvorn-bgl", "talvorn-bg", "talvorn-pl".
  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  binding.descriptorCount = 1;
  // Both stages may read the block. The barrier in prepare_gpu_scene names the same two stages and
  // has to follow if this changes.
  binding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layout_info.bindingCount = 1;
  layout_info.pBindings = &binding;
  if (VkResult e =
          vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &r->bind_group_layout);
      e != VK_SUCCESS) {
    r->bind_group_layout = VK_NULL_HANDLE;
    return vk_failure("vkCreateDescriptorSetLayout (talvorn-bgl)", e);
  }
  // Room for exactly the one set allocated below; a second set or uniform buffer would need larger
  // counts.
  VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &pool_size;
  if (VkResult e = vkCreateDescriptorPool(device, &pool_info, nullptr, &r->descriptor_pool);
      e != VK_SUCCESS) {
    r->descriptor_pool = VK_NULL_HANDLE;
    return vk_failure("vkCreateDescriptorPool", e);
  }
  VkDescriptorSetAllocateInfo set_info{};
  set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  set_info.descriptorPool = r->descriptor_pool;
  set_info.descriptorSetCount = 1;
  set_info.pSetLayouts = &r->bind_group_layout;
  if (VkResult e = vkAllocateDescriptorSets(device, &set_info, &r->bind_group); e != VK_SUCCESS) {
    return vk_failure("vkAllocateDescriptorSets (talvorn-bg)", e);
  }
  // The set is written just once, as the uniform buffer lives as long as the renderer. If it were
  // ever replaced, as the vertex buffers are, the set would have to be updated again.
  VkDescriptorBufferInfo whole{r->uniform_buffer.buffer, 0, VK_WHOLE_SIZE};
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = r->bind_group;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  write.pBufferInfo = &whole;
  vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
  name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, r->bind_group_layout, "talvorn-bgl");
  name(VK_OBJECT_TYPE_DESCRIPTOR_SET, r->bind_group, "talvorn-bg");
  VkPipelineLayoutCreateInfo pl_info{};
  pl_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  pl_info.setLayoutCount = 1;
  pl_info.pSetLayouts = &r->bind_group_layout;
  if (VkResult e = vkCreatePipelineLayout(device, &pl_info, nullptr, &r->pipeline_layout);
      e != VK_SUCCESS) {
    r->pipeline_layout = VK_NULL_HANDLE;
    return vk_failure("vkCreatePipelineLayout (talvorn-pl)", e);
  }
  name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, r->pipeline_layout, "talvorn-pl");

  // The two "talvorn-pipeline"s: the SceneVertex layout, one step per vertex.
  VkVertexInputBindingDescription vertex_binding{0, sizeof(SceneVertex),
                                                 VK_VERTEX_INPUT_RATE_VERTEX};
  // Location, binding, format and offset of position, normal and colour. The offsets add up as 3
  // floats x 4 bytes = 12, then 12 + 12 = 24, and the 16 bytes of colour end at the 40-byte
  // stride, which the static_assert beside SceneVertex guards.
  const std::array<VkVertexInputAttributeDescription, 3> attributes{{
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
      {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
      {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 24},
  }};
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex_input.vertexBindingDescriptionCount = 1;
  vertex_input.pVertexBindingDescriptions = &vertex_binding;
  vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();
  // Only the counts are given: the rectangles are dynamic and set by paint_gpu_scene, so resizing
  // the viewport doesn't need new pipelines.
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Both sides of a triangle are drawn, so neither its vertex order nor the flip made by the
  // negative viewport height in paint_gpu_scene can hide it.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0F;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  // Must equal the sample count of the render pass's attachments.
  multisample.rasterizationSamples = state.samples;
  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Without a depth attachment the zeroed struct leaves the test off, and the order of drawing
  // alone decides what is on top.
  if (state.depth_format != VK_FORMAT_UNDEFINED) {
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = VK_TRUE;
    // Equality passes, so lines drawn after the triangles win where both have the same depth.
    depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  }
  // Ordinary transparency with colours not premultiplied. A red of 1.0 at alpha 0.25 over a red of
  // 0.2 gives 0.25 + 0.2 x 0.75 = 0.40. Alpha uses a source factor of one, so over an opaque pixel
  // it stays 0.25 + 0.75 = 1.
  VkPipelineColorBlendAttachmentState blend_target{};
  blend_target.blendEnable = VK_TRUE;
  blend_target.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  blend_target.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend_target.colorBlendOp = VK_BLEND_OP_ADD;
  blend_target.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  blend_target.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend_target.alphaBlendOp = VK_BLEND_OP_ADD;
  blend_target.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = 1;
  blend.pAttachments = &blend_target;
  const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT,
                                                     VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
  dynamic.pDynamicStates = dynamic_states.data();

  // The pipelines differ only in topology and fragment stage. The rest is captured by reference
  // from the structs above, which Vulkan reads during the call and doesn't need afterwards.
  const auto pipeline = [&](VkPrimitiveTopology topology, VkShaderModule fragment,
                            VkPipeline& out) -> std::optional<std::string> {
    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    for (auto& s : stages) s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs.module;
    // Each stage is a module of its own whose entry point is "main"; names such as "vs_main" only
    // identify the stage in error messages.
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    stages[1].pName = "main";
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = topology;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = r->pipeline_layout;
    info.renderPass = state.render_pass;
    info.subpass = 0;
    if (VkResult e = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &out);
        e != VK_SUCCESS) {
      // Keeps the renderer's destructor from destroying a pipeline that wasn't made.
      out = VK_NULL_HANDLE;
      return vk_failure("vkCreateGraphicsPipelines (talvorn-pipeline)", e);
    }
    return std::nullopt;
  };
  if (auto e = pipeline(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, fs_tri.module, r->tri_pipeline)) {
    return *e;
  }
  if (auto e = pipeline(VK_PRIMITIVE_TOPOLOGY_LINE_LIST, fs_line.module, r->line_pipeline)) {
    return *e;
  }
  name(VK_OBJECT_TYPE_PIPELINE, r->tri_pipeline, "talvorn-pipeline");
  name(VK_OBJECT_TYPE_PIPELINE, r->line_pipeline, "talvorn-pipeline");
  return r;
}

// Replaces the renderer, or leaves none when creation fails; the error is logged and the
// application goes on with an empty viewport. The GPU must no longer be using the old renderer,
// which is destroyed first.
void create_gpu_scene_renderer(GpuRenderState& state, bool broken_shader) {
  state.scene_renderer.reset();
  ViewportShaders shaders = embedded_viewport_shaders();
  // Declared outside the block because shaders.vs_main becomes a view of it, which must remain
  // valid until create_gpu_pipelines returns.
  std::vector<std::uint32_t> broken;
  if (broken_shader) {
    broken.assign(shaders.vs_main.begin(), shaders.vs_main.end());
    // Inverting the first word turns 0x07230203 into 0xf8dcfdfc, so spirv_problem rejects the
    // module and the failure path runs without the driver being involved.
    broken[0] = ~broken[0];
    shaders.vs_main = broken;
  }
  std::variant<std::unique_ptr<GpuSceneRenderer>, std::string> made =
      create_gpu_pipelines(state, shaders);
  if (auto* error = std::get_if<std::string>(&made)) {
    viewport_logger()->error("Échec d'initialisation du renderer Vulkan : {}", *error);
    return;
  }
  state.scene_renderer = std::move(std::get<std::unique_ptr<GpuSceneRenderer>>(made));
}

// Records transfer commands, which Vulkan forbids inside a render pass, so it must be called
// before the pass begins and before paint_gpu_scene.
void prepare_gpu_scene(GpuRenderState& state, const GpuSceneCallback& callback) {
  GpuSceneRenderer* r = state.scene_renderer.get();
  if (r == nullptr || state.commands == VK_NULL_HANDLE || !callback.scene) return;
  SceneUniforms uniforms;
  uniforms.view_proj = callback.view_proj;
  uniforms.px = {callback.px[0], callback.px[1], 0.0F, 0.0F};
  // Done on every call, even for an unchanged scene, since the camera can move without a new
  // generation. The data is copied into the command buffer while recording, so the local struct
  // may go out of scope. Vulkan limits this command to 65536 bytes, in multiples of four.
  vkCmdUpdateBuffer(state.commands, r->uniform_buffer.buffer, 0, sizeof(uniforms), &uniforms);
  // Makes the shaders wait for the copy; without it they could read the previous camera.
  VkBufferMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_UNIFORM_READ_BIT;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = r->uniform_buffer.buffer;
  barrier.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(state.commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       0, 0, nullptr, 1, &barrier, 0, nullptr);

  const Scene& scene = *callback.scene;
  // An unchanged scene stops here, so turning the camera costs no vertex copy.
  if (r->upload.uploaded == scene.generation) return;
  // The window waits for the previous frame before recording this one, so the buffers are free
  // to be written or replaced here.
  struct List {
    // References into the renderer, so that upload_list can replace the buffer and its capacity in
    // place.
    GpuBuffer& buffer;
    std::uint64_t& capacity;
    const VertexList& vertices;
    const char* label;
  };
  for (const List& list : {List{r->tri_buffer, r->tri_capacity, scene.tris, "talvorn-vtri"},
                           List{r->line_buffer, r->line_capacity, scene.lines, "talvorn-vline"},
                           List{r->wire_buffer, r->wire_capacity, scene.wire, "talvorn-vwire"}}) {
    if (auto error = upload_list(*r, list.buffer, list.capacity, list.vertices, list.label)) {
      viewport_logger()->error("tampon {} non écrit : {}", list.label, *error);
      // One list may already be new while another is old, so the counts go to zero and nothing is
      // drawn instead of a mixture. The marker differs from the scene's generation, so the next
      // frame tries the upload again; a caller must not use the largest 64-bit value as a
      // generation.
      r->upload.uploaded = std::numeric_limits<std::uint64_t>::max();
      r->upload.tri_count = r->upload.line_count = r->upload.wire_count = 0;
      return;
    }
  }
  // Reached only when all three buffers hold the new lists, so the counts used for drawing match
  // their content.
  take_scene_upload(r->upload, scene);
  viewport_logger()->debug("scène envoyée au GPU : génération {}, {} + {} + {} sommets",
                           scene.generation, scene.tris.size(), scene.lines.size(),
                           scene.wire.size());
}

// Must run inside the render pass, after prepare_gpu_scene. It leaves its own viewport, scissor,
// pipeline and vertex buffer bound, so whatever is recorded next has to set its own.
void paint_gpu_scene(GpuRenderState& state, const PixelViewport& viewport) {
  GpuSceneRenderer* r = state.scene_renderer.get();
  VkCommandBuffer cb = state.commands;
  // An empty rectangle happens when the viewport is collapsed or off the window. Vulkan requires a
  // positive width, and a negative size would become a huge unsigned extent in the scissor.
  if (r == nullptr || cb == VK_NULL_HANDLE || viewport.width <= 0 || viewport.height <= 0) return;
  ++r->upload.paints;
  // The camera matrix puts +y up in normalised coordinates; a viewport of negative height turns
  // that into the window's rows, which run downwards.
  VkViewport vp{};
  // With top 100 and height 600, y is 700 and the height -600: a normalised y of +1 lands on row
  // 100 and -1 on row 700.
  vp.x = static_cast<float>(viewport.left);
  vp.y = static_cast<float>(viewport.top + viewport.height);
  vp.width = static_cast<float>(viewport.width);
  vp.height = -static_cast<float>(viewport.height);
  vp.minDepth = 0.0F;
  vp.maxDepth = 1.0F;
  vkCmdSetViewport(cb, 0, 1, &vp);
  // A scissor can't be flipped, so it takes the upright rectangle from its top edge. It keeps the
  // scene from spilling over the rest of the window.
  VkRect2D scissor{{viewport.left, viewport.top},
                   {static_cast<std::uint32_t>(viewport.width),
                    static_cast<std::uint32_t>(viewport.height)}};
  vkCmdSetScissor(cb, 0, 1, &scissor);
  const SceneUploadState& up = r->upload;
  const auto draw = [&](VkPipeline pipeline, const GpuBuffer& buffer, std::uint32_t count,
                        std::uint32_t instances) {
    // Zero for an empty list and after a failed upload. The count comes from the upload state and
    // not from the buffer, whose capacity may exceed the list.
    if (count == 0 || buffer.buffer == VK_NULL_HANDLE) return;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline_layout, 0, 1,
                            &r->bind_group, 0, nullptr);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &buffer.buffer, &offset);
    vkCmdDraw(cb, count, instances, 0, 0);
  };
  // Triangles come first, so that lines of equal depth are drawn over them and transparent lines
  // blend with the surface behind.
  draw(r->tri_pipeline, r->tri_buffer, up.tri_count, 1);
  draw(r->line_pipeline, r->line_buffer, up.line_count, 1);
  // The wire list uses the same pipeline, whose line width is 1, but draws each line as four
  // instances; its thickness therefore can't come from the rasteriser's line width.
  draw(r->line_pipeline, r->wire_buffer, up.wire_count, 4);
}

// Must be called with null, or with another state, before the current one is destroyed.
void set_current_gpu_state(GpuRenderState* state) { g_current = state; }

// Walks the draw data ahead of its rendering, because the callbacks themselves run inside the
// render pass, too late for copies. The callback data must stay alive until that rendering is
// done.
void prepare_gpu_callbacks(GpuRenderState& state, const ImDrawData* draw_data) {
  if (draw_data == nullptr) return;
  for (int n = 0; n < draw_data->CmdListsCount; ++n) {
    for (const ImDrawCmd& cmd : draw_data->CmdLists[n]->CmdBuffer) {
      // The function's address tells what the data is: other callbacks may carry a different type,
      // so the cast below is valid only after this test.
      if (cmd.UserCallback != &paint_gpu_scene_callback || cmd.UserCallbackData == nullptr) {
        continue;
      }
      prepare_gpu_scene(state, *static_cast<const GpuSceneCallback*>(cmd.UserCallbackData));
    }
  }
}

// Called by the ImGui backend at the scene's place among the draw commands, so widgets submitted
// later appear on top of it.
void paint_gpu_scene_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  const auto* callback = static_cast<const GpuSceneCallback*>(cmd->UserCallbackData);
  if (callback == nullptr || !callback->scene || g_current == nullptr) return;
  const ImGuiIO& io = ImGui::GetIO();
  // Framebuffer pixels per ImGui unit, 2.0 on a display of double density. The horizontal scale
  // serves for both axes.
  const float ppp = io.DisplayFramebufferScale.x;
  const PixelViewport viewport =
      pixel_viewport(callback->rect, ppp, static_cast<int>(g_current->extent.width),
                     static_cast<int>(g_current->extent.height));
  paint_gpu_scene(*g_current, viewport);
}

}  // namespace talvorn::app
