// On-disk constants of the Jet 3 and Jet 4 database formats, in one place.
// (The journal's own layout is in journal.h; the few facts only the test-file
// builder writes are in tools/mklayout/writer_format.h.)
//
// Every offset is relative to the start of its structure (page, definition
// buffer, descriptor, ...). Multi-byte integers are little-endian except
// inside index entries. Offsets agree with mdbtools' file.c constants and
// with the bytes of engine-written sample files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace layoutfile {

enum class JetVersion { kJet3, kJet4 };

struct FormatConstants {
  JetVersion version;
  uint32_t page_size;

  // Page 0: length of the RC4-obfuscated header region starting at 0x18,
  // and of the stored database password inside it.
  uint32_t header_mask_len;
  uint32_t password_len;

  // Data pages: row count and the row-offset table behind it.
  uint32_t data_row_count;
  uint32_t data_row_table;

  // Table definition (offsets into the joined definition buffer).
  uint32_t tdef_num_rows;
  uint32_t tdef_autonumber;
  uint32_t tdef_table_type;
  uint32_t tdef_max_cols;
  uint32_t tdef_num_var_cols;
  uint32_t tdef_num_cols;
  uint32_t tdef_num_idx;
  uint32_t tdef_num_real_idx;
  uint32_t tdef_usage_map;
  uint32_t tdef_free_map;
  uint32_t tdef_header_end;
  uint32_t tdef_real_idx_block;  // per-real-index row-count block

  // Column descriptor.
  uint32_t col_desc_size;
  uint32_t col_type;
  uint32_t col_num;
  uint32_t col_var_index;
  uint32_t col_index;
  uint32_t col_sort_order;
  uint32_t col_precision;  // Jet 4 Decimal only
  uint32_t col_scale;      // Jet 4 Decimal only
  uint32_t col_flags;
  uint32_t col_fixed_offset;
  uint32_t col_length;

  // Names in the definition: length prefix size (bytes), then the name in the
  // database code page (Jet 3) or UCS-2LE (Jet 4).
  uint32_t name_len_size;

  // Real-index definition.
  uint32_t real_idx_size;
  uint32_t real_idx_cols;  // tdef::kIndexColumnSlots column slots
  uint32_t real_idx_usage_map;
  uint32_t real_idx_root;
  uint32_t real_idx_flags;

  // Logical-index definition.
  uint32_t logical_idx_size;
  uint32_t logical_idx_num;
  uint32_t logical_idx_real_num;
  uint32_t logical_idx_rel_type;
  uint32_t logical_idx_type;

  // Rows: size of the column-count, EOD, var-offset and var-count fields.
  uint32_t row_count_size;

  // Index pages (0x03 node, 0x04 leaf).
  uint32_t idx_prev_page;
  uint32_t idx_next_page;
  uint32_t idx_tail_page;
  uint32_t idx_prefix_len;
  uint32_t idx_prefix_len_size;
  uint32_t idx_bitmap;
  uint32_t idx_entries_start;
};

inline constexpr FormatConstants kJet3{
    .version = JetVersion::kJet3,
    .page_size = 2048,
    .header_mask_len = 126,
    .password_len = 20,
    .data_row_count = 8,
    .data_row_table = 10,
    .tdef_num_rows = 12,
    .tdef_autonumber = 16,
    .tdef_table_type = 20,
    .tdef_max_cols = 21,
    .tdef_num_var_cols = 23,
    .tdef_num_cols = 25,
    .tdef_num_idx = 27,
    .tdef_num_real_idx = 31,
    .tdef_usage_map = 35,
    .tdef_free_map = 39,
    .tdef_header_end = 43,
    .tdef_real_idx_block = 8,
    .col_desc_size = 18,
    .col_type = 0,
    .col_num = 1,
    .col_var_index = 3,
    .col_index = 5,
    .col_sort_order = 9,
    .col_precision = 11,  // unused: Jet 3 has no Decimal
    .col_scale = 12,
    .col_flags = 13,
    .col_fixed_offset = 14,
    .col_length = 16,
    .name_len_size = 1,
    .real_idx_size = 39,
    .real_idx_cols = 0,
    .real_idx_usage_map = 30,
    .real_idx_root = 34,
    .real_idx_flags = 38,
    .logical_idx_size = 20,
    .logical_idx_num = 0,
    .logical_idx_real_num = 4,
    .logical_idx_rel_type = 8,
    .logical_idx_type = 19,
    .row_count_size = 1,
    .idx_prev_page = 8,
    .idx_next_page = 12,
    .idx_tail_page = 16,
    .idx_prefix_len = 20,
    .idx_prefix_len_size = 1,  // a u16 read here gives 256 on node pages
    .idx_bitmap = 22,
    .idx_entries_start = 0xF8,
};

