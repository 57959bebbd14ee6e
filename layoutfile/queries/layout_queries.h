// The typed queries of the layout file, in place of statement text.
//
// Page names are matched ignoring case (Unicode-aware), keys as numbers.
// Nothing read from the file is ever interpreted as a query. The button
// table is read once and indexed by page, so a whole inspection is linear
// in the number of rows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "layoutfile/util/bulk_allocator.h"
#include "layoutfile/database.h"
#include "layoutfile/index_check.h"
#include "layoutfile/recordset.h"
#include "layoutfile/table/row.h"

namespace layoutfile {

enum class KeyMatch { kIn, kNotIn };
enum class KeyOrder { kNone, kAscending };

class LayoutQueries {
 public:
  explicit LayoutQueries(const Database& db);

  // Distinct page names of the button table, leaving out names that begin
  // with MAIN and the name CONTROL (any case). Field: pagename.
  Recordset PageList();
  // Buttons of the page whose key is below 7 or above 35 and whose name is
  // not PRE_VIEW.BTN (any case; a null name or key never qualifies), by key.
  Recordset InvalidButtons(std::string_view page);
  // The keydata values of InvalidButtons(page), in its order. Whole-number
  // keys are the ones read when the file was opened, so no row is read (an
  // inspection asks this of every page); keys of another type are read
  // with their rows, so that they come out exactly as the result holds them.
  std::vector<Value> InvalidKeys(std::string_view page);
  // One row per key that more than one button of the page holds (nulls not
  // counted), ascending. Fields: keydata, KeyCount.
  Recordset DuplicateKeys(std::string_view page);
  // The fields a query result holds; all of the table's when empty. A
  // drawing reads a page's rows again and needs only a few of their fields.
  using FieldList = std::span<const std::string_view>;

  // Buttons of the page whose key is (kIn) or is not (kNotIn) in `keys`; a
  // null key matches neither.
  Recordset ButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys, KeyMatch match,
                          KeyOrder order, FieldList fields = {});
  // How many rows ButtonsByKeys would list, told without reading them.
  size_t CountButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys,
                            KeyMatch match);
  // Graphic lines of the page.
  Recordset GraphicLines(std::string_view page, FieldList fields = {});

  // What a drawing of the page would meet, told without reading a row: the
  // keys of the buttons it draws (every button with a key), in scan order,
  // and whether every button and line it draws holds a number in each of its
  // coordinates (x1, y1, x2, y2; a line's x1, y1, xcnt). When one does not,
  // only the drawing itself says which.
  struct DrawnKeys {
    std::vector<double> keys;
    bool drawable = true;
  };
  DrawnKeys DrawingKeys(std::string_view page);

  // Keeps the cached rows in step after the engine wrote a new key.
  void NoteKeyWritten(const RowId& id, int64_t key);
  // The button table's keys as read at open and kept in step with written
  // ones, for the writer's check of an index on keydata (index_check.h).
  // Valid while these queries are.
  KnownColumn KnownKeys();

  // Positions of the key field and the button table's name, for the writer.
  const TableDef& ButtonTable();

 private:
  // What a query needs of a row, kept for the life of the open file; the
  // rows themselves are read again when a result opens. 16 bytes: there is
  // one per button.
  struct RowInfo {
    double key = 0;         // keydata as a number; NaN for null or no number
    uint32_t page = 0;      // the header slot (RowId::page, RowId::row)
    uint16_t row = 0;
    bool has_name : 1 = false;  // buttonname is not null
    bool preview : 1 = false;   // buttonname is PRE_VIEW.BTN (any case)
    bool drawable : 1 = false;  // every coordinate holds a plain number
    bool null_key : 1 = false;  // keydata is null (no key and no damage)

    bool has_key() const { return key == key; }
  };
  using RowList = std::span<const uint32_t>;  // positions in TableCache::rows
  struct PageRows {
    Value name;          // the first spelling seen
    uint32_t first = 0;  // its rows: by_row[first, first + count)
    uint32_t count = 0;
  };
  struct TableCache {
    const TableDef* table = nullptr;
    std::shared_ptr<const std::vector<std::string>> fields;
    std::vector<RowInfo, BulkAllocator<RowInfo>> rows;
    // Row positions grouped by page, each group in scan order.
    std::vector<uint32_t, BulkAllocator<uint32_t>> by_row;
    // Where a relocated row's bytes are (RowId::data_page, data_row).
    std::unordered_map<uint32_t, std::pair<uint32_t, uint16_t>> relocated;
    std::map<std::string, PageRows> by_page;  // folded page name -> rows
    // What a result of some fields reads, by the names asked for (joined
    // by '\n'; "" for all of them): the fields' names, their columns, and
    // where the key is among them.
    struct Projection {
      std::shared_ptr<const std::vector<std::string>> fields;
      std::vector<const Column*> columns;
      std::vector<ColumnRef> refs;
      size_t key_at = 0;  // columns.size(): the key is not among them
    };
    std::map<std::string, Projection, std::less<>> projections;
    std::vector<std::string> page_order;      // folded names, first-seen order
    const Column* key_col = nullptr;          // buttons: keydata
    // The last page asked for, as given, and its rows: the queries of one
    // page follow each other.
    std::string last_page;
    RowList last_rows;
    bool has_last = false;

    RowId IdOf(uint32_t k) const;
  };
  TableCache& Load(std::string_view table_name, TableCache& cache, bool buttons);
  TableCache& Lines();
  RowList RowsOf(TableCache& cache, std::string_view page);
  // Reads the listed rows, in the given order, with the fields asked for.
  Recordset Make(TableCache& cache, const RowList& rows, FieldList fields) const;
  const TableCache::Projection& ProjectionOf(TableCache& cache, FieldList fields) const;
  void SortByKey(std::vector<uint32_t>& rows) const;
  // Whether InvalidButtons lists the row.
  static bool Invalid(const RowInfo& r);
  // Calls take(k) for each row ButtonsByKeys lists, in scan order.
  template <class Take>
  void ForEachByKeys(std::string_view page, const std::vector<int64_t>& keys, KeyMatch match,
                     Take&& take);

  const Database& db_;
  TableCache buttons_;
  TableCache lines_;
  std::shared_ptr<const std::vector<std::string>> duplicate_fields_;
};

}  // namespace layoutfile
