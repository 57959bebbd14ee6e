// kpxcheck repair --report on a copy of examples/sample.kpx: one sheet for
// the run and one per repaired page, read back with poppler's pdftotext,
// pdfinfo and pdftoppm, and the page drawing compared with the layout
// view's drawing of the same page.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "inspection/key_list.h"
#include "layoutfile/database.h"
#include "layoutfile/queries/layout_queries.h"
#include "review/logic/drawing_after_repair.h"
#include "review/logic/page_drawing_query.h"
#include "review/page_render.h"
#include "poppler.h"
#include "review/report_render.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"

namespace {

using gui_test::PdfInfo;
using gui_test::SheetText;
using gui_test::SheetWith;

// What a child process left behind. `status` stays -1 unless the process ended normally in time,
// so a crash or a hang fails every comparison with the exit codes 0, 1 and 2 used below.
struct Run {
  int status = -1;
  QByteArray out, err;
};

// Runs `program` to its end under a locale of the test's choosing rather than the developer's,
// because the report's paper size follows the locale. The rest of the environment is passed on
// unchanged.
Run Start(const QString& program, const QStringList& args, const QString& locale = "C.UTF-8") {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // LC_ALL outranks LANG and the single LC_ variables, so with these three gone and LC_ALL set
  // anew, `locale` alone decides the paper.
  for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) env.remove(name);
  env.insert("LC_ALL", locale);
  p.setProcessEnvironment(env);
  p.start(program, args);
  Run run;
  // Also taken when the program could not be started. The caller then gets status -1 and empty
  // output, and the QProcess destructor kills a child that is still running.
  if (!p.waitForFinished(120000)) return run;
  run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

// The repair rewrites the file it is given, so each test works on a copy in its own temporary
// folder and leaves the example as it is.
QString CopySample(const QTemporaryDir& dir) {
  const QString copy = dir.filePath("sample.kpx");
  QFile::copy(QStringLiteral(KPX_SOURCE_DIR "/examples/sample.kpx"), copy);
  // QFile::copy carries the source's permissions over; from a read-only source tree the copy could
  // not be repaired without this.
  QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return copy;
}

// The page as the layout view draws it, from the file before the repair.
review::PageDrawing ViewDrawing(const QString& file, const std::string& page) {
  auto db = layoutfile::Database::Open(file.toStdString(), layoutfile::OpenOptions{"2913", true});
  layoutfile::LayoutQueries queries(*db);
  std::string invalid, duplicate;
  // The page's faulty keys are gathered into two lists, invalid and duplicate, which
  // BuildPageDrawing takes along with the page. Call this before the repair: afterwards the
  // queries would find the new keys instead.
  for (auto rs = queries.InvalidButtons(page); !rs.Eof(); rs.MoveNext()) {
    inspection::AppendKey(invalid, rs.Field("keydata"));
  }
  for (auto rs = queries.DuplicateKeys(page); !rs.Eof(); rs.MoveNext()) {
    inspection::AppendKey(duplicate, rs.Field("keydata"));
  }
  review::ReviewState state;
  return review::BuildPageDrawing(queries, page, invalid, duplicate, state);
}

// The re-keys of one page of a run's JSON, as the report holds them.
std::vector<review::RepairChange> ChangesOf(const QByteArray& json, const QString& page) {
  // Looks the page up by its full name, such as KP01Bar2, not by the "id" that captions show.
  // Unreadable JSON or an unlisted page gives an empty vector, so callers check the size first.
  // The order of the JSON is kept; LabelsFitTheirButtons relies on it for the table numbers.
  std::vector<review::RepairChange> out;
  for (const QJsonValue& p : QJsonDocument::fromJson(json).object()["pages"].toArray()) {
    if (p["page"] != page) continue;
    for (const QJsonValue& v : p["changes"].toArray()) {
      const QJsonObject c = v.toObject();
      // Coordinates are narrowed to float because DrawingMatchesTheLayoutView compares them with a
      // drawing's coordinates by ==.
      out.push_back({c["button"].toString().toStdString(), float(c["x1"].toDouble()),
                     float(c["y1"].toDouble()), float(c["x2"].toDouble()),
                     float(c["y2"].toDouble()), c["old"].toInteger(), c["new"].toInteger()});
    }
  }
  return out;
}

// A word of a sheet as pdftotext -bbox places it, in points.
struct Word {
  // The first corner is the top left and y grows downwards, so a box can be compared directly with
  // the drawing area from LayOutPageSheet, which is in points too.
  QRectF box;
  QString text;
};

// Reads each word's four edges and its text from the tool's markup: xMin 10, yMin 20, xMax 40,
// yMax 28 become a box 30 points wide and 8 high. Text is taken as it stands, without the ligature
// replacement SheetText does. If the tool fails, the list is empty.
std::vector<Word> SheetWords(const QString& pdf, int sheet) {
  const QString n = QString::number(sheet);
  const QString html =
      QString::fromUtf8(gui_test::Poppler("pdftotext", {"-bbox", "-f", n, "-l", n, pdf, "-"}));
  static const QRegularExpression word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    words.push_back({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                     m.captured(5)});
  }
  return words;
}

