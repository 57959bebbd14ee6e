// Draws the printable repair report: a first section with each file's path,
// the date and time and the page counts, then one sheet per repaired page
// with the page as the layout view draws it, every re-keyed button labelled
// with its name and key, and a table of old and new keys. Qt Gui only, so
// kpxcheck-render shares it with the desktop's Save Report and Print Report.
#pragma once

#include <QLocale>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <functional>

#include "review/logic/repair_report.h"

namespace review {

// Letter where `locale`'s territory prints on it, A4 everywhere else.
QPageSize PaperFor(const QLocale& locale);
// The paper of the user's locale: LC_ALL, LC_PAPER or LANG where one is
// set (the Unix way), else the system's locale.
QPageSize LocalePaper();

// Where the parts of a page's sheet go, in points from the sheet's
// top-left corner, for a table of `changes` rows.
struct PageSheetLayout {
  QRectF caption, file, drawing, legend, table;
};
PageSheetLayout LayOutPageSheet(QSizeF sheet_points, size_t changes);

// Paints the whole report with `painter`, active on `device`, which must
// paint the full sheet (no margins: the report keeps its own).
void PaintReport(QPainter& painter, QPagedPaintDevice& device, const RepairReport& report);

// Writes the report as a PDF on `paper`. The file is written beside `path`
// and appears only once it is complete, and only if `why_not_place` (asked
// right before) has no objection; on failure returns false with the reason
// in `error`, and whatever was at `path` is left as it was.
bool WriteReportPdf(const RepairReport& report, const QString& path, const QPageSize& paper,
                    QString* error, const std::function<QString()>& why_not_place = {});

}  // namespace review
