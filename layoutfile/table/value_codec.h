// Turns a column's bytes into a Value.
#pragma once

#include "layoutfile/pager/pager.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/table_def.h"
#include "layoutfile/value.h"

namespace layoutfile {

Value DecodeValue(const Pager& pager, const Column& column, const Page& page,
                  const ColumnSlice& slice);

// The bytes of a Memo or OLE value, following long-value pages.
std::string ReadLongValue(const Pager& pager, ByteView field);

}  // namespace layoutfile
