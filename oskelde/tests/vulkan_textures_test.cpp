// Vulkan textures and the interface's Vulkan renderer on a headless device (Mesa's lavapipe where
// no other device is present), under Khronos's validation layer: made, freed, and drawn into
// offscreen images that are read back. Any message of the layer at error level fails the test.
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "oskelde/fonts.hpp"
#include "oskelde/textures.hpp"
#include "oskelde/vulkan_renderer.hpp"
#include "oskelde/vulkan_textures.hpp"

using namespace oskelde;

namespace {

// Side in pixels of the offscreen images and of the Dear ImGui display. Since both use it, one
// point is one pixel, and a draw coordinate in a test can be read back at the same number.
constexpr std::uint32_t k_size = 64;
constexpr const char* k_validation_layer = "VK_LAYER_KHRONOS_validation";

using Rgb = std::array<int, 3>;

// Receives the layer's messages through the messenger. The `user` pointer is the fixture's
// `errors` vector, so a message is stored here and turned into a test failure later, in TearDown.
// Returning VK_FALSE lets the Vulkan call that triggered the message go on.
VKAPI_ATTR VkBool32 VKAPI_CALL collect_errors(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0 && data != nullptr) {
    static_cast<std::vector<std::string>*>(user)->emplace_back(data->pMessage != nullptr ? data->pMessage : "?");
  }
  return VK_FALSE;
}

