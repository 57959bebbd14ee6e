/*
 * Lays out and paints the repair report on any paged device, a printer or a PDF. PaintReport first
 * writes a text section that flows over as many sheets as it needs, then gives each repaired page
 * a sheet with its drawing, a legend and a table of keys. Positions are worked out in points and
 * turned into device units by Sheet, while page drawings and button labels are painted in device
 * units directly. WriteReportPdf wraps the same painting in a file that appears only when
 * complete.
 */
#include "review/report_render.h"

#include <QFontMetricsF>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cstdlib>

#include "review/logic/button_name.h"
#include "review/logic/drawing_after_repair.h"
#include "review/logic/page_name.h"
#include "review/page_render.h"
#include "settings/settings.h"

namespace review {
namespace {

// In points, like the other layout measures here. The margin is part of the layout, so the device
// must be set to the full page with no margins of its own, or the content would be shifted twice.
constexpr qreal kMargin = 42.5;  // 15 mm
constexpr qreal kRowHeight = 16;
// The layout view's drawing area, 3150 x 3450 twips less its frame: the
// page is stretched to these proportions on screen, and so on paper.
constexpr qreal kDrawingAspect = 206.0 / 226.0;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Points to device units of the sheet being painted.
class Sheet {
 public:
  // k_ is the number of device units in a point: at 300 dpi it is 300 / 72, about 4.17, so a table
  // row of 16 points is about 67 units high. The size is that of the whole sheet, margins
  // included.
  Sheet(QPainter& painter, QPagedPaintDevice& device)
      : painter_(painter),
        device_(device),
        k_(device.logicalDpiX() / 72.0),
        size_(device.pageLayout().fullRectPoints().size()) {}

  qreal k() const { return k_; }
  QSizeF size() const { return size_; }
  qreal bottom() const { return size_.height() - kMargin; }
  qreal width() const { return size_.width() - 2 * kMargin; }
  QRectF D(const QRectF& points) const {
    return QRectF(points.topLeft() * k_, points.size() * k_);
  }
  // Starts a page on the device; the painter stays active and keeps its pen, brush and font.
  void NewSheet() { device_.newPage(); }

  QFont Font(qreal points, bool bold = false) const {
    QFont font = painter_.font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
  }
  // Height in points of `text` wrapped to `width` points.
  qreal TextHeight(const QFont& font, const QString& text, qreal width, int wrap) const {
    // Measured with the device's own metrics, since text measured for the screen could wrap at
    // other places than when it is painted. The huge height leaves the text free to grow
    // downwards.
    const QFontMetricsF fm(font, &device_);
    return fm.boundingRect(QRectF(0, 0, width * k_, 1e9), wrap, text).height() / k_;
  }
  void Text(const QRectF& points, int flags, const QString& text, const QFont& font,
            QColor colour = Qt::black) {
    // Font and pen stay set on the painter afterwards, so code that draws lines after a text must
    // set its own pen.
    painter_.setFont(font);
    painter_.setPen(colour);
    painter_.drawText(D(points), flags, text);
  }

 private:
  QPainter& painter_;
  QPagedPaintDevice& device_;
  qreal k_;
  QSizeF size_;
};

// The text column of the first section; starts a new sheet when full.
class Flow {
 public:
  explicit Flow(Sheet& sheet) : sheet_(sheet), y_(kMargin) {}
  // Paths break anywhere, sentences between words.
  void Line(const QString& text, qreal points, bool bold = false, qreal space_after = 4,
            int wrap = Qt::TextWordWrap) {
    const QFont font = sheet_.Font(points, bold);
    const qreal h = sheet_.TextHeight(font, text, sheet_.width(), wrap);
    if (y_ + h > sheet_.bottom() && y_ > kMargin) {
      sheet_.NewSheet();
      y_ = kMargin;
    }
    sheet_.Text(QRectF(kMargin, y_, sheet_.width(), h), Qt::AlignLeft | wrap, text, font);
    // May run past the bottom; the next call to Line notices and breaks there, so space alone
    // starts no sheet.
    y_ += h + space_after;
  }
  void Space(qreal points) { y_ += points; }

