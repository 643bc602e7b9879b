// The structural model: nodes, segments, sections, materials, load cases, sensors and
// configurations, with the operations that add records and the queries the rest of the program asks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace talvorn {

/// Id of a node, segment, section, material or load case; all five kinds share one counter.
using Id = std::uint64_t;
/// Three 64-bit floats x, y, z (a position in mm, a force in N, a moment in N·mm, ...).
using Vec3 = std::array<double, 3>;
/// Display colour red, green, blue.
using Rgb = std::array<std::uint8_t, 3>;

/// A joint; `pos` in mm, global axes.
struct Node {
  Vec3 pos{};
  friend bool operator==(const Node&, const Node&) = default;
};

/// Local axes follow from the beam axis and the global Z axis.
struct Auto {
  friend bool operator==(const Auto&, const Auto&) = default;
};
/// The `Auto` axes turned about the beam axis by `angle` radians.
struct Roll {
  double angle = 0.0;
  friend bool operator==(const Roll&, const Roll&) = default;
};
/// Local z is the part of `v` (global axes) normal to the beam axis.
struct RefVector {
  Vec3 v{};
  friend bool operator==(const RefVector&, const RefVector&) = default;
};
/// How a segment's local y and z axes are fixed about its axis.
using BeamOrientation = std::variant<Auto, Roll, RefVector>;

/// A straight beam from node `a` to node `b`; local x runs from `a` to `b`.
struct Segment {
  Id a = 0;
  Id b = 0;
  std::optional<Id> section;
  std::optional<Id> material;
  BeamOrientation orientation = Auto{};
  /// Number of beam elements the segment is cut into.
  std::uint32_t subdivisions = 1;
  /// Where the segment came from, shown as its origin.
  std::optional<std::string> source;
  /// Takes part in no analysis and in no mass.
  bool disabled = false;
  /// Replaced by a very stiff substitute beam in the analysis; left out of the mass.
  bool rigid = false;
  friend bool operator==(const Segment&, const Segment&) = default;
};

/// Cross-section properties; lengths in mm, local y along the width, z along the height.
struct SectionProperties {
  double a = 0.0;    ///< area, mm²
  double iy = 0.0;   ///< second moment about local y, mm⁴
  double iz = 0.0;   ///< second moment about local z, mm⁴
  double j = 0.0;    ///< torsion constant, mm⁴
  double asy = 0.0;  ///< shear area for shear along y, mm²
  double asz = 0.0;  ///< shear area for shear along z, mm²
  double wy = 0.0;   ///< elastic bending modulus about y, mm³
  double wz = 0.0;   ///< elastic bending modulus about z, mm³
  double wt = 0.0;   ///< torsion modulus (shear stress = torque / wt), mm³
  /// Points (y, z) in mm at which stresses are checked; empty for round shapes.
  std::vector<std::array<double, 2>> stress_points;
  /// Round section: stress recovery uses the resultant bending moment.
  bool circular = false;
  friend bool operator==(const SectionProperties&, const SectionProperties&) = default;
};

/// Round tube: outer diameter `d`, wall `t` (mm).
struct RoundTube {
  double d = 0.0;
  double t = 0.0;
  friend bool operator==(const RoundTube&, const RoundTube&) = default;
};
/// Solid round bar of diameter `d` (mm).
struct RoundBar {
  double d = 0.0;
  friend bool operator==(const RoundBar&, const RoundBar&) = default;
};
/// Rectangular tube: height `h` (along local z), width `b` (along local y), wall `t` (mm).
struct RectTube {
  double h = 0.0;
  double b = 0.0;
  double t = 0.0;
  friend bool operator==(const RectTube&, const RectTube&) = default;
};
/// Solid rectangle: height `h`, width `b` (mm).
struct RectBar {
  double h = 0.0;
  double b = 0.0;
  friend bool operator==(const RectBar&, const RectBar&) = default;
};
/// Doubly symmetric I: overall height `h`, flange width `b`, web `tw`, flanges `tf` (mm).
struct IBeam {
  double h = 0.0;
  double b = 0.0;
  double tw = 0.0;
  double tf = 0.0;
  friend bool operator==(const IBeam&, const IBeam&) = default;
};
/// Properties entered by the user.
struct Custom {
  SectionProperties props;
  friend bool operator==(const Custom&, const Custom&) = default;
};
/// A cross-section's geometry, in this variant order.
using SectionShape = std::variant<RoundTube, RoundBar, RectTube, RectBar, IBeam, Custom>;

struct Section {
  std::string name;
  SectionShape shape = RoundTube{};
  std::optional<Rgb> color;
  /// Material given to segments together with the section; the analysis reads the segment's own.
  std::optional<Id> material;
  friend bool operator==(const Section&, const Section&) = default;
};

struct Material {
  std::string name;
  double e = 0.0;        ///< Young's modulus, MPa
  double nu = 0.0;       ///< Poisson's ratio
  double density = 0.0;  ///< t/mm³
  double fy = 0.0;       ///< yield strength, MPa
  friend bool operator==(const Material&, const Material&) = default;
};

