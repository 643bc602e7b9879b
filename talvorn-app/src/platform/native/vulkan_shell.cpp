/*
 * Runs the application window on Vulkan: a chain of set-up steps fills one VulkanWindow, then
 * run_window_frames drives a VulkanFramePainter that borrows it. Each step uses handles left by
 * the ones before, and a step that fails returns its error text while the destructor frees what
 * exists. For a frame, the painter waits for the previous one, acquires an image, records scene
 * preparation and interface into the single command buffer, submits and presents. A swapchain that
 * no longer fits the window is marked stale and remade before the next drawing, and a screenshot
 * adds a copy of the image into a host-visible buffer.
 */
#include "platform/native/vulkan_shell.hpp"

#include <vulkan/vulkan.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "support/log.hpp"
#include "oskelde/vulkan_renderer.hpp"
#include "oskelde/vulkan_textures.hpp"
#include "viewport/render/vulkan_scene_renderer.hpp"
#include "platform/native/window_frames.hpp"

namespace talvorn::app::native {
namespace {

// Format of the depth buffer, also told to the scene renderer through gpu.depth_format. The render
// pass must use the same one, because a framebuffer's attachments have to match its pass.
constexpr VkFormat k_depth_format = VK_FORMAT_D32_SFLOAT;

/// Everything the Vulkan window owns, taken down in the reverse order of its making.
struct VulkanWindow {
  GLFWwindow* window = nullptr;
  VkInstance instance = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  // Index of the one queue family used for drawing, presenting and the command pool.
  std::uint32_t family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkSurfaceFormatKHR surface_format{};
  VkRenderPass pass = VK_NULL_HANDLE;
  // The swapchain and what depends on its size.
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  // Size of the current swapchain images. It is zero while the window is minimised, and draw()
  // compares it with the framebuffer size to notice a resize.
  VkExtent2D extent{0, 0};
  bool readable = false;  // its images can be copied out (screenshots)
  std::vector<VkImage> images;
  std::vector<VkImageView> views;
  std::vector<VkFramebuffer> framebuffers;
  GpuImage depth;
  // One frame in flight.
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  // Signalled when the GPU has finished the last submitted frame; until then its command buffer
  // must not be reset.
  VkFence frame_done = VK_NULL_HANDLE;
  // Signalled when the acquired image may be written; the submission waits on it.
  VkSemaphore image_ready = VK_NULL_HANDLE;
  // Signalled when drawing is done; presentation waits on it.
  VkSemaphore render_done = VK_NULL_HANDLE;
  // The toolkit, drawn by Oskelde's renderer with Oskelde's textures.
  ImGuiContext* gui = nullptr;
  bool glfw_backend = false;
  std::unique_ptr<oskelde::VulkanTextures> textures;
  std::unique_ptr<oskelde::VulkanRenderer> gui_renderer;
  GpuRenderState gpu;

  // Copes with a window built only halfway: each handle is tested before it is destroyed. Waiting
  // for the device comes first, because objects still used by the GPU must not be destroyed. What
  // was made from the device goes before it, and the surface before the instance.
  ~VulkanWindow() {
    if (device != VK_NULL_HANDLE) vkDeviceWaitIdle(device);
    // The shared pointer leads into this object, so it is cleared before the members go.
    set_current_gpu_state(nullptr);
    if (glfw_backend) ImGui_ImplGlfw_Shutdown();
    if (gui != nullptr) ImGui::DestroyContext(gui);  // frees the font atlas through the textures
    gui_renderer.reset();
    textures.reset();
    // The scene renderer was made for this device and has to be gone before vkDestroyDevice below.
    gpu.scene_renderer.reset();
    if (device != VK_NULL_HANDLE) {
      if (image_ready != VK_NULL_HANDLE) vkDestroySemaphore(device, image_ready, nullptr);
      if (render_done != VK_NULL_HANDLE) vkDestroySemaphore(device, render_done, nullptr);
      if (frame_done != VK_NULL_HANDLE) vkDestroyFence(device, frame_done, nullptr);
      if (command_pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, command_pool, nullptr);
      destroy_swapchain_parts();
      if (swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device, swapchain, nullptr);
      if (pass != VK_NULL_HANDLE) vkDestroyRenderPass(device, pass, nullptr);
      vkDestroyDevice(device, nullptr);
    }
    if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance, surface, nullptr);
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
    if (window != nullptr) glfwDestroyWindow(window);
    glfwTerminate();
  }

