// The whole frame of the window on the 30 × 30 × 10 grid frame (25,500 tube segments) with each
// scene renderer: the application's update and the toolkit's draw lists, then the drawing of the
// frame with OpenGL (a hidden GLFW window, so it needs a display: run it under Xvfb) or with Vulkan
// (an offscreen target on the first device, Mesa's lavapipe on a machine without GPU). Each
// benchmark reports the time to the end of the CPU's work ("cpu_ms": update, draw lists, commands
// submitted) beside the total, which waits for the GPU, and counts the scenes built and uploaded
// over its frames: an idle frame rebuilds and uploads nothing.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "grid_frame.hpp"
#include "oskelde/gl_textures.hpp"
#include "oskelde/vulkan_renderer.hpp"
#include "oskelde/vulkan_textures.hpp"
#include "platform/fake_platform.hpp"
#include "viewport/render/gl_scene_renderer.hpp"
#include "viewport/render/vulkan_scene_renderer.hpp"

namespace {

using namespace talvorn;
using BenchClock = std::chrono::steady_clock;

// Compares two ways of drawing the same application frame through one measuring routine. GlBench
// and VulkanBench each set up a device, an interface context and the application, draw a first
// frame, and record a message in `error` if the setup fails. The run_frames template relies on
// what they have in common: `error`, `ctx`, `window`, `app`, `frame()` and `counts()`. Each bench
// is a static made on first use and shared by its idle and rebuilding benchmarks, so run_frames
// makes its contexts current again and reports differences between counters rather than their
// absolute values.
constexpr int k_width = 1500;
constexpr int k_height = 950;

/// Preferences in a folder of the benchmark's own, no splash.
app::ProgramEnvironment bench_environment() {
  // The folder may already exist from an earlier run; create_directories accepts that.
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "talvorn-bench";
  std::filesystem::create_directories(home);
  app::ProgramEnvironment environment;
  environment.user_folders.local_app_data = home.string();
  environment.no_splash = true;
  return environment;
}

/// The application on the grid frame, on a context of the window's size.
std::unique_ptr<app::AppState> grid_app(ImGuiContext* ctx, app::CreationContext context) {
  // Reads the current context rather than `ctx`, so the caller must have made `ctx` current first.
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(k_width, k_height);
  io.DeltaTime = 1.0F / 60.0F;
  // The caller has already filled in the members that depend on the renderer, such as textures and
  // painters; the rest, common to both, is set here.
  context.gui = ctx;
  context.platform = std::make_shared<app::FakePlatform>();
  context.args = {"talvorn"};
  context.environment = bench_environment();
  std::unique_ptr<app::AppState> a = app::AppState::create(context);
  a->doc.model = bench::make_grid_frame(30, 30, 10).model;
  // Needs the model in place, since the camera is fitted to it.
  app::zoom_to_fit(a->viewport.camera, a->doc.model);
  return a;
}

// --- OpenGL -------------------------------------------------------------------------------------

struct GlBench {
  GLFWwindow* window = nullptr;
  ImGuiContext* ctx = nullptr;
  std::unique_ptr<app::AppState> app;
  std::string error;

  // Stops at the first failure with `error` set and the remaining members null, which the
  // destructor and run_frames both test for.
  GlBench() {
    if (glfwInit() == GLFW_FALSE) {
      error = "GLFW cannot start (no display: run under Xvfb)";
      return;
    }
    // Hints act on the next window created and glfwInit resets them, so they belong between the
    // two calls.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 32);
    window = glfwCreateWindow(k_width, k_height, "talvorn_bench", nullptr, nullptr);
    if (window == nullptr) {
      error = "no OpenGL 3.3 window";
      return;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    // The shader version has to suit the 3.3 core context requested above.
    ImGui_ImplOpenGL3_Init("#version 330 core");
    app::CreationContext context;
    context.textures = oskelde::opengl_texture_backend();
    context.painters.gl = &app::paint_scene_callback;
    app = grid_app(ctx, context);
    // Draws once before any timing, so that the work of a first frame does not fall into the
    // measured ones.
    frame();
  }
  ~GlBench() {
    // The other benchmark's context may be the current one at exit.
    if (ctx != nullptr) ImGui::SetCurrentContext(ctx);
    if (window != nullptr) glfwMakeContextCurrent(window);
    // The application goes first, while the OpenGL and interface contexts it was created with
    // still exist and are current. The backend follows, then the interface context, and the window
    // with its OpenGL context comes last.
    app.reset();
    if (ctx != nullptr) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext(ctx);
    }
    if (window != nullptr) glfwDestroyWindow(window);
    glfwTerminate();
  }

