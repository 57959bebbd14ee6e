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

#include "cli/processor_spread.h"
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
  const fs::path real = fs::canonical(folder, ec);
  if (ec) {
    failed.push_back(WalkError(folder, ec));
    return;
  }
  if (!seen.insert(real).second) return;  // reached again through a link
  fs::directory_iterator it(folder, ec);
  if (ec) {
    failed.push_back(WalkError(folder, ec));
    return;
  }
  std::vector<std::pair<bool, fs::path>> below;  // (a link, path)
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Links are followed, to files and folders. The type comes from the
    // listing itself; only a link costs a look at what it points to.
    std::error_code type_ec;
    const bool folder = it->is_directory(type_ec);
    if (type_ec) continue;  // a dangling link
    if (folder) {
      std::error_code link_ec;
      if (recursive) below.emplace_back(it->is_symlink(link_ec), it->path());
    } else if (IsLayoutFileName(it->path())) {
      files.push_back(it->path());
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

// The progress bar: redrawn in place on a terminal, cleared before any other
// text goes to standard output or error and at the end.
class ProgressBar {
 public:
  ProgressBar(bool on, size_t total, std::ostream& err) : on_(on), total_(total), err_(err) {}
  void Show(size_t done) {
    if (!on_) return;
    constexpr size_t kWidth = 30;
    const size_t filled = total_ ? done * kWidth / total_ : kWidth;
    // Only when something visible changes: a terminal is slow.
    if (drawn_ && filled == filled_ && done != total_ && done - done_ < std::max<size_t>(1, total_ / 100)) return;
    err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done
         << "/" << total_ << " files" << std::flush;
    drawn_ = true;
    filled_ = filled;
    done_ = done;
  }
  bool on() const { return on_; }
  void Clear() {
    if (!on_ || !drawn_) return;
    err_ << "\r\033[K" << std::flush;
    drawn_ = false;
  }

 private:
  bool on_;
  size_t total_;
  std::ostream& err_;
  bool drawn_ = false;
  size_t filled_ = 0;
  size_t done_ = 0;
};

struct Result {
  std::string out;
  std::string err;
  FileOutcome outcome;
  bool ready = false;
};

}  // namespace

