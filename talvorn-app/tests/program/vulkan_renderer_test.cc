// The viewport's Vulkan scene renderer on a headless device (Mesa's lavapipe where no GPU is
// present): its buffers and their growth, the upload decision, refused shader modules, and what it
// draws into an offscreen target. It links the renderer, which only the program has, so it is not
// one of the unit tests (whose sources are every tests/**/*.cpp).
#include <gtest/gtest.h>
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "viewport/render/vulkan_scene_renderer.hpp"
#include "viewport/render/scene.hpp"

namespace talvorn::app {
namespace {

// Side of the square target, in pixels. With the identity matrix of callback_for, one unit of
// position spans 32 pixels, and the probe columns and row ranges of the last test are worked out
// for this size, so they must change with it.
constexpr std::uint32_t k_size = 64;

SceneVertex vertex(float x, float y, float z, std::array<float, 3> normal,
                   std::array<float, 4> color) {
  // Value-initialised, so a member that is not set below is zero rather than indeterminate.
  SceneVertex v{};
  v.pos = {x, y, z};
  v.normal = normal;
  v.color = color;
  return v;
}

/// A scene of `triangles` triangles, `lines` thin lines and `wires` wire lines, all at the origin.
std::shared_ptr<Scene> scene_of(std::size_t triangles, std::size_t lines, std::size_t wires,
                                std::uint64_t generation) {
  auto s = std::make_shared<Scene>();
  const SceneVertex v = vertex(0, 0, 0, {0, 0, 1}, {1, 1, 1, 1});
  // Three vertices to a triangle, two to a line: scene_of(100, 0, 0, g) holds 300 triangle
  // vertices and leaves the other two lists empty.
  s->tris.assign(triangles * 3, v);
  s->lines.assign(lines * 2, v);
  s->wire.assign(wires * 2, v);
  // The renderer tells scenes apart by this number alone, so a scene that must be uploaded needs
  // one that differs from the last.
  s->generation = generation;
  return s;
}

/// Errors of the validation layer, gathered while a test runs.
VKAPI_ATTR VkBool32 VKAPI_CALL gather_errors(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data,
                                            void* user) {
  // `user` is the fixture's validation_errors_. An error without a text is still stored, as an
  // empty string, so that it too fails the test.
  if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0 && data != nullptr) {
    static_cast<std::vector<std::string>*>(user)->emplace_back(
        data->pMessage != nullptr ? data->pMessage : "");
  }
  // VK_FALSE lets the Vulkan call that raised the message go on; VK_TRUE would ask the layer to
  // abort it.
  return VK_FALSE;
}

// Builds a whole Vulkan set-up for each test and takes it down afterwards. Tests draw with
// frame(), then look at the renderer's counters through renderer() or at the picture through
// pixel(). When an ASSERT in SetUp stops it, GoogleTest skips the test's body but still runs
// TearDown, which is why the handles start out null and are tested there.
class VulkanSceneRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    // A driver already chosen in the environment wins. The variable must be set before the first
    // Vulkan call, because the loader reads it when it looks for drivers.
    if (std::getenv("VK_ICD_FILENAMES") == nullptr && std::filesystem::exists(lavapipe)) {
      setenv("VK_ICD_FILENAMES", lavapipe, 0);
    }
    // Khronos's validation layer checks every call the renderer makes (vulkan-validationlayers).
    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* debug_utils = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    std::uint32_t layer_count = 0;
    // Vulkan's two-call listing: a null array asks for the count, the second call fills an array
    // of that size. Devices and queue families are listed in the same way below.
    vkEnumerateInstanceLayerProperties(&layer_count, nullptr);
    std::vector<VkLayerProperties> layers(layer_count);
    vkEnumerateInstanceLayerProperties(&layer_count, layers.data());
    validated_ = std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
      return std::strcmp(l.layerName, layer) == 0;
    });
    // Without the layer, wrong use of the API would pass unnoticed, so its absence is a failure
    // and not a skipped check.
    ASSERT_TRUE(validated_) << "no Vulkan validation layer (package vulkan-validationlayers)";
    VkDebugUtilsMessengerCreateInfoEXT messenger{};
    messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
    messenger.pfnUserCallback = &gather_errors;
    // The driver side keeps this address until the messenger and the instance are destroyed. Both
    // go in TearDown, while the fixture and its vector still exist.
    messenger.pUserData = &validation_errors_;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pNext = &messenger;  // the instance's own creation and end; the messenger the rest
    info.pApplicationInfo = &app;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &layer;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &debug_utils;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance_), VK_SUCCESS);
    // The loader does not export this extension's functions, so they are looked up by name on the
    // instance, which must therefore exist first.
    const auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
    ASSERT_NE(create_messenger, nullptr);
    ASSERT_EQ(create_messenger(instance_, &messenger, nullptr, &messenger_), VK_SUCCESS);
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    ASSERT_GT(count, 0U) << "no Vulkan device (mesa-vulkan-drivers gives lavapipe)";
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    // The first device listed is used, without ranking, so the loader's order decides when there
    // are several.
    physical_ = devices[0];
    std::uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, props.data());
    // Takes the first family that can draw: with a transfer-only family 0 and a graphics family 1,
    // family_ ends at 1. With none it ends equal to `families`, which the next assertion catches.
    // A graphics family also supports the copy made in frame().
    while (family_ < families && (props[family_].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) {
      ++family_;
    }
    ASSERT_LT(family_, families);
    const float priority = 1.0F;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = family_;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkDeviceCreateInfo dev_info{};
    dev_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dev_info.queueCreateInfoCount = 1;
    dev_info.pQueueCreateInfos = &queue_info;
    ASSERT_EQ(vkCreateDevice(physical_, &dev_info, nullptr, &device_), VK_SUCCESS);
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    // Must come before state_ is filled, since it creates the pass_ that is copied there.
    make_target();

    state_.physical_device = physical_;
    state_.device = device_;
    state_.render_pass = pass_;
    // Both formats must stay those of the images in make_target. UNORM stores a shade linearly,
    // 0.8 as 204, and the last test's expected greys count on that; an sRGB format would give
    // other bytes.
    state_.color_format = VK_FORMAT_R8G8B8A8_UNORM;
    state_.depth_format = VK_FORMAT_D32_SFLOAT;
    state_.extent = {k_size, k_size};
    create_gpu_scene_renderer(state_, false);
    // The renderer is handed over through state_, where renderer() and the drawing calls find it.
    ASSERT_NE(state_.scene_renderer, nullptr);

    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets frame() reset its one command buffer on its own; without this flag vkResetCommandBuffer
    // is not allowed on buffers of this pool.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = family_;
    ASSERT_EQ(vkCreateCommandPool(device_, &pool_info, nullptr, &pool_), VK_SUCCESS);
    VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr,
                                        pool_, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    ASSERT_EQ(vkAllocateCommandBuffers(device_, &cb_info, &commands_), VK_SUCCESS);
  }

  void TearDown() override {
    // Vulkan objects must go before the device they were made from, and the device before the
    // instance. The wait comes first, as nothing may be destroyed while the queue still uses it.
    if (device_ != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device_);
      state_.scene_renderer.reset();
      // Destroying the pool frees commands_ with it.
      if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device_, pool_, nullptr);
      if (readback_ != VK_NULL_HANDLE) vkDestroyBuffer(device_, readback_, nullptr);
      if (readback_memory_ != VK_NULL_HANDLE) vkFreeMemory(device_, readback_memory_, nullptr);
      if (framebuffer_ != VK_NULL_HANDLE) vkDestroyFramebuffer(device_, framebuffer_, nullptr);
      if (pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device_, pass_, nullptr);
      for (GpuImage* i : {&color_, &depth_}) destroy_gpu_image(device_, *i);
      vkDestroyDevice(device_, nullptr);
    }
    // Kept until the device is gone, so that errors raised by the device's destruction, such as
    // objects left alive, are gathered too.
    if (messenger_ != VK_NULL_HANDLE) {
      const auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
      if (destroy_messenger != nullptr) destroy_messenger(instance_, messenger_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
    // Reported last, once the instance has ended, so that errors from the teardown itself also
    // fail the test.
    for (const std::string& e : validation_errors_) ADD_FAILURE() << "validation: " << e;
  }

  // Index of the first memory type that `bits` allows and that has all of `flags`. With bits
  // 0b110, type 0 is passed over; type 1 is too if it lacks one of the flags, and type 2 is
  // returned if it has them. Vulkan guarantees a host-visible, coherent type for a plain buffer,
  // the one request made here, so the search finds one.
  std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
    VkPhysicalDeviceMemoryProperties p;
    vkGetPhysicalDeviceMemoryProperties(physical_, &p);
    for (std::uint32_t i = 0; i < p.memoryTypeCount; ++i) {
      if ((bits & (1U << i)) != 0 && (p.memoryTypes[i].propertyFlags & flags) == flags) return i;
    }
    return 0;
  }


  void make_image(GpuImage& out, VkFormat format, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect) {
    ASSERT_EQ(create_gpu_image(physical_, device_, {k_size, k_size}, format, usage, aspect, out),
              VK_SUCCESS);
  }

  /// A colour and depth target like the window's, its pass leaving the colour ready to copy, and
  /// a host buffer to copy it to.
  void make_target() {
    make_image(color_, VK_FORMAT_R8G8B8A8_UNORM,
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
               VK_IMAGE_ASPECT_COLOR_BIT);
    make_image(depth_, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
               VK_IMAGE_ASPECT_DEPTH_BIT);
    // The layout given here is the one the colour image is in when the pass ends. It must match
    // the one named in frame()'s copy, which makes no transition of its own.
    ASSERT_EQ(create_color_depth_pass(device_, VK_FORMAT_R8G8B8A8_UNORM,
                                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, &pass_),
              VK_SUCCESS);
    // Colour is attachment 0 and depth attachment 1; the clear values in frame() follow the same
    // order.
    const std::array<VkImageView, 2> views{color_.view, depth_.view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = pass_;
    fb.attachmentCount = 2;
    fb.pAttachments = views.data();
    fb.width = k_size;
    fb.height = k_size;
    fb.layers = 1;
    ASSERT_EQ(vkCreateFramebuffer(device_, &fb, nullptr, &framebuffer_), VK_SUCCESS);
    VkBufferCreateInfo buf{};
    buf.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // Four bytes a pixel, 64 × 64 × 4 = 16384 bytes.
    buf.size = k_size * k_size * 4;
    buf.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    ASSERT_EQ(vkCreateBuffer(device_, &buf, nullptr, &readback_), VK_SUCCESS);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, readback_, &req);
    // Host-visible so that pixel() can map it, coherent so that it needs no explicit invalidation
    // before reading. The size comes from the requirements, which may exceed the buffer's own.
    VkMemoryAllocateInfo alloc{
        VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size,
        memory_type(req.memoryTypeBits,
                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)};
    ASSERT_EQ(vkAllocateMemory(device_, &alloc, nullptr, &readback_memory_), VK_SUCCESS);
    vkBindBufferMemory(device_, readback_, readback_memory_, 0);
  }

  /// Records and runs one frame: the preparation, then the paint inside a pass cleared to black,
  /// over the whole target; when `draw` is off, only the preparation.
  void frame(const GpuSceneCallback& callback, bool draw = true) {
    // The previous frame waited for the queue, so the buffer is no longer in use and may be reset.
    vkResetCommandBuffer(commands_, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(commands_, &begin);
    // The renderer records into this buffer. It is set only between begin and end, and cleared
    // again below, so that nothing is recorded outside a frame.
    state_.commands = commands_;
    prepare_gpu_scene(state_, callback);
    if (draw) {
      // Zeroed, so the clear colour is black with alpha 0 and an untouched pixel reads {0, 0, 0,
      // 0}. Depth is cleared to 1, the farthest value.
      std::array<VkClearValue, 2> clears{};
      clears[1].depthStencil = {1.0F, 0};
      VkRenderPassBeginInfo rp{};
      rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
      rp.renderPass = pass_;
      rp.framebuffer = framebuffer_;
      rp.renderArea.extent = {k_size, k_size};
      rp.clearValueCount = 2;
      rp.pClearValues = clears.data();
      vkCmdBeginRenderPass(commands_, &rp, VK_SUBPASS_CONTENTS_INLINE);
      paint_gpu_scene(state_, PixelViewport{0, 0, 0, static_cast<int>(k_size),
                                            static_cast<int>(k_size)});
      vkCmdEndRenderPass(commands_);
      // The row length and image height stay 0, which means tightly packed rows; pixel() relies on
      // this to find its bytes.
      VkBufferImageCopy region{};
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {k_size, k_size, 1};
      vkCmdCopyImageToBuffer(commands_, color_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                             readback_, 1, &region);
    }
    vkEndCommandBuffer(commands_);
    state_.commands = VK_NULL_HANDLE;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    ASSERT_EQ(vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // Makes the frame synchronous without a fence: on return the picture can be read and the
    // command buffer used again.
    vkQueueWaitIdle(queue_);
  }

  /// RGBA of the target's pixel (x from the left, y from the top).
  std::array<int, 4> pixel(int x, int y) {
    void* mapped = nullptr;
    vkMapMemory(device_, readback_memory_, 0, VK_WHOLE_SIZE, 0, &mapped);
    const auto* p = static_cast<const std::uint8_t*>(mapped) +
                    (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x)) * 4;
    std::array<int, 4> out{p[0], p[1], p[2], p[3]};
    vkUnmapMemory(device_, readback_memory_);
    return out;
  }

  static GpuSceneCallback callback_for(std::shared_ptr<Scene> scene) {
    GpuSceneCallback c;
    c.scene = std::move(scene);
    // Scene positions thus go straight in as clip coordinates: the origin falls in the middle of
    // the target and x = -1 on its left edge.
    c.view_proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // identity
    c.px = pixel_size(k_size, k_size);
    return c;
  }

  // Valid only while state_ holds a renderer, so not after a test has reset it.
  GpuSceneRenderer& renderer() { return *state_.scene_renderer; }

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  std::uint32_t family_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
  GpuImage color_, depth_;
  VkRenderPass pass_ = VK_NULL_HANDLE;
  VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
  VkBuffer readback_ = VK_NULL_HANDLE;
  VkDeviceMemory readback_memory_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  GpuRenderState state_;
  bool validated_ = false;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  std::vector<std::string> validation_errors_;
};

