// Vulkan textures on a headless device (Mesa's lavapipe where no other device is present): made,
// freed, and drawn by Dear ImGui's own Vulkan backend into an offscreen image.
#include <array>
#include <cstdlib>
#include <filesystem>

#include <backends/imgui_impl_vulkan.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "oskelde/fonts.hpp"
#include "oskelde/textures.hpp"
#include "oskelde/vulkan_textures.hpp"

using namespace oskelde;

namespace {

constexpr std::uint32_t k_size = 64;

class HeadlessVulkan : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    if (std::getenv("VK_ICD_FILENAMES") == nullptr && std::filesystem::exists(lavapipe)) {
      setenv("VK_ICD_FILENAMES", lavapipe, 0);  // no display and no GPU here: the software device
    }
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    ASSERT_GT(count, 0U) << "no Vulkan device (mesa-vulkan-drivers gives lavapipe)";
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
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
    VkDeviceCreateInfo dev_info{};
    dev_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dev_info.queueCreateInfoCount = 1;
    dev_info.pQueueCreateInfos = &queue_info;
    ASSERT_EQ(vkCreateDevice(physical, &dev_info, nullptr, &device), VK_SUCCESS);
    vkGetDeviceQueue(device, family, 0, &queue);
  }
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
      vkDestroyInstance(instance, nullptr);
    }
  }
  VulkanDevice vulkan_device() const { return {physical, device, queue, family, nullptr}; }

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
      if ((bits & (1U << i)) != 0 && (p.memoryTypes[i].propertyFlags & flags) == flags) {
        return i;
      }
    }
    return 0;
  }

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t family = 0;
};

}  // namespace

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
  EXPECT_EQ(textures->create_texture(ImageRgba{8, 8, std::vector<std::uint8_t>(10)}, {}), nullptr);
  textures->destroy_texture(a);
  textures->destroy_texture(a);  // twice, or a texture of another maker: ignored
  textures->destroy_texture(reinterpret_cast<ImTextureID>(std::uintptr_t{0x1234}));
  EXPECT_EQ(textures->live_textures(), 1U);
  EXPECT_FALSE(textures->owns(a));
  EXPECT_TRUE(textures->owns(b));
  EXPECT_EQ(VulkanTextures::create(VulkanDevice{}), nullptr);
}

