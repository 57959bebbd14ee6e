/*
 * Steps a cursor over rows that were handed in complete when the result was built. `pos_` runs
 * from 0 to the row count, and the row count itself means that there is no current row. A read by
 * name becomes a read by index, which goes through Current() and so meets the same check for a
 * closed or exhausted result. MoveFirst rewinds but does not reopen a closed result.
 */
#include "layoutfile/recordset.h"

#include "layoutfile/util/casefold.h"
#include "layoutfile/error.h"

namespace layoutfile {

Recordset::Recordset(std::string source, std::shared_ptr<const std::vector<std::string>> fields,
                     std::vector<Record> records)
    : source_(std::move(source)), fields_(std::move(fields)), records_(std::move(records)) {}

void Recordset::MoveFirst() { pos_ = 0; }

void Recordset::MoveNext() {
  if (closed_ || pos_ >= records_.size()) {
    throw Error(ErrorCode::kInvalidOperation, "No current record in " + source_ + ".");
  }
  ++pos_;
}

bool Recordset::Eof() const { return closed_ || pos_ >= records_.size(); }

const Record& Recordset::Current() const {
  if (Eof()) throw Error(ErrorCode::kInvalidOperation, "No current record in " + source_ + ".");
  return records_[pos_];
}

size_t Recordset::IndexOf(std::string_view name) const {
  for (size_t k = 0; fields_ && k < fields_->size(); ++k) {
    if (EqualsIgnoreCase((*fields_)[k], name)) return k;
  }
  throw Error(ErrorCode::kFieldNotFound,
              "Item not found in this collection: no field '" + std::string(name) + "' in " +
                  source_ + ".");
}

// The name is resolved first, so an unknown name gives kFieldNotFound even when there is no
// current row.
const Value& Recordset::Field(std::string_view name) const { return Field(IndexOf(name)); }

const Value& Recordset::Field(size_t index) const {
  const Record& current = Current();
  if (index >= current.values.size()) {
    throw Error(ErrorCode::kFieldNotFound,
                "Item not found in this collection: no field number " + std::to_string(index) +
                    " in " + source_ + ".");
  }
  return current.values[index];
}

void Recordset::Close() {
  closed_ = true;
  // Destroys the rows, so references obtained from Current() or Field() dangle and RecordCount()
  // becomes 0. The field names stay available.
  records_.clear();
}

}  // namespace layoutfile
