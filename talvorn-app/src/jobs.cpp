/*
 * Gathers the static, study and modal solver functions into one record, handed back by value.
 */
#include "jobs.hpp"

#include "talvorn/core/solver/static_analysis.hpp"

namespace talvorn::app {

JobAnalyses default_job_analyses() {
  JobAnalyses analyses;
  analyses.static_analysis = &run_static_analysis;
  analyses.study = &study_solve;
  analyses.modal = &modal_solve;
  return analyses;
}

}  // namespace talvorn::app
