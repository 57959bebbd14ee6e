// kpxcheck-render's half of `kpxcheck repair --report`: reads the report's
// data, as kpxcheck wrote it, and draws the PDF.
#pragma once

#include <ostream>
#include <string>

namespace kpxcheck {

// Needs a QGuiApplication (fonts). Returns kOk, or kFailed with the reason
// on `err`.
int RunReportRender(const std::string& data_path, const std::string& output, std::ostream& err);

}  // namespace kpxcheck
