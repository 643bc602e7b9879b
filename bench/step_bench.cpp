// Reading and discretising a large generated STEP wireframe: edges on lines, trimmed circles and
// B-splines in a geometric set, about 50 MB for 200,000 curves.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "talvorn/io/discretize.hpp"
#include "talvorn/io/step.hpp"
#include "talvorn/io/wireframe.hpp"

namespace {

// Appends printf-style text.
void put(std::string& s, const char* f, ...) {
  // A single piece must stay under 512 bytes: vsnprintf returns the length the whole text needs,
  // not what fitted, and append copies that many. Long lists are therefore built from many short
  // calls.
  char buf[512];
  va_list args;
  va_start(args, f);
  const int n = std::vsnprintf(buf, sizeof buf, f, args);
  va_end(args);
  s.append(buf, static_cast<std::size_t>(n));
}
using ull = unsigned long long;

// Writes the file as text, each entity after the ones it refers to. Edges are collected apart from
// the circles and splines, since the two end up in different containers that the closing
// representation joins. For 200,000 curves that is 150,000 edges, 25,000 circles and 25,000
// splines.
std::string generated_step(int curves) {
  std::string s =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('cadre','2026-01-01T00:00:00',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n#5=VECTOR('',#4,1.);\n";
  // About 260 bytes a curve, 52 MB for 200,000, so the text seldom has to move as it grows.
  s.reserve(static_cast<std::size_t>(curves) * 260);
  // Ids 1 to 5 are taken by the fixed entities above.
  std::uint64_t id = 10;
  std::vector<std::uint64_t> set_members;
  std::vector<std::uint64_t> edges;
  // Zero means that no chain is open; it can't be mistaken for an entity, as ids start at 10.
  std::uint64_t chain_point = 0;
  std::uint64_t chain_vertex = 0;
  const auto point = [&](double x, double y, double z) {
    const std::uint64_t p = id++;
    // Coordinates written as exporters do, with many digits.
    put(s, "#%llu=CARTESIAN_POINT('',(%.3f,%.3f,%.3f));\n", ull(p), x, y, z);
    return p;
  };
  for (int i = 0; i < curves; ++i) {
    // Curves start on a grid of 1,000 columns, each a little higher than the last: i = 1234 gives
    // x = 3065.4, y = 7.3, z = 12.34.
    const double x = 13.1 * (i % 1000);
    const double y = 7.3 * (i / 1000);
    const double z = 0.01 * i;
    // Three edges on lines for one trimmed circle or one B-spline, in turn.
    const int kind = i % 4 < 3 ? 0 : (i / 4) % 2 == 0 ? 2 : 3;
    // A circle or spline ends the chain, so chains are three edges long. As i = 999 is one of
    // these, no chain runs from one row of the grid into the next.
    if (kind != 0) chain_point = chain_vertex = 0;
    switch (kind) {
      case 0: {  // an edge on a line, chained to the previous one as the members of a frame are
        std::uint64_t a = chain_point;
        std::uint64_t va = chain_vertex;
        // Only the first edge of a chain writes its start; the later ones share the point and
        // vertex where the previous edge ended. The edge of i = 0 ends at x = 250, and that of i =
        // 1 runs from there to 263.1.
        if (a == 0) {
          a = point(x, y, z);
          va = id++;
          put(s, "#%llu=VERTEX_POINT('',#%llu);\n", ull(va), ull(a));
        }
        const auto b = point(x + 250.0, y + 10.0, z);
        const auto vb = id++, line = id++, edge = id++;
        put(s, "#%llu=VERTEX_POINT('',#%llu);\n", ull(vb), ull(b));
        put(s, "#%llu=LINE('',#%llu,#5);\n#%llu=EDGE_CURVE('',#%llu,#%llu,#%llu,.T.);\n", ull(line), ull(a),
            ull(edge), ull(va), ull(vb), ull(line));
        edges.push_back(edge);
        chain_point = b;
        chain_vertex = vb;
        break;
      }
      // The trim is given twice, as points and as parameters, and the two must agree: 0 is the
      // point at x + 40 and a quarter turn the one at y + 40, with the axes taken from #3 and #4.
      case 2: {  // a trimmed circle of radius 40
        const auto c = point(x, y, z);
        const auto p1 = point(x + 40.0, y, z);
        const auto p2 = point(x, y + 40.0, z);
        const auto ax = id++, circle = id++, trimmed = id++;
        put(s, "#%llu=AXIS2_PLACEMENT_3D('',#%llu,#3,#4);\n#%llu=CIRCLE('',#%llu,40.);\n", ull(ax), ull(c),
            ull(circle), ull(ax));
        put(s,
            "#%llu=TRIMMED_CURVE('',#%llu,(#%llu,PARAMETER_VALUE(0.)),(#%llu,PARAMETER_VALUE(1.5707963267949)),"
            ".T.,.CARTESIAN.);\n",
            ull(trimmed), ull(circle), ull(p1), ull(p2));
        // Only the trimmed curve joins the set; the full circle is there as its basis.
        set_members.push_back(trimmed);
        break;
      }
      // Four poles of degree 3 need 4 + 3 + 1 = 8 knots, which the multiplicities (4,4) give. The
      // curve is then a single span that starts at p0 and ends at p3.
      default: {  // a cubic B-spline
        const auto p0 = point(x, y, z);
        const auto p1 = point(x + 30.0, y + 60.0, z);
        const auto p2 = point(x + 90.0, y - 60.0, z);
        const auto p3 = point(x + 120.0, y, z);
        const auto b = id++;
        put(s,
            "#%llu=B_SPLINE_CURVE_WITH_KNOTS('',3,(#%llu,#%llu,#%llu,#%llu),.UNSPECIFIED.,.F.,.F.,(4,4),"
            "(0.,1.),.UNSPECIFIED.);\n",
            ull(b), ull(p0), ull(p1), ull(p2), ull(p3));
        set_members.push_back(b);
        break;
      }
    }
  }
  const auto list = [](const std::vector<std::uint64_t>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) put(out, "%s#%llu", i ? "," : "", ull(ids[i]));
    return out;
  };
  const auto set = id++, edge_set = id++, model = id++, context = id++, rep = id++;
  // Joined as strings, since the member lists are far longer than the buffer of put.
  s += "#" + std::to_string(set) + "=GEOMETRIC_CURVE_SET('',(" + list(set_members) + "));\n";
  s += "#" + std::to_string(edge_set) + "=CONNECTED_EDGE_SET('',(" + list(edges) + "));\n";
  put(s, "#%llu=EDGE_BASED_WIREFRAME_MODEL('',(#%llu));\n", ull(model), ull(edge_set));
  put(s, "#%llu=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#2))REPRESENTATION_CONTEXT('',''));\n",
      ull(context));
  put(s, "#%llu=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#%llu,#%llu),#%llu);\n", ull(rep), ull(set),
      ull(model), ull(context));
  s += "ENDSEC;\nEND-ISO-10303-21;\n";
  return s;
}

const std::vector<std::uint8_t>& big_file() {
  // Generated on the first call, ahead of the timed loops, and kept for both benchmarks.
  static const std::vector<std::uint8_t> bytes = [] {
    const std::string s = generated_step(200'000);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }();
  return bytes;
}

void BM_StepImportAndDiscretise(benchmark::State& state) {
  const auto& bytes = big_file();
  std::size_t points = 0;
  std::size_t curves = 0;
  for (auto _ : state) {
    auto w = talvorn::io::import_file("cadre.stp", bytes);
    if (!w) {
      // The library wants the loop left after an error, hence the return.
      state.SkipWithError("import failed");
      return;
    }
    curves = w->curves.size();
    // Reset on each pass, so the counter gives the points of one file and not a total over the
    // iterations.
    points = 0;
    for (const auto& c : w->curves) points += talvorn::io::discretize_curve(c, 1.0).size();
    benchmark::DoNotOptimize(points);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["curves"] = static_cast<double>(curves);
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_StepImportAndDiscretise)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StepParseOnly(benchmark::State& state) {
  const auto& bytes = big_file();
  // Decoded before the loop, which leaves that step out of the time and the rate.
  const std::string text = talvorn::io::decode_latin1(bytes);
  for (auto _ : state) {
    auto w = talvorn::io::read_step(text);
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_StepParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

namespace {

// A small hostile file: 20,000 circles of radius 1e9 mm in a geometric set, each of which alone
// would ask for 65,537 points at the default tolerance. The import must be refused at once.
const std::vector<std::uint8_t>& hostile_file() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::string s =
        "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n"
        "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
        "#2=CARTESIAN_POINT('',(0.,0.,0.));\n#3=AXIS2_PLACEMENT_3D('',#2,$,$);\n";
    std::string members;
    // Circles take ids from 10 up, which leaves 9 free for the set written after them. At 65,537
    // points each, the 20,000 circles would ask for some 1.3 billion.
    for (int i = 0; i < 20000; ++i) {
      put(s, "#%d=CIRCLE('',#3,1.E9);\n", 10 + i);
      put(members, "%s#%d", i ? "," : "", 10 + i);
    }
    s += "#9=GEOMETRIC_CURVE_SET('',(" + members + "));\nENDSEC;\nEND-ISO-10303-21;\n";
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }();
  return bytes;
}

void BM_HostileCircleImportIsRefused(benchmark::State& state) {
  const auto& bytes = hostile_file();
  for (auto _ : state) {
    // Reading the file has to succeed; it is the discretisation below that must refuse it. The
    // time covers both.
    auto w = talvorn::io::import_file("cercles.stp", bytes);
    if (!w) {
      state.SkipWithError("import failed");
      return;
    }
    auto chains = talvorn::io::discretize_wireframe(*w, 1.0);
    // Here a result is the failure: getting chains back means that the limit did not hold.
    if (chains) {
      state.SkipWithError("the hostile file was not refused");
      return;
    }
    benchmark::DoNotOptimize(chains);
  }
  state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1e3;
}
BENCHMARK(BM_HostileCircleImportIsRefused)->Unit(benchmark::kMillisecond);

}  // namespace
