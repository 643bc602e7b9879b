/*
 * Checks the text the VTK writers produce, from single numbers and escapes up to whole .vtu and
 * .pvd files. Most tests build a frame, mesh it with build_fe_mesh, take a result from make_result
 * and pass these to write_vtu. The text is then compared with golden files, taken apart by
 * array_values, or read by VTK in a Python process. A result has to fit the mesh it is written
 * with, and one test breaks that pairing on purpose. The tests that start Python skip themselves
 * when VTK's modules are not installed.
 */
#include "talvorn/io/vtk_export.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "export_test_frame.hpp"
#include "export_test_tools.hpp"

namespace talvorn::io {
namespace {

using test::make_frame;
using test::make_result;

// Splits at each line feed, which getline drops. A final line feed adds no empty entry, so
// "a\nb\n" gives two lines, and index 0 is the first line of the file.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The value lines of the data array named `name` (indentation removed).
std::vector<std::string> array_values(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  // Turns true at the line naming the array, so values of arrays written earlier are passed over.
  bool in = false;
  for (const auto& l : lines_of(text)) {
    // The closing quote is part of the search: looking for displacement must not stop at
    // displacement_magnitude, nor T at a longer name starting with T.
    if (l.find("Name=\"" + name + "\"") != std::string::npos) {
      in = true;
      continue;
    }
    // The first closing tag after the name ends the search. An array that is absent and one
    // without values both give an empty vector, so callers check the size before they index.
    if (in && l.find("</DataArray>") != std::string::npos) break;
    // Each value line must hold something other than spaces: on a blank one find_first_not_of
    // returns npos and substr throws.
    if (in) out.push_back(l.substr(l.find_first_not_of(' ')));
  }
  return out;
}

TEST(VtkExport, NumberAndEscapeForms) {
  struct Case {
    double v;
    const char* want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The largest double in plain decimal form: its 17 significant digits followed by 292 zeros, 309
  // digits in all. Infinity is expected to be written as this number.
  const std::string big = "17976931348623157" + std::string(292, '0');
  // Numbers are expected without an exponent, however small or large, and with the digits needed
  // to read the same double back: 0.1 * 3 is not 0.3 and needs 17 digits. The sign of minus zero
  // is kept.
  for (const Case& c : std::vector<Case>{{1.0, "1"},
                                         {0.5, "0.5"},
                                         {1e-7, "0.0000001"},
                                         {1e21, "1000000000000000000000"},
                                         {-0.0, "-0"},
                                         {0.1 * 3, "0.30000000000000004"},
                                         {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                         {inf, big.c_str()}}) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(vtk_real(c.v), c.want);
  }
  EXPECT_EQ(vtk_real(-inf), "-" + big);
  EXPECT_EQ(xml_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
  // Escaping does not recognise existing entities, so escaping a text twice changes it again.
  EXPECT_EQ(xml_escape("&lt;"), "&amp;lt;");
  // What XML cannot hold becomes U+FFFD; tab, line breaks and other characters stay.
  const std::string fffd = "\xEF\xBF\xBD";
  // Malformed UTF-8 gives one replacement per byte: three for the surrogate, two for the overlong
  // slash. U+FFFE is well formed but not allowed in XML, so its three bytes give a single one. The
  // explicit length 3 keeps the bytes after the NUL, where a plain literal would end.
  const std::pair<std::string, std::string> held[] = {
      {std::string("a\0b", 3), "a" + fffd + "b"},
      {"\x01\x1F\t\n\r", fffd + fffd + "\t\n\r"},
      {"caf\xE9", "caf" + fffd},                      // Latin-1, not UTF-8
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\xA9", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\xA9"},
      {"\xED\xA0\x80", fffd + fffd + fffd},          // an encoded surrogate
      {"\xEF\xBF\xBE", fffd},                        // U+FFFE
      {"\xC0\xAF", fffd + fffd},                      // overlong "/"
  };
  for (const auto& [in, want] : held) {
    SCOPED_TRACE(in);
    EXPECT_EQ(xml_escape(in), want);
  }
}

TEST(VtkExport, FrameGoldenFiles) {
  const auto f = make_frame();
  const FeMesh mesh = build_fe_mesh(f.model);
  // The golden files hold exactly this mesh; a different count stops the test here instead of
  // producing a long text difference.
  ASSERT_EQ(mesh.nodes.size(), 9u);
  ASSERT_EQ(mesh.elements.size(), 8u);
  // The dead case runs with no segment switched off, the wind case with the brace inactive, so the
  // two files cover both states of an element.
  test::expect_golden("frame_1_poids_propre.vtu",
                      write_vtu(f.model, mesh, make_result(f, mesh, f.dead, std::nullopt),
                                f.model.cases.at(f.dead).name)
                          .value());
  test::expect_golden("frame_2_vent.vtu",
                      write_vtu(f.model, mesh, make_result(f, mesh, f.wind, f.brace),
                                f.model.cases.at(f.wind).name)
                          .value());
  // The second name holds an ampersand and angle brackets, so the golden file also fixes the
  // escaping of attributes.
  test::expect_golden("frame.pvd",
                      write_pvd_collection({{"Poids propre", "frame_1_poids_propre.vtu"},
                                            {"Vent & neige <sans diagonale>", "frame_2_vent.vtu"}}));
}

TEST(VtkExport, HeaderCellsAndArraysOfTheFrame) {
  const auto f = make_frame();
  const FeMesh mesh = build_fe_mesh(f.model);
  // Only this copy loses a section, while the mesh and the result still come from the full model.
  // The -1 expected below therefore shows that the writer takes sections from the model it is
  // given.
  Model model = f.model;
  model.segments.at(f.right).section.reset();  // a segment without section writes -1
  const std::string text = write_vtu(model, mesh, make_result(f, mesh, f.wind, f.brace),
                                     "Vent -- rafales & <pointe>")
                               .value();
  const auto lines = lines_of(text);
  // "--" may not appear inside an XML comment: the reader would refuse the whole file.
  EXPECT_EQ(lines[1], "<!-- Talvorn 0.55.1 — cas « Vent - - rafales &amp; &lt;pointe&gt; » — mm, N, MPa -->");
  EXPECT_EQ(lines[4], "    <Piece NumberOfPoints=\"9\" NumberOfCells=\"8\">");
  // An offset is the end of a cell's node list within connectivity. With two nodes per line
  // element, eight cells end at 2, 4 and so on up to 16.
  EXPECT_EQ(array_values(text, "offsets"),
            (std::vector<std::string>{"2", "4", "6", "8", "10", "12", "14", "16"}));
  EXPECT_EQ(array_values(text, "connectivity")[0], "0 5");  // a side of the first segment first
  // The last two cells are the brace's, which make_result was told to leave inactive.
  EXPECT_EQ(array_values(text, "active"),
            (std::vector<std::string>{"1", "1", "1", "1", "1", "1", "0", "0"}));
  EXPECT_EQ(array_values(text, "section_id"),
            (std::vector<std::string>{"6", "6", "7", "7", "-1", "-1", "6", "6"}));
  // Inactive brace elements write 0 in every real array.
  for (const char* name : {"sigma_vm", "safety_factor", "N", "Vy", "Vz", "T", "My", "Mz"}) {
    SCOPED_TRACE(name);
    const auto v = array_values(text, name);
    // Has to stop the test when it fails, since reading entries 6 and 7 of a shorter vector is
    // undefined.
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[6], "0");
    EXPECT_EQ(v[7], "0");
  }
  // Vy runs -6 .. 6 (times the case factor): the first of equal magnitudes wins.
  EXPECT_EQ(array_values(text, "Vy")[0], "15");
  // Reactions at the two supports, zeros elsewhere (also at the unsupported lone node).
  const auto force = array_values(text, "reaction_force");
  // A vector array has one line per node with its three components, so the index here is the
  // node's index in the mesh.
  EXPECT_EQ(force[0], "313.75 0 840.25");
  EXPECT_EQ(force[3], "311.25 0 839.75");
  EXPECT_EQ(force[4], "0 0 0");
  // Node 3 has a force reaction but no moment.
  EXPECT_EQ(array_values(text, "reaction_moment")[3], "0 0 0");
}

TEST(VtkExport, SignedExtremeKeepsTheFirstGreatestMagnitude) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {1, 0, 0});
  // The segment is stored directly under id 10 and gets no section, which fixes the expected
  // segment_id of 10 and section_id of -1.
  m.segments[10] = Segment{};
  m.segments[10].a = a;
  m.segments[10].b = b;
  const FeMesh mesh = build_fe_mesh(m);
  struct Case {
    std::array<double, 5> n;
    const char* want;
  };
  // In the last case -3 replaces 2, then 3 only equals it in magnitude and is passed over. Minus
  // zero comes out as "0", although vtk_real alone would write "-0".
  for (const Case& c : std::vector<Case>{{{5, 0, -5, 0, 0}, "5"},
                                         {{5, 0, -6, 0, 0}, "-6"},
                                         {{0, 0, 0, 0, 0}, "0"},
                                         {{-0.0, 0, 0, 0, 0}, "0"},
                                         {{1, 2, -3, 3, 2.5}, "-3"}}) {
    SCOPED_TRACE(c.want);
    CaseResult r;
    // One displacement per mesh node: write_vtu refuses a result whose count differs.
    r.displacements.assign(2, {});
    ElementResult e;
    for (std::size_t k = 0; k < 5; ++k) {
      e.stations[k].n = c.n[k];
      // The stress rises from 0 to 4 along the stations while the factor falls from 10 to 6. The
      // expected 4 and 6 are thus the highest stress and the lowest factor, and a writer that took
      // the first station would give 0 and 10.
      e.stations[k].sigma_vm = static_cast<double>(k);
      e.stations[k].safety_factor = 10.0 - static_cast<double>(k);
    }
    r.elements = {e};
    const std::string text = write_vtu(m, mesh, r, "c").value();
    EXPECT_EQ(array_values(text, "N"), (std::vector<std::string>{c.want}));
    EXPECT_EQ(array_values(text, "sigma_vm"), (std::vector<std::string>{"4"}));
    EXPECT_EQ(array_values(text, "safety_factor"), (std::vector<std::string>{"6"}));
    EXPECT_EQ(array_values(text, "section_id"), (std::vector<std::string>{"-1"}));
    EXPECT_EQ(array_values(text, "segment_id"), (std::vector<std::string>{"10"}));
  }
}

