/*
 * Turns ImGui draw data into Vulkan commands. create builds the pipeline once through init; after
 * that each render call takes the next set of buffers in a ring, grows it with reserve, packs the
 * vertices and indices of all draw lists into it, and records one indexed draw per visible
 * command. bind_state sets what the draws share and is called again after a callback. The device,
 * allocator, pipeline layout and texture ownership all come from the VulkanTextures object, which
 * is used up to the destructor.
 */
#include "oskelde/vulkan_renderer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

namespace oskelde {
namespace {

// The interface's stages, compiled from shaders/gui.glsl by glslc at build time.
constexpr std::uint32_t k_gui_vertex[] = {
#include "gui_vertex.spv.inc"
};
// Kept as 32-bit words, which gives the alignment that pCode needs, while sizeof gives the byte
// count that codeSize expects.
constexpr std::uint32_t k_gui_fragment[] = {
#include "gui_fragment.spv.inc"
};

// The smallest buffer made: a few windows of text fit without growing.
constexpr VkDeviceSize k_min_buffer_bytes = 64 * 1024;

// Does nothing when the caller passed no string. The text reads like "vkCreateShaderModule
// (VkResult -1)".
void fail(std::string* error, const char* what, VkResult r) {
  if (error != nullptr) {
    *error = std::string(what) + " (VkResult " + std::to_string(static_cast<int>(r)) + ")";
  }
}

// Doubles from the smallest size until the need fits: 100 000 bytes give 131 072. A need of 0
// still gives 65 536, as Vulkan does not accept a buffer of size 0.
VkDeviceSize grown_size(VkDeviceSize needed) {
  VkDeviceSize size = k_min_buffer_bytes;
  while (size < needed) {
    size *= 2;
  }
  return size;
}

// Returns the first memory type that the resource allows and that has every requested flag. Bit i
// of `bits` stands for type i, so 0b0110 leaves types 1 and 2 as candidates. Empty when none fits,
// which reserve uses to try again with fewer flags.
std::optional<std::uint32_t> memory_type(VkPhysicalDevice physical, std::uint32_t bits,
                                         VkMemoryPropertyFlags flags) {
  VkPhysicalDeviceMemoryProperties props;
  vkGetPhysicalDeviceMemoryProperties(physical, &props);
  for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i) {
    if ((bits & (1U << i)) != 0 && (props.memoryTypes[i].propertyFlags & flags) == flags) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

// At least one set is made, since render indexes frames_ and takes a remainder by its size. The
// buffers start empty and are allocated on first use.
VulkanRenderer::VulkanRenderer(VulkanTextures& textures, std::uint32_t frames_in_flight)
    : textures_(&textures), device_(textures.device().device), frames_(std::max<std::uint32_t>(frames_in_flight, 1)) {}

// The constructor only stores handles; what can fail is in init. When init fails, the unique_ptr
// runs the destructor on the half-made object, which copes with a null pipeline and empty buffers.
std::unique_ptr<VulkanRenderer> VulkanRenderer::create(VulkanTextures& textures, const VulkanTarget& target,
                                                       std::uint32_t frames_in_flight, std::string* error) {
  if (target.render_pass == VK_NULL_HANDLE) {
    if (error != nullptr) {
      *error = "no render pass";
    }
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<VulkanRenderer> r(new VulkanRenderer(textures, frames_in_flight));
  if (!r->init(target, error)) {
    return nullptr;
  }
  return r;
}

// Makes the two shader modules, then the pipeline. Failures set `ok` and do not return at once, so
// that the modules are destroyed at the end on every path.
bool VulkanRenderer::init(const VulkanTarget& target, std::string* error) {
  const VkAllocationCallbacks* allocator = textures_->device().allocator;
  std::array<VkShaderModule, 2> modules{};
  const std::array<std::pair<const std::uint32_t*, std::size_t>, 2> code{
      std::pair{k_gui_vertex, sizeof(k_gui_vertex)}, std::pair{k_gui_fragment, sizeof(k_gui_fragment)}};
  bool ok = true;
  for (std::size_t i = 0; i < modules.size() && ok; ++i) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = code[i].second;
    info.pCode = code[i].first;
    if (VkResult r = vkCreateShaderModule(device_, &info, allocator, &modules[i]); r != VK_SUCCESS) {
      // The handle is not to be relied on after a failed call; null tells the cleanup below to
      // skip it.
      modules[i] = VK_NULL_HANDLE;
      fail(error, "vkCreateShaderModule", r);
      ok = false;
    }
  }
  if (ok) {
    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    for (auto& s : stages) {
      s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
      s.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = modules[0];
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = modules[1];

    // ImDrawVert as the toolkit lays it out: position and texture coordinates in floats, then the
    // colour as four bytes, red first.
    VkVertexInputBindingDescription binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    // The locations 0, 1 and 2 must agree with the vertex shader's inputs. UNORM hands the colour
    // bytes to the shader as 0..1, so 255 arrives as 1.0.
    const std::array<VkVertexInputAttributeDescription, 3> attributes{{
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))},
    }};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Counts alone: the rectangles themselves are dynamic and set while recording.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles of either winding are drawn, so frontFace has no effect on the result.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0F;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // Must equal the sample count of the subpass's attachments.
    multisample.rasterizationSamples = target.samples;
    // The interface lies over everything: no depth test and no depth write, whatever the pass holds.
    VkPipelineDepthStencilStateCreateInfo depth{};
    // Test and write stay off through the zero initialisation. The structure is still supplied
    // because a subpass with a depth attachment requires it.
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    // Straight alpha over the target; the target's alpha gathers coverage as OpenGL's does.
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    // The alpha factor is ONE and not SRC_ALPHA: alpha 0.5 drawn over 0.5 gives 0.5 + 0.5 × 0.5 =
    // 0.75, where SRC_ALPHA would leave 0.5.
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blending{};
    blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // The target subpass must therefore have exactly one colour attachment.
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;
    // With both dynamic, a resized window needs no new pipeline, and the scissor can change from
    // draw to draw.
    const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    // The same layout is used to bind the texture sets and push the constants, which keeps them
    // compatible with this pipeline.
    info.layout = textures_->pipeline_layout();
    info.renderPass = target.render_pass;
    info.subpass = target.subpass;
    if (VkResult r = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, allocator, &pipeline_);
        r != VK_SUCCESS) {
      pipeline_ = VK_NULL_HANDLE;
      fail(error, "vkCreateGraphicsPipelines", r);
      ok = false;
    }
  }
  // A finished pipeline no longer needs its modules, so they go on success as well as on failure.
  for (VkShaderModule m : modules) {
    if (m != VK_NULL_HANDLE) {
      vkDestroyShaderModule(device_, m, allocator);
    }
  }
  return ok;
}

