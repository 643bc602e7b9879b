// The status lines that finished solves and studies leave: what solved, what did not and why,
// and what solved with a warning.
#pragma once

#include <string>

#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "talvorn/core/solver/study.hpp"

namespace talvorn::app {

/// The status line of a solve that solved at least one case: "Calcul terminé : 2 cas résolus.",
/// followed, when checked cases did not solve, by the first one with the solver's reason and the
/// count of the others, then, when cases carry warnings, by the first one's in the solver's words
/// and the count of the others.
std::string solve_finished_status(const Model& model, const StaticResults& results);
/// How a finished study's status line ends: "." when every case solved, else the number of
/// combinations with unsolved cases, those that memory stopped counted and named apart.
std::string study_unsolved_ending(const StudyResults& results);

}  // namespace talvorn::app