// Allows each channel to be off by 8, for small differences between two renderers. The page's
// fills lie much further apart: yellow and white differ by 255 in blue, dark red (128, 0, 0) and
// yellow by 127 in red.
bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
         std::abs(a.blue() - b.blue()) <= 8;
}

}  // namespace

// Runs kpxcheck as a separate process and judges it by exit status, output streams and the PDF. In
// these tests status 0 means every faulty page was repaired, 1 that a page was left unrepairable,
// and 2 that the run was refused. No state is shared between tests; each makes its own folder.
class ReportCliTest : public QObject {
  Q_OBJECT

 private slots:
  // Pairs chosen so that language alone cannot give the answer: English appears with both papers,
  // and Canadian French must get Letter.
  void ReportOfTheSample_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("paper");
    QTest::newRow("German locale: A4") << "de_DE.UTF-8" << "(A4)";
    QTest::newRow("US locale: Letter") << "en_US.UTF-8" << "(letter)";
    QTest::newRow("Canadian French: Letter") << "fr_CA.UTF-8" << "(letter)";
    QTest::newRow("British locale: A4") << "en_GB.UTF-8" << "(A4)";
  }

  // Uses the run's own JSON as the yardstick for the PDF: what the JSON says of a page must be
  // readable on that page's sheet, or on the first sheet if the page was not repaired.
  void ReportOfTheSample() {
    QFETCH(QString, locale);
    QFETCH(QString, paper);
    QTemporaryDir dir;
    const QString file = CopySample(dir);
    const QString pdf = dir.filePath("report.pdf");
    const Run run = Start(KPXCHECK, {"repair", "--json", "--report", pdf, file}, locale);
    // Full^House4 has more faulty buttons than free slots.
    QCOMPARE(run.status, 1);
    // An unrepairable page is a result, not an error: it shows in the exit status and the report,
    // while standard error stays empty.
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();

    // Keeps the order of the run, which the sheets are checked against further down.
    QJsonArray repaired;
    for (const QJsonValue& p : result["pages"].toArray()) {
      if (p["status"] == "repaired") repaired.append(p);
    }
    QCOMPARE(repaired.size(), 5);
    // One sheet for the run plus five pages makes 6. This also pins that no page's table runs over
    // onto a second sheet.
    QCOMPARE(PdfInfo(pdf, "Pages"), QString::number(1 + repaired.size()));
    // pdfinfo gives the size in points and then the paper's name in brackets, so only the end is
    // compared.
    QVERIFY2(PdfInfo(pdf, "Page size").endsWith(paper), qPrintable(PdfInfo(pdf, "Page size")));

    const QString first = SheetText(pdf, 1);
    QVERIFY2(first.contains("File: " + file), qPrintable(first));
    // 7 inspected less 5 repaired and 1 unrepairable leaves one page that is in none of the other
    // counts.
    const QStringList figures = {"Pages inspected: 7", "Pages repaired: 5", "Pages skipped: 0",
                                 "Pages unrepairable: 1"};
    for (const QString& figure : figures) QVERIFY2(first.contains(figure), qPrintable(figure));
    // Every page left unrepaired is named with its faulty keys and why.
    int left = 0;
    for (const QJsonValue& p : result["pages"].toArray()) {
      if (p["status"] != "unrepairable") continue;
      ++left;
      // Writes a key list as the report does: "9, 11", or "none" when it is empty.
      const auto keys = [&](const char* which) {
        QStringList list;
        for (const QJsonValue& k : p[which].toArray()) list << QString::number(k.toInt());
        return list.isEmpty() ? QString("none") : list.join(", ");
      };
      const QJsonObject why = p["unrepairable"].toObject();
      // Each text is looked for as one unbroken string, so the report must not wrap these lines.
      for (const QString& line :
           {"Device: " + p["device"].toString() + ", Page: " + p["id"].toString() +
                " (unrepairable)",
            QString("More faulty buttons than free key slots: %1 faulty, %2 free.")
                .arg(why["faulty_buttons"].toInt())
                .arg(why["free_slots"].toInt()),
            "Invalid keys: " + keys("invalid") + "; duplicate keys: " + keys("duplicate")}) {
        QVERIFY2(first.contains(line), qPrintable(line + "\n" + first));
      }
    }
    // Without this count the loop above would pass even if the run reported no unrepairable page
    // at all.
    QCOMPARE(left, 1);

    // One sheet per repaired page, in the run's order, each with its caption,
    // every re-keyed button's label and its row in the table.
    for (int k = 0; k < repaired.size(); ++k) {
      const QJsonObject page = repaired[k].toObject();
      // Sheets count from 1 and the first belongs to the run, so repaired page 0 is on sheet 2.
      const QString text = SheetText(pdf, k + 2);
      const QString caption =
          "Device: " + page["device"].toString() + ", Page: " + page["id"].toString();
      QVERIFY2(text.contains(caption), qPrintable(caption + "\n" + text));
      for (const QJsonValue& v : page["changes"].toArray()) {
        const QJsonObject c = v.toObject();
        const QString name = c["button"].toString().isEmpty() ? "(no name)" : c["button"].toString();
        const QString old_key = QString::number(c["old"].toInt());
        const QString new_key = QString::number(c["new"].toInt());
        const bool changed = c["changed"].toBool();
        // The name is escaped because the dot in names like RED.BTN would match any character. The
        // end-of-line anchor makes the new key, or "kept", the last column: 11 must not be
        // accepted where the row reads 115.
        const QString row = QRegularExpression::escape(name) + "\\s+" + old_key + "\\s+" +
                            (changed ? new_key : QString("kept")) + "\\s*$";
        QVERIFY2(text.contains(QRegularExpression(row, QRegularExpression::MultilineOption)),
                 qPrintable(row + "\n" + text));
        // Holds for kept keys as well: their label reads "Key: 9 (kept)", which contains "Key: 9".
        QVERIFY2(text.contains("Key: " + new_key), qPrintable(name + " " + new_key + "\n" + text));
      }
    }
  }

  // The Bar page: four buttons move, WINE.BTN gets its own slot back.
  void BarPageListsNewKeysAndTheKeptOne() {
    QTemporaryDir dir;
    const QString file = CopySample(dir);
    const QString pdf = dir.filePath("report.pdf");
    QCOMPARE(Start(KPXCHECK, {"repair", "--report", pdf, file}).status, 1);
    // The search starts at sheet 2 because the first sheet names unrepairable pages in the same
    // wording. SheetWith returns 0 when nothing matches, which the next check catches.
    const int sheet = SheetWith(pdf, "Device: Bar, Page: 2", 2);
    QVERIFY(sheet > 1);
    const QString bar = SheetText(pdf, sheet);
    // WINE and RED share key 9, and GIN, RUM and VODKA share 11. WINE keeps 9, the others get 11,
    // 13, 15 and 17, so all five end up different; 11 can go to RED because its three holders all
    // move away.
    const QStringList rows = {"WINE.BTN\\s+9\\s+kept", "RED.BTN\\s+9\\s+11", "GIN.BTN\\s+11\\s+13",
                              "RUM.BTN\\s+11\\s+15", "VODKA.BTN\\s+11\\s+17"};
    for (const QString& row : rows) {
      QVERIFY2(bar.contains(QRegularExpression(row)), qPrintable(row + "\n" + bar));
    }
    QVERIFY(bar.contains("Key: 9 (kept)"));
    // A kept key must be shown by the word alone, never as a change from 9 to 9.
    QVERIFY(!bar.contains(QRegularExpression("9\\s+9\\s*$", QRegularExpression::MultilineOption)));
  }

  // The drawing on paper shows the colours the layout view shows, at every
  // button, scaled from the view's 206 x 226 pixels onto the sheet.
  // The layout view once the page is repaired: a duplicate that kept its
  // key (Bar's WINE.BTN) is white there, and so on paper.
  void DrawingMatchesTheLayoutView_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("kept");
    QTest::newRow("Kitchen Left 3") << "KP01Kitchen^Left3" << "Device: Kitchen Left, Page: 3"
                                    << false;
    QTest::newRow("Bar 2, a kept duplicate") << "KP01Bar2" << "Device: Bar, Page: 2" << true;
  }

  void DrawingMatchesTheLayoutView() {
    QFETCH(QString, page);
    QFETCH(QString, caption);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString file = CopySample(dir);
    // Has to come before the run, which repairs this same file in place.
    const review::PageDrawing before = ViewDrawing(file, page.toStdString());
    const QString pdf = dir.filePath("report.pdf");
    // The German locale gives A4, the paper the layout further down is computed for. On another
    // paper the sampled points would miss the buttons.
    const Run run = Start(KPXCHECK, {"repair", "--json", "--report", pdf, file}, "de_DE.UTF-8");
    QCOMPARE(run.status, 1);
    const std::vector<review::RepairChange> changes = ChangesOf(run.out, page);
    QVERIFY(!changes.empty());
    const review::PageDrawing drawing = review::DrawingAfterRepair(before, changes);
    const QImage view = review::RenderPage(drawing, QSize(206, 226));

    const int sheet = SheetWith(pdf, caption, 2);
    QVERIFY(sheet > 1);
    const QString n = QString::number(sheet);
    // At 144 dots per inch one point is two pixels. With -singlefile the tool adds no sheet number
    // to the name, so the picture is sheet.png.
    gui_test::Poppler("pdftoppm", {"-r", "144", "-png", "-singlefile", "-f", n, "-l", n, pdf,
                                   dir.filePath("sheet")});
    const QImage paper(dir.filePath("sheet.png"));
    QVERIFY(!paper.isNull());

    // Every faulty button of this page is re-keyed, and so labelled.
    size_t faulty = 0;
    for (const review::DrawButton& b : drawing.buttons) faulty += b.fill != review::ButtonFill::kValid;
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    const QRectF area_points = review::LayOutPageSheet(a4, faulty).drawing;
    // From points to pixels of the 144 dpi picture: the point (100, 50) is pixel (200, 100).
    const QRectF area(area_points.topLeft() * 2, area_points.size() * 2);
    const QTransform on_view = review::PageTransform(QRectF(0, 0, 206, 226));
    const QTransform on_paper = review::PageTransform(area);

    QSet<QRgb> seen;
    bool kept_is_white = false;
    for (const review::DrawButton& b : drawing.buttons) {
      // Near the bottom-left corner, clear of the centred label.
      const QPointF at(b.x1 + 0.1 * (b.x2 - b.x1), b.y1 + 0.85 * (b.y2 - b.y1));
      // The expected colour is read from the rendered view, not from the button's own fill, so a
      // button partly covered by a later one is still compared correctly.
      const QColor expected = view.pixelColor(on_view.map(at).toPoint());
      const QColor got = paper.pixelColor(on_paper.map(at).toPoint());
      QVERIFY2(Near(got, expected), qPrintable(QString::fromStdString(b.name) + ": " +
                                               got.name() + " on paper, " + expected.name() +
                                               " in the view"));
      // Collected so the checks after the loop can prove that the page showed white and at least
      // one fault colour; a page of a single colour would prove little.
      seen.insert(expected.rgb());
      for (const review::RepairChange& c : changes) {
        // Name and top-left corner together pick out the button a change belongs to. Only a change
        // that left its key as it was counts here, so the flag stays false on a page where every
        // listed button moved.
        if (!c.key_changed() && c.button == b.name && c.x1 == b.x1 && c.y1 == b.y1) {
          kept_is_white = Near(got, Qt::white);
        }
      }
    }
    QVERIFY(seen.contains(QColor(255, 255, 255).rgb()));
    QVERIFY(seen.contains(QColor(255, 255, 0).rgb()) || seen.contains(QColor(128, 0, 0).rgb()));
    QCOMPARE(kept_is_white, kept);
  }

  // A button too narrow for its name shows its number in the table instead,
  // and a wide one its name and key: every label word on the drawing lies
  // within its own button, at a readable size, and the long name is printed
  // once, in the table.
  void LabelsFitTheirButtons() {
    QTemporaryDir dir;
    const QString file = dir.filePath("narrow.kpx");
    const std::string page = "KP01Test^Narrow1";
    const std::string narrow = "EESEBURGER_DELUXE_21.BTN";
    // Each row is page, name, key and the corners x1, y1, x2, y2. The first button is 8 units
    // wide, far too narrow for its name, the second 80. Only these two have faulty keys; OK.BTN
    // must not turn up among the changes.
    mklayout::WriteFile(mklayout::LayoutSpec({{page, narrow, 40, 0, 0, 8, 40},
                                              {page, "WIDE.BTN", 41, 20, 0, 100, 30},
                                              {page, "OK.BTN", 7, 0, 100, 10, 110}},
                                             {}),
                        file.toStdString());
    const QString pdf = dir.filePath("report.pdf");
    const Run run = Start(KPXCHECK, {"repair", "--json", "--report", pdf, file}, "de_DE.UTF-8");
    QCOMPARE(run.status, 0);
    const std::vector<review::RepairChange> changes =
        ChangesOf(run.out, QString::fromStdString(page));
    // QCOMPARE leaves the test on a mismatch, so below this line indexes 0 and 1 are valid, for
    // `inside` too.
    QCOMPARE(changes.size(), size_t{2});
    QCOMPARE(changes[0].button, narrow);  // number 1 in the table

    const QRectF area = review::LayOutPageSheet(QPageSize(QPageSize::A4).size(QPageSize::Point),
                                                changes.size())
                            .drawing;
    const QTransform on_paper = review::PageTransform(area);
    std::vector<QRectF> buttons;
    for (const review::RepairChange& c : changes) {
      // Stays in points, as SheetWords does, with one point of slack on each side for rounding.
      buttons.push_back(
          on_paper.mapRect(QRectF(QPointF(c.x1, c.y1), QPointF(c.x2, c.y2))).adjusted(-1, -1, 1, 1));
    }
    QStringList inside[2];
    int long_name = 0;
    for (const Word& w : SheetWords(pdf, 2)) {
      // Counted before the area check, so the table and the drawing are both included.
      long_name += w.text == QString::fromStdString(narrow);
      // Skips the caption and the table. A word that only touches the drawing area is still
      // examined, so a label running over its edge is caught.
      if (!area.intersects(w.box)) continue;
      bool within = false;
      for (size_t k = 0; k < buttons.size(); ++k) {
        if (buttons[k].contains(w.box)) {
          within = true;
          inside[k] << w.text;
        }
      }
      QVERIFY2(within, qPrintable(w.text + " spills out of its button"));
      QVERIFY2(w.box.height() >= 5.5, qPrintable(w.text + " is too small to read"));
    }
    QCOMPARE(long_name, 1);
    // The narrow button carries just its table number. The wide one gives three words, since the
    // tool splits "Key:" from the number at the space.
    QCOMPARE(inside[0], QStringList{"1"});
    QCOMPARE(inside[1], (QStringList{"WIDE.BTN", "Key:", QString::number(changes[1].new_key)}));
    QVERIFY2(SheetText(pdf, 2).contains(QRegularExpression(
                 "1\\s+" + QString::fromStdString(narrow) + "\\s+40\\s+" +
                 QString::number(changes[0].new_key))),
             qPrintable(SheetText(pdf, 2)));
  }

  // Printed in shades of grey, every label still stands out from its fill:
  // light on the dark red of invalid buttons, dark on yellow and white.
  void LabelsReadInShadesOfGrey() {
    QTemporaryDir dir;
    const QString file = CopySample(dir);
    const QString pdf = dir.filePath("report.pdf");
    const Run run = Start(KPXCHECK, {"repair", "--json", "--report", pdf, file}, "de_DE.UTF-8");
    QCOMPARE(run.status, 1);
    const int sheet = SheetWith(pdf, "Device: Kitchen Left, Page: 3", 2);
    QVERIFY(sheet > 1);
    QJsonArray changes;
    for (const QJsonValue& p : QJsonDocument::fromJson(run.out).object()["pages"].toArray()) {
      if (p["page"] == "KP01Kitchen^Left3") changes = p["changes"].toArray();
    }
    QVERIFY(!changes.isEmpty());
    const QString n = QString::number(sheet);
    // Renders at two pixels per point again, hence the factor 2 on the drawing area below.
    gui_test::Poppler("pdftoppm", {"-r", "144", "-gray", "-png", "-singlefile", "-f", n, "-l", n,
                                   pdf, dir.filePath("grey")});
    const QImage grey = QImage(dir.filePath("grey.png")).convertToFormat(QImage::Format_Grayscale8);
    QVERIFY(!grey.isNull());
    const QRectF area_points =
        review::LayOutPageSheet(QPageSize(QPageSize::A4).size(QPageSize::Point),
                                static_cast<size_t>(changes.size()))
            .drawing;
    const QTransform on_paper =
        review::PageTransform(QRectF(area_points.topLeft() * 2, area_points.size() * 2));
    for (const QJsonValue& v : changes) {
      const QJsonObject c = v.toObject();
      const QRectF button = on_paper.mapRect(
          QRectF(QPointF(c["x1"].toDouble(), c["y1"].toDouble()),
                 QPointF(c["x2"].toDouble(), c["y2"].toDouble())));
      // Four pixels in from the left and bottom edges: past the outline and clear of the centred
      // label, so this pixel is bare fill.
      const QPoint corner = (button.topLeft() + QPointF(4, button.height() - 4)).toPoint();
      const int fill = qGray(grey.pixel(corner));
      int contrast = 0;
      // The middle 60% of the width and 40% of the height; a button of 100 x 50 pixels is searched
      // over about 60 x 20. Leaving out the edges matters, as a dark outline would otherwise pass
      // for text.
      const QRect label = button.adjusted(button.width() * 0.2, button.height() * 0.3,
                                          -button.width() * 0.2, -button.height() * 0.3)
                              .toRect();
      for (int y = label.top(); y <= label.bottom(); ++y) {
        for (int x = label.left(); x <= label.right(); ++x) {
          contrast = std::max(contrast, std::abs(qGray(grey.pixel(x, y)) - fill));
        }
      }
      // More than 150 of 255 steps rules out any middling fill: at grey 128 even black or white
      // text differs by at most 128. The fill must be darker than 105 or lighter than 150.
      QVERIFY2(contrast > 150, qPrintable(c["button"].toString() + ": fill grey " +
                                          QString::number(fill) + ", text differs by " +
                                          QString::number(contrast)));
    }
  }

  // Several files, one report: the first section lists each with its own
  // counts, and only the files' repaired pages get sheets.
  void OneReportCoversEveryFileOfTheRun() {
    QTemporaryDir dir;
    const QString sample = CopySample(dir);
    const QString clean = dir.filePath("clean.kpx");
    QFile::copy(QStringLiteral(KPX_SOURCE_DIR "/examples/clean.kpx"), clean);
    QFile(clean).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString pdf = dir.filePath("report.pdf");
    QCOMPARE(Start(KPXCHECK, {"repair", "--report", pdf, clean, sample}).status, 1);
    // The first sheet and the sample's five pages; the other file adds no sheet.
    QCOMPARE(PdfInfo(pdf, "Pages"), QString("6"));
    const QString first = SheetText(pdf, 1);
    const qsizetype at_clean = first.indexOf("File: " + clean);
    const qsizetype at_sample = first.indexOf("File: " + sample);
    // Sections follow the order of the command line. A missing heading gives -1, which fails one
    // of the two conditions.
    QVERIFY2(at_clean >= 0 && at_sample > at_clean, qPrintable(first));
    // Everything between the two headings belongs to the first file, so its counts cannot be
    // confused with the sample's.
    const QString clean_part = first.mid(at_clean, at_sample - at_clean);
    QVERIFY2(clean_part.contains("Pages repaired: 0"), qPrintable(clean_part));
    QVERIFY2(first.mid(at_sample).contains("Pages repaired: 5"), qPrintable(first));
    QVERIFY(SheetText(pdf, 2).contains("File: " + sample));
  }

  // Where the report cannot go is found out before the first write: the
  // run ends with exit 2, the file untouched and nothing left beside it.
  void UnwritableReportIsRefusedBeforeTheRepair_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("why");
    QTest::newRow("folder missing") << "no-such-folder/report.pdf"
                                    << "does not exist";
    // The test creates the folder "taken" itself, for both rows.
    QTest::newRow("a folder") << "taken"
                              << "it is a folder";
  }

  void UnwritableReportIsRefusedBeforeTheRepair() {
    QFETCH(QString, report);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString file = CopySample(dir);
    QDir(dir.path()).mkdir("taken");
    // Hidden entries are listed too, so a leftover temporary file with a dot name would show up in
    // the comparison at the end.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);
    QFile original(file);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    const QString pdf = dir.filePath(report);
    const Run run = Start(KPXCHECK, {"repair", "--report=" + pdf, file});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("cannot write the report '" + pdf.toUtf8() + "'"), run.err.constData());
    QVERIFY2(run.err.contains(why.toUtf8()), run.err.constData());
    QVERIFY2(run.err.contains("nothing was repaired"), run.err.constData());
    QVERIFY(run.out.isEmpty());
    // The file was closed before the run; opening it anew reads from the start what is on disk
    // now.
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), bytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    // The listing above does not look inside subfolders, so this one is checked separately.
    QVERIFY(QDir(dir.filePath("taken")).isEmpty());
  }

  // Status 2 is also what an unwritable report gives, so the message must name the option to show
  // which refusal this was.
  void ReportRefusesADryRun() {
    QTemporaryDir dir;
    const QString file = CopySample(dir);
    const Run run = Start(KPXCHECK, {"repair", "--dry-run", "--report", dir.filePath("r.pdf"), file});
    QCOMPARE(run.status, 2);
    QVERIFY(run.err.contains("--dry-run"));
  }
};

// Starts only a QCoreApplication: enough for QImage and child processes, and no display is needed,
// but widgets and pixmaps cannot be used in these tests.
QTEST_GUILESS_MAIN(ReportCliTest)
#include "report_cli_test.moc"
