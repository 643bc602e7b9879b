// The fixed HTML template of the calculation report: markup, style sheet and escaping of the
// page's values.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "talvorn/report/calc_report.hpp"

namespace talvorn::report {

/// Escapes `"` `&` `'` `<` `>` as &#34; &#38; &#39; &#60; &#62;; every other byte is kept.
std::string report_html_escape(std::string_view text);

/// The embedded template text (CR LF line ends).
std::string_view calc_report_template();

/// Appends the document of `page` to `out`; the engine's error text on failure, in which case
/// `out` may hold a partial document.
tl::expected<void, std::string> render_calc_report(const CalcReportPage& page, std::string& out);

/// The same with another template text, for checking how engine errors come out.
tl::expected<void, std::string> render_calc_report_with(std::string_view template_text,
                                                        const CalcReportPage& page,
                                                        std::string& out);

}  // namespace talvorn::report