  /// One frame; the seconds until the CPU's part was done.
  double frame() {
    const BenchClock::time_point start = BenchClock::now();
    // The backend creates its OpenGL objects on the first call, so it runs before the interface's
    // own NewFrame.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    app::Frame f;
    app->update(ctx, f);
    ImGui::Render();
    glViewport(0, 0, k_width, k_height);
    glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Sends the commands on without waiting for them, which closes the part counted as CPU time.
    glFlush();
    const double cpu = std::chrono::duration<double>(BenchClock::now() - start).count();
    // Waits for the GPU, so the benchmark's total includes the drawing and the next frame starts
    // with nothing pending.
    glFinish();
    return cpu;
  }

  app::SceneUploadState counts() const {
    // Held until the returned copy has been made. Without a renderer the counts are those of a
    // default state.
    const std::lock_guard lock(app->viewport.gl_renderer->mutex);
    return app->viewport.gl_renderer->renderer ? app->viewport.gl_renderer->renderer->upload
                                               : app::SceneUploadState{};
  }
};

GlBench& gl_bench() {
  // Built on the first call and kept until exit, so the grid model and the window are made once
  // however often the library calls the benchmarks.
  static GlBench b;
  return b;
}

// --- Vulkan -------------------------------------------------------------------------------------

struct VulkanBench {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  app::GpuImage color, depth;
  VkRenderPass pass = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkFence done = VK_NULL_HANDLE;
  std::unique_ptr<oskelde::VulkanTextures> textures;
  std::unique_ptr<oskelde::VulkanRenderer> gui_renderer;
  app::GpuRenderState gpu;
  GLFWwindow* window = nullptr;  // none: no OpenGL context to make current
  ImGuiContext* ctx = nullptr;
  std::unique_ptr<app::AppState> app;
  std::string error;

  // start() prepares the device and the interface context; the application can only be created
  // after it succeeds, as it receives the textures and the GPU state made there.
  VulkanBench() {
    if (!start()) return;
    app::CreationContext context;
    context.gpu = &gpu;
    context.create_gpu_scene_renderer = [](app::GpuRenderState& s, bool broken_shader) {
      app::create_gpu_scene_renderer(s, broken_shader);
    };
    context.painters.gpu = &app::paint_gpu_scene_callback;
    context.textures = textures->backend();
    app = grid_app(ctx, context);
    // The scene renderer is created through the callback above while grid_app runs, so its absence
    // can only be noticed afterwards.
    if (!gpu.scene_renderer) {
      error = "the scene pipelines could not be made";
      return;
    }
    frame();
  }

