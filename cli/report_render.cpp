/*
 * Turns the JSON text that ReportJson writes back into a RepairReport and has it drawn as a PDF.
 * RunReportRender parses the file, and Report walks down through the files to Page and Left for
 * their entries. A field that is absent or of the wrong type does not stop the run: Qt's
 * conversions give an empty text, a zero or an empty list for it. A file that cannot be read, a
 * document that is not an object or a failed drawing does.
 */
#include "cli/report_render.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "cli/commands.h"
#include "layoutfile/error.h"
#include "review/report_render.h"

namespace kpxcheck {
namespace {

std::string S(const QJsonValue& v) { return v.toString().toStdString(); }
float F(const QJsonValue& v) { return static_cast<float>(v.toDouble()); }

review::ButtonFill Fill(const QString& name) {
  if (name == "duplicate") return review::ButtonFill::kDuplicate;
  if (name == "invalid") return review::ButtonFill::kInvalid;
  return review::ButtonFill::kValid;
}

review::ReportPage Page(const QJsonObject& o) {
  review::ReportPage page;
  page.page = S(o["page"]);
  for (const QJsonValue& v : o["lines"].toArray()) {
    const QJsonArray l = v.toArray();
    // The order is the one PageJson writes. For a position past the end of the array, at() gives
    // an undefined value, which becomes 0.
    page.drawing.lines.push_back({F(l.at(0)), F(l.at(1)), F(l.at(2))});
  }
  for (const QJsonValue& v : o["buttons"].toArray()) {
    const QJsonObject b = v.toObject();
    review::DrawButton button{F(b["x1"]), F(b["y1"]), F(b["x2"]), F(b["y2"]),
                              Fill(b["fill"].toString()), S(b["name"]), std::nullopt};
    // PageJson writes null for a button without a key, and null is no number, so the key stays
    // unset instead of becoming 0. toInteger reads 64 bits, where toInt would give 0 for a key
    // beyond the int range.
    if (b["key"].isDouble()) button.key = b["key"].toInteger();
    page.drawing.buttons.push_back(std::move(button));
  }
  for (const QJsonValue& v : o["changes"].toArray()) {
    const QJsonObject c = v.toObject();
    page.changes.push_back({S(c["button"]), F(c["x1"]), F(c["y1"]), F(c["x2"]), F(c["y2"]),
                            c["old"].toInteger(), c["new"].toInteger()});
  }
  return page;
}

review::LeftPage Left(const QJsonObject& o) {
  review::LeftPage page;
  page.page = S(o["page"]);
  page.invalid = S(o["invalid"]);
  page.duplicate = S(o["duplicate"]);
  const QString why = o["why"].toString();
  page.why = why == "unrepairable"   ? review::LeftPage::Why::kUnrepairable
             : why == "not_repaired" ? review::LeftPage::Why::kNotRepaired
                                     : review::LeftPage::Why::kSkipped;
  // The clamp comes before the cast because a negative number would turn into a huge size_t: -1
  // becomes 0 here.
  page.faulty_buttons = static_cast<size_t>(std::max(0, o["faulty_buttons"].toInt()));
  page.free_slots = static_cast<size_t>(std::max(0, o["free_slots"].toInt()));
  return page;
}

review::RepairReport Report(const QJsonObject& o) {
  review::RepairReport report;
  report.made = S(o["made"]);
  for (const QJsonValue& v : o["files"].toArray()) {
    const QJsonObject f = v.toObject();
    review::ReportFile file;
    file.path = S(f["file"]);
    file.counts.inspected = f["inspected"].toInt();
    file.counts.repaired = f["repaired"].toInt();
    file.counts.skipped = f["skipped"].toInt();
    file.counts.unrepairable = f["unrepairable"].toInt();
    file.error = S(f["error"]);
    for (const QJsonValue& p : f["pages"].toArray()) file.pages.push_back(Page(p.toObject()));
    for (const QJsonValue& p : f["left"].toArray()) file.left.push_back(Left(p.toObject()));
    report.files.push_back(std::move(file));
  }
  return report;
}

}  // namespace

int RunReportRender(const std::string& data_path, const std::string& output, std::ostream& err) {
  const auto fail = [&](const QString& why) {
    err << "kpxcheck: error " << static_cast<int>(layoutfile::ErrorCode::kIoError)
        << ": cannot write the report '" << output << "': " << why.toStdString() << "\n";
    return kFailed;
  };
  if (output.empty()) return fail("no output file given");
  QFile data(QString::fromStdString(data_path));
  if (!data.open(QIODevice::ReadOnly)) return fail("cannot read its data: " + data.errorString());
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(data.readAll(), &parse);
  // Text that does not parse gives a null document, which is no object either, so this one test
  // covers both damaged JSON and a valid top-level array.
  if (!doc.isObject()) return fail("its data is damaged: " + parse.errorString());
  QString why;
  if (!review::WriteReportPdf(Report(doc.object()), QString::fromStdString(output),
                              review::LocalePaper(), &why)) {
    return fail(why);
  }
  return kOk;
}

}  // namespace kpxcheck