  // Frees what depends on the swapchain's size but not the swapchain itself, which
  // make_swapchain() still passes on as the old one. The images belong to the swapchain, so their
  // handles are just forgotten. The caller makes sure the GPU is idle.
  void destroy_swapchain_parts() {
    for (VkFramebuffer f : framebuffers) vkDestroyFramebuffer(device, f, nullptr);
    for (VkImageView v : views) vkDestroyImageView(device, v, nullptr);
    framebuffers.clear();
    views.clear();
    images.clear();
    destroy_gpu_image(device, depth);
  }

  // Makes the instance and the window's surface; the GLFW window must exist already. Returns an
  // error text, or nothing on success, as the other steps do.
  std::optional<std::string> make_instance() {
    std::uint32_t count = 0;
    const char** needed = glfwGetRequiredInstanceExtensions(&count);
    if (needed == nullptr) {
      // The loader is there but no driver offers a window surface: usually no driver at all.
      return std::string("aucun pilote Vulkan ne sait afficher dans une fenêtre");
    }
    std::vector<const char*> extensions(needed, needed + count);
    // Object labels for debuggers and the validation layer, where the loader offers them.
    std::uint32_t available_count = 0;
    // Vulkan lists are asked for twice: first with a null array to learn the count, then to fill
    // an array of that size.
    vkEnumerateInstanceExtensionProperties(nullptr, &available_count, nullptr);
    std::vector<VkExtensionProperties> available(available_count);
    vkEnumerateInstanceExtensionProperties(nullptr, &available_count, available.data());
    const bool labels = std::any_of(available.begin(), available.end(), [](const auto& e) {
      return std::strcmp(e.extensionName, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0;
    });
    if (labels) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Talvorn";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (VkResult r = vkCreateInstance(&info, nullptr, &instance); r != VK_SUCCESS) {
      // Back to null, so that the destructor does not destroy a handle that was not made.
      instance = VK_NULL_HANDLE;
      return vk_failure("vkCreateInstance", r);
    }
    if (labels) {
      // An extension function has to be looked up through the instance, which works only because
      // the extension was enabled above.
      gpu.set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
          vkGetInstanceProcAddr(instance, "vkSetDebugUtilsObjectNameEXT"));
    }
    if (VkResult r = glfwCreateWindowSurface(instance, window, nullptr, &surface);
        r != VK_SUCCESS) {
      surface = VK_NULL_HANDLE;
      return vk_failure("glfwCreateWindowSurface", r);
    }
    return std::nullopt;
  }

