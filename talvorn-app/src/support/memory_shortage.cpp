/*
 * Turns a caught std::bad_alloc into text for the user, with the megabytes asked for when the
 * exception carries a size. The short reason takes its language from the caller, while the full
 * message follows the interface's language flag. Both get the size from the same lookup.
 */
#include "support/memory_shortage.hpp"

#include <fmt/format.h>

#include "oskelde/allocation.hpp"
#include "support/units.hpp"
#include "talvorn/core/solver/memory_room.hpp"

namespace talvorn::app {

// Tells the sized exceptions apart by dynamic type, so `failure` must refer to the exception as
// thrown: a copy made as std::bad_alloc would have lost its size. A plain std::bad_alloc gives
// nullopt.
std::optional<std::size_t> failed_allocation_bytes(const std::bad_alloc& failure) {
  if (const auto* known = dynamic_cast<const AllocationFailure*>(&failure)) return known->bytes();
  if (const auto* toolkit = dynamic_cast<const oskelde::ToolkitAllocationFailure*>(&failure))
    return toolkit->bytes();
  return std::nullopt;
}

std::string memory_shortage_reason(const std::bad_alloc& failure, bool in_english) {
  const std::optional<std::size_t> bytes = failed_allocation_bytes(failure);
  if (!bytes) return in_english ? "not enough memory" : "mémoire insuffisante";
  const std::uint64_t mb = megabytes_asked(static_cast<double>(*bytes));
  return in_english ? fmt::format("not enough memory ({} MB requested)", mb)
                    : fmt::format("mémoire insuffisante ({} Mo demandés)", mb);
}

std::string memory_shortage_message(std::string_view step_fr, std::string_view step_en,
                                    const std::bad_alloc& failure) {
  const std::optional<std::size_t> bytes = failed_allocation_bytes(failure);
  if (english()) {
    if (!bytes) return fmt::format("Not enough memory {}.", step_en);
    return fmt::format("Not enough memory {}: {} MB requested.", step_en,
                       megabytes_asked(static_cast<double>(*bytes)));
  }
  if (!bytes) return fmt::format("Mémoire insuffisante pour {}.", step_fr);
  return fmt::format("Mémoire insuffisante pour {} : {} Mo demandés.", step_fr,
                     megabytes_asked(static_cast<double>(*bytes)));
}

}  // namespace talvorn::app