// Goes through textures_ for the queue and the allocator. Vulkan wants access to a queue
// synchronised by the caller, so no other thread may submit to it during this wait.
VulkanRenderer::~VulkanRenderer() {
  if (device_ == VK_NULL_HANDLE) {
    return;
  }
  vkQueueWaitIdle(textures_->device().queue);  // the last frames may still read the buffers
  for (FrameBuffers& f : frames_) {
    free_buffer(f.vertices);
    free_buffer(f.indices);
  }
  if (pipeline_ != VK_NULL_HANDLE) {
    vkDestroyPipeline(device_, pipeline_, textures_->device().allocator);
  }
}

// Makes `ctx` current for the change and then restores the previous context, so the caller's
// current context is unaffected. A null context is ignored.
void VulkanRenderer::declare(ImGuiContext* ctx) {
  if (ctx == nullptr) {
    return;
  }
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui keeps the pointer and not a copy, so the name has to be a string that lives on, such as
  // this literal.
  io.BackendRendererName = "oskelde_vulkan";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ImGui::SetCurrentContext(previous);
}

// Also takes a half-built buffer, since each handle is tested. The reset to an empty Buffer makes
// a second call harmless and brings the size back to 0, which forces reserve to allocate. The GPU
// must be done with the buffer.
void VulkanRenderer::free_buffer(Buffer& b) {
  const VkAllocationCallbacks* allocator = textures_->device().allocator;
  if (b.buffer != VK_NULL_HANDLE) {
    vkDestroyBuffer(device_, b.buffer, allocator);
  }
  if (b.memory != VK_NULL_HANDLE) {
    vkFreeMemory(device_, b.memory, allocator);  // unmaps it
  }
  b = Buffer{};
}

