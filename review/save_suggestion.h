// Where a Save dialog of the layout view starts: beside the layout file being
// inspected, under a name made from it, so that the user need not go looking
// for the folder (the current folder is the program's own, e.g. under
// Program Files).
#pragma once

#include <QString>

#include "review/logic/repair_report.h"

namespace review {

// The path the dialog proposes: `<folder of the report's first file>/<its
// base name><tail>`, or `fallback` in the current folder when the report
// names no file.
QString SuggestedSavePath(const RepairReport& report, const QString& tail,
                          const QString& fallback);

// `text` as part of a file name: the characters Windows refuses in names
// (\ / : * ? " < > | and control characters) left out.
QString FileNamePart(const QString& text);

}  // namespace review
