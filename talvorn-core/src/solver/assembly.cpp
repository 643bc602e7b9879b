#include "talvorn/core/solver/assembly.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

#include "solver/memory_advice.hpp"
#include "solver/run_parts.hpp"
#include "solver/segment_checks.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/section.hpp"

namespace talvorn {
namespace {

// Young's and shear moduli of the rigid substitute; the substitute's section is chosen so that
// its stiffnesses hit the targets whatever these are.
constexpr double k_rigid_e = 210000.0;
constexpr double k_rigid_g = 80769.23076923077;  // 210000 / 2.6
// Below this an element has no usable axis; it is also the floor of the stiffness scale.
constexpr double k_min_length = 1e-9;
// Ordinary elements a thread computes at least: fewer are done before another thread starts.
constexpr std::size_t k_elements_per_thread = 2000;

double distance(const Vec3& p, const Vec3& q) {
  const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const char* const k_no_frame =
    "repère local indéterminé (coordonnées ou vecteur de référence démesurés ?)";

// Orthonormal rows: what every frame of a placeable element is. Coordinates or a reference
// vector so large that their squares overflow give axes of zeros or NaNs instead.
bool is_rotation(const Mat3& r) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double d = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
      if (!(std::fabs(d - (i == j ? 1.0 : 0.0)) < 1e-9)) return false;
    }
  }
  return true;
}

struct RigidTargets {
  double axial = 2.1e9;     // N/mm
  double bending = 2.1e6;   // N/mm
  double torsion = 1.6e12;  // N·mm/rad
};

// Keeps the larger value; a NaN candidate leaves the maximum as it is.
void raise(double& current, double candidate) {
  if (candidate > current) current = candidate;
}

RigidTargets rigid_targets(const Model& model, const FeMesh& mesh) {
  double ka = 0.0, kb = 0.0, kt = 0.0;
  const Segment* seg = nullptr;
  Id seg_id = 0;
  SectionProperties props;
  const Material* mat = nullptr;
  bool usable = false;
  for (const MeshElement& el : mesh.elements) {
    if (!seg || el.segment != seg_id) {
      seg_id = el.segment;
      seg = find_record(model.segments, seg_id);
      usable = false;
      if (seg && !seg->disabled && !seg->rigid) {
        const Section* sec = find_record(model.sections, seg->section);
        mat = find_record(model.materials, seg->material);
        if (sec && mat) {
          props = section_properties(sec->shape);
          usable = true;
        }
      }
    }
    if (!usable) continue;
    const double e = mat->e, g = e / (2.0 * (1.0 + mat->nu));
    const double L = std::max(distance(mesh.nodes[el.n1], mesh.nodes[el.n2]), k_min_length);
    raise(kb, e * std::max(props.iy, props.iz) / (L * L * L));
    raise(kt, g * props.j / L);
    raise(ka, e * props.a / L);
  }
  if (ka > 0.0) return {10000.0 * ka, 10000.0 * kb, 10000.0 * kt};
  return {};
}

// Largest diagonal stiffness terms of the ordinary elements (or members) that meet a group of
// connected rigid elements, per global degree of freedom (ux, uy, uz in N/mm, rx, ry, rz in
// N·mm/rad); 0 when none meets it.
using Surroundings = std::array<double, 6>;

// Shear parameter 12·E·I / (G·As·L²) of the substitute over a whole segment cut into several
// elements. In bending alone, an element of a chain of n is some n³ times stiffer across than
// the segment, and the rounding of the factorisation grows with the stiffness of the elements: a
// chain of 64 beside a tube it is 1e4 times stiffer than misses the closed form by some 1e-3.
// With shear as stiff as bending over the segment, the elements are only some 2·n times stiffer
// across than the segment (their shear stiffness G·As/l), and a chain of Timoshenko elements of
// one section is still exactly as stiff from end to end as one element of that section.
constexpr double k_rigid_chain_phi = 1.0;

// Elements of a rigid chain up to which it is kept within the full ratio of the members it
// meets. The rounding of a chain of n elements still grows as n² times the chain's stiffness
// against the frame, and its shortfall from rigid as the inverse of that stiffness: beyond this
// count the ratio falls as 1/n, which keeps both near 1e-4 up to the 10000 elements a segment
// may have, rather than letting the rounding reach some 5 % there.
constexpr double k_rigid_chain_elements = 64.0;

