// Where the parts of a STEP file stand: representations placed in their parents by assembly
// relationships with a transformation and by mapped items, composed up to the file's root, and
// the rigid motions that carry imported curves to those places.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/io/step_curves.hpp"
#include "talvorn/io/step_parser.hpp"
#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

/// Deepest chain of parts inside parts that is followed up to the root.
inline constexpr std::size_t k_max_assembly_nesting = 64;

/// A rotation followed by a translation: p ↦ origin + axes[0]·p.x + axes[1]·p.y + axes[2]·p.z.
struct RigidTransform {
  /// Images of the unit vectors x, y and z (unit, right-handed).
  std::array<Point3, 3> axes{Point3{1.0, 0.0, 0.0}, Point3{0.0, 1.0, 0.0}, Point3{0.0, 0.0, 1.0}};
  /// Image of the origin, mm.
  Point3 origin{};
  friend bool operator==(const RigidTransform&, const RigidTransform&) = default;
};

Point3 transform_point(const RigidTransform& t, const Point3& p);
Point3 transform_vector(const RigidTransform& t, const Point3& v);
/// `outer` after `inner`.
RigidTransform compose(const RigidTransform& outer, const RigidTransform& inner);
RigidTransform inverse(const RigidTransform& t);
/// Moves every point of the curve by `t`; an arc's axes turn with it, its radius and angles stay.
void transform_curve(const RigidTransform& t, Curve& curve);

/// The frame of an AXIS2_PLACEMENT_3D: the map from its own coordinates to those of the
/// representation it belongs to (mm). An unset axis is z, an unset reference direction x (y for
/// an axis along x). Nothing when the location does not resolve, a direction that is given does
/// not resolve, the reference direction lies along the axis or a value is not finite.
std::optional<RigidTransform> axis_placement_frame(const StepContext& ctx, std::uint64_t id);

/// The parts of a file and their placements. A part is a representation together with those
/// related to it without a transformation (they share its coordinates). A relationship with a
/// transformation places its first representation in its second; a mapped item places the
/// representation of its map in the part that holds the item. Every entity reached from a
/// part's items (other parts and mapped items not followed) belongs to the first such part in id
/// order. Placements are worked out on first use, with their warnings.
class StepPlacements {
 public:
  explicit StepPlacements(const StepContext& ctx);

  /// Where the entity at `index` of the table comes in: one transform per occurrence of its
  /// part in the root, from the part's own coordinates (mm). Null when the entity belongs to no
  /// placed part and stays as it is.
  const std::vector<RigidTransform>* placements_of(std::size_t index, std::vector<std::string>& warnings);

 private:
  struct Link {
    std::uint64_t source = 0;                    // the relationship or the mapped item
    std::size_t parent = static_cast<std::size_t>(-1);  // part, or none for the root
    bool mapped = false;
    std::size_t index = 0;                       // table index of the source
  };
  struct Part {
    std::vector<Link> links;
    std::vector<RigidTransform> placements;
    bool done = false;
    bool active = false;
  };

  const std::vector<RigidTransform>& resolve(std::size_t part, std::size_t depth,
                                             std::vector<std::string>& warnings);
  std::optional<RigidTransform> link_transform(const Link& link, std::vector<std::string>& warnings);

  const StepContext& ctx_;
  std::vector<std::size_t> part_of_;  // per table index
  std::vector<Part> parts_;
  std::size_t budget_ = 0;  // placements that may still be stored over the whole read
  bool budget_warned_ = false;
};

}  // namespace talvorn::io