  /// The first device (GPUs before software ones) with Vulkan 1.1, swapchains and a queue that
  /// both draws and presents to the window.
  std::optional<std::string> choose_device() {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    // The stable sort keeps the driver's order within each rank: software, GPU A, GPU B becomes
    // GPU A, GPU B, software. A software device is thus still taken when nothing better fits.
    std::stable_sort(devices.begin(), devices.end(), [](VkPhysicalDevice a, VkPhysicalDevice b) {
      const auto rank = [](VkPhysicalDevice d) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        return p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? 1 : 0;
      };
      return rank(a) < rank(b);
    });
    for (VkPhysicalDevice d : devices) {
      VkPhysicalDeviceProperties props;
      vkGetPhysicalDeviceProperties(d, &props);
      // The instance asks for 1.1, but a device may support less and is then passed over.
      if (props.apiVersion < VK_API_VERSION_1_1) continue;
      std::uint32_t ext_count = 0;
      vkEnumerateDeviceExtensionProperties(d, nullptr, &ext_count, nullptr);
      std::vector<VkExtensionProperties> exts(ext_count);
      vkEnumerateDeviceExtensionProperties(d, nullptr, &ext_count, exts.data());
      const bool swapchains = std::any_of(exts.begin(), exts.end(), [](const auto& e) {
        return std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
      });
      if (!swapchains) continue;
      std::uint32_t families = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(d, &families, nullptr);
      std::vector<VkQueueFamilyProperties> qprops(families);
      vkGetPhysicalDeviceQueueFamilyProperties(d, &families, qprops.data());
      for (std::uint32_t i = 0; i < families; ++i) {
        VkBool32 present = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(d, i, surface, &present);
        // A single family must do both jobs, since make_device() creates one queue and the
        // swapchain images are not shared between families.
        if ((qprops[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && present == VK_TRUE) {
          physical = d;
          family = i;
          app_logger()->info("Vulkan : {}, {}.{}.{}", props.deviceName,
                             VK_API_VERSION_MAJOR(props.apiVersion),
                             VK_API_VERSION_MINOR(props.apiVersion),
                             VK_API_VERSION_PATCH(props.apiVersion));
          return std::nullopt;
        }
      }
    }
    return fmt::format("aucun des {} périphériques Vulkan ne peut afficher dans la fenêtre", count);
  }

  // Makes the logical device with its one queue, picks the surface format, and creates the command
  // buffer and synchronisation objects of the single frame in flight. choose_device() must have
  // set physical and family.
  std::optional<std::string> make_device() {
    const float priority = 1.0F;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    const char* extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &extension;
    if (VkResult r = vkCreateDevice(physical, &info, nullptr, &device); r != VK_SUCCESS) {
      device = VK_NULL_HANDLE;
      return vk_failure("vkCreateDevice", r);
    }
    vkGetDeviceQueue(device, family, 0, &queue);

    // Plain 8-bit channels, as the OpenGL window writes them: no sRGB conversion.
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
    if (formats.empty()) return std::string("la fenêtre n'offre aucun format d'image Vulkan");
    // The first format offered is the fallback. The loop tries the wanted ones in its own order,
    // not the surface's: if both are offered, B8G8R8A8 wins even when listed last.
    surface_format = formats.front();
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
      const auto found =
          std::find_if(formats.begin(), formats.end(),
                       [&](const VkSurfaceFormatKHR& f) { return f.format == wanted; });
      if (found != formats.end()) {
        surface_format = *found;
        break;
      }
    }

    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag draw_once() could not reset the command buffer on its own for each frame.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = family;
    if (VkResult r = vkCreateCommandPool(device, &pool_info, nullptr, &command_pool);
        r != VK_SUCCESS) {
      command_pool = VK_NULL_HANDLE;
      return vk_failure("vkCreateCommandPool", r);
    }
    VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr,
                                        command_pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    if (VkResult r = vkAllocateCommandBuffers(device, &cb_info, &commands); r != VK_SUCCESS) {
      return vk_failure("vkAllocateCommandBuffers", r);
    }
    // The fence starts signalled because draw_once() waits on it before the first submission, and
    // that wait would otherwise last forever.
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr,
                                 VK_FENCE_CREATE_SIGNALED_BIT};
    VkSemaphoreCreateInfo sem_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    if (vkCreateFence(device, &fence_info, nullptr, &frame_done) != VK_SUCCESS ||
        vkCreateSemaphore(device, &sem_info, nullptr, &image_ready) != VK_SUCCESS ||
        vkCreateSemaphore(device, &sem_info, nullptr, &render_done) != VK_SUCCESS) {
      return std::string("les objets de synchronisation Vulkan n'ont pas pu être créés");
    }
    return std::nullopt;
  }

  // Needs the surface format chosen by make_device(). The layout given is the one the image has
  // after the pass, ready for presentation, and copy_out() names it as its starting layout.
  std::optional<std::string> make_render_pass() {
    if (VkResult r = create_color_depth_pass(device, surface_format.format,
                                             VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, &pass);
        r != VK_SUCCESS) {
      return vk_failure("vkCreateRenderPass", r);
    }
    return std::nullopt;
  }

  /// (Re)makes the swapchain for the window's framebuffer size, with its depth buffer and
  /// framebuffers.
  std::optional<std::string> make_swapchain() {
    // The framebuffers and depth buffer may still be in use by the last frame, so the device has
    // to be idle before they are freed.
    vkDeviceWaitIdle(device);
    destroy_swapchain_parts();
    VkSurfaceCapabilitiesKHR caps;
    if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps);
        r != VK_SUCCESS) {
      return vk_failure("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r);
    }
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    // The value 0xFFFFFFFF means that the surface leaves the size to the swapchain. Otherwise the
    // surface's own size must be used.
    if (caps.currentExtent.width != 0xFFFFFFFFU) {
      extent = caps.currentExtent;
    } else {
      // A framebuffer width of 0 counts as 1, then goes into the range allowed: 5000 with a
      // maximum of 4096 gives 4096.
      extent.width = std::clamp(static_cast<std::uint32_t>(std::max(width, 1)),
                                caps.minImageExtent.width, caps.maxImageExtent.width);
      extent.height = std::clamp(static_cast<std::uint32_t>(std::max(height, 1)),
                                 caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    // Success without a new swapchain: the old one, if any, stays, but the framebuffers are gone.
    // draw() recognises this by the empty list and tries again at a later frame.
    if (extent.width == 0 || extent.height == 0) return std::nullopt;  // minimised
    // One image more than the minimum, so that acquiring is less likely to wait for the display. A
    // minimum of 2 gives 3, cut back to 2 if the maximum is 2; a maximum of 0 means no limit.
    std::uint32_t image_count = std::max<std::uint32_t>(caps.minImageCount + 1, 2);
    if (caps.maxImageCount != 0) image_count = std::min(image_count, caps.maxImageCount);
    // Copying out of swapchain images is optional in Vulkan, so the usage is asked for only where
    // the surface supports it. Without it the window works but screenshots are refused.
    readable = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Takes the first mode the surface supports, opaque before the others, so that the desktop
    // does not show through where possible.
    for (VkCompositeAlphaFlagBitsKHR a :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
      if ((caps.supportedCompositeAlpha & a) != 0) {
        alpha = a;
        break;
      }
    }
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    info.minImageCount = image_count;
    info.imageFormat = surface_format.format;
    info.imageColorSpace = surface_format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (readable) info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // the one mode every device offers
    info.clipped = VK_TRUE;
    VkSwapchainKHR old = swapchain;
    // Passing the old swapchain lets the driver reuse its resources while the window changes size.
    info.oldSwapchain = old;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const VkResult r = vkCreateSwapchainKHR(device, &info, nullptr, &made);
    // The call above retires the old swapchain even when it fails, so it is destroyed in both
    // cases. The member is null until the new one is known to be good, and draw() takes null as a
    // reason to try again.
    if (old != VK_NULL_HANDLE) vkDestroySwapchainKHR(device, old, nullptr);
    swapchain = VK_NULL_HANDLE;
    if (r != VK_SUCCESS) return vk_failure("vkCreateSwapchainKHR", r);
    swapchain = made;
    // The driver may make more images than asked for, so the real count is read back.
    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
    images.resize(count);
    vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());

    // One depth buffer serves all the swapchain images, since no two frames are drawn at the same
    // time.
    if (VkResult e = create_gpu_image(physical, device, extent, k_depth_format,
                                      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                      VK_IMAGE_ASPECT_DEPTH_BIT, depth);
        e != VK_SUCCESS) {
      return vk_failure("tampon de profondeur", e);
    }
    const auto view = [&](VkImage image, VkFormat format, VkImageAspectFlags aspect,
                          VkImageView& out) {
      VkImageViewCreateInfo v{};
      v.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
      v.image = image;
      v.viewType = VK_IMAGE_VIEW_TYPE_2D;
      v.format = format;
      v.subresourceRange = {aspect, 0, 1, 0, 1};
      return vkCreateImageView(device, &v, nullptr, &out);
    };
    for (VkImage image : images) {
      VkImageView v = VK_NULL_HANDLE;
      if (VkResult e = view(image, surface_format.format, VK_IMAGE_ASPECT_COLOR_BIT, v);
          e != VK_SUCCESS) {
        return vk_failure("vkCreateImageView", e);
      }
      // Stored before the framebuffer is made, so that destroy_swapchain_parts() also frees this
      // view if the next call fails.
      views.push_back(v);
      // The order matters: attachment 0 is the colour image and 1 the depth buffer, as in the
      // clear values of draw_once().
      const std::array<VkImageView, 2> attached{v, depth.view};
      VkFramebufferCreateInfo fb{};
      fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
      fb.renderPass = pass;
      fb.attachmentCount = static_cast<std::uint32_t>(attached.size());
      fb.pAttachments = attached.data();
      fb.width = extent.width;
      fb.height = extent.height;
      fb.layers = 1;
      VkFramebuffer f = VK_NULL_HANDLE;
      if (VkResult e = vkCreateFramebuffer(device, &fb, nullptr, &f); e != VK_SUCCESS) {
        return vk_failure("vkCreateFramebuffer", e);
      }
      framebuffers.push_back(f);
    }
    gpu.extent = extent;
    return std::nullopt;
  }

  // Starts ImGui with its GLFW backend and Oskelde's renderer, then publishes the state the scene
  // renderer draws with. It comes last because it needs the device, the queue and the render pass.
  std::optional<std::string> start_gui() {
    IMGUI_CHECKVERSION();
    gui = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForVulkan(window, true);
    // Set at once, so that the destructor shuts the backend down even if the textures or the
    // renderer fail below.
    glfw_backend = true;
    std::string why;
    textures = oskelde::VulkanTextures::create({physical, device, queue, family, nullptr}, &why);
    if (!textures) return "les textures Vulkan n'ont pas pu être créées : " + why;
    // One frame in flight: draw() waits for the last one before it records the next.
    gui_renderer = oskelde::VulkanRenderer::create(*textures, {pass, 0, VK_SAMPLE_COUNT_1_BIT}, 1, &why);
    if (!gui_renderer) return "le rendu Vulkan de l'interface n'a pas démarré : " + why;
    oskelde::VulkanRenderer::declare(gui);

    gpu.physical_device = physical;
    gpu.device = device;
    gpu.render_pass = pass;
    gpu.color_format = surface_format.format;
    gpu.depth_format = k_depth_format;
    gpu.samples = VK_SAMPLE_COUNT_1_BIT;
    // Hands out the address of a member, so this object must not move until its destructor clears
    // the pointer.
    set_current_gpu_state(&gpu);
    return std::nullopt;
  }
};

