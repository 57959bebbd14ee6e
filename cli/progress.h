// The progress line a terminal gets on standard error: the files of a run
// and the pages (check: tables) of the file it waits on, redrawn in place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace kpxcheck {

// How far one file's run has come. Written by the thread that runs the
// file, read by the one that draws: plain counters, no lock, so a page
// costs one increment.
class ProgressLine;

struct FileProgress {
  std::atomic<size_t> done{0};
  std::atomic<size_t> total{0};  // 0 until the file's list is read
  ProgressLine* line = nullptr;   // the line that shows it; set before the run

  // The file's list is read: `count` to do. Shown at once if the line
  // follows this file, so that even a short run is seen.
  void Listed(size_t count);

  // The file the calling thread runs, for the code deep in its run; null
  // when nothing shows progress.
  static FileProgress* Current();
};

// Makes `progress` the calling thread's current one for its lifetime.
class CurrentFileProgress {
 public:
  explicit CurrentFileProgress(FileProgress* progress);
  ~CurrentFileProgress();
  CurrentFileProgress(const CurrentFileProgress&) = delete;
  CurrentFileProgress& operator=(const CurrentFileProgress&) = delete;

 private:
  FileProgress* before_;
};

// The text of the line, without the bar: "2/5 files, 1,234/20,000 pages".
// `files` 0: a single file, its pages alone; `total` 0: its count not known.
std::string ProgressText(size_t files_done, size_t files, size_t done, size_t total,
                         const char* unit);

// The line itself, drawn while a run goes on, from the thread that follows
// the files and every tenth of a second from one of its own.
class ProgressLine {
 public:
  // `files`: how many the run has; 1 shows the file's pages alone.
  ProgressLine(bool on, size_t files, const char* unit, std::ostream& err);
  ~ProgressLine();  // Finish()
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool on() const { return on_; }
  // The line taken off the terminal, and the terminal the caller's for as
  // long as it holds the lock: anything written to the streams goes in
  // such a hold. The next draw puts the line back.
  std::unique_lock<std::mutex> Quiet();
  // From now on the line follows `file` (null: none), `files_done` done;
  // it is redrawn when its text changes.
  void Follow(size_t files_done, const FileProgress* file);
  // Redraws the line if it follows `file`.
  void Changed(const FileProgress* file);
  // Starts the redrawing every tenth of a second.
  void StartTicking();
  // Stops it and takes the line off the terminal.
  void Finish();

 private:
  void DrawLocked();
  void ClearLocked();

  const bool on_;
  const size_t files_;
  const char* unit_;
  std::ostream& err_;
  std::mutex mutex_;
  size_t files_done_ = 0;
  const FileProgress* file_ = nullptr;
  std::string drawn_;  // the text on the terminal; empty when cleared

  std::condition_variable tick_;
  bool stopping_ = false;
  std::thread ticker_;
};

}  // namespace kpxcheck