// Gives each test its own instance, device, queue, command pool and render pass. A test makes a
// VulkanTextures and a VulkanRenderer on them, fills a Target with make_target, builds a Dear
// ImGui frame, then calls record, submit and Target::at in that order. Objects made in a test body
// are locals, so they are gone before TearDown destroys the device. A failed assertion in SetUp
// skips the test body but still runs TearDown, which is why the handles start null and are checked
// there.
class HeadlessVulkan : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    // This has to run before the first Vulkan call, because the loader reads the variable when it
    // looks for drivers. A value already set in the environment wins, so a run can be pointed at
    // another device.
    if (std::getenv("VK_ICD_FILENAMES") == nullptr && std::filesystem::exists(lavapipe)) {
      setenv("VK_ICD_FILENAMES", lavapipe, 0);  // no display and no GPU here: the software device
    }
    std::uint32_t layer_count = 0;
    // The first call, with a null array, gives the count; the second fills a vector of that size.
    // The device and queue family queries below follow the same pattern.
    vkEnumerateInstanceLayerProperties(&layer_count, nullptr);
    std::vector<VkLayerProperties> layers(layer_count);
    vkEnumerateInstanceLayerProperties(&layer_count, layers.data());
    bool validation = false;
    for (const VkLayerProperties& l : layers) {
      validation = validation || std::strcmp(l.layerName, k_validation_layer) == 0;
    }
    // A missing layer fails the test instead of skipping it: without the layer `errors` would stay
    // empty and wrong Vulkan use would pass unnoticed.
    ASSERT_TRUE(validation) << "the validation layer is not installed (package vulkan-validationlayers)";

    VkDebugUtilsMessengerCreateInfoEXT messenger_info{};
    messenger_info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger_info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info.pfnUserCallback = &collect_errors;
    // `errors` is a member, so the pointer stays valid until the instance is destroyed in
    // TearDown.
    messenger_info.pUserData = &errors;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    const char* extension = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pNext = &messenger_info;  // also what instance creation and destruction report
    info.pApplicationInfo = &app;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &k_validation_layer;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &extension;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
    // Functions of an instance extension are not guaranteed to be exported by the loader library,
    // so their addresses are asked of the instance by name.
    const auto make_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    ASSERT_NE(make_messenger, nullptr);
    ASSERT_EQ(make_messenger(instance, &messenger_info, nullptr, &messenger), VK_SUCCESS);

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    ASSERT_GT(count, 0U) << "no Vulkan device (mesa-vulkan-drivers gives lavapipe)";
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    // The first device listed is used, with no ranking. Exact pixel checks in the tests therefore
    // have to hold on whichever device that is.
    physical = devices[0];
    std::uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, props.data());
    for (std::uint32_t i = 0; i < families; ++i) {
      if ((props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
        family = i;
        break;
      }
    }
    const float priority = 1.0F;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    // No device extensions or optional features are enabled, so the code under test has to manage
    // with core Vulkan; using more would be reported by the layer.
    VkDeviceCreateInfo dev_info{};
    dev_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dev_info.queueCreateInfoCount = 1;
    dev_info.pQueueCreateInfos = &queue_info;
    ASSERT_EQ(vkCreateDevice(physical, &dev_info, nullptr, &device), VK_SUCCESS);
    vkGetDeviceQueue(device, family, 0, &queue);
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;  // targets are drawn again
    pool_info.queueFamilyIndex = family;
    ASSERT_EQ(vkCreateCommandPool(device, &pool_info, nullptr, &command_pool), VK_SUCCESS);
    ASSERT_TRUE(make_render_pass());
  }

  // Destroys in reverse order of creation. The messenger outlives the device, so objects still
  // alive at vkDestroyDevice are reported and collected. What vkDestroyInstance itself reports
  // arrives through the create info chained in SetUp, so `errors` is read after that call and not
  // before.
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      if (pass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device, pass, nullptr);
      }
      if (command_pool != VK_NULL_HANDLE) {
        // Also frees the command buffers allocated from the pool, which is why Target does not
        // free its own.
        vkDestroyCommandPool(device, command_pool, nullptr);
      }
      vkDestroyDevice(device, nullptr);
    }
    if (messenger != VK_NULL_HANDLE) {
      const auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
      destroy_messenger(instance, messenger, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
      vkDestroyInstance(instance, nullptr);
    }
    for (const std::string& e : errors) {
      ADD_FAILURE() << "validation: " << e;
    }
  }

  // Bundles the fixture's handles for VulkanTextures::create. The device remains the fixture's to
  // destroy.
  VulkanDevice vulkan_device() const { return {physical, device, queue, family, nullptr}; }

  // An opaque image of one colour, four bytes a pixel: solid(2, 2, 255, 0, 0) holds 16 bytes, the
  // group 255, 0, 0, 255 four times.
  static ImageRgba solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    ImageRgba img{w, h, {}};
    for (int i = 0; i < w * h; ++i) {
      img.pixels.insert(img.pixels.end(), {r, g, b, 255});
    }
    return img;
  }

  std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
    VkPhysicalDeviceMemoryProperties p;
    vkGetPhysicalDeviceMemoryProperties(physical, &p);
    for (std::uint32_t i = 0; i < p.memoryTypeCount; ++i) {
      // Bit i of `bits` says that memory type i suits the resource, and the type must also have
      // all the requested flags. With bits 0b110, type 0 is passed over and types 1 and 2 are
      // tested in turn.
      if ((bits & (1U << i)) != 0 && (p.memoryTypes[i].propertyFlags & flags) == flags) {
        return i;
      }
    }
    return 0;
  }

  /// One colour attachment, cleared to black, left ready to be copied out.
  bool make_render_pass() {
    VkAttachmentDescription attachment{};
    // UNORM stores colours without an sRGB conversion, so a fully covered pixel drawn as 255, 0, 0
    // reads back as exactly those bytes and the tests can compare for equality.
    attachment.format = VK_FORMAT_R8G8B8A8_UNORM;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // UNDEFINED drops the old contents, which the clear replaces anyway. It also lets the same
    // image be drawn again, whatever layout the previous pass and copy left it in.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    // Makes the copy recorded after the pass wait for the colour writes and for the change to the
    // transfer layout. Without it the copy could read the image too early.
    VkSubpassDependency to_copy{};
    to_copy.srcSubpass = 0;
    to_copy.dstSubpass = VK_SUBPASS_EXTERNAL;
    to_copy.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    to_copy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    to_copy.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    to_copy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo pass_info{};
    pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass_info.attachmentCount = 1;
    pass_info.pAttachments = &attachment;
    pass_info.subpassCount = 1;
    pass_info.pSubpasses = &subpass;
    pass_info.dependencyCount = 1;
    pass_info.pDependencies = &to_copy;
    return vkCreateRenderPass(device, &pass_info, nullptr, &pass) == VK_SUCCESS;
  }

  /// An offscreen k_size × k_size image with its framebuffer, a host-visible copy of it and the
  /// command buffer that draws into it.
  struct Target {
    VkDevice device = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkBuffer readback = VK_NULL_HANDLE;
    VkDeviceMemory readback_memory = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    // Not copyable, because the destructor frees the handles: a copy would free them twice.
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    // Users go before what they use: the framebuffer before its view, the view before its image,
    // the image before its memory. Vulkan ignores null handles in these calls, so a target whose
    // setup stopped halfway is cleaned up too. The GPU must be done with the target, which submit
    // ensures by waiting.
    ~Target() {
      vkDestroyBuffer(device, readback, nullptr);
      vkFreeMemory(device, readback_memory, nullptr);
      vkDestroyFramebuffer(device, framebuffer, nullptr);
      vkDestroyImageView(device, view, nullptr);
      vkDestroyImage(device, image, nullptr);
      vkFreeMemory(device, memory, nullptr);
    }
    /// The pixel at (x, y) as copied out by the last submission.
    Rgb at(int x, int y) const {
      void* mapped = nullptr;
      vkMapMemory(device, readback_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
      const auto* p = static_cast<const std::uint8_t*>(mapped) +
                      (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x)) * 4;
      const Rgb rgb{p[0], p[1], p[2]};
      vkUnmapMemory(device, readback_memory);
      return rgb;
    }
  };

  // Fills an empty Target. The assertions return from this function alone, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void make_target(Target& t) {
    // Set before anything is created, since the destructor needs the device to free whatever
    // exists if a later step fails.
    t.device = device;
    VkImageCreateInfo image_info{};
    image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image_info.imageType = VK_IMAGE_TYPE_2D;
    image_info.format = VK_FORMAT_R8G8B8A8_UNORM;
    image_info.extent = {k_size, k_size, 1};
    image_info.mipLevels = 1;
    image_info.arrayLayers = 1;
    image_info.samples = VK_SAMPLE_COUNT_1_BIT;
    image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
    image_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    ASSERT_EQ(vkCreateImage(device, &image_info, nullptr, &t.image), VK_SUCCESS);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, t.image, &req);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size,
                               memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)};
    ASSERT_EQ(vkAllocateMemory(device, &alloc, nullptr, &t.memory), VK_SUCCESS);
    vkBindImageMemory(device, t.image, t.memory, 0);
    VkImageViewCreateInfo view_info{};
    view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view_info.image = t.image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    ASSERT_EQ(vkCreateImageView(device, &view_info, nullptr, &t.view), VK_SUCCESS);
    VkFramebufferCreateInfo fb_info{};
    fb_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb_info.renderPass = pass;
    fb_info.attachmentCount = 1;
    fb_info.pAttachments = &t.view;
    fb_info.width = k_size;
    fb_info.height = k_size;
    fb_info.layers = 1;
    ASSERT_EQ(vkCreateFramebuffer(device, &fb_info, nullptr, &t.framebuffer), VK_SUCCESS);
    VkBufferCreateInfo buf_info{};
    buf_info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // 64 * 64 * 4 = 16384 bytes, the whole image without row padding.
    buf_info.size = k_size * k_size * 4;
    buf_info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    ASSERT_EQ(vkCreateBuffer(device, &buf_info, nullptr, &t.readback), VK_SUCCESS);
    vkGetBufferMemoryRequirements(device, t.readback, &req);
    // Host-visible so that Target::at can map it, and host-coherent so that no explicit
    // invalidation is needed before reading.
    VkMemoryAllocateInfo read_alloc{
        VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size,
        memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)};
    ASSERT_EQ(vkAllocateMemory(device, &read_alloc, nullptr, &t.readback_memory), VK_SUCCESS);
    vkBindBufferMemory(device, t.readback, t.readback_memory, 0);
    VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, command_pool,
                                        VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    ASSERT_EQ(vkAllocateCommandBuffers(device, &cb_info, &t.commands), VK_SUCCESS);
  }

  /// Records the current draw data into `t`'s command buffer: the render pass, the renderer's
  /// draws, the copy out. Not submitted.
  void record(VulkanRenderer& renderer, Target& t) {
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // Beginning a buffer that was recorded before resets it implicitly, which the pool's reset
    // flag permits. A target can so be recorded repeatedly, provided its last submission has
    // finished.
    vkBeginCommandBuffer(t.commands, &begin);
    // Zeroed, so the clear colour is black, and a pixel that nothing covers reads back as 0, 0, 0.
    VkClearValue clear{};
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = pass;
    rp.framebuffer = t.framebuffer;
    rp.renderArea.extent = {k_size, k_size};
    rp.clearValueCount = 1;
    rp.pClearValues = &clear;
    vkCmdBeginRenderPass(t.commands, &rp, VK_SUBPASS_CONTENTS_INLINE);
    EXPECT_TRUE(renderer.render(ImGui::GetDrawData(), t.commands));
    vkCmdEndRenderPass(t.commands);
    // Row length and image height stay zero, which means tightly packed; Target::at relies on that
    // layout.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {k_size, k_size, 1};
    vkCmdCopyImageToBuffer(t.commands, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t.readback, 1, &region);
    // Makes the copied bytes visible to the CPU. Waiting for the queue does not by itself make
    // device writes available to host reads.
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                            VK_ACCESS_HOST_READ_BIT};
    vkCmdPipelineBarrier(t.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                         nullptr, 0, nullptr);
    vkEndCommandBuffer(t.commands);
  }

  /// Submits the recorded targets in order and waits for them.
  void submit(std::initializer_list<Target*> targets) {
    // One submission holds the command buffers in the given order. Waiting for the idle queue
    // means that afterwards pixels can be read, and textures or targets freed, without another
    // fence.
    std::vector<VkCommandBuffer> cbs;
    for (Target* t : targets) {
      cbs.push_back(t->commands);
    }
    VkSubmitInfo submit_info{};
    submit_info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit_info.commandBufferCount = static_cast<std::uint32_t>(cbs.size());
    submit_info.pCommandBuffers = cbs.data();
    ASSERT_EQ(vkQueueSubmit(queue, 1, &submit_info, VK_NULL_HANDLE), VK_SUCCESS);
    ASSERT_EQ(vkQueueWaitIdle(queue), VK_SUCCESS);
  }

  /// A Dear ImGui context of k_size × k_size points with the library's fonts, its textures made by
  /// `textures`, drawn by the Vulkan renderer.
  static ImGuiContext* make_gui(VulkanTextures& textures) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(k_size, k_size);
    set_fonts(ctx, install_fonts());
    install_image_loaders(ctx, textures.backend());
    VulkanRenderer::declare(ctx);
    return ctx;
  }

  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::vector<std::string> errors;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkRenderPass pass = VK_NULL_HANDLE;
};