inline constexpr FormatConstants kJet4{
    .version = JetVersion::kJet4,
    .page_size = 4096,
    .header_mask_len = 128,
    .password_len = 40,
    .data_row_count = 12,
    .data_row_table = 14,
    .tdef_num_rows = 16,
    .tdef_autonumber = 20,
    .tdef_table_type = 40,
    .tdef_max_cols = 41,
    .tdef_num_var_cols = 43,
    .tdef_num_cols = 45,
    .tdef_num_idx = 47,
    .tdef_num_real_idx = 51,
    .tdef_usage_map = 55,
    .tdef_free_map = 59,
    .tdef_header_end = 63,
    .tdef_real_idx_block = 12,
    .col_desc_size = 25,
    .col_type = 0,
    .col_num = 5,
    .col_var_index = 7,
    .col_index = 9,
    .col_sort_order = 11,
    .col_precision = 11,
    .col_scale = 12,
    .col_flags = 15,
    .col_fixed_offset = 21,
    .col_length = 23,
    .name_len_size = 2,
    .real_idx_size = 52,
    .real_idx_cols = 4,
    .real_idx_usage_map = 34,
    .real_idx_root = 38,
    .real_idx_flags = 46,
    .logical_idx_size = 28,
    .logical_idx_num = 4,
    .logical_idx_real_num = 8,
    .logical_idx_rel_type = 12,
    .logical_idx_type = 23,
    .row_count_size = 2,
    .idx_prev_page = 12,  // Jet 4 moved the sibling links by four bytes
    .idx_next_page = 16,
    .idx_tail_page = 20,
    .idx_prefix_len = 24,
    .idx_prefix_len_size = 2,
    .idx_bitmap = 27,
    .idx_entries_start = 0x1E0,
};

// Page 0 (database definition page).
namespace header {
inline constexpr uint32_t kEngineName = 0x04;  // NUL-terminated, 16 bytes
inline constexpr std::string_view kJetEngineName = "Standard Jet DB";
inline constexpr std::string_view kAceEngineName = "Standard ACE DB";
inline constexpr uint32_t kVersion = 0x14;     // 0 Jet 3, 1 Jet 4, >= 2 ACE
inline constexpr uint8_t kVersionJet3 = 0;
inline constexpr uint8_t kVersionJet4 = 1;
inline constexpr uint32_t kMaskStart = 0x18;   // obfuscated region starts here
inline constexpr std::array<uint8_t, 4> kMaskKey = {0xC7, 0xDA, 0x39, 0x6B};
inline constexpr uint32_t kSortOrder = 0x3A;   // Jet 3
inline constexpr uint32_t kCodePage = 0x3C;
inline constexpr uint32_t kDatabaseKey = 0x3E; // 0: pages are not RC4-encoded
inline constexpr uint32_t kPassword = 0x42;
inline constexpr uint32_t kCreationDate = 0x72;  // Jet 4, double; masks the password
// The 24 bytes every engine writes at the start of the obfuscated region.
inline constexpr std::array<uint8_t, 24> kMagic = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0,
                                                    3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
inline constexpr uint16_t kDefaultCodePage = 1252;
inline constexpr uint16_t kGeneralSortOrder = 0x0409;
}  // namespace header

