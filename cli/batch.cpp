#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/folder_listing.h"
#include "cli/processor_spread.h"
#include "cli/progress.h"
#include "cli/stop_signal.h"
#include "inspection/inspect_run.h"
#include "cli/utf8_path.h"
#include "layoutfile/error.h"

namespace kpxcheck {
namespace {

namespace fs = std::filesystem;
using Status = PageReport::Status;

bool IsLayoutFileName(const fs::path& name) {
  const std::string s = Utf8Of(name.filename());
  if (s.size() <= 4) return false;
  std::string ext = s.substr(s.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".kpx";
}

BatchEntry WalkError(const fs::path& folder, const std::error_code& ec) {
  const std::string name = Utf8Of(folder);
  return {name, static_cast<int>(layoutfile::ErrorCode::kIoError),
          "Cannot read folder '" + name + "': " + ec.message()};
}

// Adds the layout files of `folder` (and below it, if `recursive`) to
// `files`, and folders that could not be read to `failed`. `seen` holds the
// real folders walked so far.
void Walk(const fs::path& folder, bool recursive, std::set<fs::path>& seen,
          std::vector<fs::path>& files, std::vector<BatchEntry>& failed) {
  std::error_code ec;
  const fs::path real = RealFolder(folder, ec);
  if (ec) {
    failed.push_back(WalkError(folder, ec));
    return;
  }
  if (!seen.insert(real).second) return;  // reached again through a link
  const std::vector<FolderEntry> entries = ListFolder(folder, ec);
  std::vector<std::pair<bool, fs::path>> below;  // (a link, path)
  for (const FolderEntry& entry : entries) {
    if (entry.folder) {
      if (recursive) below.emplace_back(entry.link, entry.path);
    } else if (IsLayoutFileName(entry.path)) {
      files.push_back(entry.path);
    }
  }
  if (ec) failed.push_back(WalkError(folder, ec));
  // A folder reached both as itself and through a link is listed under its
  // own path when it can be: real folders go first, in name order.
  std::sort(below.begin(), below.end());
  for (const auto& [link, sub] : below) Walk(sub, recursive, seen, files, failed);
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Result {
  std::string out;
  std::string err;
  FileOutcome outcome;
  bool ready = false;
};

const char* CommandName(BatchKind kind) {
  switch (kind) {
    case BatchKind::kInspect:
      return "inspect";
    case BatchKind::kRepair:
      return "repair";
    case BatchKind::kReindex:
      return "reindex";
    case BatchKind::kCheck:
      break;
  }
  return "check";
}

// What a run's files came to, for the summary and the exit status.
struct Totals {
  size_t files = 0, clean = 0, with_findings = 0, errors = 0;
  size_t repaired_pages = 0, unrepairable_pages = 0;
  size_t not_started = 0;    // files a stop signal kept from starting
  bool interrupted = false;  // a file was cut short or not started
  int status = kOk;

  void Add(const FileOutcome& f) {
    ++files;
    status = CombineStatus(status, f.status);
    repaired_pages += f.repaired_pages;
    unrepairable_pages += f.unrepairable_pages;
    interrupted = interrupted || f.interrupted;
    if (f.error) {
      ++errors;
    } else if (f.findings) {
      ++with_findings;
    } else {
      ++clean;
    }
  }
};

void PrintSummary(const Totals& t, BatchKind kind, const Options& o, std::ostream& out) {
  const bool repair = kind == BatchKind::kRepair;
  if (o.json) {
    out << "{\"summary\": {\"files\": " << t.files << ", \"clean\": " << t.clean
        << ", \"with_findings\": " << t.with_findings;
    if (kind == BatchKind::kReindex) {
      out << ", \"rebuilt_indexes\": " << t.repaired_pages;
    } else if (kind != BatchKind::kCheck) {
      out << ", \"repaired_pages\": " << t.repaired_pages
          << ", \"unrepairable_pages\": " << t.unrepairable_pages;
    }
    out << ", \"errors\": " << t.errors;
    if (t.interrupted) out << ", \"interrupted\": true, \"not_started\": " << t.not_started;
    out << "}}\n";
    return;
  }
  out << Plural(t.files, "file", "files") << ": " << t.clean << " clean, " << t.with_findings
      << (kind == BatchKind::kCheck || kind == BatchKind::kReindex ? " with problems"
                                                                    : " with findings");
  if (kind == BatchKind::kReindex) {
    out << ", " << Plural(t.repaired_pages, "index", "indexes")
        << (o.dry_run ? " would be rebuilt" : " rebuilt");
  }
  if (repair) {
    out << ", " << Plural(t.repaired_pages, "page", "pages")
        << (o.dry_run ? " would be repaired, " : " repaired, ") << t.unrepairable_pages
        << " unrepairable";
  }
  out << ", " << Plural(t.errors, "error", "errors");
  if (t.interrupted) {
    out << "; interrupted by " << StopSignalName() << ", " << Plural(t.not_started, "file", "files")
        << " not started";
  }
  out << "\n";
}

// One run over many files: workers take the files in order, the calling
// thread prints each result as soon as it and those before it are in.
class Batch {
 public:
  Batch(const Options& o, BatchKind kind, const FileJob& job, std::vector<BatchEntry> entries,
        Layout layout, std::ostream& out, std::ostream& err)
      : o_(o),
        kind_(kind),
        job_(job),
        entries_(std::move(entries)),
        layout_(layout),
        results_(entries_.size()),
        progress_(std::make_unique<FileProgress[]>(entries_.size())),
        out_(out),
        err_(err) {}

  Totals Run();

 private:
  FileOutcome RunEntry(size_t i, std::ostream& file_out, std::ostream& file_err);
  bool TakeOne();
  bool Await(size_t i);
  void Emit(Result& r);

  const Options& o_;
  const BatchKind kind_;
  const FileJob& job_;
  const std::vector<BatchEntry> entries_;
  const Layout layout_;
  std::vector<Result> results_;
  std::unique_ptr<FileProgress[]> progress_;  // how far each file's run has come
  std::ostream& out_;
  std::ostream& err_;
  std::mutex mutex_;  // guards next_, closed_ and every Result::ready
  std::condition_variable ready_;
  size_t next_ = 0;      // the first file nobody has taken
  bool closed_ = false;  // stopped: no file is taken any more
  ProgressLine* bar_ = nullptr;
};

// Runs entry i, printing to the given streams.
FileOutcome Batch::RunEntry(size_t i, std::ostream& file_out, std::ostream& file_err) {
  const BatchEntry& e = entries_[i];
  const bool repair = kind_ == BatchKind::kRepair;
  FileReport failed;
  failed.file = e.path;
  if (e.error_number) {
    failed.error_number = e.error_number;
    failed.error_text = e.error_text;
  } else {
    try {
      const CurrentFileProgress follows(bar_ && bar_->on() ? &progress_[i] : nullptr);
      return job_(e.path, layout_, file_out, file_err);
    } catch (const std::exception& ex) {
      // Nothing may end the other files' runs.
      failed.error_number = static_cast<int>(layoutfile::ErrorCode::kIoError);
      failed.error_text = std::string("Cannot process '") + e.path + "': " + ex.what();
    }
  }
  PrintReport(failed, repair, o_.json, layout_, file_out, file_err);
  return OutcomeOf(failed, repair);
}

// Takes the next file nobody has taken and runs it into strings; false when
// there is none, or a stop was asked for.
bool Batch::TakeOne() {
  size_t i = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || next_ >= entries_.size() || StopRequested()) return false;
    i = next_++;
  }
  std::ostringstream file_out;
  std::ostringstream file_err;
  results_[i].outcome = RunEntry(i, file_out, file_err);
  results_[i].out = file_out.str();
  results_[i].err = file_err.str();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    results_[i].ready = true;
  }
  ready_.notify_all();
  return true;
}

// Until result i is in, the printing thread works like the others: rather
// than sleep, it takes a file itself, and sleeps only once every file is
// taken. False when file i will never run: a stop came before it started.
bool Batch::Await(size_t i) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (results_[i].ready) return true;
      if (i >= next_ && StopRequested()) {
        closed_ = true;
        return false;
      }
    }
    if (TakeOne()) continue;
    out_.flush();  // what is in goes out before the wait
    std::unique_lock<std::mutex> lock(mutex_);
    if (i >= next_) continue;  // not taken: the stop came meanwhile
    ready_.wait(lock, [&] { return results_[i].ready; });
    return true;
  }
}

