// Dear ImGui's allocations made to fail as the program's own do: with std::bad_alloc, never with a
// null pointer that the toolkit would then write through (its font atlas, its draw lists).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace oskelde {

/// Where the toolkit's memory comes from: std::malloc, or a test's stand-in (memory from it is
/// released with std::free).
using AllocateFunction = void* (*)(std::size_t bytes);

/// The toolkit could not get memory even from its reserve. It was stopped in the middle of one of
/// its own operations, so its frame cannot be trusted any more.
class ToolkitAllocationFailure : public std::bad_alloc {
 public:
  explicit ToolkitAllocationFailure(std::size_t bytes) noexcept : bytes_(bytes) {}
  /// What the refused allocation asked for.
  std::size_t bytes() const noexcept { return bytes_; }
  const char* what() const noexcept override { return "std::bad_alloc"; }

 private:
  std::size_t bytes_;
};

/// Bytes set aside for the toolkit: an allocation the heap refuses is tried again once they are
/// given back, so that a frame is never stopped half-way inside the toolkit.
inline constexpr std::size_t k_toolkit_reserve_bytes = std::size_t{16} << 20;

/// Routes Dear ImGui's allocations, and those of the FreeType rasteriser it builds the font atlas
/// with, through `allocate`, and sets the reserve aside. A toolkit allocation the heap refuses
/// spends the reserve and is tried again; refused again, it throws `ToolkitAllocationFailure`.
/// FreeType's own get their null pointer (its C code reports it as an error), and the atlas build
/// that then fails throws std::bad_alloc. Process-wide; called before the first context is
/// created.
void use_checked_allocations(AllocateFunction allocate = &std::malloc);

/// True when the toolkit had to spend its reserve since the last call (memory is short); the
/// reserve is then set aside again when the heap allows.
bool take_spent_reserve();

/// The number of FreeType allocations refused since the program started.
std::size_t refused_font_allocations();

}  // namespace oskelde