// Data and index pages begin alike: the type, 0x01, the bytes left free,
// and the page of the table definition they belong to.
namespace page_header {
inline constexpr uint32_t kFreeSpace = 2;  // u16
inline constexpr uint32_t kOwner = 4;      // u32
}  // namespace page_header

// Byte 0 of every page.
namespace page_type {
inline constexpr uint8_t kDatabase = 0x00;
inline constexpr uint8_t kData = 0x01;
inline constexpr uint8_t kTableDef = 0x02;
inline constexpr uint8_t kIndexNode = 0x03;
inline constexpr uint8_t kIndexLeaf = 0x04;
inline constexpr uint8_t kUsageBitmap = 0x05;
}  // namespace page_type

// Row-offset table entries of data pages.
namespace row_flag {
inline constexpr uint16_t kOffsetMask = 0x1FFF;
// Alone: the slot holds a 4-byte pointer to the row's relocated data.
inline constexpr uint16_t kOverflow = 0x4000;
// Alone: relocated data, reached only through its pointer. With kOverflow:
// a deleted row.
inline constexpr uint16_t kRelocated = 0x8000;
inline constexpr uint16_t kDeleted = kOverflow | kRelocated;
inline constexpr uint16_t kFlagMask = kDeleted;
}  // namespace row_flag

// Table-definition pages: "VC" at 2 (Jet 3), next definition page at 4.
namespace tdef {
inline constexpr uint32_t kNextPage = 4;
inline constexpr uint32_t kContinuationData = 8;  // continuation pages are read from here
inline constexpr uint32_t kLength = 8;            // definition length in the first page
inline constexpr uint8_t kUserTable = 0x4E;
inline constexpr uint8_t kSystemTable = 0x53;
inline constexpr uint16_t kNoColumn = 0xFFFF;
inline constexpr uint32_t kIndexColumnSlots = 10;
// A real index's column slot: u16 column number (kNoColumn: unused), then
// the order byte.
inline constexpr uint32_t kIndexColumnSlotSize = 3;
inline constexpr uint32_t kIndexColumnOrder = 2;
inline constexpr uint8_t kIndexColumnAscending = 0x01;
inline constexpr uint8_t kIndexColumnDescending = 0x02;
inline constexpr uint32_t kJet4Constant = 1625;  // recurs in Jet 4 headers and descriptors
inline constexpr uint32_t kJet4IndexConstant = 1923;
// A long-value column's entry after the index names: u16 column, u32
// owned-pages map, u32 free-space map.
inline constexpr uint32_t kLongValueMapsEntry = 10;
}  // namespace tdef

// Column type codes.
namespace col_type {
inline constexpr uint8_t kBoolean = 0x01;
inline constexpr uint8_t kByte = 0x02;
inline constexpr uint8_t kInteger = 0x03;
inline constexpr uint8_t kLong = 0x04;
inline constexpr uint8_t kCurrency = 0x05;
inline constexpr uint8_t kSingle = 0x06;
inline constexpr uint8_t kDouble = 0x07;
inline constexpr uint8_t kDateTime = 0x08;
inline constexpr uint8_t kBinary = 0x09;
inline constexpr uint8_t kText = 0x0A;
inline constexpr uint8_t kOle = 0x0B;
inline constexpr uint8_t kMemo = 0x0C;
inline constexpr uint8_t kGuid = 0x0F;
inline constexpr uint8_t kNumeric = 0x10;
// Byte, Integer and Long: the types whose values are whole numbers.
inline constexpr bool IsWholeNumber(uint8_t type) {
  return type == kByte || type == kInteger || type == kLong;
}
}  // namespace col_type

