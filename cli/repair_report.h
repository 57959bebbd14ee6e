// kpxcheck repair --report OUT.pdf: the printable report of every page a
// run repaired. kpxcheck gathers the data and hands it to kpxcheck-render,
// which draws it, so that kpxcheck itself needs no Qt.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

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
  // writes anything: kpxcheck-render runs, `path` can be created, and the
  // file for the renderer's data is made. kOk, or kFailed with the reason
  // on `err` and nothing left behind.
  int Prepare(const std::string& path, std::ostream& err);
  // The drawing of the page on view (the last one of `file`), taken before
  // the repair changes its keys.
  void NoteDrawing(const FileReport& file, review::PageDrawing drawing);
  // Takes one file once its run has ended.
  void AddFile(const FileReport& file, int pages_inspected);
  const review::RepairReport& report() const { return report_; }

  // Draws the report into `path` through kpxcheck-render. kOk, or kFailed
  // with the reason on `err`.
  int Write(const std::string& path, std::ostream& err);

 private:
  std::filesystem::path data_;  // made by Prepare, removed once drawn
  review::RepairReport report_;
  std::map<size_t, review::PageDrawing> drawings_;  // by index in FileReport::pages
};

// The report as kpxcheck-render reads it.
std::string ReportJson(const review::RepairReport& report);

}  // namespace kpxcheck
