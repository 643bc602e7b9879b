/*
 * Builds one HTML page, with its style and script inline, that compares the combinations of a
 * study with a base, the first combination in the list. write_study_report writes the head, then a
 * displacement chart and a stress chart for each case and sensor, then the table of extremes, then
 * the detail table twice, as values and as differences. The parts are appended in page order to
 * one string, and the study itself is only read. Entries are matched between combinations by
 * index; usable_entry and usable_reading turn one that is absent or has no result into a null
 * pointer, which the caller must test.
 */
#include "talvorn/report/study_report.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "header_text.hpp"
#include "number_text.hpp"
#include "talvorn/core/utf8.hpp"

#ifndef TALVORN_VERSION
// Has to expand to a string literal, because the footer joins it to the neighbouring literals at
// compile time.
#define TALVORN_VERSION "0.0.0"
#endif

namespace talvorn::report {
namespace {

using detail::fixed;
using detail::signed_fixed;

// Applied both to masses in kg and to sensor readings in their own unit, so it screens out
// divisors that are practically zero and is no physical tolerance.
constexpr double k_zero_base = 1e-12;  // a reference this small gives no percentage
constexpr double k_zero_mass = 1e-9;   // kg
constexpr double k_neutral = 0.05;     // %, a variation below this is neither good nor bad

// Plot frame inside the 380 × 260 image.
constexpr double k_frame_x = 58.0;
// write_chart repeats the frame as literal text: right edge 58 + 308 = 366, bottom edge 12 + 204 =
// 216, centre at 212 and 114. A change here must be carried over to those strings.
constexpr double k_frame_y = 12.0;
constexpr double k_frame_w = 308.0;
constexpr double k_frame_h = 204.0;

// The class names are a contract with the writers below: variation_class emits "warnv" and "good",
// write_chart emits "base", "better" and "worse". The charts are inline svg, so these rules reach
// them as well; a renamed class must change in both places.
constexpr std::string_view k_style = R"(<style>
/* The same tokens as the calculation report: the two documents are read side by side and print
   the same way. */
:root {
  color-scheme: light;
  --paper: #FDFCFA;
  --ink-25: #FAFBFC;
  --ink-50: #F6F7FA;
  --border-1: #DDE1EB;
  --border-2: #E9ECF2;
  --fg-1: #0C0E14;
  --fg-2: #3A3F4E;
  --fg-3: #5A6072;
  --blue-700: #1E3A8A;
  --blue-50: #EDF1FA;
  --ok: #137A4E;
  --warn: #C98A00;
  --bad: #C8322A;
  --font-sans: Geist, ui-sans-serif, system-ui, -apple-system, "Segoe UI", sans-serif;
  --font-mono: "Geist Mono", ui-monospace, "SF Mono", Menlo, Consolas, monospace;
}
body { font-family: var(--font-sans); margin: 0 auto; padding: 2rem; max-width: 1200px; color: var(--fg-1); background: var(--paper); font-size: 13px; line-height: 1.45; -webkit-font-smoothing: antialiased; }
h1 { font-size: 1.5rem; font-weight: 600; letter-spacing: -0.01em; margin: 0 0 .2rem; padding-bottom: .5rem; border-bottom: 1px solid var(--border-1); }
h2 { font-size: .95rem; font-weight: 600; margin-top: 2rem; color: var(--blue-700); }
h3 { font-size: .85rem; font-weight: 600; margin: .2rem 0 0; color: var(--fg-1); }
p.intro, p.note, .meta { color: var(--fg-3); font-size: 12px; }
.meta b { color: var(--fg-1); font-family: var(--font-mono); font-weight: 500; }
.charts { display: flex; flex-wrap: wrap; gap: 1.2rem; }
.cell { border: 1px solid var(--border-1); border-radius: 6px; padding: .6rem .7rem; }
.frame { fill: var(--ink-25); stroke: var(--border-1); }
.grid { stroke: var(--border-2); }
.zero { stroke: #A4AAB8; stroke-dasharray: 3 3; }
.tick { font-size: 9px; fill: var(--fg-3); font-family: var(--font-mono); }
.ty { text-anchor: end; }
.tx { text-anchor: middle; }
.axis { font-size: 10px; fill: var(--fg-3); text-anchor: middle; }
.pt { cursor: crosshair; }
/* Verdicts of a trade-off point: the base configuration, then better and worse than it. */
.base { fill: #C98A00; stroke: #8A5F00; }
.better { fill: #137A4E; stroke: #0B4A2F; }
.worse { fill: #3B62C4; stroke: #1E3A8A; }
.pt:hover { stroke-width: 2.5; }
table { border-collapse: collapse; width: 100%; font-size: 12px; margin-top: .6rem; }
th, td { padding: 6px 8px; text-align: right; border-bottom: 1px solid var(--border-2); }
td { font-family: var(--font-mono); font-variant-numeric: tabular-nums; color: var(--fg-2); white-space: nowrap; }
th { font-size: 10px; font-weight: 600; letter-spacing: .06em; text-transform: uppercase; color: var(--fg-3); text-align: right; border-bottom: 1px solid var(--border-1); }
th .sym { text-transform: none; }
tbody tr:nth-child(even) { background: var(--ink-25); }
td.l, th.l { text-align: left; font-family: var(--font-sans); color: var(--fg-1); }
tr.newblock td { border-top: 1px solid var(--border-1); }
td.bad { color: var(--bad); font-weight: 600; }
td.good { color: var(--ok); font-weight: 600; }
td.warnv { color: var(--warn); font-weight: 600; }
button { font: inherit; font-size: 12px; font-weight: 500; padding: 6px 12px; margin-right: .4rem; cursor: pointer; border: 1px solid var(--border-1); background: var(--paper); color: var(--fg-1); border-radius: 4px; }
button[aria-pressed="true"] { background: var(--blue-50); color: var(--blue-700); border-color: var(--blue-700); }
#tip { position: fixed; pointer-events: none; background: var(--fg-1); color: var(--paper); font-family: var(--font-mono); padding: .35rem .55rem; border-radius: 4px; font-size: 11px; opacity: 0; transition: opacity .08s; z-index: 10; }
@media print {
  button { display: none; }
  .cell { break-inside: avoid; }
}
</style>)";

// The tooltip text goes in through textContent, never as markup.
constexpr std::string_view k_script = R"(<script>
(function () {
  var tip = document.getElementById("tip");
  document.querySelectorAll(".pt").forEach(function (el) {
    el.addEventListener("pointermove", function (e) {
      tip.textContent = el.getAttribute("data-tip");
      tip.style.left = (e.clientX + 14) + "px";
      tip.style.top = (e.clientY + 14) + "px";
      tip.style.opacity = 1;
    });
    el.addEventListener("pointerleave", function () { tip.style.opacity = 0; });
  });
  function choose(metric) {
    document.querySelectorAll(".chart").forEach(function (g) {
      g.style.display = g.getAttribute("data-metric") === metric ? "" : "none";
    });
    document.getElementById("b-u").setAttribute("aria-pressed", metric === "u" ? "true" : "false");
    document.getElementById("b-s").setAttribute("aria-pressed", metric === "s" ? "true" : "false");
  }
  document.getElementById("b-u").addEventListener("click", function () { choose("u"); });
  document.getElementById("b-s").addEventListener("click", function () { choose("s"); });
})();
</script>)";

/// Which quantity a comparison reads, and whether a rise of it is adverse.
enum class Quantity { Displacement, Stress, SafetyFactor };

// A larger safety factor is an improvement, whereas a larger displacement or stress is a
// deterioration. The colours of the table cells and the choice of best and worst both rest on
// this.
bool rise_is_adverse(Quantity q) { return q != Quantity::SafetyFactor; }

double reading_value(const SensorReading& r, Quantity q) {
  switch (q) {
    case Quantity::Displacement: return r.displacement;
    case Quantity::Stress: return r.max_von_mises;
    case Quantity::SafetyFactor: return r.min_safety_factor;
  }
  // Reached only by a value that is none of the enumerators.
  return 0.0;
}

// Looks up case c of a combination and gives null when the combination is null, the index is out
// of range or the case was not solved. The pointer refers into the study, so it is valid only as
// long as the study is neither changed nor destroyed.
const StudyCaseResult* usable_entry(const CombinationResult* combination, std::size_t c) {
  if (!combination || c >= combination->cases.size()) return nullptr;
  const StudyCaseResult& entry = combination->cases[c];
  return entry.solved ? &entry : nullptr;
}

// Accepts the null that usable_entry may return, so the two calls can be nested without a test in
// between. A reading flagged no_element is treated like an absent one, which keeps its numbers out
// of every comparison made through this function.
const SensorReading* usable_reading(const StudyCaseResult* entry, std::size_t s) {
  if (!entry || s >= entry->readings.size()) return nullptr;
  const SensorReading& r = entry->readings[s];
  return r.no_element ? nullptr : &r;
}

// The reference is picked by position, while write_chart highlights the point whose mask is 0. The
// two designate the same combination when the one with mask 0 comes first in the list.
const CombinationResult* base_of(const StudyResults& study) {
  return study.combinations.empty() ? nullptr : &study.combinations.front();
}

/// ` class="warnv"`, ` class="good"` or nothing, for a variation in percent.
std::string_view variation_class(double v, Quantity q) {
  // Negated so that a NaN, for which every comparison is false, gets no class either. With the
  // 0.05 limit, 0.04 stays plain; -3 is "good" for a stress but "warnv" for a safety factor.
  if (!(std::fabs(v) >= k_neutral)) return "";
  const bool adverse = rise_is_adverse(q) ? v > 0.0 : v < 0.0;
  return adverse ? " class=\"warnv\"" : " class=\"good\"";
}

/// Mass change in percent of the complete structure, or "—" when there is none to speak of.
std::string mass_change_percent(const StudyResults& study, double delta_mass) {
  // Both tests come before the division, so a massless structure cannot yield inf or NaN. A change
  // of -50 kg on a base of 1000 kg gives -5.0.
  if (std::fabs(study.base_mass) < k_zero_base || std::fabs(delta_mass) < k_zero_mass) return "—";
  return signed_fixed(delta_mass / study.base_mass * 100.0, 1);
}

// Maps a point's percentage and mass to image coordinates. The y axis of an svg runs downwards, so
// y(half_range) is 12, the top edge, y(0) is 114 and y(-half_range) is 216. Likewise x(lo) is 58
// and x(lo + range) is 366. Neither half_range nor range may be zero, which chart_scale ensures by
// its lower limits.
struct ChartScale {
  double half_range = 5.0;  // R, %
  double lo = 0.0;          // kg at the left edge
  double range = 1.0;       // kg across the frame
  double y(double d) const { return (half_range - d) / (2.0 * half_range) * k_frame_h + k_frame_y; }
  double x(double m) const { return (m - lo) / range * k_frame_w + k_frame_x; }
};

// Derives the vertical range from the median magnitude rather than the maximum, so that one
// extreme combination does not flatten the others. Differences of 0, 2, -4, 6 and 40 % have a
// median magnitude of 4, hence a range of ±10 %, and the 40 is left for write_chart to draw at the
// edge. The list must not be empty, since the median is read by index; for an even count it is the
// upper of the two middle values.
ChartScale chart_scale(const std::vector<TradeoffPoint>& points) {
  ChartScale scale;
  std::vector<double> magnitudes;
  magnitudes.reserve(points.size());
  for (const TradeoffPoint& p : points) magnitudes.push_back(std::fabs(p.difference));
  std::sort(magnitudes.begin(), magnitudes.end());
  const double r = 2.5 * magnitudes[magnitudes.size() / 2];
  // Written so that a NaN falls back to the smallest range too.
  scale.half_range = r > 5.0 ? r : 5.0;

  // Starting both limits at zero keeps the zero-mass line inside the frame, even when every point
  // lies on one side of it.
  double xmin = 0.0, xmax = 0.0;
  for (const TradeoffPoint& p : points) {
    xmin = std::min(xmin, p.mass_saved);
    xmax = std::max(xmax, p.mass_saved);
  }
  // When nothing saves mass the upper limit would remain 0; this and the minimum span below keep
  // the range positive, so ChartScale::x never divides by zero.
  if (xmax < k_zero_mass) xmax = k_zero_mass;
  const double span = std::max(xmax - xmin, k_zero_mass);
  // Leaves 8 % of the span free on each side so that markers do not sit on the frame. For savings
  // from 0 to 100 kg, lo is -8 and range is 116, which puts zero at x = 58 + 8 / 116 × 308, about
  // 79.2.
  scale.lo = xmin - 0.08 * span;
  scale.range = xmax + 0.08 * span - scale.lo;
  return scale;
}

std::string tooltip(const TradeoffPoint& p, double base_mass) {
  // With a massless complete structure there is no share to give: "—" rather than inf or NaN.
  const std::string share = std::fabs(base_mass) < k_zero_base
                                ? std::string("—")
                                : signed_fixed(p.mass_saved / base_mass * 100.0, 1);
  // The text is assembled first and escaped once as a whole, since it ends up in a double-quoted
  // attribute. The browser decodes it when the script reads data-tip, so the name appears as it
  // was given.
  return html_escape(p.name + " — " + signed_fixed(p.mass_saved, 2) + " kg (" + share +
                     " %) — " + signed_fixed(p.difference, 1) + " %");
}

/// Appends one chart group; false, with nothing written, when the chart has no reference or no
/// point.
bool write_chart(std::string& out, const StudyResults& study, const StudyLabels& labels,
                 std::size_t case_index, std::size_t s, Quantity q) {
  // Combinations hold an entry for every requested id, the page a heading for every existing case.
  const std::size_t c =
      case_index < study.case_entries.size() ? study.case_entries[case_index] : case_index;
  // Everything in the chart is relative to this one reading of the base; without it no point can
  // be placed, and the function leaves before touching the output.
  const SensorReading* reference = usable_reading(usable_entry(base_of(study), c), s);
  if (!reference) return false;
  const double b = reading_value(*reference, q);
  // Rejects a zero reference, by which every difference would be divided, and also a NaN one,
  // because the test is negated.
  if (!(std::fabs(b) > k_zero_base)) return false;

  std::vector<TradeoffPoint> points;
  // The base goes through the loop like the others and lands at a difference of 0. A combination
  // that failed this case or has no element at the sensor is left out of this chart only.
  for (const CombinationResult& combination : study.combinations) {
    const SensorReading* r = usable_reading(usable_entry(&combination, c), s);
    if (!r) continue;
    // The sign of the mass change is flipped: a combination 20 kg lighter has delta_mass -20 and
    // is drawn at +20 on the axis. The ordinate is relative to the base, so a reading of 12
    // against 10 gives +20 %.
    points.push_back({shown_name(combination.name), -combination.delta_mass,
                      (reading_value(*r, q) - b) / b * 100.0, combination.mask == 0});
  }
  // chart_scale reads the median by index and must not be given an empty list.
  if (points.empty()) return false;
  const ChartScale scale = chart_scale(points);
  const double r = scale.half_range;

  // The script finds these groups by class and data-metric, and hides or shows them through
  // style.display. Stress starts hidden to agree with the initial state of the buttons. The group
  // encloses the whole svg and also the off-frame note after it, so the note disappears together
  // with its chart.
  out += q == Quantity::Displacement ? "<g class=\"chart\" data-metric=\"u\">"
                                     : "<g class=\"chart\" data-metric=\"s\" style=\"display:none\">";
  out += "<svg viewBox=\"0 0 380 260\" width=\"380\" height=\"260\" role=\"img\">";
  out += "<rect x=\"58\" y=\"12\" width=\"308\" height=\"204\" class=\"frame\"/>";
  // The range is symmetric, so this is 114.0 for any scale; x0 on the other hand moves with the
  // spread of the masses.
  const std::string y0 = fixed(scale.y(0.0), 1);
  const std::string x0 = fixed(scale.x(0.0), 1);
  out += "<line class=\"zero\" x1=\"58\" y1=\"" + y0 + "\" x2=\"366.0\" y2=\"" + y0 + "\"/>";
  out += "<line class=\"zero\" x1=\"" + x0 + "\" y1=\"12\" x2=\"" + x0 + "\" y2=\"216.0\"/>";
  // Labels the two limits and the middle. The text is placed 3.5 lower than its line because y
  // sets the baseline of the glyphs, and this brings them roughly level with the line.
  for (const double d : {-r, 0.0, r}) {
    const std::string y = fixed(scale.y(d), 1);
    out += "<text class=\"tick ty\" x=\"52.0\" y=\"" + fixed(scale.y(d) + 3.5, 1) + "\">" +
           signed_fixed(d, 0) + "</text>";
    out += "<line class=\"grid\" x1=\"58\" y1=\"" + y + "\" x2=\"366.0\" y2=\"" + y + "\"/>";
  }
  // Left edge, middle and right edge of the frame. The middle is generally not zero mass; that
  // position is marked by the dashed line drawn above.
  for (const double m : {scale.lo, scale.lo + scale.range / 2.0, scale.lo + scale.range}) {
    out += "<text class=\"tick tx\" x=\"" + fixed(scale.x(m), 1) + "\" y=\"231.0\">" +
           fixed(m, 1) + "</text>";
  }
  out += "<text class=\"axis tx\" x=\"212.0\" y=\"254.0\">" + html_escape(labels.axis_x) +
         "</text>";
  out += "<text class=\"axis\" transform=\"translate(13," + fixed(114.0, 1) +
         ") rotate(-90)\">" + html_escape(labels.axis_y) + "</text>";

  std::size_t off_frame = 0;
  for (const TradeoffPoint& p : points) {
    const double d = p.difference;
    // Limits the height of the marker only. The colour and the tooltip use the unclamped
    // difference, so the true figure can still be read for a point outside the range.
    const double clamped = std::clamp(d, -r, r);
    // A positive difference counts as worse, which suits displacement and stress, the two
    // quantities the page charts. The base has its own colour whatever its difference.
    const std::string cls = p.is_base ? "pt base" : d > 0.0 ? "pt worse" : "pt better";
    const std::string tip = tooltip(p, study.base_mass);
    const double cx = scale.x(p.mass_saved);
    const double cy = scale.y(clamped);
    // Inside the range the clamp returns the value unchanged, so the gap is exactly zero and the
    // point becomes a circle, larger for the base.
    if (std::fabs(d - clamped) <= 1e-9) {
      out += "<circle class=\"" + cls + "\" cx=\"" + fixed(cx, 1) + "\" cy=\"" + fixed(cy, 1) +
             "\" r=\"" + (p.is_base ? "5" : "3.8") + "\" data-tip=\"" + tip + "\"/>";
    } else {
      // Beyond the range the point becomes a triangle at the edge of the frame, and the count
      // feeds the note under the chart.
      ++off_frame;
      const double k = d > 0.0 ? -1.0 : 1.0;
      const auto pt = [](double x, double y) { return fixed(x, 1) + "," + fixed(y, 1); };
      out += "<polygon class=\"" + cls + " out\" points=\"" + pt(cx, cy - 5.0 * k) + " " +
             pt(cx - 4.5, cy + 4.0 * k) + " " + pt(cx + 4.5, cy + 4.0 * k) + "\" data-tip=\"" +
             tip + "\"/>";
    }
  }
  out += "</svg>";
  if (off_frame > 0) {
    out += "<p class=\"note\">" + std::to_string(off_frame) + " " + html_escape(labels.off_frame) +
           "</p>";
  }
  out += "</g>";
  return true;
}

// One measured difference from the base, kept with its origin so that a cell holding an extreme
// can tell in its title where it was found.
struct Variation {
  double value = 0.0;  // %
  std::string label;   // "case / sensor"
};

// Reduces all variations of one combination and one quantity to two cells, best then worst. Both
// branches must write exactly two cells, because the header reserves two columns per quantity.
void write_extreme_cells(std::string& out, const std::vector<Variation>& list, Quantity q,
                         const StudyLabels& labels) {
  if (list.empty()) {
    const std::string cell =
        "<td title=\"" + html_escape(labels.nothing_measurable) + "\">—</td>";
    out += cell;
    out += cell;
    return;
  }
  // Among equal values the smallest keeps the last one and the largest the first. For -3, 2, -3
  // the smallest is the third entry, and its case and sensor go into the title. The pointers refer
  // into the list, which stays untouched until the cells are written.
  const Variation* smallest_last = &list.front();
  const Variation* largest_first = &list.front();
  for (const Variation& v : list) {
    if (v.value <= smallest_last->value) smallest_last = &v;
    if (v.value > largest_first->value) largest_first = &v;
  }
  // A rise of |u| or σvm is adverse, a rise of the safety factor favourable; ties go the same
  // way for both orders.
  const Variation* best = rise_is_adverse(q) ? smallest_last : largest_first;
  const Variation* worst = rise_is_adverse(q) ? largest_first : smallest_last;
  for (const Variation* v : {best, worst}) {
    out += "<td";
    out += variation_class(v->value, q);
    out += " title=\"" + html_escape(labels.case_sensor) + " : " + html_escape(v->label) + "\">" +
           signed_fixed(v->value, 1) + "</td>";
  }
}

// One row per combination, taking the extremes over every case and sensor that can be compared.
// The header has two rows: the first three cells span both, and each quantity spans a best and a
// worst column, so a full row has 3 + 6 = 9 cells.
void write_extremes_table(std::string& out, const StudyResults& study, const StudyLabels& labels) {
  out += "<h2>" + html_escape(labels.extremes_heading) + "</h2><p class=\"intro\">" +
         html_escape(labels.extremes_intro) + "</p><table>";
  out += "<tr><th class=\"l\" rowspan=\"2\">" + html_escape(labels.col_configuration) +
         "</th><th rowspan=\"2\">" + html_escape(labels.col_mass) + "</th><th rowspan=\"2\">" +
         html_escape(labels.delta_mass_pct) +
         "</th><th colspan=\"2\">" + detail::header_markup("|u| [%]") + "</th><th colspan=\"2\">" +
         detail::header_markup("σvm [%]") + "</th><th colspan=\"2\">" + detail::header_markup("SF [%]") +
         "</th></tr><tr>";
  for (int i = 0; i < 3; ++i)
    out += "<th>" + html_escape(labels.best) + "</th><th>" + html_escape(labels.worst) + "</th>";
  out += "</tr>";

  const CombinationResult* base = base_of(study);
  // The order must follow the header groups above, since lists[k] is written under the k-th of
  // them.
  constexpr Quantity k_quantities[] = {Quantity::Displacement, Quantity::Stress,
                                       Quantity::SafetyFactor};
  for (const CombinationResult& combination : study.combinations) {
    out += "<tr class=\"newblock\"><td class=\"l\"><b>" + html_escape(shown_name(combination.name)) +
           "</b></td><td>" + fixed(combination.mass, 2) + "</td><td>" +
           mass_change_percent(study, combination.delta_mass) + "</td>";
    // Declared inside the loop so that each combination starts with empty lists; otherwise
    // extremes would carry over from the previous row.
    std::vector<Variation> lists[3];
    for (std::size_t c = 0; c < combination.cases.size(); ++c) {
      const StudyCaseResult* base_entry = usable_entry(base, c);
      const StudyCaseResult* entry = usable_entry(&combination, c);
      // A case counts only when both sides are solved. The base row is compared with itself, so
      // its measurable variations come out as 0.
      if (!base_entry || !entry) continue;
      for (std::size_t s = 0; s < entry->readings.size(); ++s) {
        const SensorReading* rb = usable_reading(base_entry, s);
        const SensorReading* rv = usable_reading(entry, s);
        if (!rb || !rv) continue;
        // The reading index is checked against the sensor names separately, as the two lists are
        // distinct; a reading without a name is labelled "?".
        const std::string label =
            shown_name(entry->case_name) + " / " +
            (s < study.sensors.size() ? shown_name(study.sensors[s]) : "?");
        for (int k = 0; k < 3; ++k) {
          const double b = reading_value(*rb, k_quantities[k]);
          // Skips only this quantity: a sensor with zero stress in the base can still contribute
          // its displacement and safety factor.
          if (!(std::fabs(b) > k_zero_base)) continue;
          lists[k].push_back({(reading_value(*rv, k_quantities[k]) - b) / b * 100.0, label});
        }
      }
    }
    for (int k = 0; k < 3; ++k) write_extreme_cells(out, lists[k], k_quantities[k], labels);
    out += "</tr>";
  }
  out += "</table>";
}

/// One compared cell of the differences table.
std::string compared_cell(double v, double b, Quantity q) {
  // A zero or NaN reference gives a dash instead of inf or NaN. Otherwise 110 against 100 gives
  // +10 %, marked "warnv" for a stress and "good" for a safety factor.
  if (!(std::fabs(b) > k_zero_base)) return "<td>—</td>";
  const double pct = (v - b) / b * 100.0;
  std::string cell = "<td";
  cell += variation_class(pct, q);
  cell += ">" + signed_fixed(pct, 1) + "</td>";
  return cell;
}

// Fills n columns that have no result, so that the cells after them stay under their headers.
void dashes(std::string& out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out += "<td>—</td>";
}

}  // namespace

// Works byte by byte, which leaves UTF-8 sequences intact because their bytes never equal one of
// the four ASCII characters replaced. Only the double quote is replaced, not the single one, so
// attribute values have to be written between double quotes. Text must pass through once only: a
// second pass would escape the ampersands added by the first.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One row per combination and case, with the same column layout in both modes; as_difference
// replaces each result by its percentage change from the base. Numbers for the whole structure
// come first, then three columns per sensor.
void write_study_detail_table(std::string& out, const StudyResults& study,
                              const StudyLabels& labels, bool as_difference) {
  out += "<h2>" +
         html_escape(as_difference ? labels.detail_differences : labels.detail_values) + "</h2>";
  if (as_difference) out += "<p class=\"intro\">" + html_escape(labels.detail_intro) + "</p>";
  out += "<table><tr><th class=\"l\">" + html_escape(labels.col_configuration) + "</th><th>" +
         html_escape(labels.col_mass) + "</th><th>" +
         html_escape(as_difference ? labels.delta_mass_pct : labels.delta_mass_kg) +
         "</th><th class=\"l\">" + html_escape(labels.col_case_name) + "</th><th>" +
         html_escape(labels.col_solved) + "</th>";
  // The structure columns run stress, displacement, safety factor, whereas the sensor columns run
  // displacement, stress, safety factor. The cells below follow these two orders, so headers and
  // cells must be reordered together.
  static constexpr const char* k_differences[] = {"σvm max [%]", "|u| max [%]", "SF min [%]"};
  static constexpr const char* k_values[] = {"σvm max [MPa]", "|u| max [mm]", "SF min"};
  for (const char* header : as_difference ? k_differences : k_values) {
    out += "<th>" + detail::header_markup(header) + "</th>";
  }
  for (const std::string& sensor : study.sensors) {
    const std::string name = html_escape(shown_name(sensor));
    if (as_difference)
      out += "<th>" + name + " " + detail::header_markup("|u| [%]") + "</th><th>" + name + " " +
             detail::header_markup("σvm [%]") + "</th><th>" + name + " " + detail::header_markup("SF [%]") +
             "</th>";
    else
      out += "<th>" + name + " " + detail::header_markup("|u|") + "</th><th>" + name + " " +
             detail::header_markup("σvm") + "</th><th>" + name + " SF</th>";
  }
  out += "</tr>";

  const CombinationResult* base = base_of(study);
  // Result cells after the solved column: three for the structure and three per sensor, so 9 with
  // two sensors. A row without results needs exactly this many dashes.
  const std::size_t row_cells = 3 + 3 * study.sensors.size();
  for (const CombinationResult& combination : study.combinations) {
    for (std::size_t i = 0; i < combination.cases.size(); ++i) {
      const StudyCaseResult& entry = combination.cases[i];
      // Name and masses are given on the first case only; the rows after it leave those cells
      // blank so that the combination reads as one block. A combination without cases gets no row.
      if (i == 0) {
        std::string change;
        if (as_difference) {
          change = "—";
          if (std::fabs(study.base_mass) >= k_zero_base) {
            const double pct = combination.delta_mass / study.base_mass * 100.0;
            if (std::fabs(pct) >= k_zero_mass) change = signed_fixed(pct, 1);
          }
        } else {
          // The negated test turns a NaN into a dash as well as a negligible change.
          change = !(std::fabs(combination.delta_mass) >= k_zero_mass)
                       ? "—"
                       : signed_fixed(combination.delta_mass, 2);
        }
        out += "<tr class=\"newblock\"><td class=\"l\"><b>" + html_escape(shown_name(combination.name)) +
               "</b></td><td>" + fixed(combination.mass, 2) + "</td><td>" + change + "</td>";
      } else {
        out += "<tr><td class=\"l\"></td><td></td><td></td>";
      }
      out += "<td class=\"l\">" + html_escape(shown_name(entry.case_name)) + "</td>";
      if (entry.solved) {
        out += "<td>" + html_escape(labels.yes) + "</td>";
      } else if (entry.out_of_memory) {
        // Running out of memory is told apart from other failures, and the failure text is offered
        // as the title of the cell.
        out += "<td class=\"bad\" title=\"" + html_escape(entry.failure) + "\">" +
               html_escape(labels.no_memory) + "</td>";
      } else {
        out += "<td class=\"bad\">" + html_escape(labels.no) + "</td>";
      }
      // The flag is tested before any number is read, so figures of an unsolved case do not reach
      // the table.
      if (!entry.solved) {
        dashes(out, row_cells);
      } else if (!as_difference) {
        out += "<td>" + fixed(entry.max_von_mises, 1) + "</td><td>" +
               fixed(entry.max_displacement, 3) + "</td><td>" + fixed(entry.min_safety_factor, 2) +
               "</td>";
        // Writes one group of cells per reading, while the header has one per sensor. The columns
        // line up when the entry holds a reading for each sensor.
        for (const SensorReading& r : entry.readings) {
          if (r.no_element) {
            dashes(out, 3);
            continue;
          }
          out += "<td>" + fixed(r.displacement, 3) + "</td><td>" + fixed(r.max_von_mises, 1) +
                 "</td><td>" + fixed(r.min_safety_factor, 2) + "</td>";
        }
      } else if (const StudyCaseResult* b = usable_entry(base, i); !b) {
        // This case is solved but its counterpart in the base is not, so there is nothing to
        // compare with. The note under the table names such cases.
        dashes(out, row_cells);
      } else {
        out += compared_cell(entry.max_von_mises, b->max_von_mises, Quantity::Stress);
        out += compared_cell(entry.max_displacement, b->max_displacement, Quantity::Displacement);
        out += compared_cell(entry.min_safety_factor, b->min_safety_factor,
                             Quantity::SafetyFactor);
        for (std::size_t j = 0; j < entry.readings.size(); ++j) {
          const SensorReading& r = entry.readings[j];
          // The base entry may hold fewer readings, so the index is checked before base data is
          // touched. An element missing on either side blanks the three cells of this sensor.
          if (j >= b->readings.size() || r.no_element || b->readings[j].no_element) {
            dashes(out, 3);
            continue;
          }
          const SensorReading& rb = b->readings[j];
          out += compared_cell(r.displacement, rb.displacement, Quantity::Displacement);
          out += compared_cell(r.max_von_mises, rb.max_von_mises, Quantity::Stress);
          out += compared_cell(r.min_safety_factor, rb.min_safety_factor, Quantity::SafetyFactor);
        }
      }
      out += "</tr>";
    }
  }
  out += "</table>";

  // Explains dashes that stem from the base rather than from the combination in the row. The names
  // are joined raw and escaped together when the note is written.
  if (as_difference && base) {
    std::string names;
    for (const StudyCaseResult& entry : base->cases) {
      if (entry.solved) continue;
      if (!names.empty()) names += ", ";
      names += shown_name(entry.case_name);
    }
    if (!names.empty())
      out += "<p class=\"note\">" + html_escape(labels.base_unsolved) + " " + html_escape(names) +
             "</p>";
  }
}

// Assembles the whole document and returns it; nothing is written to disk here. The flag english
// selects the set of labels and the language declared on the html element.
std::string write_study_report(const StudyResults& study, const std::string& model_name,
                               const std::string& date, bool english) {
  const StudyLabels& l = study_labels(english);
  // Already escaped here, once, since it is inserted both in the head and in the main heading.
  const std::string title = html_escape(l.page_title) + " — " + html_escape(shown_name(model_name));
  std::string out;
  out.reserve(16384);
  out += "<!DOCTYPE html>\n<html lang=\"";
  out += english ? "en" : "fr";
  out += "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" + title + "</title>\n";
  out += k_style;
  out += "\n</head>\n<body>\n<h1>" + title + "</h1>\n";

  out += "<p class=\"meta\">" + html_escape(date) + " · " + html_escape(l.complete_structure) +
         " <b>" + fixed(study.base_mass, 2) + " kg</b> · " + html_escape(l.load_cases) +
         " : <b>" + std::to_string(study.cases.size()) + "</b> · " +
         html_escape(l.configurations_label) + " : <b>" +
         std::to_string(study.configurations.size()) + "</b></p>\n";
  out += "<p class=\"intro\">" + html_escape(l.intro) + "<br/>" + html_escape(l.off_frame_note) +
         "</p>\n";
  // The script looks the buttons up by these ids. Displacement is marked as pressed because
  // write_chart leaves that group visible at load.
  out += "<p><button id=\"b-u\" aria-pressed=\"true\">" + html_escape(l.metric_u) +
         "</button><button id=\"b-s\" aria-pressed=\"false\">" + html_escape(l.metric_s) +
         "</button>\n<span class=\"meta\">" + html_escape(l.quantity_label) + "</span></p>\n";

  // c counts the existing cases, which have a heading each; write_chart translates it to the
  // position of the case within a combination.
  for (std::size_t c = 0; c < study.cases.size(); ++c) {
    out += "<h2>" + html_escape(study.cases[c]) + "</h2>\n<div class=\"charts\">";
    for (std::size_t s = 0; s < study.sensors.size(); ++s) {
      out += "<div class=\"cell\"><h3>" + html_escape(shown_name(study.sensors[s])) + "</h3>";
      // Both results are stored before being tested: combining the calls in one condition could
      // skip the second chart. The note appears only when neither could be drawn, so one missing
      // chart goes without a remark.
      const bool u = write_chart(out, study, l, c, s, Quantity::Displacement);
      const bool v = write_chart(out, study, l, c, s, Quantity::Stress);
      if (!u && !v) out += "<p class=\"note\">" + html_escape(l.no_reference) + "</p>";
      out += "</div>";
    }
    out += "</div>";
  }

  write_extremes_table(out, study, l);
  write_study_detail_table(out, study, l, false);
  write_study_detail_table(out, study, l, true);

  // The tooltip box has to stand before the script, which looks it up as soon as it runs.
  out += "\n<div id=\"tip\"></div>\n<p class=\"meta\">" + html_escape(l.footer) +
         " " TALVORN_VERSION "</p>\n";
  // Placed last because the script runs while the page is being parsed and attaches its listeners
  // at once: the points, the charts and both buttons must already exist.
  out += k_script;
  out += "\n</body>\n</html>\n";
  return out;
}

}  // namespace talvorn::report