/// A host-visible copy of a swapchain image.
struct Readback {
  // Must be set before the buffer is made, as the destructor frees both handles through it.
  VkDevice device = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  // Runs when draw_once() returns. On the screenshot path the fence has been waited for by then,
  // so the GPU no longer writes to the buffer.
  ~Readback() {
    if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer, nullptr);
    if (memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
  }
};

// Draws the frames into a VulkanWindow it does not own, which must outlive it.
class VulkanFramePainter final : public FramePainter {
 public:
  explicit VulkanFramePainter(VulkanWindow& w) : w_(w) {}

  void new_frame() override {}  // Oskelde's renderer has nothing to do before a frame

  std::optional<WindowPicture> draw(bool screenshot) override {
    // A swapchain out of date is remade and the frame drawn again, so that no screenshot asked
    // for is lost.
    for (int attempt = 0; attempt < 3; ++attempt) {
      int width = 0;
      int height = 0;
      glfwGetFramebufferSize(w_.window, &width, &height);
      if (width <= 0 || height <= 0) return std::nullopt;  // minimised: nothing to draw
      const bool resized = static_cast<std::uint32_t>(width) != w_.extent.width ||
                           static_cast<std::uint32_t>(height) != w_.extent.height;
      if (stale_ || resized || w_.swapchain == VK_NULL_HANDLE) {
        // A failure here is logged and costs this frame, not the run. The stale flag is left as it
        // was.
        if (std::optional<std::string> error = w_.make_swapchain()) {
          app_logger()->error("swapchain Vulkan non recréée : {}", *error);
          return std::nullopt;
        }
        stale_ = false;
        if (w_.swapchain == VK_NULL_HANDLE || w_.framebuffers.empty()) {
          stale_ = true;  // no image to draw in yet (a minimised window): try the next frame
          return std::nullopt;
        }
      }
      bool again = false;
      std::optional<WindowPicture> picture = draw_once(screenshot, again);
      if (!again) return picture;
      // Forces the next turn of the loop to remake the swapchain even though the size has not
      // changed.
      stale_ = true;
    }
    return std::nullopt;
  }

