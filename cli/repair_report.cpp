/*
 * Gathers what a repair run did to each file and has a separate program draw it as a report.
 * AddFile copies a finished file's pages into the report data, Draft writes that data as JSON to a
 * temporary file and runs the renderer on it, and Publish moves the drawn result into place.
 * Prepare must come before Draft, because it makes the temporary file that Draft fills. The
 * draft's path is empty whenever there is no draft to remove.
 */
#include "cli/repair_report.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "cli/json_writer.h"
#include "cli/output_probe.h"
#include "cli/render_launch.h"
#include "cli/utf8_path.h"
#include "layoutfile/error.h"
#include "layoutfile/os/output_file.h"
#include "layoutfile/pager/output_guard.h"
#include "layoutfile/value.h"

namespace kpxcheck {
namespace {

std::string Number(float v) { return layoutfile::FormatSingle(v); }

// Fill in cli/report_render.cpp matches these words, as Left there matches those of WhyName, so
// each pair must change together.
const char* FillName(review::ButtonFill fill) {
  switch (fill) {
    case review::ButtonFill::kDuplicate:
      return "duplicate";
    case review::ButtonFill::kInvalid:
      return "invalid";
    case review::ButtonFill::kValid:
      break;
  }
  return "valid";
}

// The renderer reads a line's three numbers by position, so their order is part of the format;
// buttons and changes are read by field name. A button without a key gets null, which stays
// distinct from key 0.
std::string PageJson(const review::ReportPage& p) {
  std::string s = "{\"page\": " + JsonString(p.page) + ", \"lines\": [";
  for (size_t k = 0; k < p.drawing.lines.size(); ++k) {
    const review::DrawLine& l = p.drawing.lines[k];
    s += (k ? ", [" : "[") + Number(l.x1) + ", " + Number(l.y1) + ", " + Number(l.x2) + "]";
  }
  s += "], \"buttons\": [";
  for (size_t k = 0; k < p.drawing.buttons.size(); ++k) {
    const review::DrawButton& b = p.drawing.buttons[k];
    s += k ? ", " : "";
    s += "{\"x1\": " + Number(b.x1) + ", \"y1\": " + Number(b.y1) + ", \"x2\": " + Number(b.x2) +
         ", \"y2\": " + Number(b.y2) + ", \"fill\": \"" + FillName(b.fill) +
         "\", \"name\": " + JsonString(b.name) +
         ", \"key\": " + (b.key ? std::to_string(*b.key) : std::string("null")) + "}";
  }
  s += "], \"changes\": [";
  for (size_t k = 0; k < p.changes.size(); ++k) {
    const review::RepairChange& c = p.changes[k];
    s += k ? ", " : "";
    s += "{\"button\": " + JsonString(c.button) + ", \"x1\": " + Number(c.x1) +
         ", \"y1\": " + Number(c.y1) + ", \"x2\": " + Number(c.x2) + ", \"y2\": " + Number(c.y2) +
         ", \"old\": " + std::to_string(c.old_key) + ", \"new\": " + std::to_string(c.new_key) +
         "}";
  }
  return s + "]}";
}

// A new file of our own in the temporary folder; an existing one is never
// reused. Empty when none can be made.
std::filesystem::path CreateTempFile() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  // The clock is mixed in so that names still differ between runs where random_device yields a
  // fixed sequence.
  std::random_device seed;
  std::mt19937_64 random(seed() ^ static_cast<uint64_t>(
                                      std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path p = dir / ("kpxcheck-report-" + std::to_string(random()) + ".json");
    if (std::filesystem::exists(p, ec)) continue;
    // The unnamed stream closes as soon as this test ends, so the caller gets the path of an
    // empty, closed file.
    if (std::ofstream(p, std::ios::binary)) return p;
  }
  return {};
}

int CannotWrite(const std::string& path, const std::string& why, std::ostream& err) {
  err << "kpxcheck: error " << static_cast<int>(layoutfile::ErrorCode::kIoError)
      << ": cannot write the report '" << path << "': " << why << "\n";
  return kFailed;
}

// A path that no output may take: a file of the run, or a database.
int Refused(const std::string& path, const std::string& why, std::ostream& err) {
  err << "kpxcheck: error " << static_cast<int>(layoutfile::ErrorCode::kInvalidOperation)
      << ": cannot write the report '" << path << "': " << why << "\n";
  return kFailed;
}

}  // namespace

void ReportCollector::NoteDrawing(const FileReport& file, review::PageDrawing drawing) {
  if (file.pages.empty()) return;
  // The key is the index of the page added last: with three pages so far the drawing is stored
  // under 2, where AddFile looks for it.
  drawings_[file.pages.size() - 1] = std::move(drawing);
}

void ReportCollector::AddFile(const FileReport& file, int pages_inspected) {
  review::ReportFile out;
  // On paper the path must say where the file is, wherever it is read.
  std::error_code ec;
  // A relative path is resolved against the current folder, and a part such as a/../b shrinks to
  // b. If resolving fails, the path stays as it was given.
  const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(file.file), ec);
  out.path = ec ? file.file : Utf8Of(absolute.lexically_normal());
  out.counts.inspected = pages_inspected;
  for (size_t k = 0; k < file.pages.size(); ++k) {
    const PageReport& p = file.pages[k];
    switch (p.status) {
      case PageReport::Status::kRepaired: {
        ++out.counts.repaired;
        review::ReportPage page{p.page, {}, p.changes};
        if (auto d = drawings_.find(k); d != drawings_.end()) page.drawing = std::move(d->second);
        out.pages.push_back(std::move(page));
        break;
      }
      case PageReport::Status::kUnrepairable:
        ++out.counts.unrepairable;
        out.left.push_back({p.page, p.invalid, p.duplicate,
                            review::LeftPage::Why::kUnrepairable, p.faulty_buttons,
                            p.free_slots});
        break;
      case PageReport::Status::kFound:
        // The error that ended the run came first; `error` says so.
        out.left.push_back(
            {p.page, p.invalid, p.duplicate, review::LeftPage::Why::kNotRepaired, 0, 0});
        break;
    }
  }
  // A numbered error takes precedence, so a file that was also interrupted shows the error alone.
  if (file.error_number) {
    out.error = "error " + std::to_string(*file.error_number) + ": " + file.error_text;
  } else if (file.interrupted) {
    out.error = InterruptedLine(true);
  }
  report_.files.push_back(std::move(out));
  // Page indexes start at 0 again with the next file, so a drawing still held here, such as that
  // of an unrepairable page, could turn up on another file's page.
  drawings_.clear();
}