 private:
  Sheet& sheet_;
  qreal y_;
};

QString PageSummary(const ReportPage& page) {
  // Five changes of which two kept their key read "(3 new keys, 2 kept)"; the kept part is left
  // out when there are none.
  const auto kept = std::count_if(page.changes.begin(), page.changes.end(),
                                  [](const RepairChange& c) { return !c.key_changed(); });
  const auto changed = static_cast<long>(page.changes.size()) - kept;
  QString text = Q(LayoutCaption(page.page)) + " (" +
                 (changed == 1 ? QString("1 new key") : QString("%1 new keys").arg(changed));
  if (kept > 0) text += QString(", %1 kept").arg(kept);
  return text + ")";
}

void PaintFirstSection(Sheet& sheet, const RepairReport& report) {
  Flow flow(sheet);
  flow.Line("Repair Report", 20, true, 2);
  flow.Line(QString::fromUtf8(settings::ProgramTitle.data(),
                              static_cast<qsizetype>(settings::ProgramTitle.size())),
            11, false, 2);
  flow.Line("Date: " + Q(report.made), 11, false, 14);
  for (const ReportFile& file : report.files) {
    flow.Line("File: " + Q(file.path), 12, true, 4, Qt::TextWrapAnywhere);
    for (const std::string& line : SummaryLines(file)) flow.Line(Q(line), 11, false, 2);
    if (!file.pages.empty()) {
      flow.Space(6);
      flow.Line("Repaired pages, one sheet each:", 11, true, 2);
      for (const ReportPage& page : file.pages) flow.Line(PageSummary(page), 11, false, 2);
    }
    // What is still to be seen to: every page left with its faulty keys.
    if (!file.left.empty()) {
      flow.Space(6);
      flow.Line("Pages left with faulty keys:", 11, true, 2);
      for (const LeftPage& page : file.left) {
        const std::vector<std::string> lines = LeftPageLines(page);
        // The first line heads the page and the others are indented below it. LeftPageLines must
        // return at least one line, as at() throws on an empty list.
        flow.Line(Q(lines.at(0)), 11, false, 0);
        for (size_t k = 1; k < lines.size(); ++k) flow.Line("    " + Q(lines[k]), 10, false, 2);
      }
    }
    flow.Space(14);
  }
  flow.Line(Q(ReportAdvice(report)), 10, false, 0);
}

// Which colour a button shows in the drawing: the last one drawn there.
ButtonFill FillOf(const PageDrawing& drawing, const RepairChange& c) {
  // Also the answer when no button matches. A match needs the same corners and the same name, so
  // buttons that share a place are told apart by name.
  ButtonFill fill = ButtonFill::kValid;
  for (const DrawButton& b : drawing.buttons) {
    if (b.x1 == c.x1 && b.y1 == c.y1 && b.x2 == c.x2 && b.y2 == c.y2 && b.name == c.button) {
      fill = b.fill;
    }
  }
  return fill;
}

// Label text below this size is too small to read on paper: a label that
// does not fit at it gives way to the button's number in the table.
constexpr qreal kSmallestLabel = 6;
// Both limits are in points. FittingSize walks between them in steps of half a point, which makes
// eleven tries from 11 down to 6.
constexpr qreal kLargestLabel = 11;

// The largest size from kLargestLabel down to `smallest` at which `text`
// fits `inner` (device units), or 0 when it fits at none.
qreal FittingSize(QPainter& painter, QFont& font, const QRectF& inner, const QString& text,
                  qreal smallest) {
  // `font` is a result too: it is left at the size that fits or, when none does, at the last size
  // tried. Half steps are exact in floating point, so `smallest` itself is tried.
  for (qreal size = kLargestLabel; size >= smallest; size -= 0.5) {
    font.setPointSizeF(size);
    const QFontMetricsF fm(font, painter.device());
    const QRectF need = fm.boundingRect(inner, Qt::AlignCenter, text);
    if (need.width() <= inner.width() && need.height() <= inner.height()) return size;
  }
  return 0;
}

// The button's name and key inside its rectangle, as large as fits down to
// kSmallestLabel; below that, its number in the table (`number`), as large
// as fits. Light text on the dark red fill, dark text elsewhere, so that it
// still reads when printed in shades of grey.
void PaintLabel(Sheet& sheet, QPainter& painter, const QTransform& t, const RepairChange& c,
                ButtonFill fill, size_t number) {
  const QRectF device =
      QRectF(t.map(QPointF(c.x1, c.y1)), t.map(QPointF(c.x2, c.y2))).normalized();
  const qreal pad = 2 * sheet.k();
  QRectF inner = device.adjusted(pad, pad, -pad, -pad);
  // The padding is 2 points on each side, so a button 4 points wide or less has no room left
  // inside it; its whole rectangle is used instead.
  if (inner.width() <= 0 || inner.height() <= 0) inner = device;
  QString text = Q(ButtonLabel(c));
  QFont font = sheet.Font(kLargestLabel, true);
  if (FittingSize(painter, font, inner, text, kSmallestLabel) == 0) {
    text = QString::number(number);
    // A number too big even at the smallest size reads at it, centred on
    // the button, rather than not at all.
    if (FittingSize(painter, font, device, text, 3) == 0) font.setPointSizeF(3);
    // The number may use the padding as well; a button that needs it has little room to spare.
    inner = device;
  }
  painter.setFont(font);
  painter.setPen(fill == ButtonFill::kInvalid ? Qt::white : Qt::black);
  // Without TextDontClip, a number larger than its button would be cut off at the edges.
  painter.drawText(inner, Qt::AlignCenter | Qt::TextDontClip, text);
}

void PaintLegend(Sheet& sheet, QPainter& painter, const QRectF& area) {
  const struct {
    ButtonFill fill;
    const char* text;
  } items[] = {{ButtonFill::kValid, "Valid Button"},
               {ButtonFill::kDuplicate, "Duplicate Button"},
               {ButtonFill::kInvalid, "Invalid Button"}};
  const QFont font = sheet.Font(10);
  const QFontMetricsF fm(font, painter.device());
  const qreal swatch = 12, gap = 5, between = 20;
  qreal total = 0;
  // Measured first so that the row can be centred. With texts of 60, 80 and 70 points the total is
  // 210 + 3 x 17 + 2 x 20 = 301, and in an area 510 wide the row starts 104.5 from the left. The
  // two gaps go with three items; a fourth item needs a third gap.
  for (const auto& item : items) total += swatch + gap + fm.horizontalAdvance(item.text) / sheet.k();
  total += between * 2;
  qreal x = area.left() + (area.width() - total) / 2;
  const qreal y = area.top() + (area.height() - swatch) / 2;
  for (const auto& item : items) {
    painter.setPen(QPen(Qt::black, 0.75 * sheet.k()));
    painter.setBrush(FillColour(item.fill));
    painter.drawRect(sheet.D(QRectF(x, y, swatch, swatch)));
    x += swatch + gap;
    const qreal w = fm.horizontalAdvance(item.text) / sheet.k();
    // One spare point, so that rounding to device units does not cut the last letter.
    sheet.Text(QRectF(x, area.top(), w + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
               item.text, font);
    x += w + between;
  }
  painter.setBrush(Qt::NoBrush);
}

void PaintTable(Sheet& sheet, QPainter& painter, const QRectF& area,
                const std::vector<RepairChange>& changes) {
  // The numbers are the ones a button too small for its label shows.
  const qreal col[] = {area.left(), area.left() + 28, area.left() + area.width() * 0.5,
                       area.left() + area.width() * 0.75, area.right()};
  const auto row = [&](qreal y, const QString& n, const QString& a, const QString& b,
                       const QString& c, bool bold) {
    const QFont font = sheet.Font(10, bold);
    const qreal inset = 4;
    sheet.Text(QRectF(col[0] + inset, y, col[1] - col[0] - 2 * inset, kRowHeight),
               Qt::AlignRight | Qt::AlignVCenter, n, font);
    sheet.Text(QRectF(col[1] + inset, y, col[2] - col[1] - 2 * inset, kRowHeight),
               Qt::AlignLeft | Qt::AlignVCenter, a, font);
    sheet.Text(QRectF(col[2] + inset, y, col[3] - col[2] - 2 * inset, kRowHeight),
               Qt::AlignRight | Qt::AlignVCenter, b, font);
    sheet.Text(QRectF(col[3] + inset, y, col[4] - col[3] - 2 * inset, kRowHeight),
               Qt::AlignRight | Qt::AlignVCenter, c, font);
  };
  row(area.top(), "No.", "Button", "Old key", "New key", true);
  qreal y = area.top() + kRowHeight;
  for (size_t k = 0; k < changes.size(); ++k) {
    const RepairChange& c = changes[k];
    // Counts from 1 in the order of `changes`, just as PaintPageSheet numbers the labels; sorting
    // one of them alone would make the numbers point at the wrong buttons.
    row(y, QString::number(k + 1), Q(ShownButtonName(c.button)), QString::number(c.old_key),
        Q(NewKeyText(c)), false);
    y += kRowHeight;
  }
  painter.setPen(QPen(Qt::black, 0.75 * sheet.k()));
  painter.setBrush(Qt::NoBrush);
  // The frame is drawn around the given area, not around the rows painted, so its height must be
  // one row per change plus the heading, as LayOutPageSheet makes it.
  painter.drawRect(sheet.D(area));
  painter.drawLine(sheet.D(QRectF(area.left(), area.top() + kRowHeight, area.width(), 0)).topLeft(),
                   sheet.D(QRectF(area.right(), area.top() + kRowHeight, 0, 0)).topLeft());
}

void PaintPageSheet(Sheet& sheet, QPainter& painter, const ReportFile& file,
                    const ReportPage& page) {
  const PageSheetLayout at = LayOutPageSheet(sheet.size(), page.changes.size());
  sheet.Text(at.caption, Qt::AlignLeft | Qt::AlignVCenter, Q(LayoutCaption(page.page)),
             sheet.Font(16, true));
  const QFont small = sheet.Font(9);
  // Shortened in the middle, so that both the start of the path and the file name stay readable.
  // The metrics are in device units, hence the width times k().
  const QString file_text = QFontMetricsF(small, painter.device())
                                .elidedText("File: " + Q(file.path), Qt::ElideMiddle,
                                            at.file.width() * sheet.k());
  sheet.Text(at.file, Qt::AlignLeft | Qt::AlignVCenter, file_text, small);

  // As the layout view shows the page once repaired: a duplicate that kept
  // its key is a valid button again.
  const PageDrawing drawing = DrawingAfterRepair(page.drawing, page.changes);
  const QRectF area = sheet.D(at.drawing);
  painter.fillRect(area, Qt::white);
  // Half a point is about 2 device units at 300 dpi, wide enough to be seen on paper.
  PaintPage(painter, drawing, area, 0.5 * sheet.k());
  const QTransform t = PageTransform(area);
  for (size_t k = 0; k < page.changes.size(); ++k) {
    const RepairChange& c = page.changes[k];
    // Labels follow once the whole page is painted, so no button's fill can cover them.
    PaintLabel(sheet, painter, t, c, FillOf(drawing, c), k + 1);
  }
  // The border comes last, over the edges of buttons that touch it. PaintPage restores the painter
  // and PaintLabel changes the pen, so pen and brush are set anew.
  painter.setPen(QPen(Qt::black, 0.75 * sheet.k()));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);

  PaintLegend(sheet, painter, at.legend);
  PaintTable(sheet, painter, at.table, page.changes);
}

}  // namespace

QPageSize PaperFor(const QLocale& locale) {
  // The Americas' letter-paper countries and the Philippines.
  static constexpr QLocale::Territory kLetter[] = {
      QLocale::UnitedStates, QLocale::Canada,     QLocale::Mexico,   QLocale::PuertoRico,
      QLocale::Philippines,  QLocale::Chile,      QLocale::Colombia, QLocale::Venezuela,
      QLocale::CostaRica,    QLocale::Guatemala,  QLocale::Panama,   QLocale::ElSalvador,
      QLocale::Nicaragua,    QLocale::DominicanRepublic};
  const QLocale::Territory t = locale.territory();
  const bool letter = std::find(std::begin(kLetter), std::end(kLetter), t) != std::end(kLetter);
  // A territory not in the list, or a locale without one, gets A4.
  return QPageSize(letter ? QPageSize::Letter : QPageSize::A4);
}

QPageSize LocalePaper() {
  // The first variable that is set and not empty decides, in the usual order of precedence: LC_ALL
  // overrides LC_PAPER, and LANG is the fallback. The system locale is asked only when none of
  // them is set.
  for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    QString locale = QString::fromLocal8Bit(value);
    // Without a dot indexOf gives -1, for which left() returns the whole string, so a plain
    // "en_US" passes unchanged.
    locale = locale.left(locale.indexOf('.'));  // en_US.UTF-8 -> en_US
    return PaperFor(QLocale(locale));
  }
  return PaperFor(QLocale::system());
}