  // Does nothing when no scene renderer was ever created.
  void finished(const AppState& app) override {
    if (w_.gpu.scene_renderer) {
      log_scene_counts(renderer_log_name(Renderer::GpuApi), w_.gpu.scene_renderer->upload,
                       app.viewport.scene_generation);
    }
  }

 private:
  // Records, submits and presents one frame. It sets `again` only if nothing was recorded because
  // the swapchain is out of date; other failures are logged and return no picture.
  std::optional<WindowPicture> draw_once(bool screenshot, bool& again) {
    VkDevice device = w_.device;
    // The command buffer, the semaphores and the depth buffer are used again for each frame, so
    // the previous one has to be finished.
    vkWaitForFences(device, 1, &w_.frame_done, VK_TRUE, UINT64_MAX);
    std::uint32_t index = 0;
    // The driver chooses the image, so `index` need not follow any order; it selects the
    // framebuffer, the image to copy and the one to present.
    VkResult r = vkAcquireNextImageKHR(device, w_.swapchain, UINT64_MAX, w_.image_ready,
                                       VK_NULL_HANDLE, &index);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      again = true;
      return std::nullopt;
    }
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
      app_logger()->error("{}", vk_failure("vkAcquireNextImageKHR", r));
      return std::nullopt;
    }
    // A suboptimal image has still been acquired and its semaphore will be signalled, so the frame
    // is drawn as usual and the swapchain remade before the next one.
    if (r == VK_SUBOPTIMAL_KHR) stale_ = true;
    // Reset only now that an image is at hand: had it been done before the out-of-date return, the
    // next attempt would wait for a fence that no submission signals.
    vkResetFences(device, 1, &w_.frame_done);
    VkCommandBuffer cb = w_.commands;
    vkResetCommandBuffer(cb, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);

    ImDrawData* draw_data = ImGui::GetDrawData();
    // The scene callbacks find the command buffer and the size here, so both are set before they
    // are prepared.
    w_.gpu.commands = cb;
    w_.gpu.extent = w_.extent;
    // Called while no render pass is open, which leaves room for commands that are not allowed
    // inside one.
    prepare_gpu_callbacks(w_.gpu, draw_data);

    const oskelde::Color32 c = AppState::clear_color();
    std::array<VkClearValue, 2> clears{};
    clears[0].color = {{c.r / 255.0F, c.g / 255.0F, c.b / 255.0F, c.a / 255.0F}};
    // Depth is cleared to 1.0, the far end of the range.
    clears[1].depthStencil = {1.0F, 0};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = w_.pass;
    pass.framebuffer = w_.framebuffers[index];
    pass.renderArea.extent = w_.extent;
    pass.clearValueCount = static_cast<std::uint32_t>(clears.size());
    pass.pClearValues = clears.data();
    vkCmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
    // A failure is logged but the frame goes on: the pass is still ended and the cleared image
    // presented.
    if (!w_.gui_renderer->render(draw_data, cb)) {
      app_logger()->error("interface non dessinée : ses tampons Vulkan n'ont pas pu grandir");
    }
    vkCmdEndRenderPass(cb);

    Readback readback;
    // The buffer is made only if a screenshot is asked for and the images can be read. If it
    // fails, the window is still presented, just without a picture.
    const bool read = screenshot && w_.readable && make_readback(readback);
    if (screenshot && !read) {
      app_logger()->error("capture d'écran impossible : l'image de la fenêtre Vulkan ne se lit pas");
    }
    // Recorded after the render pass, since a copy is not allowed inside one, and before
    // presentation, when the image is given back.
    if (read) copy_out(cb, w_.images[index], readback.buffer);
    vkEndCommandBuffer(cb);
    // Recording is over, so the shared state no longer offers this command buffer.
    w_.gpu.commands = VK_NULL_HANDLE;

    // Only the colour output waits for the image; earlier stages such as vertex work may start
    // before it is ready.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &w_.image_ready;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &w_.render_done;
    if (VkResult e = vkQueueSubmit(w_.queue, 1, &submit, w_.frame_done); e != VK_SUCCESS) {
      app_logger()->error("{}", vk_failure("vkQueueSubmit", e));
      return std::nullopt;
    }
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &w_.render_done;
    present.swapchainCount = 1;
    present.pSwapchains = &w_.swapchain;
    present.pImageIndices = &index;
    r = vkQueuePresentKHR(w_.queue, &present);
    // The frame has already been submitted, so it is not drawn again; the swapchain is remade at
    // the next draw.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) stale_ = true;

    if (!read) return std::nullopt;
    // The copy runs on the GPU, so the buffer holds the picture only once the fence is signalled.
    vkWaitForFences(device, 1, &w_.frame_done, VK_TRUE, UINT64_MAX);
    return picture_of(readback);
  }

  // Makes a buffer for one whole image at 4 bytes a pixel: 1500 by 950 takes 5,700,000 bytes. On
  // failure, what was already made stays in `out` and is freed by its destructor.
  bool make_readback(Readback& out) {
    out.device = w_.device;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = static_cast<VkDeviceSize>(w_.extent.width) * w_.extent.height * 4;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (vkCreateBuffer(w_.device, &info, nullptr, &out.buffer) != VK_SUCCESS) {
      out.buffer = VK_NULL_HANDLE;
      return false;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(w_.device, out.buffer, &req);
    // Host-visible memory can be mapped by picture_of(), and coherent memory needs no explicit
    // invalidation before it is read.
    const std::optional<std::uint32_t> type =
        vk_memory_type(w_.physical, req.memoryTypeBits,
                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!type) return false;
    // The size is the one the driver requires, which may be larger than the buffer asked for.
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size, *type};
    if (vkAllocateMemory(w_.device, &alloc, nullptr, &out.memory) != VK_SUCCESS) {
      out.memory = VK_NULL_HANDLE;
      return false;
    }
    vkBindBufferMemory(w_.device, out.buffer, out.memory, 0);
    return true;
  }

  /// The image as presented, copied into `buffer` and handed back for presentation.
  void copy_out(VkCommandBuffer cb, VkImage image, VkBuffer buffer) const {
    // The first barrier makes the copy wait until the colour writes are done and turns the image
    // into a copy source.
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    // Row length and image height stay 0, which means tightly packed rows, as picture_of()
    // expects.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {w_.extent.width, w_.extent.height, 1};
    vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    // The same barrier is used the other way round, because an image must be in the present layout
    // when it is presented.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.dstAccessMask = 0;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &barrier);
  }

  // Call it only after the frame's fence was waited for. Rows already run from top to bottom here,
  // so unlike the OpenGL path nothing is turned over.
  std::optional<WindowPicture> picture_of(const Readback& readback) const {
    void* mapped = nullptr;
    if (vkMapMemory(w_.device, readback.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
      return std::nullopt;
    }
    WindowPicture picture;
    picture.width = static_cast<int>(w_.extent.width);
    picture.height = static_cast<int>(w_.extent.height);
    const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * 4;
    const auto* src = static_cast<const std::uint8_t*>(mapped);
    // Copies just the pixels; the mapped memory may be longer, and it is unmapped right after.
    picture.rgba.assign(src, src + bytes);
    vkUnmapMemory(w_.device, readback.memory);
    const VkFormat f = w_.surface_format.format;
    if (f == VK_FORMAT_B8G8R8A8_UNORM || f == VK_FORMAT_B8G8R8A8_SRGB) {
      // Swaps blue and red to get RGBA: the bytes 10, 20, 30, 255 become 30, 20, 10, 255.
      for (std::size_t i = 0; i < bytes; i += 4) std::swap(picture.rgba[i], picture.rgba[i + 2]);
    }
    return picture;
  }

  VulkanWindow& w_;
  // The swapchain must be remade before the next drawing even if the window's size is the same.
  bool stale_ = false;
};

}  // namespace