// The substitute's section for a whole rigid segment of length L in `elements` elements, whose
// axis is the first row of `frame`: one element from end to end meets the targets, each diagonal
// term kept within `ratio` times the stiffness around the segment. Every element of the segment
// takes this same section, so that the chain is as stiff from end to end as the one element,
// whatever its number of elements. One element alone is rigid in shear; a chain gets the shear
// areas of `k_rigid_chain_phi` and the inertia that keeps the segment's stiffness across.
SectionProperties rigid_section(const RigidTargets& targets, const Surroundings& around,
                                double ratio, const Mat3& frame, double L, std::size_t elements) {
  const double phi = elements > 1 ? k_rigid_chain_phi : 0.0;
  SectionProperties p;
  p.a = targets.axial * L / k_rigid_e;
  p.iy = p.iz = targets.bending * (L * L * L) / (12.0 * k_rigid_e);
  p.j = targets.torsion * L / k_rigid_g;
  // In global direction i, with c the component of the axis along it, the substitute's diagonal
  // terms are E·A/L·c² + 12·E·I/L³·(1 − c²) in translation and G·J/L·c² + 4·E·I/L·(1 − c²) in
  // rotation (with shear, 12·E·I'/(L³·(1 + φ)) and (4 + φ)·E·I'/(L·(1 + φ)) for the inertia
  // I' = (1 + φ)·I set below): keep each part within `ratio` times the stiffness around it in that
  // direction.
  constexpr double k_tiny = 1e-12;
  for (int i = 0; i < 3; ++i) {
    const double along = frame[0][i] * frame[0][i], across = 1.0 - along;
    if (const double t = ratio * around[i]; t > 0.0) {
      if (along > k_tiny) p.a = std::min(p.a, t * L / (k_rigid_e * along));
      if (across > k_tiny) p.iy = std::min(p.iy, t * (L * L * L) / (12.0 * k_rigid_e * across));
    }
    if (const double r = ratio * around[3 + i]; r > 0.0) {
      if (along > k_tiny) p.j = std::min(p.j, r * L / (k_rigid_g * along));
      if (across > k_tiny)
        p.iy = std::min(p.iy, r * L / ((4.0 + phi) * k_rigid_e * across));
    }
  }
  p.asy = p.asz = 0.0;
  if (phi > 0.0) {
    p.iy *= 1.0 + phi;
    p.asy = p.asz = 12.0 * k_rigid_e * p.iy / (k_rigid_g * phi * L * L);
  }
  p.iz = p.iy;
  p.wy = p.wz = p.wt = 1.0;
  p.circular = true;
  return p;
}

// One element of a rigid segment, of length L between p1 and p2, with its segment's section.
ElementData rigid_element(const SectionProperties& props, const Vec3& p1, const Vec3& p2,
                          const BeamOrientation& orientation, double L) {
  ElementData d;
  d.frame = beam_local_frame(p1, p2, orientation);
  d.props = props;
  d.material = element_material(rigid_substitute_material());
  const BeamProps bp{k_rigid_e, k_rigid_g, props.a,   props.iy,
                     props.iz,  props.j,   props.asy, props.asz};
  // Shear deformation where the section has shear areas: the model's switch is for its members.
  d.k_local = beam_stiffness_matrix(bp, L, props.asy > 0.0);
  d.k_global = beam_to_global(d.k_local, d.frame);
  d.length = L;
  d.rigid = true;
  return d;
}

}  // namespace

Material rigid_substitute_material() {
  // ν = 0.3 with E gives back the substitute's shear modulus, E / 2.6.
  return Material{"(rigide)", k_rigid_e, 0.3, 0.0, 1e9};
}