std::vector<BatchEntry> ExpandInputs(const std::vector<std::string>& args, bool recursive,
                                     bool* saw_folder) {
  std::vector<BatchEntry> entries;
  std::set<fs::path> seen;
  for (const std::string& arg : args) {
    std::error_code ec;
    const fs::path folder = PathFromUtf8(arg);
    if (!fs::is_directory(folder, ec)) {
      entries.push_back({arg, 0, {}});  // a file, or an error the open reports
      continue;
    }
    if (saw_folder) *saw_folder = true;
    std::vector<fs::path> files;
    std::vector<BatchEntry> failed;
    Walk(folder, recursive, seen, files, failed);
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
  if (r.pages.empty()) {
    out << "clean\n";
    return;
  }
  out << Plural(r.pages.size(), "page", "pages") << " with findings";
  if (with_changes) {
    const FileOutcome o = OutcomeOf(r, true);
    out << ", " << o.repaired_pages << (r.dry_run ? " would be repaired" : " repaired");
    if (o.unrepairable_pages) out << ", " << o.unrepairable_pages << " unrepairable";
  }
  out << "\n";
}

int RunBatch(const Options& o, const char* command, bool repair, const FileJob& job,
             std::ostream& out, std::ostream& err) {
  if (o.args.empty()) {
    err << "kpxcheck: " << command << " takes one or more FILEs or folders (see kpxcheck --help)\n";
    return kFailed;
  }
  bool folders = false;
  const std::vector<BatchEntry> entries = ExpandInputs(o.args, o.recursive, &folders);
  const Layout layout = folders ? Layout::kOneLine : Layout::kFull;
  const size_t n = entries.size();

  std::vector<Result> results(n);
  // Runs entry i, printing to the given streams.
  const auto run = [&](size_t i, std::ostream& file_out, std::ostream& file_err) {
    const BatchEntry& e = entries[i];
    FileReport failed;
    failed.file = e.path;
    if (e.error_number) {
      failed.error_number = e.error_number;
      failed.error_text = e.error_text;
    } else {
      try {
        return job(e.path, layout, file_out, file_err);
      } catch (const std::exception& ex) {
        // Nothing may end the other files' runs.
        failed.error_number = static_cast<int>(layoutfile::ErrorCode::kIoError);
        failed.error_text = std::string("Cannot process '") + e.path + "': " + ex.what();
      }
    }
    PrintReport(failed, repair, o.json, layout, file_out, file_err);
    return OutcomeOf(failed, repair);
  };
  // The same into strings, for a worker thread.
  const auto run_apart = [&](size_t i) {
    std::ostringstream file_out;
    std::ostringstream file_err;
    results[i].outcome = run(i, file_out, file_err);
    results[i].out = file_out.str();
    results[i].err = file_err.str();
  };

  unsigned workers = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  workers = static_cast<unsigned>(std::min<size_t>(workers, n));
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  // Takes the next file nobody has taken; false when there is none.
  const auto take_one = [&] {
    const size_t i = next++;
    if (i >= n) return false;
    run_apart(i);
    {
      std::lock_guard<std::mutex> lock(mutex);
      results[i].ready = true;
    }
    ready.notify_all();
    return true;
  };
  // The printing thread is one of the workers: rather than sleep until the
  // next result is in, it takes a file itself, and sleeps only once every
  // file is taken.
  const int maker = CurrentProcessor();
  for (unsigned w = 1; workers > 1 && w < workers; ++w) {
    threads.emplace_back([&] {
      MoveOffProcessor(maker);
      while (take_one()) {
      }
    });
  }

  // Results go out in order as soon as each is in.
  ProgressBar bar(o.progress && n > 1, n, err);
  bar.Show(0);
  constexpr auto kFlushEvery = std::chrono::milliseconds(50);
  auto flushed = std::chrono::steady_clock::now();
  int status = kOk;
  FileOutcome total;
  size_t clean = 0, with_findings = 0, errors = 0;
  for (size_t i = 0; i < n; ++i) {
    Result& r = results[i];
    if (workers > 1) {
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          if (r.ready) break;
        }
        if (take_one()) continue;
        out.flush();  // what is in goes out before the wait
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return r.ready; });
        break;
      }
      // The bar goes before any line, on either stream: both may be the
      // terminal it is drawn on.
      if (!r.out.empty() || !r.err.empty()) bar.Clear();
      out << r.out;
      // Only when there is something: a write to the error stream flushes
      // the output stream (tied), a write per file.
      if (!r.err.empty()) err << r.err;
      std::string().swap(r.out);
      std::string().swap(r.err);
    } else {
      bar.Clear();
      r.outcome = run(i, out, err);
    }
    // A line per file need not be a write per file: the stream's buffer
    // collects them for a while; a terminal sees each at once.
    const auto now = std::chrono::steady_clock::now();
    if (bar.on() || now - flushed > kFlushEvery) {
      out.flush();
      flushed = now;
    }
    const FileOutcome& f = r.outcome;
    status = CombineStatus(status, f.status);
    total.repaired_pages += f.repaired_pages;
    total.unrepairable_pages += f.unrepairable_pages;
    if (f.error) {
      ++errors;
    } else if (f.findings) {
      ++with_findings;
    } else {
      ++clean;
    }
    bar.Show(i + 1);
  }
  for (std::thread& t : threads) t.join();
  bar.Clear();

  if (!folders) return status;
  if (o.json) {
    out << "{\"summary\": {\"files\": " << n << ", \"clean\": " << clean
        << ", \"with_findings\": " << with_findings
        << ", \"repaired_pages\": " << total.repaired_pages
        << ", \"unrepairable_pages\": " << total.unrepairable_pages << ", \"errors\": " << errors
        << "}}\n";
  } else {
    out << Plural(n, "file", "files") << ": " << clean << " clean, " << with_findings
        << " with findings";
    if (repair) {
      out << ", " << Plural(total.repaired_pages, "page", "pages")
          << (o.dry_run ? " would be repaired, " : " repaired, ") << total.unrepairable_pages
          << " unrepairable";
    }
    out << ", " << Plural(errors, "error", "errors") << "\n";
  }
  return status;
}

}  // namespace kpxcheck