TEST_F(VulkanSceneRenderer, BuffersGrowToPowersOfTwoOfAtLeast1024VerticesAndNeverShrink) {
  // Sizes in triangles and lines, capacities in vertices: 3000 triangles are 9000 vertices, and
  // the next power of two is 16384.
  struct Step {
    std::size_t tris, lines, wires;
    std::uint64_t tri_capacity, line_capacity, wire_capacity;
  };
  // One scene after the other, on the same renderer.
  const Step steps[] = {
      {0, 0, 0, 1024, 1024, 1024},          // an empty scene makes the three buffers at once
      {100, 0, 0, 1024, 1024, 1024},        // 300 vertices: 512 is below the minimum
      {2000, 600, 0, 8192, 2048, 1024},     // 6000 and 1200 vertices
      {10, 10, 10, 8192, 2048, 1024},       // smaller again: the buffers stay
      {3000, 0, 1025, 16384, 2048, 4096},   // 9000 vertices; 2050 wire vertices
  };
  // Each step has a generation of its own, 1 to 5; with a repeated one the renderer would keep the
  // earlier upload and the counts would not follow.
  std::uint64_t generation = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.tris << " triangles, " << step.lines << " lines, "
                                    << step.wires << " wire lines");
    frame(callback_for(scene_of(step.tris, step.lines, step.wires, generation++)), false);
    // Capacities depend on the steps before: the 30 vertices of the fourth step sit in the 8192
    // left by the second. Its counts below must still fall to the new scene's, or old vertices
    // would be drawn.
    EXPECT_EQ(renderer().tri_capacity, step.tri_capacity);
    EXPECT_EQ(renderer().line_capacity, step.line_capacity);
    EXPECT_EQ(renderer().wire_capacity, step.wire_capacity);
    EXPECT_EQ(renderer().upload.tri_count, step.tris * 3);
    EXPECT_EQ(renderer().upload.line_count, step.lines * 2);
    EXPECT_EQ(renderer().upload.wire_count, step.wires * 2);
  }
}