std::vector<std::optional<SectionProperties>> rigid_substitute_sections(const Model& model,
                                                                       const FeMesh& mesh,
                                                                       double rigid_ratio) {
  std::vector<std::optional<SectionProperties>> out(mesh.elements.size());
  const auto has_rigid = [&mesh](const Model& m) {
    return std::any_of(m.segments.begin(), m.segments.end(), [&mesh](const auto& entry) {
      return entry.second.rigid && !entry.second.disabled &&
             mesh.segment_elements.contains(entry.first);
    });
  };
  if (!has_rigid(model)) return out;
  // The substitute depends on the ordinary elements around it, so it is the one of a structure
  // that can be prepared: the segments it refuses go, one at a time, in the order it names them.
  // What the checks tell from the records alone is left out at once.
  Model solved = model;
  for (auto& [id, seg] : solved.segments) {
    if (seg.rigid || seg.disabled) continue;
    const Section* sec = find_record(solved.sections, seg.section);
    const Material* mat = find_record(solved.materials, seg.material);
    if (!sec || !mat || detail::section_fault(sec->shape) || detail::material_fault(*mat))
      seg.disabled = true;
  }
  const auto faulty_segment = [](const SolveError& error) -> std::optional<Id> {
    return std::visit(
        [](const auto& e) -> std::optional<Id> {
          if constexpr (requires { e.segment; }) {
            return e.segment;
          } else {
            return std::nullopt;
          }
        },
        error);
  };
  while (has_rigid(solved)) {
    auto prepared = prepare_elements(solved, mesh, ElementMass::Skipped, rigid_ratio);
    if (prepared) {
      for (std::size_t i = 0; i < prepared->size(); ++i)
        if ((*prepared)[i] && (*prepared)[i]->rigid) out[i] = (*prepared)[i]->props;
      break;
    }
    const std::optional<Id> faulty = faulty_segment(prepared.error());
    const auto seg = faulty ? solved.segments.find(*faulty) : solved.segments.end();
    // Nothing that leaving a segment out would mend (a mesh too large for any analysis).
    if (seg == solved.segments.end() || seg->second.disabled) break;
    seg->second.disabled = true;
  }
  return out;
}

std::size_t analysis_element_limit() {
  // Per element: its prepared data, its 144 stiffness triplets and, for the compressed matrix,
  // the factor and the modal lists, about as much again.
  constexpr std::size_t per_element = sizeof(ElementData) + 2 * 144 * sizeof(Triplet);
  std::size_t memory = std::size_t{8} << 30;  // when the system does not say
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0)
    memory = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
#endif
  return std::min(k_max_mesh_elements, memory / 2 / per_element);
}

double shortest_segment_length(const Model& model) {
  double tolerance = edit_tolerance(model.settings);
  // The box of the nodes an analysis can place: one node out of scale is refused with its own
  // segment, and must not make every other member too short.
  std::optional<Bounds> box;
  for (const auto& [id, node] : model.nodes) {
    const Vec3& p = node.pos;
    bool usable = true;
    for (const double c : p) usable = usable && std::isfinite(c) && std::fabs(c) <= detail::k_max_coordinate;
    if (!usable) continue;
    if (!box) box = Bounds{p, p};
    for (int k = 0; k < 3; ++k) {
      box->min[k] = std::min(box->min[k], p[k]);
      box->max[k] = std::max(box->max[k], p[k]);
    }
  }
  if (box) {
    const double dx = box->max[0] - box->min[0], dy = box->max[1] - box->min[1],
                 dz = box->max[2] - box->min[2];
    const double relative = 1e-4 * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (std::isfinite(relative) && relative > tolerance) tolerance = relative;
  }
  return tolerance;
}

tl::expected<PreparedElements, SolveError> prepare_elements(const Model& model, const FeMesh& mesh,
                                                            double rigid_ratio) {
  return prepare_elements(model, mesh, ElementMass::Computed, rigid_ratio);
}