// Compares channel by channel: with a tolerance of 3, (137, 0, 118) is near (135, 0, 120), while a
// difference of 4 in one channel is enough to fail.
bool near(const Rgb& got, const Rgb& want, int tolerance) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) {
      return false;
    }
  }
  return true;
}

std::string text(const Rgb& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

/// Moves the viewport and the scissor to one corner pixel, as a paint callback of its own may.
void spoil_state(const ImDrawList* /*list*/, const ImDrawCmd* cmd) {
  // The command buffer travels as the callback's user data, so it must be the one that the draw
  // data is later recorded into.
  auto cb = static_cast<VkCommandBuffer>(cmd->UserCallbackData);
  const VkViewport viewport{0, 0, 1, 1, 0, 1};
  const VkRect2D scissor{{0, 0}, {1, 1}};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  vkCmdSetScissor(cb, 0, 1, &scissor);
}

}  // namespace

// Covers the maker's bookkeeping without drawing: what counts as live, what is refused, and which
// handles it recognises.
TEST_F(HeadlessVulkan, TexturesAreMadeAndFreed) {
  auto textures = VulkanTextures::create(vulkan_device());
  ASSERT_NE(textures, nullptr);
  const ImTextureID a = textures->create_texture(solid(4, 4, 255, 0, 0), {});
  const ImTextureID b = textures->create_texture(solid(300, 17, 0, 255, 0), {});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(textures->live_textures(), 2U);
  // Empty or short images make nothing.
  EXPECT_EQ(textures->create_texture(ImageRgba{}, {}), nullptr);
  // 8 × 8 pixels need 256 bytes and only 10 are given; uploading by the stated size would read
  // past the end.
  EXPECT_EQ(textures->create_texture(ImageRgba{8, 8, std::vector<std::uint8_t>(10)}, {}), nullptr);
  textures->destroy_texture(a);
  textures->destroy_texture(a);  // twice, or a texture of another maker: ignored
  textures->destroy_texture(reinterpret_cast<ImTextureID>(std::uintptr_t{0x1234}));
  EXPECT_EQ(textures->live_textures(), 1U);
  EXPECT_FALSE(textures->owns(a));
  EXPECT_TRUE(textures->owns(b));
  // Empty descriptions, whose handles are null, give a null result instead of a crash.
  EXPECT_EQ(VulkanTextures::create(VulkanDevice{}), nullptr);
  EXPECT_EQ(VulkanRenderer::create(*textures, VulkanTarget{}, 1), nullptr);
}