std::pair<int, std::optional<std::string>> run_vulkan_shell(const ShellOptions& options,
                                                            std::vector<std::string> args,
                                                            const AppCreator& make_app) {
  if (std::optional<std::string> error = start_glfw()) return {1, *error};
  // Declared after GLFW started, because its destructor also terminates GLFW, on each return below
  // and on an exception.
  VulkanWindow w;
  if (glfwVulkanSupported() == GLFW_FALSE) {
    return {1, "Vulkan n'est pas disponible : " + glfw_error_text()};
  }
  // GLFW must not create an OpenGL context for this window, or no Vulkan surface could be made for
  // it.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  w.window = open_main_window(options);
  if (w.window == nullptr) {
    return {1, "la fenêtre Vulkan n'a pas pu être créée : " + glfw_error_text()};
  }
  // The order is fixed: the surface is needed to choose a device, the device gives the format for
  // the pass, the pass is needed for the framebuffers, and the interface comes last. The first
  // error ends the run with code 1.
  for (auto step : {&VulkanWindow::make_instance, &VulkanWindow::choose_device,
                    &VulkanWindow::make_device, &VulkanWindow::make_render_pass,
                    &VulkanWindow::make_swapchain, &VulkanWindow::start_gui}) {
    if (std::optional<std::string> error = (w.*step)()) return {1, "Vulkan : " + *error};
  }

  CreationContext context;
  // The application gets a pointer into `w`, which stays in place until the frames are over.
  context.gpu = &w.gpu;
  context.create_gpu_scene_renderer = [](GpuRenderState& state, bool broken_shader) {
    create_gpu_scene_renderer(state, broken_shader);
  };
  context.painters.gpu = &paint_gpu_scene_callback;
  // The textures exist from here on, because start_gui() has succeeded.
  context.textures = w.textures->backend();
  // Declared after `w`, so it is gone before the window it refers to.
  VulkanFramePainter painter(w);
  const int exit_code =
      run_window_frames(w.window, w.gui, std::move(args), std::move(context), make_app, painter);
  return {exit_code, std::nullopt};
}

}  // namespace talvorn::app::native