TEST(VtkExport, MeshWithoutElementsAndCollection) {
  Model m;
  // A single node and no segment: the file must have a point but no cell.
  add_node(m, {1, 2, 3});
  const FeMesh mesh = build_fe_mesh(m);
  CaseResult r;
  r.displacements.assign(1, {});
  const std::string text = write_vtu(m, mesh, r, "vide").value();
  EXPECT_NE(text.find("<Piece NumberOfPoints=\"1\" NumberOfCells=\"0\">"), std::string::npos);
  // The opening tag directly followed by the closing one shows that the array is declared though
  // empty, which array_values cannot tell from a missing array.
  EXPECT_NE(text.find("        <DataArray type=\"Float64\" Name=\"Mz\" format=\"ascii\">\n"
                      "        </DataArray>\n"),
            std::string::npos);
  EXPECT_TRUE(array_values(text, "active").empty());

  // The time step is the entry's position counted from 0, not the number in its file name. Both
  // the name and the file attribute are escaped.
  const std::string pvd = write_pvd_collection({{"a", "x_1.vtu"}, {"b\"", "x_2.vtu"}, {"c", "x&3.vtu"}});
  EXPECT_EQ(pvd,
            "<?xml version=\"1.0\"?>\n"
            "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <Collection>\n"
            "    <DataSet timestep=\"0\" group=\"\" part=\"0\" name=\"a\" file=\"x_1.vtu\"/>\n"
            "    <DataSet timestep=\"1\" group=\"\" part=\"0\" name=\"b&quot;\" file=\"x_2.vtu\"/>\n"
            "    <DataSet timestep=\"2\" group=\"\" part=\"0\" name=\"c\" file=\"x&amp;3.vtu\"/>\n"
            "  </Collection>\n"
            "</VTKFile>\n");
  EXPECT_EQ(write_pvd_collection({}),
            "<?xml version=\"1.0\"?>\n"
            "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <Collection>\n  </Collection>\n</VTKFile>\n");
}

