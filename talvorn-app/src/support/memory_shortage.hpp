// What the program says when memory runs short: the size of a failed allocation where the program
// knows it, and the texts of a step that could not get its memory.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace talvorn::app {

/// A failed allocation of a known size. The program throws it where it allocates large blocks
/// itself (the scene's vertex lists), so that the message can say how much was asked for; it is a
/// `std::bad_alloc` for everyone else.
class AllocationFailure : public std::bad_alloc {
 public:
  explicit AllocationFailure(std::size_t bytes) noexcept : bytes_(bytes) {}
  std::size_t bytes() const noexcept { return bytes_; }
  const char* what() const noexcept override { return "std::bad_alloc"; }

 private:
  std::size_t bytes_;
};

/// The bytes a failed allocation asked for, when it said.
std::optional<std::size_t> failed_allocation_bytes(const std::bad_alloc& failure);

/// "mémoire insuffisante" / "not enough memory", followed by " (812 Mo demandés)" /
/// " (812 MB requested)" when the size is known: what a failed job or a failed start gives as
/// its reason (the log records take the French one).
std::string memory_shortage_reason(const std::bad_alloc& failure, bool in_english);

/// "Mémoire insuffisante pour {step_fr} : 812 Mo demandés." or "Not enough memory {step_en}: 812
/// MB requested." (without the figure when the size is not known), in the current language: the
/// message of a step of the interface that could not get its memory. `step_en` carries its own
/// preposition: "to build the 3D view".
std::string memory_shortage_message(std::string_view step_fr, std::string_view step_en,
                                    const std::bad_alloc& failure);

}  // namespace talvorn::app
