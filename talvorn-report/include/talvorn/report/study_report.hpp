// The configuration-study page: scatter charts of mass saved against the change at each sensor,
// the extremes table and the detail tables, with a small script, as one self-contained HTML text.
#pragma once

#include <string>
#include <string_view>

#include "talvorn/core/solver/study.hpp"

namespace talvorn::report {

/// The texts of the study page, one instance per language.
struct StudyLabels {
  std::string_view page_title;
  std::string_view intro;
  std::string_view quantity_label;
  std::string_view metric_u;
  std::string_view metric_s;
  std::string_view axis_x;
  std::string_view axis_y;
  std::string_view complete_structure;
  std::string_view load_cases;
  std::string_view configurations_label;
  std::string_view off_frame;
  std::string_view no_reference;
  std::string_view detail_values;
  std::string_view detail_differences;
  std::string_view detail_intro;
  std::string_view delta_mass_pct;
  std::string_view base_unsolved;
  std::string_view extremes_heading;
  std::string_view extremes_intro;
  std::string_view worst;
  std::string_view best;
  std::string_view case_sensor;
  std::string_view nothing_measurable;
  std::string_view col_configuration;
  std::string_view col_mass;
  std::string_view delta_mass_kg;
  std::string_view col_case_name;
  std::string_view col_solved;
  std::string_view yes;
  std::string_view no;
  /// In the Solved column, for a case that memory stopped.
  std::string_view no_memory;
  std::string_view footer;
  std::string_view off_frame_note;
};

/// English or French labels.
const StudyLabels& study_labels(bool english);

/// One point of a chart.
struct TradeoffPoint {
  std::string name;
  double mass_saved = 0.0;  ///< kg, positive when lighter than the complete structure
  double difference = 0.0;  ///< percent of the base configuration's reading
  bool is_base = false;
};

/// Replaces & < > and " by &amp; &lt; &gt; &quot;; apostrophes stay.
std::string html_escape(std::string_view text);

/// The whole page (LF line ends). `model_name` and `date` are written escaped.
std::string write_study_report(const StudyResults& study, const std::string& model_name,
                               const std::string& date, bool english);

/// Appends the detail table of values, or of differences to the base configuration in percent.
void write_study_detail_table(std::string& out, const StudyResults& study,
                              const StudyLabels& labels, bool as_difference);

}  // namespace talvorn::report