TEST(VtkExport, ResultOfAnotherMeshIsRefused) {
  const auto f = make_frame();
  const FeMesh mesh = build_fe_mesh(f.model);
  // Stays untouched; r is set back to it before the second change, so each refusal has a single
  // cause.
  const CaseResult good = make_result(f, mesh, f.dead, std::nullopt);
  const std::string want = "Les résultats ne correspondent pas à ce maillage — recalculer.";
  CaseResult r = good;
  r.elements.pop_back();
  // Seven element results for eight elements.
  EXPECT_EQ(write_vtu(f.model, mesh, r, "x"), tl::unexpected(want));
  r = good;
  r.displacements.emplace_back();
  // Ten displacements for nine nodes.
  EXPECT_EQ(write_vtu(f.model, mesh, r, "x"), tl::unexpected(want));
  // A mesh whose elements name nodes it does not have.
  FeMesh broken = mesh;
  // Equal to the node count, the smallest index that is out of range. The result's counts still
  // fit this mesh, so the refusal has to come from checking the node indices.
  broken.elements.back().n2 = broken.nodes.size();
  EXPECT_EQ(write_vtu(f.model, broken, good, "x"), tl::unexpected(want));
}

// VTK itself reads the files: counts, array names, values, and the collection's data sets.
constexpr const char* k_vtk_check = R"PY(
import sys, math, os
from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader
from vtkmodules.vtkIOXMLParser import vtkXMLDataParser
from vtkmodules.vtkCommonCore import vtkObject
vtkObject.GlobalWarningDisplayOff()
pvd = sys.argv[1]
p = vtkXMLDataParser()
p.SetFileName(pvd)
if not p.Parse():
    sys.exit("pvd: not well formed")