TEST_F(VulkanSceneRenderer, UploadsOnlyWhenTheGenerationChanges) {
  auto first = std::make_shared<Scene>();
  first->tris = {vertex(0, 0, 0, {0, 0, 1}, {1, 0, 0, 1}), vertex(1, 0, 0, {0, 0, 1}, {1, 0, 0, 1}),
                 vertex(0, 1, 0, {0, 0, 1}, {1, 0, 0, 1})};
  first->generation = 7;
  // Five frames of one scene, one upload. `uploads` counts them, while `uploaded` holds the
  // generation of the last one.
  for (int i = 0; i < 5; ++i) frame(callback_for(first), false);
  EXPECT_EQ(renderer().upload.uploads, 1U);
  EXPECT_EQ(renderer().upload.uploaded, 7U);
  // What went up is the scene's vertices as they are.
  EXPECT_EQ(std::memcmp(renderer().tri_buffer.mapped, first->tris.data(),
                        first->tris.size() * sizeof(SceneVertex)),
            0);

  // Another scene under the same generation is taken for the one already there.
  auto same_generation = std::make_shared<Scene>(*first);
  // Only the content changes, not the generation, so the upload count must stay at 1. Code that
  // edits a scene therefore has to change its generation for the edit to be seen.
  same_generation->tris[0].color = {0, 1, 0, 1};
  frame(callback_for(same_generation), false);
  EXPECT_EQ(renderer().upload.uploads, 1U);

  // Copies the recoloured scene, so its bytes differ from those already in the buffer and the
  // comparison below fails if the new generation is not uploaded.
  auto second = std::make_shared<Scene>(*same_generation);
  second->generation = 8;
  frame(callback_for(second), false);
  frame(callback_for(second), false);
  EXPECT_EQ(renderer().upload.uploads, 2U);
  EXPECT_EQ(std::memcmp(renderer().tri_buffer.mapped, second->tris.data(),
                        second->tris.size() * sizeof(SceneVertex)),
            0);
}

