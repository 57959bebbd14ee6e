// Query results with the cursor operations the inspection and repair use.
//
// Membership and order are fixed when a result opens: a row updated while
// the result is open stays where it was. Several results may be open at
// once. Fields are found by name ignoring case.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/value.h"

namespace layoutfile {

struct Record {
  RowId id;
  std::vector<Value> values;  // in the order of the result's field names
};

class Recordset {
 public:
  Recordset() = default;
  Recordset(std::string source, std::shared_ptr<const std::vector<std::string>> fields,
            std::vector<Record> records);

  void MoveFirst();
  void MoveNext();
  // True past the last row and on an empty result. (Named so because EOF is
  // a macro of the C library.)
  bool Eof() const;
  long RecordCount() const { return static_cast<long>(records_.size()); }
  // The current row's field; kFieldNotFound for an unknown name,
  // kInvalidOperation when there is no current row or the result is closed.
  const Value& Field(std::string_view name) const;
  // The position of a field, for reading many rows by it: Field(FieldIndex(n))
  // is Field(n). kFieldNotFound for an unknown name.
  size_t FieldIndex(std::string_view name) const { return IndexOf(name); }
  const Value& Field(size_t index) const;
  const Record& Current() const;
  const std::vector<std::string>& FieldNames() const {
    static const std::vector<std::string> kNone;
    return fields_ ? *fields_ : kNone;
  }
  const std::vector<Record>& Records() const { return records_; }
  void Close();
  bool closed() const { return closed_; }

 private:
  size_t IndexOf(std::string_view name) const;
  std::string source_;  // for messages: "BUTTONTB in FILE"
  std::shared_ptr<const std::vector<std::string>> fields_;
  std::vector<Record> records_;
  size_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace layoutfile