  // Creates objects in order of dependency and returns false with `error` set at the first failure
  // it tests. Handles not reached stay null, so the destructor can run after a partial start. No
  // window-system extension is requested, because the frames go to an offscreen image.
  bool start() {
    VkApplicationInfo app_info{};
    app_info.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app_info.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app_info;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
      // A failed call leaves the handle without a usable value, so it is set back to null for the
      // destructor's test.
      instance = VK_NULL_HANDLE;
      error = "no Vulkan driver";
      return false;
    }
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    if (count == 0) {
      error = "no Vulkan device";
      return false;
    }
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    physical = devices[0];
    std::uint32_t families = 0;
    // Asked twice: first for the number of families, then for their properties. The loop below
    // stops at the first family with graphics support, or at `families` if there is none.
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, props.data());
    while (family < families && (props[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) ++family;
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
    // The family test comes first, so vkCreateDevice is never called with an index past the last
    // family.
    if (family == families || vkCreateDevice(physical, &dev_info, nullptr, &device) != VK_SUCCESS) {
      device = VK_NULL_HANDLE;
      error = "no Vulkan device that draws";
      return false;
    }
    vkGetDeviceQueue(device, family, 0, &queue);
    // The formats of both images must agree with the render pass and with the formats given to
    // `gpu` below; changing one means changing them all.
    if (!make_image(color, VK_FORMAT_B8G8R8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT) ||
        !make_image(depth, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT)) {
      error = "no offscreen target";
      return false;
    }
    app::create_color_depth_pass(device, VK_FORMAT_B8G8R8A8_UNORM,
                                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, &pass);
    // Color is attachment 0 and depth is attachment 1; the clear values in frame() follow the same
    // order.
    const std::array<VkImageView, 2> views{color.view, depth.view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = pass;
    fb.attachmentCount = 2;
    fb.pAttachments = views.data();
    fb.width = k_width;
    fb.height = k_height;
    fb.layers = 1;
    vkCreateFramebuffer(device, &fb, nullptr, &framebuffer);
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets frame() reset its single command buffer by itself; without this flag,
    // vkResetCommandBuffer is not allowed.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = family;
    vkCreateCommandPool(device, &pool_info, nullptr, &pool);
    VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr,
                                        pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    vkAllocateCommandBuffers(device, &cb_info, &commands);
    // Flags of 0 create the fence unsignaled, as vkQueueSubmit requires.
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
    vkCreateFence(device, &fence_info, nullptr, &done);

    textures = oskelde::VulkanTextures::create({physical, device, queue, family, nullptr});
    if (!textures) {
      error = "no Vulkan textures";
      return false;
    }
    // Each frame waits for its own end: one frame in flight, as in the window.
    gui_renderer = oskelde::VulkanRenderer::create(*textures, {pass, 0, VK_SAMPLE_COUNT_1_BIT}, 1);
    if (!gui_renderer) {
      error = "no Vulkan renderer for the interface";
      return false;
    }
    // Made only after the earlier checks, so `ctx` stays null when one of them fails.
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    oskelde::VulkanRenderer::declare(ctx);
    gpu.physical_device = physical;
    gpu.device = device;
    gpu.render_pass = pass;
    gpu.color_format = VK_FORMAT_B8G8R8A8_UNORM;
    gpu.depth_format = VK_FORMAT_D32_SFLOAT;
    gpu.extent = {k_width, k_height};
    // Registers the address of a member, so this object must stay in place until the destructor
    // clears the registration.
    app::set_current_gpu_state(&gpu);
    return true;
  }

  bool make_image(app::GpuImage& out, VkFormat format, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect) {
    return app::create_gpu_image(physical, device, {k_width, k_height}, format, usage, aspect,
                                 out) == VK_SUCCESS;
  }

  // Waits for the device first, because objects still in use by the GPU may not be destroyed. The
  // application, the interface context and the renderers then go before the device they were made
  // from, and the instance goes last. The interface renderer is released before the textures it
  // was created with. Destroying a null handle is allowed, so a start that stopped halfway needs
  // no further tests, and the command buffer is freed along with its pool.
  ~VulkanBench() {
    if (ctx != nullptr) ImGui::SetCurrentContext(ctx);
    if (device != VK_NULL_HANDLE) vkDeviceWaitIdle(device);
    app.reset();
    app::set_current_gpu_state(nullptr);
    if (ctx != nullptr) ImGui::DestroyContext(ctx);
    gui_renderer.reset();
    textures.reset();
    gpu.scene_renderer.reset();
    if (device != VK_NULL_HANDLE) {
      vkDestroyFence(device, done, nullptr);
      vkDestroyCommandPool(device, pool, nullptr);
      vkDestroyFramebuffer(device, framebuffer, nullptr);
      vkDestroyRenderPass(device, pass, nullptr);
      for (app::GpuImage* i : {&color, &depth}) app::destroy_gpu_image(device, *i);
      vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  }

  /// One frame, drawn as the window draws it; the seconds until its commands were submitted.
  double frame() {
    const BenchClock::time_point start = BenchClock::now();
    ImGui::NewFrame();
    app::Frame f;
    app->update(ctx, f);
    ImGui::Render();
    ImDrawData* draw_data = ImGui::GetDrawData();
    // Allowed here because the previous frame waited on its fence, so the buffer is no longer in
    // use.
    vkResetCommandBuffer(commands, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(commands, &begin);
    // Set only while commands are being recorded, and put back to null once the buffer is closed.
    gpu.commands = commands;
    // Runs before the render pass begins, since commands such as buffer copies may not be recorded
    // inside one.
    app::prepare_gpu_callbacks(gpu, draw_data);
    std::array<VkClearValue, 2> clears{};
    // A depth of 1 is the far end of the range, so anything nearer passes a less-than test. The
    // color entry stays at zero.
    clears[1].depthStencil = {1.0F, 0};
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = pass;
    rp.framebuffer = framebuffer;
    rp.renderArea.extent = {k_width, k_height};
    rp.clearValueCount = 2;
    rp.pClearValues = clears.data();
    vkCmdBeginRenderPass(commands, &rp, VK_SUBPASS_CONTENTS_INLINE);
    gui_renderer->render(draw_data, commands);
    vkCmdEndRenderPass(commands);
    vkEndCommandBuffer(commands);
    gpu.commands = VK_NULL_HANDLE;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // Signals `done` when the GPU has finished these commands; the CPU time is taken right after
    // the submission.
    vkQueueSubmit(queue, 1, &submit, done);
    const double cpu = std::chrono::duration<double>(BenchClock::now() - start).count();
    vkWaitForFences(device, 1, &done, VK_TRUE, UINT64_MAX);
    // The fence must be unsignaled again before the next submission uses it.
    vkResetFences(device, 1, &done);
    return cpu;
  }

  app::SceneUploadState counts() const {
    return gpu.scene_renderer ? gpu.scene_renderer->upload : app::SceneUploadState{};
  }
};

VulkanBench& vulkan_bench() {
  static VulkanBench b;
  return b;
}

/// Runs the frames of one benchmark, the view changed before each when `rebuild`.
template <class Bench>
void run_frames(benchmark::State& state, Bench& b, bool rebuild) {
  // A setup failure is reported as a skipped benchmark; returning here matters, since `app` may be
  // null.
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  ImGui::SetCurrentContext(b.ctx);
  if (b.window != nullptr) glfwMakeContextCurrent(b.window);
  // Taken after the setup frame and any earlier benchmark on the same object, so that only this
  // run's builds and uploads are counted.
  const std::uint64_t generation = b.app->viewport.scene_generation;
  const std::uint64_t uploads = b.counts().uploads;
  double cpu = 0;
  for (auto _ : state) {
    // Flipping one view option makes the view differ from the previous frame's each time.
    if (rebuild) b.app->viewport.view.ghost = !b.app->viewport.view.ghost;
    cpu += b.frame();
  }
  // Seconds turned into milliseconds, then divided by the number of iterations: 1.5 s over 300
  // frames shows as 5. The two counters below are totals for the run instead.
  state.counters["cpu_ms"] =
      benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["scenes_built"] =
      static_cast<double>(b.app->viewport.scene_generation - generation);
  state.counters["uploads"] = static_cast<double>(b.counts().uploads - uploads);
}

void BM_WindowFrameOpenGlIdle(benchmark::State& state) { run_frames(state, gl_bench(), false); }
// Real time is used because waiting for the GPU may take little CPU time and would otherwise be
// missed.
BENCHMARK(BM_WindowFrameOpenGlIdle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowFrameOpenGlRebuildingTheScene(benchmark::State& state) {
  run_frames(state, gl_bench(), true);
}
BENCHMARK(BM_WindowFrameOpenGlRebuildingTheScene)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowFrameVulkanIdle(benchmark::State& state) { run_frames(state, vulkan_bench(), false); }
BENCHMARK(BM_WindowFrameVulkanIdle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowFrameVulkanRebuildingTheScene(benchmark::State& state) {
  run_frames(state, vulkan_bench(), true);
}
BENCHMARK(BM_WindowFrameVulkanRebuildingTheScene)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
