// What the panels and the bars around the viewport reach: what an editing command reaches, the
// panels' own record, the windows their buttons and menus open and the jobs they start.
#pragma once

#include "commands/edit_scope.hpp"
#include "jobs/jobs.hpp"
#include "panels/panels_record.hpp"
#include "windows/windows_record.hpp"

namespace talvorn::app {

struct PanelScope : EditScope {
  PanelsRecord& panels;
  WindowsRecord& windows;
  JobsRecord& jobs;
  /// What starting a job from the panel reaches.
  JobScope job_scope() const { return JobScope{doc, jobs, status}; }
};

}  // namespace talvorn::app
