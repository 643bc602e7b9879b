// The model's geometry as a STEP AP214 (ISO 10303-21) coloured wireframe: one two-point polyline
// per segment, a point per node that no segment uses, one curve style per colour.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn::io {

/// The whole exchange file. `name` is the file name and `timestamp` the date text copied into the
/// header; both are escaped. Coordinates in mm, as stored.
std::string write_step_wireframe(const Model& model, std::string_view name,
                                 std::string_view timestamp);

/// Fixed six-decimal form of a real (12.500000, -0.000000). A value that is not finite has no
/// STEP form; it is written "0." (the wireframe writer never hands one over: it leaves out the
/// geometry that would need it).
std::string step_real(double v);

/// A string's content for a STEP literal: backslashes doubled, then apostrophes doubled; control
/// characters (line breaks among them) become spaces so that a name can never break the file's
/// line layout; characters beyond printable ASCII are written as \X2\hhhh\X0\ (\X4\ beyond
/// the basic plane), a byte that is not UTF-8 as U+FFFD.
std::string step_escape(std::string_view text);

/// One CARTESIAN_POINT entity line (without its line feed); `name` is written as given.
std::string step_point(std::uint64_t number, const Vec3& p, std::string_view name);

/// References "#n" joined by commas without spaces.
std::string step_id_list(const std::vector<std::uint64_t>& numbers);

/// Ids of the nodes that end any segment, valid or not.
std::set<Id> collect_segment_end_nodes(const Model& model);

/// Colours given to sections that carry none, picked by section id modulo 8.
const std::array<Rgb, 8>& default_section_colors();

/// A segment's display colour: grey without section, the section's own colour, else the default
/// colour of its section id.
Rgb segment_color(const Model& model, const Segment& segment);

}  // namespace talvorn::io