// Prints what a worker held for one file.
void Batch::Emit(Result& r) {
  // The bar goes before any line, on either stream: both may be the
  // terminal it is drawn on.
  if (r.out.empty() && r.err.empty()) return;
  const auto quiet = bar_->Quiet();
  out_ << r.out;
  // Only when there is something: a write to the error stream flushes
  // the output stream (tied), a write per file.
  if (!r.err.empty()) err_ << r.err;
  std::string().swap(r.out);
  std::string().swap(r.err);
  // Out while the line is off: a terminal sees it now, and the line is
  // drawn after it.
  if (bar_->on()) out_.flush();
}

Totals Batch::Run() {
  const size_t n = entries_.size();
  unsigned workers = o_.jobs ? o_.jobs : std::max(1u, std::thread::hardware_concurrency());
  workers = static_cast<unsigned>(std::min<size_t>(workers, n));
  ProgressLine bar(o_.progress && n > 0, n, kind_ == BatchKind::kCheck ? "tables" : "pages",
                   err_);
  bar_ = &bar;
  for (size_t i = 0; bar.on() && i < n; ++i) progress_[i].line = &bar;
  bar.Follow(0, n ? &progress_[0] : nullptr);
  bar.StartTicking();
  std::vector<std::thread> threads;
  const int maker = CurrentProcessor();
  for (unsigned w = 1; workers > 1 && w < workers; ++w) {
    threads.emplace_back([&] {
      MoveOffProcessor(maker);
      while (TakeOne()) {
      }
    });
  }
  constexpr auto kFlushEvery = std::chrono::milliseconds(50);
  auto flushed = std::chrono::steady_clock::now();
  Totals totals;
  for (size_t i = 0; i < n; ++i) {
    Result& r = results_[i];
    if (workers > 1) {
      if (!Await(i)) break;
      Emit(r);
    } else if (bar.on()) {
      // Held until the file is done, so that nothing reaches the terminal
      // while the line is on it.
      if (!TakeOne()) break;  // a stop came
      Emit(r);
    } else {
      if (StopRequested()) break;
      r.outcome = RunEntry(i, out_, err_);
    }
    // A line per file need not be a write per file: the stream's buffer
    // collects them for a while.
    const auto now = std::chrono::steady_clock::now();
    if (now - flushed > kFlushEvery) {
      out_.flush();
      flushed = now;
    }
    totals.Add(r.outcome);
    bar.Follow(i + 1, i + 1 < n ? &progress_[i + 1] : nullptr);
  }
  for (std::thread& t : threads) t.join();
  bar.Finish();
  totals.not_started = n - totals.files;
  totals.interrupted = totals.interrupted || totals.not_started > 0;
  return totals;
}

}  // namespace