/// A supported node; `dof` in the order ux, uy, uz, rx, ry, rz: absent is free, a value is imposed
/// (mm or radians), 0 is fixed.
struct Support {
  Id node = 0;
  std::array<std::optional<double>, 6> dof{};
  friend bool operator==(const Support&, const Support&) = default;
};

/// Axes of a distributed load's components.
enum class LoadFrame { Global, Local };

/// Force `f` in N, global axes, at a node.
struct NodalForce {
  Id node = 0;
  Vec3 f{};
  friend bool operator==(const NodalForce&, const NodalForce&) = default;
};
/// Moment `m` in N·mm, global axes, at a node.
struct NodalMoment {
  Id node = 0;
  Vec3 m{};
  friend bool operator==(const NodalMoment&, const NodalMoment&) = default;
};
/// Total force `f` in N spread uniformly over the whole length of a segment.
struct Distributed {
  Id segment = 0;
  Vec3 f{};
  LoadFrame frame = LoadFrame::Global;
  friend bool operator==(const Distributed&, const Distributed&) = default;
};
using Load = std::variant<NodalForce, NodalMoment, Distributed>;

struct LoadCase {
  std::string name;
  std::vector<Support> supports;
  std::vector<Load> loads;
  /// Adds the weight of every active segment (gravity × density × area).
  bool self_weight = false;
  /// Segments left out of this case only.
  std::set<Id> deactivated;
  /// Checked for solving.
  bool enabled = true;
  friend bool operator==(const LoadCase&, const LoadCase&) = default;
};

/// A probe of the configuration study, reading one node.
struct Sensor {
  std::string name;
  Id node = 0;
  friend bool operator==(const Sensor&, const Sensor&) = default;
};

/// A variant of the structure for the configuration study: the segments it removes.
struct Configuration {
  std::string name;
  std::set<Id> deactivated;
  friend bool operator==(const Configuration&, const Configuration&) = default;
};

struct ModelSettings {
  /// Distance within which points are the same point, mm.
  double weld_tolerance = 0.5;
  /// Largest chord error when curves are cut into straight segments, mm.
  double arc_sagitta = 1.0;
  /// Elements per segment when `mesh_size` is absent.
  std::uint32_t default_subdivisions = 4;
  /// Target element length, mm.
  std::optional<double> mesh_size;
  bool shear_deformation = true;
  /// Acceleration used by self-weight, mm/s².
  Vec3 gravity{0.0, 0.0, -9810.0};
  /// Material given to new segments when it exists.
  std::optional<Id> default_material;
  friend bool operator==(const ModelSettings&, const ModelSettings&) = default;
};

/// The whole structure. Maps are ordered by ascending id and visited in that order everywhere.
struct Model {
  std::uint32_t format_version = 2;
  Id next_id = 1;
  std::map<Id, Node> nodes;
  std::map<Id, Segment> segments;
  std::map<Id, Section> sections;
  std::map<Id, Material> materials;
  std::map<Id, LoadCase> cases;
  std::vector<Sensor> sensors;
  std::vector<Configuration> configurations;
  ModelSettings settings;
  /// Raised by every operation that changes the model.
  std::uint64_t revision = 0;
  friend bool operator==(const Model&, const Model&) = default;
};

/// Axis-aligned box of node positions, mm.
struct Bounds {
  Vec3 min{};
  Vec3 max{};
};

struct NearestNode {
  Id id = 0;
  double distance = 0.0;  ///< mm
};

/// Adds a node at `pos` (mm) under a fresh id; no welding.
Id add_node(Model& model, const Vec3& pos);
/// Adds a segment from `a` to `b` with the default material and the meshing rule's subdivisions.
Id add_segment(Model& model, Id a, Id b);
Id add_section(Model& model, const Section& section);
Id add_material(Model& model, const Material& material);
Id add_load_case(Model& model, const LoadCase& load_case);

/// The box of all node positions; nothing when the model has no node.
std::optional<Bounds> model_bounds(const Model& model);
/// Distance between the segment's end nodes in mm; 0 when either end node is missing.
double segment_length(const Model& model, const Segment& segment);
/// Whether an enabled segment (not deactivated in `load_case`, when given) ends at `node`.
bool node_is_active(const Model& model, const LoadCase* load_case, Id node);
/// Number of segment ends at each node touched by a segment, disabled segments included.
std::map<Id, std::size_t> node_valence(const Model& model);
/// The nearest node to `point`, lowest id first on ties; nothing when the model has no node.
std::optional<NearestNode> nearest_node(const Model& model, const Vec3& point);
/// Structural mass in kg of the counted segments, leaving out those in `excluded`.
double total_mass(const Model& model, const std::set<Id>& excluded);
/// Elements for a segment of length `length` mm: 1 to 1000.
std::uint32_t subdivisions_for_length(const ModelSettings& settings, double length);
/// Distance used by every geometric test of the edits: max(weld_tolerance, 1e-9) mm.
double edit_tolerance(const ModelSettings& settings);

/// The record behind an optional id, or nullptr when absent or naming nothing.
template <class Map>
const typename Map::mapped_type* find_record(const Map& map, const std::optional<Id>& id) {
  if (!id) return nullptr;
  auto it = map.find(*id);
  return it == map.end() ? nullptr : &it->second;
}
template <class Map>
const typename Map::mapped_type* find_record(const Map& map, Id id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace talvorn