tl::expected<PreparedElements, SolveError> prepare_elements(const Model& model, const FeMesh& mesh,
                                                            ElementMass mass, double rigid_ratio,
                                                            std::stop_token stop) {
  // Refuse before the prepared list (a few kilobytes per element) is allocated.
  const std::size_t limit = analysis_element_limit();
  if (mesh.refused_elements > 0 || mesh.elements.size() > limit) {
    const std::size_t elements = std::max(mesh.refused_elements, mesh.elements.size());
    return tl::unexpected(SolveError{MeshTooLarge{elements, limit}});
  }
  const double shortest = shortest_segment_length(model);
  const RigidTargets targets = rigid_targets(model, mesh);
  const bool shear = model.settings.shear_deformation;
  struct RigidSegment {
    const Segment* segment;
    const std::vector<std::size_t>* elements;
  };
  std::vector<RigidSegment> rigid_segments;
  PreparedElements prepared;
  detail::reserve_large(prepared, mesh.elements.size());
  prepared.resize(mesh.elements.size());

  // Segment by segment in ascending id: the elements of the mesh come in that order, so the first
  // error names the lowest faulty segment, as an element-by-element pass would. The checks run
  // in that order and stop at the first failure; the ordinary segments checked before it then have
  // their elements computed, on several threads for a large mesh. A frame found faulty there
  // belongs to a segment before the failed check, so it is the one reported.
  struct Ordinary {
    Id id;
    const Segment* segment;
    const std::vector<std::size_t>* elements;
    const Material* material;
    SectionProperties props;
    BeamProps beam;
  };
  // What the checks make of one segment: a fault, or a rigid or an ordinary segment (neither
  // for a disabled one).
  struct Checked {
    std::optional<SolveError> fault;
    const Segment* rigid = nullptr;
    std::optional<Ordinary> ordinary;
  };
  auto check_segment = [&](Id seg_id, const std::vector<std::size_t>& element_ids,
                           Checked& out) -> std::optional<SolveError> {
    const Segment* seg = find_record(model.segments, seg_id);
    // A mesh of another model: the drivers check before, but nothing throws from here.
    if (!seg) return SolveError{MeshOutOfDate{}};
    if (seg->disabled) return std::nullopt;
    if (!model.nodes.contains(seg->a) || !model.nodes.contains(seg->b))
      return SolveError{MissingEndNode{seg_id}};
    if (seg->subdivisions > k_max_subdivisions)
      return SolveError{TooManySubdivisions{seg_id, seg->subdivisions}};

    const Section* sec = nullptr;
    const Material* mat = nullptr;
    if (!seg->rigid) {
      sec = find_record(model.sections, seg->section);
      if (!sec) return SolveError{MissingSection{seg_id}};
      mat = find_record(model.materials, seg->material);
      if (!mat) return SolveError{MissingMaterial{seg_id}};
      if (auto fault = detail::section_fault(sec->shape))
        return SolveError{InvalidSection{seg_id, sec->name, std::move(*fault)}};
      if (auto fault = detail::material_fault(*mat))
        return SolveError{InvalidMaterial{seg_id, mat->name, std::move(*fault)}};
    }
    if (auto fault = detail::geometry_fault(model, *seg))
      return SolveError{InvalidGeometry{seg_id, std::move(*fault)}};
    // Coincident ends leave the element without an axis and its matrices divide by zero.
    for (std::size_t ei : element_ids) {
      const MeshElement& el = mesh.elements[ei];
      if (!(distance(mesh.nodes[el.n1], mesh.nodes[el.n2]) > k_min_length))
        return SolveError{ZeroLengthSegment{seg_id}};
    }
    // Shorter than the distance within which two points are one point: a leftover of the
    // drawing or the import rather than a member, and stiff enough to ruin the solve.
    const double length = segment_length(model, *seg);
    if (length < shortest) return SolveError{SegmentTooShort{seg_id, length, shortest}};

    if (seg->rigid) {
      // Built once every ordinary element is, from the stiffness around them.
      for (std::size_t ei : element_ids) {
        const MeshElement& el = mesh.elements[ei];
        if (!is_rotation(beam_local_frame(mesh.nodes[el.n1], mesh.nodes[el.n2], seg->orientation)))
          return SolveError{InvalidGeometry{seg_id, k_no_frame}};
      }
      out.rigid = seg;
      return std::nullopt;
    }

    const SectionProperties props = section_properties(sec->shape);
    const BeamProps bp{
        mat->e,   mat->e / (2.0 * (1.0 + mat->nu)), props.a, props.iy, props.iz, props.j, props.asy,
        props.asz};
    out.ordinary = Ordinary{seg_id, seg, &element_ids, mat, props, bp};
    return std::nullopt;
  };
  // The segments are checked in runs on several threads for a large mesh, each run stopping at
  // its first fault; the results are then read in order up to the first fault of all.
  std::vector<std::pair<Id, const std::vector<std::size_t>*>> segments;
  segments.reserve(mesh.segment_elements.size());
  for (const auto& [seg_id, element_ids] : mesh.segment_elements)
    segments.emplace_back(seg_id, &element_ids);
  std::vector<Checked> checked(segments.size());
  const std::size_t check_runs = std::clamp<std::size_t>(
      std::min(segments.size() / k_elements_per_thread,
               static_cast<std::size_t>(linear_algebra_threads())),
      1, std::max<std::size_t>(segments.size(), 1));
  detail::run_parts(check_runs, [&](std::size_t run) {
    for (std::size_t i = segments.size() * run / check_runs,
                     end = segments.size() * (run + 1) / check_runs;
         i < end; ++i) {
      Checked& c = checked[i];
      c.fault = check_segment(segments[i].first, *segments[i].second, c);
      if (c.fault) return;
    }
  });
  std::vector<Ordinary> ordinary;
  detail::reserve_large(ordinary, segments.size());
  std::size_t ordinary_elements = 0;
  std::optional<SolveError> failed_check;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Checked& c = checked[i];
    if (c.fault) {
      failed_check = std::move(c.fault);
      break;
    }
    if (c.rigid) rigid_segments.push_back({c.rigid, segments[i].second});
    if (c.ordinary) {
      ordinary_elements += c.ordinary->elements->size();
      ordinary.push_back(std::move(*c.ordinary));
    }
  }

  // Nothing when every element of the segment has a frame and a usable stiffness.
  auto compute_segment = [&](const Ordinary& o) -> std::optional<SolveError> {
    for (std::size_t ei : *o.elements) {
      const MeshElement& el = mesh.elements[ei];
      const Vec3& p1 = mesh.nodes[el.n1];
      const Vec3& p2 = mesh.nodes[el.n2];
      ElementData& d = prepared[ei].emplace();
      d.props = o.props;
      d.material = element_material(*o.material);
      d.length = distance(p1, p2);
      d.frame = beam_local_frame(p1, p2, o.segment->orientation);
      if (!is_rotation(d.frame)) return SolveError{InvalidGeometry{o.id, k_no_frame}};
      d.k_local = beam_stiffness_matrix(o.beam, d.length, shear);
      d.k_global = beam_to_global(d.k_local, d.frame);
      if (!detail::usable_stiffness(d.k_local) || !detail::usable_stiffness(d.k_global)) {
        return SolveError{NonFiniteStiffness{
            o.id, detail::out_of_scale_value(model, *o.segment, *o.material, o.props, d.length)}};
      }
      if (mass == ElementMass::Computed)
        d.m_global = beam_to_global(beam_mass_matrix(o.props.a, o.props.iy, o.props.iz, o.props.j,
                                                     o.material->density, d.length),
                                    d.frame);
      d.rigid = false;
    }
    return std::optional<SolveError>{};
  };
  // Consecutive runs of segments of about equal element counts, the first faulty segment of each.
  const std::size_t parts = std::clamp<std::size_t>(
      std::min(ordinary_elements / k_elements_per_thread,
               static_cast<std::size_t>(linear_algebra_threads())),
      1, ordinary.size() == 0 ? 1 : ordinary.size());
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0, seen = 0; i < ordinary.size() && starts.size() < parts; ++i) {
    seen += ordinary[i].elements->size();
    if (seen * parts >= ordinary_elements * starts.size()) starts.push_back(i + 1);
  }
  starts.push_back(ordinary.size());
  std::vector<std::optional<SolveError>> first_fault(starts.size() - 1);
  // A large mesh takes seconds here: a stop is seen between segments.
  auto compute_part = [&](std::size_t part) {
    for (std::size_t i = starts[part]; i < starts[part + 1]; ++i) {
      if (stop.stop_requested()) {
        first_fault[part] = SolveError{AnalysisStopped{}};
        return;
      }
      if (auto fault = compute_segment(ordinary[i])) {
        first_fault[part] = std::move(fault);
        return;
      }
    }
  };
  detail::run_parts(first_fault.size(), compute_part);
  for (std::optional<SolveError>& fault : first_fault)
    if (fault) return tl::unexpected(std::move(*fault));
  if (failed_check) return tl::unexpected(std::move(*failed_check));
  if (rigid_segments.empty()) return prepared;

  // Rigid elements that share nodes act as one body: group them, and gather per group the
  // stiffness of the ordinary elements that meet it.
  const std::size_t nn = mesh.nodes.size();
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> parent(nn, none);
  auto root = [&parent](std::size_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  for (const RigidSegment& r : rigid_segments) {
    for (const std::size_t ei : *r.elements) {
      const MeshElement& el = mesh.elements[ei];
      for (const std::size_t k : {el.n1, el.n2})
        if (parent[k] == none) parent[k] = k;
      parent[root(el.n1)] = root(el.n2);
    }
  }
  std::map<std::size_t, Surroundings> around;
  for (std::size_t ei = 0; ei < mesh.elements.size(); ++ei) {
    const auto& d = prepared[ei];
    if (!d) continue;
    const MeshElement& el = mesh.elements[ei];
    for (const std::size_t k : {el.n1, el.n2}) {
      if (parent[k] == none) continue;
      Surroundings& s = around[root(k)];
      const std::size_t first = k == el.n1 ? 0 : 6;
      for (std::size_t i = 0; i < 6; ++i) raise(s[i], d->k_global[first + i][first + i]);
    }
  }
  // A chain of rigid elements is also kept within the ratio of the ordinary members that meet its
  // group, each taken whole as one element: beside members cut fine, their elements are far
  // stiffer than the frame, and a chain as stiff as those would be rigid to no purpose and lose
  // the frame's digits in the factorisation. A single rigid element has no node of its own to
  // lose them at, and keeps the sizing it has always had. Members meet a group at their ends.
  std::map<std::size_t, Surroundings> around_members;
  const bool chains = std::any_of(rigid_segments.begin(), rigid_segments.end(),
                                  [](const RigidSegment& r) { return r.elements->size() > 1; });
  for (const Ordinary& o : ordinary) {
    if (!chains) break;
    if (o.elements->empty()) continue;
    const std::size_t ka = mesh.elements[o.elements->front()].n1;
    const std::size_t kb = mesh.elements[o.elements->back()].n2;
    if (parent[ka] == none && parent[kb] == none) continue;
    const Vec3& pa = mesh.nodes[ka];
    const Vec3& pb = mesh.nodes[kb];
    const Mat12 k = beam_to_global(beam_stiffness_matrix(o.beam, distance(pa, pb), shear),
                                   beam_local_frame(pa, pb, o.segment->orientation));
    for (const auto& [node, first] : {std::pair{ka, 0}, std::pair{kb, 6}}) {
      if (parent[node] == none) continue;
      Surroundings& s = around_members[root(node)];
      for (std::size_t i = 0; i < 6; ++i) raise(s[i], k[first + i][first + i]);
    }
  }
  for (const RigidSegment& r : rigid_segments) {
    if (r.elements->empty()) continue;
    // Sized from end to end: the elements' own lengths play no part.
    const Vec3& a = mesh.nodes[mesh.elements[r.elements->front()].n1];
    const Vec3& b = mesh.nodes[mesh.elements[r.elements->back()].n2];
    const std::size_t group = root(mesh.elements[r.elements->front()].n1);
    const auto found = around.find(group);
    Surroundings s = found == around.end() ? Surroundings{} : found->second;
    if (r.elements->size() > 1) {
      if (const auto members = around_members.find(group); members != around_members.end()) {
        const double share =
            std::min(1.0, k_rigid_chain_elements / static_cast<double>(r.elements->size()));
        for (std::size_t i = 0; i < 6; ++i)
          if (members->second[i] > 0.0) s[i] = std::min(s[i], share * members->second[i]);
      }
    }
    const SectionProperties props =
        rigid_section(targets, s, rigid_ratio, beam_local_frame(a, b, r.segment->orientation),
                      distance(a, b), r.elements->size());
    for (const std::size_t ei : *r.elements) {
      const MeshElement& el = mesh.elements[ei];
      const Vec3& p1 = mesh.nodes[el.n1];
      const Vec3& p2 = mesh.nodes[el.n2];
      prepared[ei] = rigid_element(props, p1, p2, r.segment->orientation, distance(p1, p2));
    }
  }
  return prepared;
}