std::vector<BatchEntry> ExpandInputs(const std::vector<std::string>& args, bool recursive,
                                     bool* saw_folder, std::vector<std::string>* empty_folders) {
  std::vector<BatchEntry> entries;
  std::set<fs::path> seen;
  for (const std::string& arg : args) {
    std::error_code ec;
    const fs::path folder = PathFromUtf8(arg);
    if (!IsFolder(folder, ec)) {
      entries.push_back({arg, 0, {}});  // a file, or an error the open reports
      continue;
    }
    if (saw_folder) *saw_folder = true;
    std::vector<fs::path> files;
    std::vector<BatchEntry> failed;
    const size_t walked_before = seen.size();
    Walk(folder, recursive, seen, files, failed);
    // Not a folder already walked under another argument.
    if (empty_folders && files.empty() && failed.empty() && seen.size() > walked_before) {
      empty_folders->push_back(arg);
    }
    // Path order; a folder that could not be read takes its place in it.
    std::vector<BatchEntry> found = std::move(failed);
    for (const fs::path& f : files) found.push_back({Utf8Of(f), 0, {}});
    // Each path parsed once, not once per comparison.
    std::vector<std::pair<fs::path, size_t>> order;
    order.reserve(found.size());
    for (size_t k = 0; k < found.size(); ++k) order.emplace_back(PathFromUtf8(found[k].path), k);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [path, k] : order) entries.push_back(std::move(found[k]));
  }
  return entries;
}

