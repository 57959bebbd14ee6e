// kpxcheck repair --report OUT.pdf: the printable report of every page a
// run repaired. kpxcheck gathers the data and hands it to kpxcheck-render,
// which draws it, so that kpxcheck itself needs no Qt.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/inspect_report.h"
#include "review/logic/repair_report.h"

namespace kpxcheck {

// Records the run's calls like RecordingUi and counts the pages inspected.
class CountingUi : public RecordingUi {
 public:
  using RecordingUi::RecordingUi;
  void PagesListed(size_t count) override {
    listed_ = count;
    RecordingUi::PagesListed(count);
  }
  void PageInspected(const std::string& page) override {
    ++inspected_;
    RecordingUi::PageInspected(page);
  }
  int inspected() const { return inspected_; }
  // The ordinary pages of the file; 0 until it is open.
  size_t listed() const { return listed_; }

 private:
  int inspected_ = 0;
  size_t listed_ = 0;
};

class ReportCollector {
 public:
  ReportCollector() = default;
  ReportCollector(const ReportCollector&) = delete;
  ReportCollector& operator=(const ReportCollector&) = delete;
  ~ReportCollector();

  // Makes sure of everything the report into `path` needs, before the run
  // writes anything: `path` is no file of `open_files` and no database,
  // kpxcheck-render runs, `path` can be created, and the file for the
  // renderer's data is made. kOk, or kFailed with the reason on `err` and
  // nothing left behind.
  int Prepare(const std::string& path, const std::vector<std::string>& open_files,
              std::ostream& err);
  // The drawing of the page on view (the last one of `file`), taken before
  // the repair changes its keys.
  void NoteDrawing(const FileReport& file, review::PageDrawing drawing);
  // Takes one file once its run has ended.
  void AddFile(const FileReport& file, int pages_inspected);
  const review::RepairReport& report() const { return report_; }
  // The time the report gives as its making; set when it is first drawn.
  void SetMade(const std::string& made) { report_.made = made; }

  // Draws the report through kpxcheck-render into a new file beside `path`,
  // which stays there until Publish or Discard. kOk, or kFailed with the
  // reason on `err` and nothing left behind.
  int Draft(const std::string& path, std::ostream& err);
  // Puts the drawn report into place as `path`, once `path` is asked again
  // whether it may be written. kOk, or kFailed with the reason on `err`,
  // the draft removed and whatever was at `path` left as it was.
  int Publish(const std::string& path, const std::vector<std::string>& open_files,
              std::ostream& err);
  // Removes the draft, if there is one.
  void Discard();
  // Draft and Publish.
  int Write(const std::string& path, const std::vector<std::string>& open_files,
            std::ostream& err);

 private:
  std::filesystem::path data_;  // made by Prepare, removed with the collector
  std::string draft_;           // the drawn report beside its place; empty if none
  review::RepairReport report_;
  std::map<size_t, review::PageDrawing> drawings_;  // by index in FileReport::pages
};

// The report as kpxcheck-render reads it.
std::string ReportJson(const review::RepairReport& report);

}  // namespace kpxcheck
