// Column values to and from their stored bytes: any type decoded into a
// Value, whole numbers encoded for the key writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layoutfile/pager/pager.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/table_def.h"
#include "layoutfile/value.h"

namespace layoutfile {

Value DecodeValue(const Pager& pager, const Column& column, const Page& page,
                  const ColumnSlice& slice);

// The bytes of a Memo or OLE value, following long-value pages.
std::string ReadLongValue(const Pager& pager, ByteView field);

// The stored bytes of the whole number `key` in the column's type. Throws
// kTypeMismatch when it does not fit, or when the type holds no whole
// number; `where` names the field in the message.
std::vector<uint8_t> EncodeWholeNumber(const Column& c, int64_t key, const std::string& where);

}  // namespace layoutfile