// Places the heading from the top and the table and legend from the bottom, then gives the drawing
// what is left between them. On A4 (595 x 842) with 10 changes the table is 176 high and starts at
// 623.5, the legend at 595.5, and the drawing has 495 points from 90.5 down.
PageSheetLayout LayOutPageSheet(QSizeF sheet, size_t changes) {
  PageSheetLayout at;
  const qreal width = sheet.width() - 2 * kMargin;
  at.caption = QRectF(kMargin, kMargin, width, 24);
  at.file = QRectF(kMargin, at.caption.bottom(), width, 14);
  // One row more than there are changes, for the heading.
  const qreal table_height = kRowHeight * static_cast<qreal>(changes + 1);
  at.table = QRectF(kMargin, sheet.height() - kMargin - table_height, width, table_height);
  at.legend = QRectF(kMargin, at.table.top() - 10 - 18, width, 18);
  const qreal top = at.file.bottom() + 10;
  // Many changes can use up the sheet; the room then stops at zero, so the drawing never gets a
  // negative height.
  const qreal room = std::max<qreal>(0, at.legend.top() - 10 - top);
  // Height or width limits the drawing, whichever is tighter. With 10 changes on A4 the room of
  // 495 is less than 510 / kDrawingAspect, about 559.5, so the drawing is 495 high and about 451
  // wide, centred. With 4 changes the room is 591 and the drawing takes the full width.
  const qreal h = std::min(room, width / kDrawingAspect);
  const qreal w = h * kDrawingAspect;
  at.drawing = QRectF(kMargin + (width - w) / 2, top, w, h);
  return at;
}

