// Runs a write again and again on a fresh copy of a file, failing its first
// operation, then its second, and so on to its last, in each of several
// ways (faulty_file_system.h), and checks what every failure left: the file
// opens (an interrupted change rolled back), nothing is left beside it, and
// whatever else the caller checks of the write's own kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/os/faulty_file_system.h"

namespace fault_test {

// Copies `from` over `to`, which may exist. (MinGW's copy_file refuses an
// existing target even with overwrite_existing.)
void CopyOver(const std::filesystem::path& from, const std::filesystem::path& to);

// What the writer told of a run.
struct Told {
  bool ok = false;      // it said it succeeded
  std::string message;  // everything it said
};

// A write of the file at `path`, through `fs` (layoutfile::OpenOptions::file_system).
using Write = std::function<Told(layoutfile::FileSystem& fs, const std::string& path)>;

// The write `change` on the file opened for writing through `fs`; an error
// it raises is told, not thrown.
Write OnOpenDatabase(std::function<void(layoutfile::Database&)> change, std::string password);

// One run's failure, for messages and checks.
struct FailedRun {
  layoutfile::Fault fault;
  uint64_t at = 0;     // the operation that failed
  std::string op;      // what it was
  Told told;
  // The writer's process lived on after the failure (no crash or power
  // loss), so what it said is what a user read.
  bool writer_lived() const {
    return fault != layoutfile::Fault::kCrash && fault != layoutfile::Fault::kPowerLoss;
  }
  std::string Name() const;
};

// Checks the file at `path` after `run`; it has been opened once (and so
// recovered) and closed. Reports with gtest's EXPECT/ADD_FAILURE.
using Check = std::function<void(const std::string& path, const FailedRun& run)>;

struct Counts {
  uint64_t operations = 0;      // in one whole write without a fault
  uint64_t runs_failed = 0;     // runs in which an operation was failed
  uint64_t states_checked = 0;  // files checked after a failure
};

// Every fault of `faults` at every `stride`-th operation of `write` (the
// k-th fault from operation k on) on a copy of `original` (and of its
// journal, if it has one) in `work` (a folder of its own, emptied first).
// `password` opens the file for the checks.
Counts Sweep(const std::filesystem::path& original, const std::filesystem::path& work,
             const std::string& password, const Write& write,
             const std::vector<layoutfile::Fault>& faults, const Check& check,
             uint64_t stride = 1);

// Every kind of fault.
std::vector<layoutfile::Fault> AllFaults();

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);

}  // namespace fault_test