const char* WhyName(review::LeftPage::Why why) {
  switch (why) {
    case review::LeftPage::Why::kUnrepairable:
      return "unrepairable";
    case review::LeftPage::Why::kNotRepaired:
      return "not_repaired";
    case review::LeftPage::Why::kSkipped:
      break;
  }
  return "skipped";
}

std::string LeftJson(const review::LeftPage& p) {
  return "{\"page\": " + JsonString(p.page) + ", \"invalid\": " + JsonString(p.invalid) +
         ", \"duplicate\": " + JsonString(p.duplicate) + ", \"why\": \"" + WhyName(p.why) +
         "\", \"faulty_buttons\": " + std::to_string(p.faulty_buttons) +
         ", \"free_slots\": " + std::to_string(p.free_slots) + "}";
}

// RunRepairWithReport also compares two of these texts to learn whether the real run went as
// planned, so a difference in a field left out here would go unnoticed. The making time is part of
// the text, which is why SetMade copies it from the plan to the second collector.
std::string ReportJson(const review::RepairReport& r) {
  std::string s = "{\"made\": " + JsonString(r.made) + ", \"files\": [";
  for (size_t k = 0; k < r.files.size(); ++k) {
    const review::ReportFile& f = r.files[k];
    s += k ? ", " : "";
    s += "{\"file\": " + JsonString(f.path) +
         ", \"inspected\": " + std::to_string(f.counts.inspected) +
         ", \"repaired\": " + std::to_string(f.counts.repaired) +
         ", \"skipped\": " + std::to_string(f.counts.skipped) +
         ", \"unrepairable\": " + std::to_string(f.counts.unrepairable) +
         ", \"error\": " + JsonString(f.error) + ", \"pages\": [";
    for (size_t p = 0; p < f.pages.size(); ++p) s += (p ? ", " : "") + PageJson(f.pages[p]);
    s += "], \"left\": [";
    for (size_t p = 0; p < f.left.size(); ++p) s += (p ? ", " : "") + LeftJson(f.left[p]);
    s += "]}";
  }
  return s + "]}\n";
}