TEST_F(HeadlessVulkan, EachDrawShowsItsOwnTexture) {
  auto textures = VulkanTextures::create(vulkan_device());
  ASSERT_NE(textures, nullptr);
  std::string why;
  auto renderer = VulkanRenderer::create(*textures, {pass, 0, VK_SAMPLE_COUNT_1_BIT}, 2, &why);
  ASSERT_NE(renderer, nullptr) << why;
  Target target;
  ASSERT_NO_FATAL_FAILURE(make_target(target));
  ImGuiContext* ctx = make_gui(*textures);
  ASSERT_TRUE(textures->owns(ImGui::GetIO().Fonts->TexID)) << "the atlas went through the same maker";
  const ImTextureID red = textures->create_texture(solid(2, 2, 255, 0, 0), {});
  const ImTextureID green = textures->create_texture(solid(2, 2, 0, 255, 0), {});
  const ImTextureID freed = textures->create_texture(solid(2, 2, 255, 255, 255), {});
  textures->destroy_texture(freed);

  // One quadrant for each question: red at the top left, green at the bottom right, blue at the
  // top right, and at the bottom left two images that must not appear.
  ImGui::NewFrame();
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  fg->AddImage(red, ImVec2(4, 4), ImVec2(28, 28));
  // A paint callback that moves the viewport and the scissor, then the toolkit's reset (which is
  // no function to call): the next draws still land where they belong.
  fg->AddCallback(&spoil_state, target.commands);
  fg->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  fg->AddImage(green, ImVec2(36, 36), ImVec2(60, 60));
  // This time no reset follows. The blue square can land in its place only if the renderer sets
  // the viewport and scissor again by itself after a callback.
  fg->AddCallback(&spoil_state, target.commands);
  fg->AddRectFilled(ImVec2(36, 4), ImVec2(60, 28), IM_COL32(0, 0, 255, 255));  // the atlas's white pixel
  // Textures that are not the maker's, or no longer: left out.
  fg->AddImage(freed, ImVec2(4, 36), ImVec2(16, 60));
  fg->AddImage(reinterpret_cast<ImTextureID>(std::uintptr_t{0x1234}), ImVec2(16, 36), ImVec2(28, 60));
  ImGui::Render();
  record(*renderer, target);
  ASSERT_NO_FATAL_FAILURE(submit({&target}));

  EXPECT_EQ(target.at(16, 16), (Rgb{255, 0, 0}));
  EXPECT_EQ(target.at(48, 48), (Rgb{0, 255, 0}));
  // One pixel inside the green square's corner, which catches a shifted or wrongly scaled viewport
  // that the centre pixel would miss.
  EXPECT_EQ(target.at(37, 37), (Rgb{0, 255, 0}));
  EXPECT_EQ(target.at(48, 16), (Rgb{0, 0, 255}));
  EXPECT_EQ(target.at(10, 48), (Rgb{0, 0, 0}));
  EXPECT_EQ(target.at(22, 48), (Rgb{0, 0, 0}));

  renderer.reset();
  ImGui::DestroyContext(ctx);  // frees the atlas texture through the maker
  // Red and green remain. The white texture was destroyed above, and the atlas went with the
  // context.
  EXPECT_EQ(textures->live_textures(), 2U);
}