root = p.GetRootElement()
coll = root.FindNestedElementWithName("Collection")
for i in range(coll.GetNumberOfNestedElements()):
    ds = coll.GetNestedElement(i)
    path = os.path.join(os.path.dirname(pvd), ds.GetAttribute("file"))
    r = vtkXMLUnstructuredGridReader()
    r.SetFileName(path)
    r.Update()
    if r.GetErrorCode() != 0:
        sys.exit("vtu unreadable: " + path)
    g = r.GetOutput()
    print("set", ds.GetAttribute("timestep"), ds.GetAttribute("name"), g.GetNumberOfPoints(), g.GetNumberOfCells(), g.GetCellType(0))
    for kind, data in (("point", g.GetPointData()), ("cell", g.GetCellData())):
        names = [data.GetArrayName(k) for k in range(data.GetNumberOfArrays())]
        print(kind, " ".join(names))
    d = g.GetPointData().GetArray("displacement")
    print("disp", d.GetNumberOfComponents(), " ".join(repr(x) for x in d.GetTuple3(3)))
    print("nan", math.isnan(g.GetCellData().GetArray("sigma_vm").GetValue(0)))
    print("max", g.GetCellData().GetArray("My").GetValue(1))
    print("seg", int(g.GetCellData().GetArray("segment_id").GetValue(7)), int(g.GetCellData().GetArray("active").GetValue(7)))
)PY";

