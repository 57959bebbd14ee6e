// Index entry bytes of whole-number keys.
//
// Entries are compared as whole byte strings (key bytes, then the row
// pointer), which is the order the engine keeps them in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layoutfile/index/entry_bytes.h"
#include "layoutfile/pager/jet_format.h"
#include "layoutfile/table/table_def.h"
#include "layoutfile/value.h"

namespace layoutfile {

// The entry bytes of a row: each key column's flag and encoded value, then
// the row's header slot. Throws kIndexUnsupported for a key type whose
// encoding is not a plain integer.
EntryBytes EncodeIndexEntry(const TableDef& table, const RealIndex& index,
                            const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                            const std::string& where);

// The same, appended to `out`: a scan encodes one entry per row.
void AppendIndexEntry(const TableDef& table, const RealIndex& index,
                      const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                      const std::string& where, EntryBytes& out);

// One key column's part of an entry: its flag byte, then the value (a
// whole number, or page-name text in the file version's sort order).
EntryBytes EncodeKeyColumn(JetVersion version, const Column& column, bool ascending,
                           const Value& value, const std::string& where);

// How many bytes a key column's part of an entry takes, when that follows
// from its type alone (a flag byte for a null, else the flag and the fixed
// width of the encoded value); nullopt for text and other variable keys.
std::optional<size_t> KeyColumnWidth(const Column& column, bool is_null);

// Where the stored entries of an index page end, from its entry bitmap.
struct IndexEntryEnds {
  std::vector<uint32_t> ends;   // each past the one before, inside the page
  std::optional<uint32_t> bad;  // the first end that is not; the bitmap is not read on
};
IndexEntryEnds ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f);
// The same into `out`, whose buffer is reused: a write reads many pages.
void ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f,
                        IndexEntryEnds& out);

// The first entry end and the last two, without reading the ends between:
// enough to peek at a page's first and last entries. `count` is 0, 1, or 2
// for two or more; `bad` says ReadIndexEntryEnds would find a bad end.
struct IndexEntryEdges {
  size_t count = 0;
  uint32_t first = 0;
  uint32_t before_last = 0;
  uint32_t last = 0;
  bool bad = false;
};
IndexEntryEdges ReadIndexEntryEdges(std::span<const uint8_t> page, const FormatConstants& f);

}  // namespace layoutfile