// Column descriptor flag bits.
namespace col_flag {
inline constexpr uint8_t kFixed = 0x01;
inline constexpr uint8_t kUpdatable = 0x02;  // set on essentially every column
inline constexpr uint8_t kAutoLong = 0x04;
inline constexpr uint8_t kReplication = 0x10;
inline constexpr uint8_t kAutoGuid = 0x40;  // Jet 4 only
inline constexpr uint8_t kHyperlink = 0x80;
// Jet 4 extended flags.
inline constexpr uint8_t kCompressedUnicode = 0x01;
}  // namespace col_flag

// Real-index flags.
namespace index_flag {
inline constexpr uint8_t kUnique = 0x01;
inline constexpr uint8_t kIgnoreNulls = 0x02;
inline constexpr uint8_t kRequired = 0x08;
}  // namespace index_flag

// Index entry flag bytes (one per key column).
namespace index_entry {
inline constexpr uint8_t kAscending = 0x7F;
inline constexpr uint8_t kAscendingNull = 0x00;
inline constexpr uint8_t kDescending = 0x80;
inline constexpr uint8_t kDescendingNull = 0xFF;
}  // namespace index_entry

// Usage maps: byte 0 of the map row.
namespace usage_map {
inline constexpr uint8_t kInline = 0x00;
inline constexpr uint8_t kReference = 0x01;
inline constexpr uint32_t kInlineHeader = 5;  // type byte + u32 start page
inline constexpr uint32_t kBitmapPageHeader = 4;  // 05 01 00 00, then the bitmap
inline constexpr uint8_t kBitmapPageMark = 0x01;   // byte 1 of a bitmap page
// The page whose row 0 is the map of free pages (owner field 1).
inline constexpr uint32_t kGlobalMapPage = 1;
}  // namespace usage_map

// Long values (Memo, OLE): 12-byte header in the row.
namespace long_value {
inline constexpr uint32_t kHeaderSize = 12;
inline constexpr uint8_t kInline = 0x80;
inline constexpr uint8_t kSinglePage = 0x40;
inline constexpr uint8_t kChained = 0x00;
inline constexpr std::string_view kPageOwner = "LVAL";
}  // namespace long_value

// The system catalog.
namespace catalog {
inline constexpr uint32_t kPage = 2;
inline constexpr std::string_view kTable = "MSysObjects";
inline constexpr std::string_view kColId = "Id";
inline constexpr std::string_view kColParentId = "ParentId";
inline constexpr std::string_view kColName = "Name";
inline constexpr std::string_view kColType = "Type";
inline constexpr std::string_view kColFlags = "Flags";
inline constexpr std::string_view kColLvProp = "LvProp";
inline constexpr int kTypeTable = 1;
inline constexpr int kTypeMask = 0x7F;
inline constexpr uint32_t kSystemFlags = 0x80000002;
inline constexpr uint32_t kPageOfIdMask = 0x00FFFFFF;
inline constexpr int32_t kTablesContainerId = 0x0F000001;
inline constexpr int32_t kRootContainerId = 0x0F000000;
}  // namespace catalog

// pg_row pointers: bits 0-7 row number, bits 8-31 page number.
inline constexpr uint32_t PageOf(uint32_t pg_row) { return pg_row >> 8; }
inline constexpr uint32_t RowOf(uint32_t pg_row) { return pg_row & 0xFF; }
inline constexpr uint32_t MakePgRow(uint32_t page, uint32_t row) { return (page << 8) | row; }

// Upper bounds that turn a damaged pointer chain into an error, not a hang.
// (Rows per page: a reader's bound, far above what any writer puts there.)
inline constexpr uint32_t kMaxRowsPerPage = 1000;
inline constexpr uint32_t kMaxOverflowHops = 8;
// Access allows 255 fields per table; columns deleted since still count, so
// leave room for them.
inline constexpr uint32_t kMaxColumns = 1024;

}  // namespace layoutfile