std::vector<bool> element_activity(const Model& model, const FeMesh& mesh,
                                   const LoadCase& load_case) {
  std::vector<bool> active(mesh.elements.size(), false);
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    const Id s = mesh.elements[i].segment;
    if (load_case.deactivated.contains(s)) continue;
    const Segment* seg = find_record(model.segments, s);
    active[i] = seg && !seg->disabled;
  }
  return active;
}

DofMap number_dofs(const FeMesh& mesh, const LoadCase& load_case,
                   const std::vector<bool>& activity) {
  const std::size_t nn = mesh.nodes.size();
  std::vector<bool> used(nn, false);
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    if (!activity[i]) continue;
    used[mesh.elements[i].n1] = true;
    used[mesh.elements[i].n2] = true;
  }
  DofMap map;
  map.slots.assign(6 * nn, DofSlot::idle());
  for (const Support& s : load_case.supports) {
    const auto it = mesh.node_index.find(s.node);
    if (it == mesh.node_index.end() || !used[it->second]) continue;
    for (int d = 0; d < 6; ++d)
      if (s.dof[d]) map.slots[6 * it->second + d] = DofSlot::prescribed(*s.dof[d]);
  }
  std::size_t next = 0;
  for (std::size_t k = 0; k < nn; ++k) {
    if (!used[k]) continue;
    for (int d = 0; d < 6; ++d) {
      DofSlot& slot = map.slots[6 * k + d];
      if (slot.kind == DofKind::Idle) slot = DofSlot::free(next++);
    }
  }
  map.free_count = next;
  return map;
}

