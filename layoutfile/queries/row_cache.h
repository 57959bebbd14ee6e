// What the layout queries keep of a table's rows for the life of the open
// file: a few facts of each row, read in one scan, and the rows grouped by
// page. The rows themselves are read again when a result opens.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/recordset.h"
#include "layoutfile/table/row.h"
#include "layoutfile/util/bulk_allocator.h"

namespace layoutfile {

class RowCache {
 public:
  // What a query needs of a row. 16 bytes: there is one per button.
  struct RowInfo {
    double key = 0;     // keydata as a number; NaN for null or no number
    uint32_t page = 0;  // the header slot (RowId::page, RowId::row)
    uint16_t row = 0;
    bool has_name : 1 = false;  // buttonname is not null
    bool preview : 1 = false;   // buttonname is PRE_VIEW.BTN (any case)
    bool drawable : 1 = false;  // every coordinate holds a plain number
    bool null_key : 1 = false;  // keydata is null (no key and no damage)

    bool has_key() const { return key == key; }
  };
  using RowList = std::span<const uint32_t>;  // positions in rows()
  struct PageRows {
    Value name;          // the first spelling seen
    uint32_t first = 0;  // its rows: by_row[first, first + count)
    uint32_t count = 0;
  };
  // The fields a result holds; all of the table's when empty.
  using FieldList = std::span<const std::string_view>;

  // Reads the table's rows once; later calls return at once. `buttons`:
  // the button table, whose keys and names are kept too.
  void Load(const Database& db, std::string_view table_name, bool buttons);

  const TableDef& table() const { return *table_; }
  const Column* key_column() const { return key_col_; }
  std::span<const RowInfo> rows() const { return rows_; }
  const RowInfo& row(uint32_t k) const { return rows_[k]; }
  // Folded page names, in the order first seen, and each page's rows.
  const std::vector<std::string>& page_order() const { return page_order_; }
  const PageRows& page(const std::string& folded) const { return by_page_.find(folded)->second; }
  uint32_t first_row(const PageRows& p) const { return by_row_[p.first]; }
  // The page's rows (its name matched ignoring case), in scan order.
  RowList RowsOf(std::string_view page);
  RowId IdOf(uint32_t k) const;

  // Reads the listed rows, in the given order, with the fields asked for.
  // kDataChanged when a row's key is no longer the one read at Load.
  Recordset Read(const RowList& rows, FieldList fields);
  // Keeps the row's key in step after the engine wrote a new one.
  void NoteKeyWritten(const RowId& id, int64_t key);

 private:
  // What a result of some fields reads, by the names asked for (joined
  // by '\n'; "" for all of them): the fields' names, their columns, and
  // where the key is among them.
  struct Projection {
    std::shared_ptr<const std::vector<std::string>> fields;
    std::vector<const Column*> columns;
    std::vector<ColumnRef> refs;
    size_t key_at = 0;  // columns.size(): the key is not among them
  };
  const Projection& ProjectionOf(FieldList fields);
  // Lays each page's rows out in one stretch of by_row_, in scan order.
  void GroupByPage(const std::vector<PageRows*>& groups,
                   const std::vector<uint32_t, BulkAllocator<uint32_t>>& group_of);

  const Database* db_ = nullptr;
  const TableDef* table_ = nullptr;
  std::shared_ptr<const std::vector<std::string>> fields_;
  std::vector<RowInfo, BulkAllocator<RowInfo>> rows_;
  // Row positions grouped by page, each group in scan order.
  std::vector<uint32_t, BulkAllocator<uint32_t>> by_row_;
  // Where a relocated row's bytes are (RowId::data_page, data_row).
  std::unordered_map<uint32_t, std::pair<uint32_t, uint16_t>> relocated_;
  std::map<std::string, PageRows> by_page_;  // folded page name -> rows
  std::map<std::string, Projection, std::less<>> projections_;
  std::vector<std::string> page_order_;  // folded names, first-seen order
  const Column* key_col_ = nullptr;      // buttons: keydata
  // The last page asked for, as given, and its rows: the queries of one
  // page follow each other.
  std::string last_page_;
  RowList last_rows_;
  bool has_last_ = false;
};

}  // namespace layoutfile