FileOutcome OutcomeOf(const FileReport& r, bool repair) {
  FileOutcome o;
  o.findings = !r.pages.empty();
  for (const PageReport& p : r.pages) {
    if (p.status == Status::kRepaired) ++o.repaired_pages;
    if (p.status == Status::kUnrepairable) ++o.unrepairable_pages;
  }
  o.error = r.error_number.has_value();
  o.interrupted = r.interrupted;
  if (o.error) {
    o.status = kFailed;
  } else if (repair) {
    o.status = o.repaired_pages == r.pages.size() ? kOk : kFindings;
  } else {
    o.status = o.findings ? kFindings : kOk;
  }
  return o;
}

void PrintReport(const FileReport& r, bool with_changes, bool json, Layout layout,
                 std::ostream& out, std::ostream& err) {
  if (r.rolled_back) err << "kpxcheck: note: " << inspection::RolledBackMessage(r.file) << "\n";
  if (json) return PrintJson(r, with_changes, out);
  if (layout == Layout::kFull) return PrintText(r, with_changes, out, err);
  // One line: the file and what became of it; the error's text as always.
  out << r.file;
  if (r.format) out << (*r.format == layoutfile::JetVersion::kJet3 ? " (jet3)" : " (jet4)");
  out << ": ";
  if (r.error_number) {
    out << "error " << *r.error_number << "\n";
    err << "kpxcheck: " << r.file << ": error " << *r.error_number << ": " << r.error_text << "\n";
    return;
  }
  if (r.pages.empty() && !r.interrupted) {
    out << "clean\n";
    return;
  }
  out << Plural(r.pages.size(), "page", "pages") << " with findings";
  if (with_changes) {
    const FileOutcome o = OutcomeOf(r, true);
    out << ", " << o.repaired_pages << (r.dry_run ? " would be repaired" : " repaired");
    if (o.unrepairable_pages) out << ", " << o.unrepairable_pages << " unrepairable";
  }
  // Not all of it was looked at.
  if (r.interrupted) out << ", interrupted by " << StopSignalName();
  out << "\n";
}

int RunBatch(const Options& o, BatchKind kind, const FileJob& job, std::ostream& out,
             std::ostream& err) {
  if (o.args.empty()) {
    err << "kpxcheck: " << CommandName(kind) << " takes one or more FILEs or folders (see kpxcheck "
        << CommandName(kind) << " --help)\n";
    return kFailed;
  }
  CatchStopSignals();
  bool folders = false;
  std::vector<std::string> empty_folders;
  std::vector<BatchEntry> entries = ExpandInputs(o.args, o.recursive, &folders, &empty_folders);
  // Said of each folder: its name may look like a file's (x.kpx).
  for (const std::string& folder : empty_folders) {
    err << "kpxcheck: " << folder << ": a folder with no *.kpx files"
        << (o.recursive ? " in it or below it" : " in it") << "\n";
  }
  const Layout layout = folders ? Layout::kOneLine : Layout::kFull;
  Batch batch(o, kind, job, std::move(entries), layout, out, err);
  const Totals totals = batch.Run();
  if (folders) PrintSummary(totals, kind, o, out);
  if (totals.files == 0 && !totals.interrupted) {
    // Asked for files and given none: not a success to a script.
    err << "kpxcheck: no layout files were found, so nothing was "
        << (kind == BatchKind::kCheck ? "checked" : "inspected") << "\n";
    return kFailed;
  }
  return totals.interrupted ? StopStatus() : totals.status;
}

}  // namespace kpxcheck