TEST_F(HeadlessVulkan, DearImGuisBackendDrawsEachTextureWithItsOwnSet) {
  auto textures = VulkanTextures::create(vulkan_device());
  ASSERT_NE(textures, nullptr);
  // An offscreen colour target and a render pass that leaves it ready to copy.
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
  VkImage target = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateImage(device, &image_info, nullptr, &target), VK_SUCCESS);
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, target, &req);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size,
                             memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)};
  VkDeviceMemory target_memory = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateMemory(device, &alloc, nullptr, &target_memory), VK_SUCCESS);
  vkBindImageMemory(device, target, target_memory, 0);
  VkImageViewCreateInfo view_info{};
  view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view_info.image = target;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateImageView(device, &view_info, nullptr, &view), VK_SUCCESS);
  VkAttachmentDescription attachment{};
  attachment.format = VK_FORMAT_R8G8B8A8_UNORM;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &ref;
  VkRenderPassCreateInfo pass_info{};
  pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  pass_info.attachmentCount = 1;
  pass_info.pAttachments = &attachment;
  pass_info.subpassCount = 1;
  pass_info.pSubpasses = &subpass;
  VkRenderPass pass = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateRenderPass(device, &pass_info, nullptr, &pass), VK_SUCCESS);
  VkFramebufferCreateInfo fb_info{};
  fb_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  fb_info.renderPass = pass;
  fb_info.attachmentCount = 1;
  fb_info.pAttachments = &view;
  fb_info.width = k_size;
  fb_info.height = k_size;
  fb_info.layers = 1;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateFramebuffer(device, &fb_info, nullptr, &framebuffer), VK_SUCCESS);
  VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4};
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pool_info.maxSets = 4;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &pool_size;
  VkDescriptorPool backend_pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateDescriptorPool(device, &pool_info, nullptr, &backend_pool), VK_SUCCESS);

  // Dear ImGui with the library's fonts uploaded through these textures, and its Vulkan backend.
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(k_size, k_size);
  set_fonts(ctx, install_fonts());
  install_image_loaders(ctx, textures->backend());
  ImGui_ImplVulkan_InitInfo init{};
  init.Instance = instance;
  init.PhysicalDevice = physical;
  init.Device = device;
  init.QueueFamily = family;
  init.Queue = queue;
  init.DescriptorPool = backend_pool;
  init.MinImageCount = 2;
  init.ImageCount = 2;
  init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
  ASSERT_TRUE(ImGui_ImplVulkan_Init(&init, pass));
  const ImTextureID red = textures->create_texture(solid(2, 2, 255, 0, 0), {});
  const ImTextureID green = textures->create_texture(solid(2, 2, 0, 255, 0), {});
  ASSERT_TRUE(textures->owns(ImGui::GetIO().Fonts->TexID)) << "the atlas went through the same maker";

  ImGui_ImplVulkan_NewFrame();
  ImGui::NewFrame();
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  fg->AddImage(red, ImVec2(4, 4), ImVec2(28, 28));
  fg->AddImage(green, ImVec2(36, 36), ImVec2(60, 60));
  fg->AddRectFilled(ImVec2(36, 4), ImVec2(60, 28), IM_COL32(0, 0, 255, 255));  // the atlas's white pixel
  ImGui::Render();

  VkCommandPoolCreateInfo cmd_pool_info{};
  cmd_pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  cmd_pool_info.queueFamilyIndex = family;
  VkCommandPool cmd_pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateCommandPool(device, &cmd_pool_info, nullptr, &cmd_pool), VK_SUCCESS);
  VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, cmd_pool,
                                      VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
  VkCommandBuffer cb = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateCommandBuffers(device, &cb_info, &cb), VK_SUCCESS);
  VkBufferCreateInfo buf_info{};
  buf_info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  buf_info.size = k_size * k_size * 4;
  buf_info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VkBuffer readback = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateBuffer(device, &buf_info, nullptr, &readback), VK_SUCCESS);
  vkGetBufferMemoryRequirements(device, readback, &req);
  VkMemoryAllocateInfo read_alloc{
      VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size,
      memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)};
  VkDeviceMemory readback_memory = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateMemory(device, &read_alloc, nullptr, &readback_memory), VK_SUCCESS);
  vkBindBufferMemory(device, readback, readback_memory, 0);

  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  vkBeginCommandBuffer(cb, &begin);
  textures->prepare_draw_data(ImGui::GetDrawData(), cb);
  VkClearValue clear{};
  VkRenderPassBeginInfo rp{};
  rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  rp.renderPass = pass;
  rp.framebuffer = framebuffer;
  rp.renderArea.extent = {k_size, k_size};
  rp.clearValueCount = 1;
  rp.pClearValues = &clear;
  vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
  ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), cb);
  vkCmdEndRenderPass(cb);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {k_size, k_size, 1};
  vkCmdCopyImageToBuffer(cb, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &region);
  vkEndCommandBuffer(cb);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cb;
  ASSERT_EQ(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
  vkQueueWaitIdle(queue);
  void* mapped = nullptr;
  vkMapMemory(device, readback_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
  const auto* px = static_cast<const std::uint8_t*>(mapped);
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = px + (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(16, 16), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(48, 48), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(at(48, 16), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(at(16, 48), (std::array<int, 3>{0, 0, 0}));
  vkUnmapMemory(device, readback_memory);

  ImGui_ImplVulkan_Shutdown();
  ImGui::DestroyContext(ctx);  // frees the atlas texture through the maker
  EXPECT_EQ(textures->live_textures(), 2U);
  vkDestroyBuffer(device, readback, nullptr);
  vkFreeMemory(device, readback_memory, nullptr);
  vkDestroyCommandPool(device, cmd_pool, nullptr);
  vkDestroyDescriptorPool(device, backend_pool, nullptr);
  vkDestroyFramebuffer(device, framebuffer, nullptr);
  vkDestroyRenderPass(device, pass, nullptr);
  vkDestroyImageView(device, view, nullptr);
  vkDestroyImage(device, target, nullptr);
  vkFreeMemory(device, target_memory, nullptr);
}