AssembledStiffness assemble_stiffness(const FeMesh& mesh, const PreparedElements& prepared,
                                      const std::vector<bool>& activity, const DofMap& dofs) {
  return assemble_stiffness(mesh, prepared, activity, dofs, AssembledTriangles::Both);
}

AssembledStiffness assemble_stiffness(const FeMesh& mesh, const PreparedElements& prepared,
                                      const std::vector<bool>& activity, const DofMap& dofs,
                                      AssembledTriangles triangles) {
  AssembledStiffness out;
  std::size_t active = 0;
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) active += activity[i] ? 1 : 0;
  // Twelve distinct free positions give 78 pairs on or above the diagonal.
  const bool upper_only = triangles == AssembledTriangles::Upper;
  detail::reserve_large(out.triplets, active * (upper_only ? 78 : 144));

  std::array<const DofSlot*, 12> slot{};
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    if (!activity[i]) continue;
    const auto& data = prepared[i];
    if (!data) throw std::logic_error("active element without prepared data");
    const MeshElement& el = mesh.elements[i];
    for (int d = 0; d < 6; ++d) {
      slot[d] = &dofs.slots[6 * el.n1 + d];
      slot[6 + d] = &dofs.slots[6 * el.n2 + d];
    }
    for (int j = 0; j < 12; ++j) {
      if (slot[j]->kind != DofKind::Free) continue;
      const std::size_t r = slot[j]->index;
      for (int c = 0; c < 12; ++c) {
        const DofSlot& sc = *slot[c];
        if (sc.kind == DofKind::Free) {
          if (!upper_only || r <= sc.index)
            out.triplets.push_back({r, sc.index, data->k_global[j][c]});
        } else if (sc.kind == DofKind::Prescribed && sc.value != 0.0) {
          out.prescribed_forces.emplace_back(r, -data->k_global[j][c] * sc.value);
        }
      }
    }
  }
  return out;
}