TEST_F(HeadlessVulkan, TexturesSampleAsTheirOptionsSay) {
  auto textures = VulkanTextures::create(vulkan_device());
  ASSERT_NE(textures, nullptr);
  auto renderer = VulkanRenderer::create(*textures, {pass, 0, VK_SAMPLE_COUNT_1_BIT}, 1);
  ASSERT_NE(renderer, nullptr);
  Target target;
  ASSERT_NO_FATAL_FAILURE(make_target(target));
  ImGuiContext* ctx = make_gui(*textures);
  // Two texels, red then blue, stretched over 32 × 16 pixels: a texel is 16 pixels wide.
  const ImageRgba red_blue{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
  // One sampling setup: a pixel column to read and the colour expected there. The first two values
  // in `options` are the linear and clamped choices named in `what`.
  struct Case {
    const char* what;
    TextureOptions options;
    int x;
    Rgb want;
  };
  const Case cases[] = {
      // Pixel 0's centre is 0.47 texels left of the red texel's centre: clamped, red alone...
      {"linear, clamped, left edge", {true, true, false}, 0, {255, 0, 0}},
      // ... repeated, mixed with the blue texel across the edge.
      {"linear, repeated, left edge", {true, false, false}, 0, {135, 0, 120}},
      // Pixel 12 lies 0.28 texels past the red texel's centre.
      {"linear, inside", {true, true, false}, 12, {183, 0, 72}},
      {"nearest, inside", {false, true, false}, 12, {255, 0, 0}},
      {"nearest, second texel", {false, true, false}, 20, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImTextureID id = textures->create_texture(red_blue, c.options);
    ASSERT_NE(id, nullptr);
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddImage(id, ImVec2(0, 0), ImVec2(32, 16));
    ImGui::Render();
    record(*renderer, target);
    ASSERT_NO_FATAL_FAILURE(submit({&target}));
    // Any row of the 16 would do, as the image is one texel high; row 8 is in the middle.
    const Rgb got = target.at(c.x, 8);
    // Filter weights have limited precision that differs between devices, hence a tolerance here
    // where the other tests compare exactly.
    EXPECT_TRUE(near(got, c.want, 3)) << text(got) << ", wanted " << text(c.want);
    // Allowed at this point because submit has waited; the recorded commands no longer use the
    // texture.
    textures->destroy_texture(id);
  }
  renderer.reset();
  ImGui::DestroyContext(ctx);
}

TEST_F(HeadlessVulkan, FramesInFlightKeepTheirOwnBuffersWhichGrow) {
  auto textures = VulkanTextures::create(vulkan_device());
  ASSERT_NE(textures, nullptr);
  // Two sets of buffers, used in turn: the first record below fills set 0 and the second fills set
  // 1.
  auto renderer = VulkanRenderer::create(*textures, {pass, 0, VK_SAMPLE_COUNT_1_BIT}, 2);
  ASSERT_NE(renderer, nullptr);
  Target first;
  Target second;
  ASSERT_NO_FATAL_FAILURE(make_target(first));
  ASSERT_NO_FATAL_FAILURE(make_target(second));
  ImGuiContext* ctx = make_gui(*textures);
  const std::vector<VulkanRenderer::Capacity> initial = renderer->capacities();
  ASSERT_EQ(initial.size(), 2U);
  EXPECT_EQ(initial[0].vertex_bytes, 0U) << "buffers are made when a frame needs them";

  // Two frames recorded before either runs. The first: one red square.
  ImGui::NewFrame();
  ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(32, 32), IM_COL32(255, 0, 0, 255));
  ImGui::Render();
  record(*renderer, first);
  // The second: 20,000 blue squares over the top left, then a green one past vertex 65,535 of the
  // list, which only a draw with its vertex offset puts in the right place.
  constexpr int k_squares = 20000;
  ImGui::NewFrame();
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  for (int i = 0; i < k_squares; ++i) {
    fg->AddRectFilled(ImVec2(0, 0), ImVec2(32, 32), IM_COL32(0, 0, 255, 255));
  }
  fg->AddRectFilled(ImVec2(32, 32), ImVec2(64, 64), IM_COL32(0, 255, 0, 255));
  ImGui::Render();
  // A plain filled rectangle takes 4 vertices, so 20,001 of them make 80,004, more than 16-bit
  // indices can reach. The green square starts at vertex 80,000.
  ASSERT_GT(ImGui::GetDrawData()->TotalVtxCount, 65536);
  record(*renderer, second);
  ASSERT_NO_FATAL_FAILURE(submit({&first, &second}));

  EXPECT_EQ(first.at(16, 16), (Rgb{255, 0, 0}));
  // Both frames were recorded before either ran. Had the second overwritten the first one's
  // buffers, this target would show blue at (16, 16) instead of red.
  EXPECT_EQ(first.at(48, 48), (Rgb{0, 0, 0}));
  EXPECT_EQ(second.at(16, 16), (Rgb{0, 0, 255}));
  EXPECT_EQ(second.at(48, 48), (Rgb{0, 255, 0}));
  const std::vector<VulkanRenderer::Capacity> grown = renderer->capacities();
  // The squares' share alone is 4 * 20,001 = 80,004 vertices and 6 * 20,001 = 120,006 indices. The
  // comparison is "at least", leaving the renderer free to allocate more.
  EXPECT_GE(grown[1].vertex_bytes, static_cast<VkDeviceSize>(4 * (k_squares + 1)) * sizeof(ImDrawVert));
  EXPECT_GE(grown[1].index_bytes, static_cast<VkDeviceSize>(6 * (k_squares + 1)) * sizeof(ImDrawIdx));
  // Growth is per set: the large second frame must not have enlarged the set that holds the single
  // red square.
  EXPECT_LT(grown[0].vertex_bytes, grown[1].vertex_bytes);

  // A small frame again in each set: the grown set keeps its size, and draws right.
  for (Target* t : {&first, &second}) {
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(32, 0), ImVec2(64, 32), IM_COL32(255, 255, 0, 255));
    ImGui::Render();
    vkResetCommandBuffer(t->commands, 0);
    record(*renderer, *t);
    ASSERT_NO_FATAL_FAILURE(submit({t}));
    EXPECT_EQ(t->at(48, 16), (Rgb{255, 255, 0}));
    // Black again where `second` was green, so nothing from the large frame is left in the image
    // or drawn from old buffer contents.
    EXPECT_EQ(t->at(48, 48), (Rgb{0, 0, 0}));
  }
  EXPECT_EQ(renderer->capacities()[1].vertex_bytes, grown[1].vertex_bytes);

  renderer.reset();
  ImGui::DestroyContext(ctx);
}