// Makes `b` hold at least `bytes` and be mapped. A larger need replaces the buffer without keeping
// its contents, as render rewrites them each frame: 70 000 bytes asked of a 65 536-byte buffer
// give a new one of 131 072. It never shrinks. On failure `b` is left empty, so a later call
// starts afresh.
bool VulkanRenderer::reserve(Buffer& b, VkDeviceSize bytes, VkBufferUsageFlags usage) {
  // The handle is tested too: with 0 bytes asked, an empty buffer of size 0 would otherwise pass
  // as large enough.
  if (b.buffer != VK_NULL_HANDLE && b.size >= bytes) {
    return true;
  }
  // The set's last frame has finished (the caller's promise): its buffer can go at once.
  free_buffer(b);
  const VulkanDevice& dev = textures_->device();
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = grown_size(bytes);
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device_, &info, dev.allocator, &b.buffer) != VK_SUCCESS) {
    b.buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device_, b.buffer, &req);
  // Coherent memory where the device has it; else the writes are flushed before each frame.
  std::optional<std::uint32_t> type =
      memory_type(dev.physical_device, req.memoryTypeBits,
                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  // Remembered for render, which flushes the buffers that are not coherent.
  b.coherent = type.has_value();
  if (!type) {
    type = memory_type(dev.physical_device, req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  }
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The driver's requirement, which may be larger than the size asked for the buffer.
  alloc.allocationSize = req.size;
  // The 0 is a filler for a missing type; the test on `type` below stops before the allocation
  // could use it.
  alloc.memoryTypeIndex = type.value_or(0);
  if (!type || vkAllocateMemory(device_, &alloc, dev.allocator, &b.memory) != VK_SUCCESS) {
    // Cleared so that free_buffer destroys the buffer alone and does not free memory that was
    // never obtained.
    b.memory = VK_NULL_HANDLE;
    free_buffer(b);
    return false;
  }
  // The memory is mapped once and stays mapped until free_buffer, so frames write without mapping
  // again.
  if (vkBindBufferMemory(device_, b.buffer, b.memory, 0) != VK_SUCCESS ||
      vkMapMemory(device_, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped) != VK_SUCCESS) {
    free_buffer(b);
    return false;
  }
  // Set last and from the buffer's own size, not the allocation's, so a nonzero size means a
  // buffer that is ready.
  b.size = info.size;
  return true;
}

// Binds what every draw of the frame shares. The texture set and the scissor are left to render,
// which changes them per draw.
void VulkanRenderer::bind_state(const ImDrawData& draw_data, VkCommandBuffer commands, const FrameBuffers& frame,
                                int width, int height) const {
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
  const VkDeviceSize offset = 0;
  // Both buffers are bound from their start; where a draw list begins is passed with each draw
  // instead.
  vkCmdBindVertexBuffers(commands, 0, 1, &frame.vertices.buffer, &offset);
  // ImDrawIdx can be configured as 16 or 32 bits, so the index type follows its size.
  vkCmdBindIndexBuffer(commands, frame.indices.buffer, 0,
                       sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  VkViewport viewport{};
  viewport.width = static_cast<float>(width);
  viewport.height = static_cast<float>(height);
  viewport.maxDepth = 1.0F;
  vkCmdSetViewport(commands, 0, 1, &viewport);
  // The display rectangle in points onto normalised coordinates, y downwards as Vulkan has it.
  const std::array<float, 4> display{
      2.0F / draw_data.DisplaySize.x, 2.0F / draw_data.DisplaySize.y,
      -1.0F - draw_data.DisplayPos.x * 2.0F / draw_data.DisplaySize.x,
      -1.0F - draw_data.DisplayPos.y * 2.0F / draw_data.DisplaySize.y};
  // Scale first, then offset. With a display 800 wide starting at x = 100, the scale is 0.0025 and
  // the offset -1.25: x = 100 lands on -1 and x = 900 on 1.
  vkCmdPushConstants(commands, textures_->pipeline_layout(), VK_SHADER_STAGE_VERTEX_BIT, 0,
                     static_cast<std::uint32_t>(sizeof(display)), display.data());
}

// Works in two passes over the draw lists: the first copies their data into the mapped buffers,
// the second records the draws. Every failure returns before the second pass, so the command
// buffer is untouched. True with nothing recorded also covers a null argument and an empty target.
bool VulkanRenderer::render(const ImDrawData* draw_data, VkCommandBuffer commands) {
  if (draw_data == nullptr || commands == VK_NULL_HANDLE) {
    return true;
  }
  // Points times scale gives pixels, with the fraction dropped: 1281 × 1.25 = 1601.25 becomes
  // 1601.
  const int width = static_cast<int>(draw_data->DisplaySize.x * draw_data->FramebufferScale.x);
  const int height = static_cast<int>(draw_data->DisplaySize.y * draw_data->FramebufferScale.y);
  if (width <= 0 || height <= 0) {
    return true;  // nothing to draw into (a minimised window)
  }
  FrameBuffers& frame = frames_[next_frame_];
  // Advances before the buffers are reserved, so a frame that fails still uses its turn, while the
  // early returns above use none. With two sets the order is 0, 1, 0.
  next_frame_ = (next_frame_ + 1) % frames_.size();
  // (a frame of paint callbacks alone still has buffers to bind, of the smallest size)
  const auto vertex_bytes = static_cast<VkDeviceSize>(std::max(draw_data->TotalVtxCount, 0)) * sizeof(ImDrawVert);
  const auto index_bytes = static_cast<VkDeviceSize>(std::max(draw_data->TotalIdxCount, 0)) * sizeof(ImDrawIdx);
  if (!reserve(frame.vertices, vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
      !reserve(frame.indices, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT)) {
    return false;
  }
  // Read after both reserve calls, since these may replace the buffers and with them the mapped
  // addresses.
  auto* vertices = static_cast<ImDrawVert*>(frame.vertices.mapped);
  auto* indices = static_cast<ImDrawIdx*>(frame.indices.mapped);
  // Lists are packed one after the other: after a list of 100 vertices, the next starts at vertex
  // 100. The totals that sized the buffers must cover the sum of the lists.
  for (int n = 0; n < draw_data->CmdListsCount; ++n) {
    const ImDrawList* list = draw_data->CmdLists[n];
    // An empty list may have a null Data pointer, which memcpy must not be given even for 0 bytes.
    if (list->VtxBuffer.Size > 0) {
      std::memcpy(vertices, list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    }
    if (list->IdxBuffer.Size > 0) {
      std::memcpy(indices, list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    }
    vertices += list->VtxBuffer.Size;
    indices += list->IdxBuffer.Size;
  }
  std::array<VkMappedMemoryRange, 2> ranges{};
  std::uint32_t range_count = 0;
  for (const Buffer* b : {&frame.vertices, &frame.indices}) {
    if (!b->coherent) {
      ranges[range_count].sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
      ranges[range_count].memory = b->memory;
      // The whole mapping from offset 0 is flushed, so no range has to be rounded to the device's
      // atom size.
      ranges[range_count].size = VK_WHOLE_SIZE;
      ++range_count;
    }
  }
  // A range count of 0 is not allowed by Vulkan, hence the test before the call.
  if (range_count != 0 && vkFlushMappedMemoryRanges(device_, range_count, ranges.data()) != VK_SUCCESS) {
    return false;
  }

  // Clip rectangles in points, from the display's corner, onto the target's pixels.
  const ImVec2 origin = draw_data->DisplayPos;
  const ImVec2 scale = draw_data->FramebufferScale;
  // Binding waits for the first draw that is really recorded, so a frame with everything clipped
  // away binds nothing.
  bool state_bound = false;
  ImTextureID bound = nullptr;
  // These two retrace the copy loop's positions and must advance in the same order as it did.
  std::uint32_t first_index = 0;
  std::int32_t first_vertex = 0;
  for (int n = 0; n < draw_data->CmdListsCount; ++n) {
    const ImDrawList* list = draw_data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // ImDrawCallback_ResetRenderState is a marker value and not a function, so it is never
      // called; it just causes the state to be bound again.
      if (cmd.UserCallback != nullptr) {
        // A paint callback binds what it likes; ours is bound again before the next draw.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) {
          cmd.UserCallback(list, &cmd);
        }
        state_bound = false;
        continue;
      }
      if (cmd.ElemCount == 0) {
        continue;
      }
      // A clip edge at 110 with the origin at 100 and a scale of 2 gives pixel 20. The edges are
      // held inside the target because Vulkan does not allow a negative scissor offset.
      const float left = std::max((cmd.ClipRect.x - origin.x) * scale.x, 0.0F);
      const float top = std::max((cmd.ClipRect.y - origin.y) * scale.y, 0.0F);
      const float right = std::min((cmd.ClipRect.z - origin.x) * scale.x, static_cast<float>(width));
      const float bottom = std::min((cmd.ClipRect.w - origin.y) * scale.y, static_cast<float>(height));
      // Must come before the scissor is made: a negative width turned into an unsigned number
      // would be huge.
      if (right <= left || bottom <= top) {
        continue;
      }
      // A texture already bound in this call has passed the ownership check, so runs of draws with
      // one texture skip it.
      const bool same_texture = state_bound && cmd.TextureId == bound;
      if (!same_texture && !textures_->owns(cmd.TextureId)) {
        continue;  // a texture freed since the frame was built, or not one of ours
      }
      if (!state_bound) {
        bind_state(*draw_data, commands, frame, width, height);
        state_bound = true;
        // A callback may have bound another set, so the texture is bound again even if it is the
        // one last used.
        bound = nullptr;
      }
      if (cmd.TextureId != bound) {
        const auto set = reinterpret_cast<VkDescriptorSet>(cmd.TextureId);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, textures_->pipeline_layout(), 0, 1, &set,
                                0, nullptr);
        bound = cmd.TextureId;
      }
      // Fractions are dropped: left 10.6 and right 20.4 give offset 10 and width 9, so the
      // rectangle never passes the target's edge.
      const VkRect2D scissor{{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)},
                             {static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)}};
      vkCmdSetScissor(commands, 0, 1, &scissor);
      // The list's start and the command's own offset add up: for a list starting at vertex 100
      // with VtxOffset 0, index 3 reads vertex 103.
      vkCmdDrawIndexed(commands, cmd.ElemCount, 1, first_index + cmd.IdxOffset,
                       first_vertex + static_cast<std::int32_t>(cmd.VtxOffset), 0);
    }
    // Advances for the whole list, even when its draws were skipped, or the following lists would
    // read the wrong data.
    first_index += static_cast<std::uint32_t>(list->IdxBuffer.Size);
    first_vertex += list->VtxBuffer.Size;
  }
  return true;
}

// One entry per set, in ring order. A set that render has not used yet reports zeros.
std::vector<VulkanRenderer::Capacity> VulkanRenderer::capacities() const {
  std::vector<Capacity> out;
  out.reserve(frames_.size());
  for (const FrameBuffers& f : frames_) {
    out.push_back({f.vertices.size, f.indices.size});
  }
  return out;
}

}  // namespace oskelde