GroupedPattern stiffness_groups(const FeMesh& mesh, const std::vector<bool>& activity,
                                const DofMap& dofs) {
  // Each node's group: its free unknowns, which must follow those of the node before.
  const std::size_t nn = mesh.nodes.size();
  constexpr std::int64_t none = -1;
  std::vector<std::int64_t> group_of(nn, none);
  GroupedPattern out;
  std::vector<std::int64_t>& starts = out.group_starts;
  starts.push_back(0);
  for (std::size_t k = 0; k < nn; ++k) {
    std::int64_t count = 0;
    for (int d = 0; d < 6; ++d) {
      const DofSlot& slot = dofs.slots[6 * k + d];
      if (slot.kind != DofKind::Free) continue;
      if (static_cast<std::int64_t>(slot.index) != starts.back() + count) return {};
      ++count;
    }
    if (count == 0) continue;
    group_of[k] = static_cast<std::int64_t>(starts.size()) - 1;
    starts.push_back(starts.back() + count);
  }
  if (static_cast<std::size_t>(starts.back()) != dofs.free_count) return {};

  // The groups each group is coupled to: itself and its nodes' neighbours, lower ones only.
  // Counted, then filled into one array: a list per group would cost an allocation each.
  const std::size_t groups = starts.size() - 1;
  SparsePattern& graph = out.groups;
  graph.n = groups;
  std::vector<std::int64_t>& at = graph.column_starts;
  at.assign(groups + 1, 0);
  using Pair = std::pair<std::int64_t, std::int64_t>;  // lower group, higher group
  const auto pair_of = [&](const MeshElement& el) -> std::optional<Pair> {
    const std::int64_t a = group_of[el.n1], b = group_of[el.n2];
    if (a == none || b == none || a == b) return std::nullopt;
    return Pair{std::min(a, b), std::max(a, b)};
  };
  for (std::size_t g = 0; g < groups; ++g) at[g + 1] = 1;  // the group itself
  for (std::size_t i = 0; i < mesh.elements.size(); ++i)
    if (activity[i])
      if (const auto p = pair_of(mesh.elements[i])) ++at[static_cast<std::size_t>(p->second) + 1];
  for (std::size_t g = 0; g < groups; ++g) at[g + 1] += at[g];
  std::vector<std::int64_t>& rows = graph.rows;
  rows.resize(static_cast<std::size_t>(at[groups]));
  {
    std::vector<std::int64_t> next(at.begin(), at.end() - 1);
    for (std::size_t g = 0; g < groups; ++g)
      rows[static_cast<std::size_t>(next[g]++)] = static_cast<std::int64_t>(g);
    for (std::size_t i = 0; i < mesh.elements.size(); ++i)
      if (activity[i])
        if (const auto p = pair_of(mesh.elements[i]))
          rows[static_cast<std::size_t>(next[static_cast<std::size_t>(p->second)]++)] = p->first;
  }
  // Sorted, repeats (members joined by several elements) dropped, packed to the front.
  std::int64_t kept = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const auto first = rows.begin() + at[g], last = rows.begin() + at[g + 1];
    std::sort(first, last);
    const auto end = std::unique(first, last);
    at[g] = kept;
    for (auto r = first; r != end; ++r) rows[static_cast<std::size_t>(kept++)] = *r;
  }
  at[groups] = kept;
  rows.resize(static_cast<std::size_t>(kept));
  return out;
}

