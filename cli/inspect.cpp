#include "cli/inspect.h"

#include "cli/inspect_report.h"
#include "inspection/inspect_run.h"

namespace kpxcheck {

int RunInspect(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.args.empty()) {
    err << "kpxcheck: inspect takes one or more FILEs (see kpxcheck --help)\n";
    return kFailed;
  }
  int status = kOk;
  for (const std::string& path : o.args) {
    FileReport report;
    report.file = path;
    RecordingUi ui(report, nullptr);
    inspection::InspectOptions run;
    run.password = o.password;
    run.read_only = true;
    const inspection::RunSummary summary = inspection::InspectLayoutFile(path, ui, run);
    report.format = summary.format;
    if (o.json) {
      PrintJson(report, false, out);
    } else {
      PrintText(report, false, out, err);
    }
    status = CombineStatus(
        status, report.error_number ? kFailed : (summary.had_findings ? kFindings : kOk));
  }
  return status;
}

}  // namespace kpxcheck
