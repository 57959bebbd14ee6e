/*
 * Keeps a one-line progress display on a terminal, fed by counters that the threads running files
 * advance. Follow, Changed and the ticker thread all end in DrawLocked, which composes the text
 * and bar and writes only a changed line. One mutex guards the followed file, the drawn text and
 * the stop flag, so drawing and the output written under Quiet never mix. Finish ends it for good:
 * no draw happens after it.
 */
#include "cli/progress.h"

#include <chrono>

namespace kpxcheck {
namespace {

thread_local FileProgress* current = nullptr;

// 20000 as "20,000": a long count read at a glance.
std::string Grouped(size_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an inserted comma never shifts a position still to come: 1234567
  // becomes 1234,567 at 7, then 1,234,567 at 4, and stops at 1.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

constexpr size_t kBarWidth = 30;

}  // namespace

FileProgress* FileProgress::Current() { return current; }

void FileProgress::Listed(size_t count) {
  // Stored before Changed, so that the draw it causes already sees the count.
  total.store(count, std::memory_order_relaxed);
  if (line) line->Changed(this);
}

// The former pointer is kept and put back by the destructor, so these scopes can nest; they must
// end in reverse order, on the thread that made them.
CurrentFileProgress::CurrentFileProgress(FileProgress* progress) : before_(current) {
  current = progress;
}

CurrentFileProgress::~CurrentFileProgress() { current = before_; }

std::string ProgressText(size_t files_done, size_t files, size_t done, size_t total,
                         const char* unit) {
  std::string text;
  if (files > 1) text = Grouped(files_done) + "/" + Grouped(files) + " files";
  if (total > 0) {
    if (!text.empty()) text += ", ";
    text += Grouped(std::min(done, total)) + "/" + Grouped(total) + " " + unit;
  }
  return text;
}

ProgressLine::ProgressLine(bool on, size_t files, const char* unit, std::ostream& err)
    : on_(on), files_(files), unit_(unit), err_(err) {}

ProgressLine::~ProgressLine() { Finish(); }

// The mutex is not recursive: a caller that still holds this lock must not call Follow, Changed or
// Finish, or it waits on itself. The lock is taken even when the line is off, so writers still
// take turns.
std::unique_lock<std::mutex> ProgressLine::Quiet() {
  std::unique_lock<std::mutex> hold(mutex_);
  ClearLocked();
  return hold;
}

void ProgressLine::Follow(size_t files_done, const FileProgress* file) {
  if (!on_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  files_done_ = files_done;
  // The ticker reads through this pointer too, so the file must live until another Follow replaces
  // it or Finish returns.
  file_ = file;
  DrawLocked();
}

void ProgressLine::Changed(const FileProgress* file) {
  if (!on_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  if (file == file_) DrawLocked();
}

void ProgressLine::StartTicking() {
  if (!on_ || ticker_.joinable()) return;
  ticker_ = std::thread([this] {
    std::unique_lock<std::mutex> hold(mutex_);
    // The wait gives up the mutex while it sleeps. A timeout returns false and draws; stopping_
    // returns true and ends the thread.
    while (!tick_.wait_for(hold, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      DrawLocked();
    }
  });
}

void ProgressLine::Finish() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    ClearLocked();
  }
  // Notified and joined outside the lock, because the ticker needs the mutex to wake and see
  // stopping_. A second call finds nothing to join, so the destructor may follow an explicit
  // Finish.
  tick_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void ProgressLine::DrawLocked() {
  if (!on_ || stopping_) return;
  const size_t done = file_ ? file_->done.load(std::memory_order_relaxed) : 0;
  const size_t total = file_ ? file_->total.load(std::memory_order_relaxed) : 0;
  const std::string text = ProgressText(files_done_, files_, done, total, unit_);
  if (text.empty()) return;  // one file, not open yet: nothing to tell
  // The bar: the files done, and the share of the one under way.
  const double within = total ? static_cast<double>(std::min(done, total)) / total : 0.0;
  // With 2 of 5 files done and the third half way, the share is (2 + 0.5) / 5 = 0.5, which fills
  // 15 of the 30 places.
  const double share =
      files_ > 1 ? (static_cast<double>(files_done_) + within) / files_ : within;
  const size_t filled = std::min(kBarWidth, static_cast<size_t>(share * kBarWidth));
  std::string line = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                     "] " + text;
  if (line == drawn_) return;  // a terminal is slow: only what changed
  // A shorter line leaves the end of the longer one behind it.
  err_ << line << (line.size() < drawn_.size() ? "\033[K" : "") << std::flush;
  drawn_ = std::move(line);
}

void ProgressLine::ClearLocked() {
  if (!on_ || drawn_.empty()) return;
  err_ << "\r\033[K" << std::flush;
  drawn_.clear();
}

}  // namespace kpxcheck
