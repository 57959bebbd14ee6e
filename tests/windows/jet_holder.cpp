// jet-holder: another program that has a database open shared, the way the
// Jet engine keeps it, as a process of its own for the tests to start.
//
//   jet-holder [--crash] [--lock-record] DATABASE COMPUTER USER
//
// It opens DATABASE for reading and writing, sharing both; creates or opens
// the lock file beside it (NAME.ldb, NAME.laccdb for an .accdb); takes the
// first slot whose user lock nobody holds, writes the slot's record
// (computer, then user, in the ANSI code page 1252) and holds the user lock:
// one byte at 0x10000000 + slot + 1 past the end of the lock file, and the
// same byte past the end of the database. --lock-record also holds the
// record itself, with a shared lock (others may still read it).
//
// Once it holds all of this it prints "ready SLOT" and waits until its
// standard input ends or a line arrives. Then it releases its locks and,
// when no other user holds a slot, deletes the lock file as the engine's
// last user does; with --crash it ends at once instead, exit status 70,
// leaving the lock file behind (the system drops the locks with the
// process). A database it cannot open prints "cannot open: error N" and
// exits 3; a lock file it cannot use exits 4; wrong arguments exit 2.
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "layoutfile/os/lock_file.h"

namespace {

namespace lock_file = layoutfile::lock_file;

bool Lock(HANDLE h, uint64_t offset, uint64_t size, bool exclusive) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(h, flags, 0, static_cast<DWORD>(size), 0, &at) != 0;
}

void Unlock(HANDLE h, uint64_t offset, uint64_t size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  UnlockFileEx(h, 0, static_cast<DWORD>(size), 0, &at);
}

uint64_t UserLock(uint64_t slot) { return lock_file::kUserLockBase + slot + 1; }

// NAME.ldb beside NAME.mdb (or any other extension), NAME.laccdb beside an
// .accdb.
std::wstring LockFilePath(const std::wstring& database) {
  const size_t slash = database.find_last_of(L"/\\");
  size_t dot = database.find_last_of(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
    dot = database.size();
  }
  const std::wstring extension = database.substr(dot);
  const bool ace = CompareStringOrdinal(extension.c_str(), -1, L".accdb", -1, TRUE) == CSTR_EQUAL;
  return database.substr(0, dot) + (ace ? L".laccdb" : L".ldb");
}

// A name as the record holds it: code page 1252, cut to its field.
std::string RecordName(const std::wstring& name) {
  std::string out(lock_file::kNameSize, '\0');
  const int n = WideCharToMultiByte(1252, 0, name.c_str(), static_cast<int>(name.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  out.resize(lock_file::kNameSize, '\0');
  return out;
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Until standard input ends, fails or gives a line feed.
void WaitForInput() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD n = 0;
  while (ReadFile(in, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
  }
}

int Run(const std::vector<std::wstring>& args) {
  bool crash = false, lock_record = false;
  std::vector<std::wstring> operands;
  for (const std::wstring& a : args) {
    if (a == L"--crash") {
      crash = true;
    } else if (a == L"--lock-record") {
      lock_record = true;
    } else {
      operands.push_back(a);
    }
  }
  if (operands.size() != 3) {
    Say("usage: jet-holder [--crash] [--lock-record] DATABASE COMPUTER USER");
    return 2;
  }
  const HANDLE database =
      CreateFileW(operands[0].c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (database == INVALID_HANDLE_VALUE) {
    Say("cannot open: error " + std::to_string(GetLastError()));
    return 3;
  }
  const std::wstring lock_path = LockFilePath(operands[0]);
  const HANDLE lock = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    Say("cannot open the lock file: error " + std::to_string(GetLastError()));
    return 4;
  }
  uint64_t slot = 0;
  while (slot < lock_file::kMaxRecords && !Lock(lock, UserLock(slot), 1, true)) ++slot;
  if (slot == lock_file::kMaxRecords) {
    Say("no free slot in the lock file");
    return 4;
  }
  const std::string record = RecordName(operands[1]) + RecordName(operands[2]);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(slot * lock_file::kRecordSize);
  DWORD written = 0;
  if (!WriteFile(lock, record.data(), static_cast<DWORD>(record.size()), &written, &at) ||
      written != record.size()) {
    Say("cannot write the lock file: error " + std::to_string(GetLastError()));
    return 4;
  }
  const uint64_t record_at = slot * lock_file::kRecordSize;
  if ((lock_record && !Lock(lock, record_at, lock_file::kRecordSize, false)) ||
      !Lock(database, UserLock(slot), 1, true)) {
    Say("cannot lock: error " + std::to_string(GetLastError()));
    return 4;
  }
  Say("ready " + std::to_string(slot));

  WaitForInput();
  if (crash) TerminateProcess(GetCurrentProcess(), 70);

  Unlock(database, UserLock(slot), 1);
  CloseHandle(database);
  if (lock_record) Unlock(lock, record_at, lock_file::kRecordSize);
  Unlock(lock, UserLock(slot), 1);
  bool last = true;
  for (uint64_t s = 0; s < lock_file::kMaxRecords && last; ++s) {
    last = Lock(lock, UserLock(s), 1, true);
    if (last) Unlock(lock, UserLock(s), 1);
  }
  CloseHandle(lock);
  if (last && !DeleteFileW(lock_path.c_str())) {
    Say("cannot remove the lock file: error " + std::to_string(GetLastError()));
    return 4;
  }
  Say(last ? "released, lock file removed" : "released");
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  LocalFree(argv);
  return Run(args);
}