bool has_free_rigid_motion(const FeMesh& mesh, const std::vector<bool>& activity,
                           const DofMap& dofs) {
  const std::size_t nn = mesh.nodes.size();
  std::vector<std::size_t> parent(nn);
  for (std::size_t k = 0; k < nn; ++k) parent[k] = k;
  auto root = [&parent](std::size_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  std::vector<bool> used(nn, false);
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    if (!activity[i]) continue;
    const MeshElement& el = mesh.elements[i];
    used[el.n1] = used[el.n2] = true;
    parent[root(el.n1)] = root(el.n2);
  }

  struct Part {
    Vec3 sum{};
    std::size_t count = 0;
    double size = 0.0;
    Eigen::Matrix<double, 6, 6> gram = Eigen::Matrix<double, 6, 6>::Zero();
  };
  std::map<std::size_t, Part> parts;
  for (std::size_t k = 0; k < nn; ++k) {
    if (!used[k]) continue;
    Part& p = parts[root(k)];
    for (int i = 0; i < 3; ++i) p.sum[i] += mesh.nodes[k][i];
    ++p.count;
  }
  for (std::size_t k = 0; k < nn; ++k) {
    if (!used[k]) continue;
    Part& p = parts[root(k)];
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double d = mesh.nodes[k][i] - p.sum[i] / static_cast<double>(p.count);
      d2 += d * d;
    }
    p.size = std::max(p.size, std::sqrt(d2));
  }
  // Each prescribed degree of freedom is one linear condition on the six rigid-body motions of
  // its part (translations, and rotations about the part's centre scaled by its size so that all
  // entries are of order one); a motion that meets every condition is free.
  for (std::size_t k = 0; k < nn; ++k) {
    if (!used[k]) continue;
    Part& p = parts[root(k)];
    const double size = p.size > 0.0 ? p.size : 1.0;
    Vec3 r{};
    for (int i = 0; i < 3; ++i)
      r[i] = (mesh.nodes[k][i] - p.sum[i] / static_cast<double>(p.count)) / size;
    for (int d = 0; d < 6; ++d) {
      if (dofs.slots[6 * k + d].kind != DofKind::Prescribed) continue;
      Eigen::Matrix<double, 6, 1> row = Eigen::Matrix<double, 6, 1>::Zero();
      if (d < 3) {
        row[d] = 1.0;
        // Translation component d of the rotation about axis i: (e_i × r)[d].
        for (int i = 0; i < 3; ++i) {
          Vec3 e{};
          e[i] = 1.0;
          const Vec3 c{e[1] * r[2] - e[2] * r[1], e[2] * r[0] - e[0] * r[2],
                       e[0] * r[1] - e[1] * r[0]};
          row[3 + i] = c[d];
        }
      } else {
        row[d] = 1.0;
      }
      p.gram += row * row.transpose();
    }
  }
  for (const auto& [key, p] : parts) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> eig(p.gram,
                                                                         Eigen::EigenvaluesOnly);
    const auto& ev = eig.eigenvalues();  // ascending
    if (!(ev[0] > 1e-12 * std::max(ev[5], 1.0))) return true;
  }
  return false;
}

}  // namespace talvorn
