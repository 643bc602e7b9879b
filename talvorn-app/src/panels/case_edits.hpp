// The edits of the Cases tab over the model's load cases, apart from the widgets so that each can
// be run and checked on its own. Every edit here takes an undo snapshot and raises the revision.
#pragma once

#include <cstddef>
#include <string_view>

#include "talvorn/core/model.hpp"

namespace talvorn::app {

struct EditScope;

enum class SupportKind { Fixed, Pinned, Custom };

/// The kind of a support from which of its components are imposed, whatever their values.
SupportKind support_kind(const Support& support);
std::string_view support_kind_text(SupportKind kind);

/// Adds an empty case named after the number of cases plus one and makes it active.
Id new_load_case(const EditScope& edit);
/// Copies the active case under the name "<name> (copy)" and makes the copy active; nothing when
/// the active id names no case.
void duplicate_active_case(const EditScope& edit);
/// Removes the active case (when it exists) and makes the case of smallest id active; the modal
/// analysis forgets the case when it used its supports.
void delete_active_case(const EditScope& edit);
/// Fixed supports become pinned, any other becomes fixed, imposed values all 0.
void toggle_support(const EditScope& edit, Id load_case, std::size_t index);
void delete_support(const EditScope& edit, Id load_case, std::size_t index);
void delete_load(const EditScope& edit, Id load_case, std::size_t index);
/// Appends a global (0, 0, -1000) N distributed load on each selected segment, ascending ids.
void add_distributed_on_selection(const EditScope& edit, Id load_case);
void deactivate_selection(const EditScope& edit, Id load_case);
void reactivate_selection(const EditScope& edit, Id load_case);
void reactivate_all(const EditScope& edit, Id load_case);

}  // namespace talvorn::app
