// The one error type of the layout-file engine.
//
// Every failure carries a number and a text that names the file and, where
// it applies, the table and page. The numbers follow the ones users know
// from the Jet engine's own messages, so a support request quoting a number
// means the same thing here. The database password never goes into a text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace layoutfile {

enum class ErrorCode : int {
  kFileNotFound = 3024,       // the path names no file
  kFileInUse = 3045,          // another program holds the file or its lock
  kReadOnly = 3027,           // a write on a file opened read-only
  kWrongPassword = 3031,      // not a valid password
  kCorrupt = 3049,            // damaged: a structure points outside the file or loops
  kTableNotFound = 3078,      // no such table
  kFieldNotFound = 3265,      // no such field (column) in this table or result
  kNotADatabase = 3343,       // unrecognised database format
  kUnsupportedFormat = 3344,  // a Jet-like file of a version we do not support
  kIoError = 3051,            // the operating system refused a read or write
  kInvalidOperation = 3251,   // not supported on this object (e.g. no current row)
  kTypeMismatch = 3464,       // a value that the column's type cannot hold
  kDataChanged = 3197,        // the file changed since the row was read
  kIndexUnsupported = 3709,   // an index the engine cannot keep consistent
  kDuplicateKey = 3022,       // a change would give a unique index the same key twice
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& text) : std::runtime_error(text), code_(code) {}

  ErrorCode code() const { return code_; }
  int number() const { return static_cast<int>(code_); }
  std::string text() const { return what(); }

 private:
  ErrorCode code_;
};

}  // namespace layoutfile