ReportCollector::~ReportCollector() {
  Discard();
  std::error_code ec;
  // The error code form keeps a failed removal from throwing out of the destructor.
  if (!data_.empty()) std::filesystem::remove(data_, ec);
}

int ReportCollector::Prepare(const std::string& path, const std::vector<std::string>& open_files,
                             std::ostream& err) {
  if (const std::string why = layoutfile::WhyNotOutput(path, open_files); !why.empty()) {
    return Refused(path, why, err);
  }
  if (ProbeRenderer(err) != kOk) return kFailed;
  if (const std::string why = WhyNotWritable(path); !why.empty()) {
    return CannotWrite(path, why, err);
  }
  // Made last, so that a refusal by one of the checks above leaves no temporary file to clean up.
  data_ = CreateTempFile();
  if (data_.empty()) return CannotWrite(path, "no temporary file for its data", err);
  return kOk;
}

int ReportCollector::Draft(const std::string& path, std::ostream& err) {
  if (report_.made.empty()) report_.made = review::ReportTime(std::time(nullptr));
  // An earlier draft has to go first: draft_ is about to take a new name, and the old file could
  // then no longer be found for removal.
  Discard();
  {
    // Truncating drops the tail of a longer text from an earlier draft. The inner block closes the
    // stream before the renderer opens the file.
    std::ofstream out(data_, std::ios::binary | std::ios::trunc);
    out << ReportJson(report_);
    // A short text may sit in the stream's buffer until now, so a full disk may show only at this
    // flush.
    if (!out.flush()) {
      return CannotWrite(path, "no room for its data in " + Utf8Of(data_.parent_path()), err);
    }
  }
  try {
    draft_ = layoutfile::output_file::CreateBeside(path);
  } catch (const layoutfile::Error& e) {
    return CannotWrite(path, e.text(), err);
  }
  // A drawing that fails may leave an incomplete file under the draft's name, so the draft is
  // removed.
  if (RunRenderer({"report", Utf8Of(data_), "-o", draft_}, err) != kOk) {
    Discard();
    return kFailed;
  }
  return kOk;
}

int ReportCollector::Publish(const std::string& path, const std::vector<std::string>& open_files,
                             std::ostream& err) {
  // What `path` is may have changed since the run began.
  if (const std::string why = layoutfile::WhyNotOutput(path, open_files); !why.empty()) {
    Discard();
    return Refused(path, why, err);
  }
  try {
    layoutfile::output_file::ReplaceWith(draft_, path);
    draft_.clear();
    return kOk;
  } catch (const layoutfile::Error& e) {
    Discard();
    return CannotWrite(path, e.text(), err);
  }
}

void ReportCollector::Discard() {
  if (draft_.empty()) return;
  layoutfile::output_file::RemoveQuietly(draft_);
  draft_.clear();
}

int ReportCollector::Write(const std::string& path, const std::vector<std::string>& open_files,
                           std::ostream& err) {
  // The collector of the real run in RunRepairWithReport reaches this point without Prepare, so it
  // is prepared here, after the repairs; a refusal then costs the report, not the repairs.
  if (data_.empty() && Prepare(path, open_files, err) != kOk) return kFailed;
  if (Draft(path, err) != kOk) return kFailed;
  return Publish(path, open_files, err);
}

}  // namespace kpxcheck
