// The small solved frame behind the golden documents: a braced portal with two load cases, one
// sensor and one configuration that takes the brace out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/progress.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "talvorn/core/solver/study.hpp"
#include "talvorn/report/calc_report.hpp"
#include "talvorn/report/study_report.hpp"

namespace talvorn::report::testing {

// Builds a 1500 × 1000 portal in the x-z plane, solves it in its constructor, and renders it on
// request as report text. The constructor fills the model first, then meshes it, then runs the
// static analysis and the study on that one mesh, so anything added to the model must come before
// the mesh is built. The two page methods only read the stored results, and they take a fixed time
// or date string, so the clock does not enter the output.
struct SampleFrame {
  Model model;
  Id steel = 0, spare_material = 0, tube = 0, brace_tube = 0;
  Id n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  Id left = 0, top = 0, right = 0, brace = 0;
  Id vertical = 0, lateral = 0;
  FeMesh mesh;
  StaticResults results;
  StudyResults study;

  SampleFrame() {
    steel = add_material(model, {"Acier S355", 210000.0, 0.3, 7.85e-9, 355.0});
    spare_material = add_material(model, {"Alu 6061-T6", 69000.0, 0.33, 2.7e-9, 240.0});
    tube = add_section(model, {"Tube 42.4×2.5", RoundTube{42.4, 2.5}, std::nullopt, steel});
    brace_tube = add_section(model, {"Tube 26.9×2.3", RoundTube{26.9, 2.3}, std::nullopt, steel});
    n1 = add_node(model, {0, 0, 0});
    n2 = add_node(model, {0, 0, 1000});
    n3 = add_node(model, {1500, 0, 1000});
    n4 = add_node(model, {1500, 0, 0});
    left = beam(n1, n2, tube);
    top = beam(n2, n3, tube);
    right = beam(n4, n3, tube);
    // The diagonal shares n1 and n3 with the portal and uses the thinner tube; its id is what the
    // configuration below lists.
    brace = beam(n1, n3, brace_tube);

    LoadCase v;
    v.name = "Charge verticale";
    v.supports = {fixed(n1), fixed(n4)};
    v.loads = {NodalForce{n2, {0, 0, -2000}}, NodalForce{n3, {0, 0, -2000}}};
    vertical = add_load_case(model, v);
    LoadCase l;
    l.name = "Vent latéral";
    l.supports = {fixed(n1), fixed(n4)};
    l.loads = {NodalForce{n2, {30000, 0, 0}}};
    lateral = add_load_case(model, l);

    model.sensors = {{"Coin haut", n3}};
    model.configurations = {{"Sans diagonale", {brace}}};

    // Both solves take the same mesh and the same two case ids, in this order.
    mesh = build_fe_mesh(model);
    results = run_static_analysis(model, mesh, {vertical, lateral}, no_progress());
    study = study_solve(model, mesh, {vertical, lateral}, no_progress());
  }

  // A constant 5 March 2026, 14:07, so that a repeated run gives calc_report the same time.
  static std::chrono::system_clock::time_point report_time() {
    using namespace std::chrono;
    return system_clock::time_point(sys_days(2026y / March / 5) + 14h + 7min);
  }

  /// One small captured view: a 1 × 1 PNG.
  static std::vector<ReportRender> renders() {
    return {{"Contrainte de von Mises (déformée)",
             "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
             "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="}};
  }

  // On failure the error text is returned in place of the document, so a comparison with the
  // expected page fails and shows the reason.
  std::string calc_report(bool english) const {
    auto doc = write_calc_report(model, results, "portique", english, renders(), report_time());
    return doc ? *doc : report_error_text(doc.error());
  }

  std::string study_page(bool english) const {
    return write_study_report(study, "portique", "2026-08-10T00:00:00", english);
  }

 private:
  // Every segment gets steel and two subdivisions; only the section varies.
  Id beam(Id a, Id b, Id section) {
    const Id s = add_segment(model, a, b);
    Segment& seg = model.segments.at(s);
    seg.section = section;
    seg.material = steel;
    seg.subdivisions = 2;
    return s;
  }
  // Giving each degree of freedom the value 0.0 prescribes it as zero, which clamps the node.
  static Support fixed(Id node) {
    Support s;
    s.node = node;
    for (auto& d : s.dof) d = 0.0;
    return s;
  }
};

}  // namespace talvorn::report::testing