void PaintReport(QPainter& painter, QPagedPaintDevice& device, const RepairReport& report) {
  Sheet sheet(painter, device);
  // Uses the page the device is already on, so new sheets are asked for only before each repaired
  // page and no blank one comes first. The painter must already be active on `device`.
  PaintFirstSection(sheet, report);
  for (const ReportFile& file : report.files) {
    for (const ReportPage& page : file.pages) {
      sheet.NewSheet();
      PaintPageSheet(sheet, painter, file, page);
    }
  }
}

bool WriteReportPdf(const RepairReport& report, const QString& path, const QPageSize& paper,
                    QString* error, const std::function<QString()>& why_not_place) {
  // Writes to a temporary file that replaces `path` only on commit, so after a failure an earlier
  // report there is still whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  {
    // The block ends the writer's life before the file is committed, so that nothing can still be
    // written to it afterwards.
    QPdfWriter writer(&file);
    writer.setPageSize(paper);
    // Page size, margins and resolution must be set before the painter begins, since that starts
    // the first page.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    writer.setTitle("Repair Report");
    writer.setCreator(QString::fromUtf8(settings::ProgramTitle.data(),
                                        static_cast<qsizetype>(settings::ProgramTitle.size())));
    QPainter painter;
    if (!painter.begin(&writer)) {
      if (error) *error = "cannot start the PDF";
      file.cancelWriting();
      return false;
    }
    PaintReport(painter, writer, report);
    painter.end();
  }
  // Asked as late as possible, between the finished PDF and its move into place. An empty answer
  // lets the commit go on; any other text becomes the error.
  if (why_not_place) {
    if (const QString why = why_not_place(); !why.isEmpty()) {
      if (error) *error = why;
      file.cancelWriting();
      return false;
    }
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace review