TEST(VtkExport, VtkReadsTheFilesBack) {
  if (!test::python_has("vtkmodules.vtkIOXML")) GTEST_SKIP() << "python3-vtk9 is not installed";
  const auto f = make_frame();
  const FeMesh mesh = build_fe_mesh(f.model);
  test::TempDir dir("vtk");
  CaseResult dead = make_result(f, mesh, f.dead, std::nullopt);
  CaseResult wind = make_result(f, mesh, f.wind, f.brace);
  // Values without a plain decimal form must not make the file unreadable.
  dead.elements[0]->stations[2].sigma_vm = std::numeric_limits<double>::quiet_NaN();
  // The script reads sigma_vm of cell 0 and My of cell 1, which is why the odd values sit in these
  // elements. Infinity returns as the largest double, here with a minus sign.
  dead.elements[1]->stations[0].my = -std::numeric_limits<double>::infinity();
  test::write_text(dir.path() / "a.vtu", write_vtu(f.model, mesh, dead, "Poids -- propre").value());
  // The space and the ampersand in the file name check that the escaped attribute of the
  // collection leads back to the real file.
  test::write_text(dir.path() / "b & c.vtu",
                   write_vtu(f.model, mesh, wind, "Vent & <neige>").value());
  // Entries are plain file names, which the script joins to the folder of the .pvd, so all the
  // files must lie in the same directory.
  test::write_text(dir.path() / "all.pvd",
                   write_pvd_collection({{"Poids -- propre", "a.vtu"}, {"Vent & <neige>", "b & c.vtu"}}));
  const auto r = test::run_python(dir.path(), k_vtk_check, "'" + (dir.path() / "all.pvd").string() + "'");
  // A sys.exit with a message ends the script with status 1; its output is then shown as the
  // reason.
  ASSERT_EQ(r.status, 0) << r.output;
  // The order counts too: the script prints the array names in the order VTK stored them.
  const std::string points =
      "point displacement displacement_magnitude rotation reaction_force reaction_moment\n";
  const std::string cells = "cell sigma_vm safety_factor N Vy Vz T My Mz segment_id section_id active\n";
  // In each "set" line, 9 and 8 are the points and cells and 3 is VTK's type for a line cell. Cell
  // 7 belongs to the brace, active under the dead load (1) and inactive under wind (0). The
  // 17-digit displacement shows that no precision is lost on the way.
  EXPECT_EQ(r.output,
            "set 0 Poids -- propre 9 8 3\n" + points + cells +
                "disp 3 0.30000000000000004 -0.75 0.5625\n"
                "nan True\n"
                "max -1.7976931348623157e+308\n"
                "seg " + std::to_string(f.brace) + " 1\n"
                "set 1 Vent & <neige> 9 8 3\n" + points + cells +
                "disp 3 -0.7500000000000001 -0.75 -1.40625\n"
                "nan False\n"
                "max 8000.0\n"
                "seg " + std::to_string(f.brace) + " 0\n");
}

// Names holding what XML cannot carry still give files VTK reads.
TEST(VtkExport, AnyCaseNameGivesFilesVtkReads) {
  if (!test::python_has("vtkmodules.vtkIOXML")) GTEST_SKIP() << "python3-vtk9 is not installed";
  const auto f = make_frame();
  const FeMesh mesh = build_fe_mesh(f.model);
  test::TempDir dir("vtk_names");
  const CaseResult dead = make_result(f, mesh, f.dead, std::nullopt);
  // In turn: an embedded NUL, a control character with the mark that would close an XML comment,
  // bytes that are not UTF-8, and U+FFFE before a final hyphen. The length 7 keeps the text after
  // the NUL.
  const std::string names[] = {std::string("nul\0cas", 7), "bip\x07 --> fin", "Poids\xE9\xFF", "\xEF\xBF\xBE-"};
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // File names come from the index, so none of the odd bytes reaches the file system.
    const std::string file = "c" + std::to_string(i) + ".vtu";
    test::write_text(dir.path() / file, write_vtu(f.model, mesh, dead, names[i]).value());
    entries.emplace_back(names[i], file);
  }
  test::write_text(dir.path() / "all.pvd", write_pvd_collection(entries));
  const auto r = test::run_python(dir.path(), k_vtk_check, "'" + (dir.path() / "all.pvd").string() + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // Only the start of the line is compared, because the names come back with replaced
    // characters. The script prints it after reading the .vtu without error, so finding it for
    // each index shows that each file was read.
    EXPECT_NE(r.output.find("set " + std::to_string(i) + " "), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace talvorn::io