TEST_F(VulkanSceneRenderer, RefusesShaderModulesThatAreNotSpirv) {
  const ViewportShaders good = embedded_viewport_shaders();
  // The built-in modules must pass first; otherwise the refusals below could come from a check
  // that refuses everything. An empty text means no problem.
  for (auto words : {good.vs_main, good.fs_tri, good.fs_line}) {
    EXPECT_EQ(spirv_problem(words), "");
  }
  std::vector<std::uint32_t> wrong_magic(good.fs_tri.begin(), good.fs_tri.end());
  wrong_magic[0] = 0x03022307;  // the magic number with its bytes swapped
  // A SPIR-V header has five words, so four cannot hold one.
  const std::vector<std::uint32_t> too_short(good.fs_line.begin(), good.fs_line.begin() + 4);
  struct Case {
    const char* what;
    ViewportShaders shaders;
    const char* stage;
  };
  // Each case spoils one stage and keeps the other two good, so the message has to name exactly
  // the stage at fault.
  const Case cases[] = {
      {"empty vertex stage", {{}, good.fs_tri, good.fs_line}, "(vs_main)"},
      {"wrong magic number", {good.vs_main, wrong_magic, good.fs_line}, "(fs_tri)"},
      {"header cut short", {good.vs_main, good.fs_tri, too_short}, "(fs_line)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto made = create_gpu_pipelines(state_, c.shaders);
    // Must be fatal: std::get below throws if the variant holds pipelines instead of a message.
    ASSERT_TRUE(std::holds_alternative<std::string>(made));
    EXPECT_NE(std::get<std::string>(made).find(c.stage), std::string::npos)
        << std::get<std::string>(made);
  }
}

TEST_F(VulkanSceneRenderer, NothingIsPreparedOrPaintedWithoutARenderer) {
  // From here preparation and painting meet a null renderer and must leave the frame alone.
  state_.scene_renderer.reset();
  // Drawing stays on, so the pass still clears the target and is copied. The scene's vertices all
  // lie at the origin, around the pixel read next.
  frame(callback_for(scene_of(10, 10, 10, 1)));
  EXPECT_EQ(pixel(32, 32), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(VulkanSceneRenderer, LightsFacesTwoSidedAndThickensWireLines) {
  // The expected shades hold for light from this direction. Its length is about 0.998, hence the
  // division by n to get unit normals.
  const std::array<float, 3> light{0.4F, 0.25F, 0.88F};
  const float n = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  const std::array<float, 3> facing{light[0] / n, light[1] / n, light[2] / n};
  const std::array<float, 3> away{-facing[0], -facing[1], -facing[2]};
  // Perpendicular to the light: (0.88, 0, -0.4) is.
  const std::array<float, 3> edge_on{0.88F, 0.0F, -0.4F};
  const std::array<float, 4> grey{0.8F, 0.8F, 0.8F, 1.0F};
  auto s = std::make_shared<Scene>();
  // Three quads side by side in the top half of the view (+y is up): lit facing, facing away,
  // edge-on.
  const auto quad = [&](float x0, float x1, std::array<float, 3> normal) {
    // Two triangles that share the diagonal from the lower left to the upper right corner.
    const std::initializer_list<std::pair<float, float>> corners{
        {x0, 0.2F}, {x1, 0.2F}, {x1, 0.9F}, {x0, 0.2F}, {x1, 0.9F}, {x0, 0.9F}};
    for (auto [x, y] : corners) {
      s->tris.push_back(vertex(x, y, 0.5F, normal, grey));
    }
  };
  // In pixels, (x + 1) × 32, the quads cover columns 3 to 20, 22 to 39 and 42 to 60, so the probes
  // at 12, 31 and 51 fall well inside. Their rows run from about 3 to 25.
  quad(-0.9F, -0.35F, facing);
  quad(-0.3F, 0.25F, away);
  quad(0.3F, 0.9F, edge_on);
  // In the bottom half: a thin line and a wire line, both horizontal.
  const std::array<float, 4> red{1, 0, 0, 1};
  const float thin_y = -0.3F + 1.0F / k_size;  // in the middle of a row of pixels
  const float wire_y = -0.6F + 1.0F / k_size;
  s->lines = {vertex(-0.8F, thin_y, 0.5F, {0, 0, 1}, red),
              vertex(0.8F, thin_y, 0.5F, {0, 0, 1}, red)};
  s->wire = {vertex(-0.8F, wire_y, 0.5F, {0, 0, 1}, red),
             vertex(0.8F, wire_y, 0.5F, {0, 0, 1}, red)};
  s->generation = 1;
  frame(callback_for(s));

  // The quads are near the top of the picture: the rows of the picture run downwards.
  const int top_row = 15;
  // The byte expected for the 0.8 grey under a shade: 204 for full light, and 0.8 × 0.45 × 255 =
  // 91.8, rounded to 92, for the edge-on face.
  const auto grey_level = [](double shade) {
    return static_cast<int>(std::lround(0.8 * shade * 255));
  };
  struct Probe {
    const char* what;
    int x;
    int expected;
  };
  // The face turned away expects the same full shade as the one facing the light, which is what
  // two-sided lighting means; one-sided lighting would leave it darker.
  const Probe probes[] = {
      {"facing the light", 12, grey_level(1.0)},
      {"facing away", 31, grey_level(1.0)},
      {"edge-on keeps 45 %", 51, grey_level(0.45)},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    const std::array<int, 4> got = pixel(p.x, top_row);
    // Two levels of slack absorb rounding in the shader's arithmetic and in the conversion to
    // bytes.
    EXPECT_NEAR(got[0], p.expected, 2);
    EXPECT_NEAR(got[1], p.expected, 2);
    EXPECT_NEAR(got[2], p.expected, 2);
  }
  // Row 60 lies below both lines. In a picture turned upside down the middle quad would reach it,
  // so this also checks which way is up.
  EXPECT_EQ(pixel(32, 60), (std::array<int, 4>{0, 0, 0, 0})) << "the bottom row stays clear";

  // Along a column through the lines, count the red rows of each.
  const auto red_rows = [&](int from, int to) {
    // Counts rows from `from` up to but not including `to`, along column 32, which both lines
    // cross. The low green and blue limits keep out the grey of the quads.
    int rows = 0;
    for (int y = from; y < to; ++y) {
      const std::array<int, 4> p = pixel(32, y);
      if (p[0] > 200 && p[1] < 30 && p[2] < 30) ++rows;
    }
    return rows;
  };
  // By (1 - y) × 32 the thin line lies at about 41.1 and the wire line at about 50.7, so each
  // range holds one line with clear rows around it.
  EXPECT_EQ(red_rows(36, 46), 1) << "a thin line is one pixel wide";
  EXPECT_EQ(red_rows(46, 58), 2) << "a wire line is two pixels wide";
}

}  // namespace
}  // namespace talvorn::app
