// The typed queries of the layout file, in place of statement text.
//
// Page names are matched ignoring case (Unicode-aware), keys as numbers.
// Nothing read from the file is ever interpreted as a query. The button
// table is read once and indexed by page, so a whole inspection is linear
// in the number of rows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/recordset.h"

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
  // One row per key that more than one button of the page holds (nulls not
  // counted), ascending. Fields: keydata, KeyCount.
  Recordset DuplicateKeys(std::string_view page);
  // Buttons of the page whose key is (kIn) or is not (kNotIn) in `keys`; a
  // null key matches neither.
  Recordset ButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys, KeyMatch match,
                          KeyOrder order);
  // Graphic lines of the page.
  Recordset GraphicLines(std::string_view page);

  // Keeps the cached rows in step after the engine wrote a new key.
  void NoteKeyWritten(const RowId& id, int64_t key);

  // Positions of the key field and the button table's name, for the writer.
  const TableDef& ButtonTable();

 private:
  // What a query needs of a row, kept for the life of the open file; the
  // rows themselves are read again when a result opens. Small: there is
  // one per button.
  struct RowInfo {
    double key = 0;  // keydata as a number; NaN for null or no number
    // The RowId, without its padding.
    uint32_t page = 0;
    uint32_t data_page = 0;
    uint16_t row = 0;
    uint16_t data_row = 0;
    bool has_name = false;  // buttonname is not null
    bool preview = false;   // buttonname is PRE_VIEW.BTN (any case)

    bool has_key() const { return key == key; }
    RowId id() const { return {page, row, data_page, data_row}; }
    void set_id(const RowId& id) {
      page = id.page;
      row = id.row;
      data_page = id.data_page;
      data_row = id.data_row;
    }
  };
  using RowList = std::vector<uint32_t>;  // positions in TableCache::rows
  struct PageRows {
    Value name;  // the first spelling seen
    RowList rows;
  };
  struct TableCache {
    const TableDef* table = nullptr;
    std::shared_ptr<const std::vector<std::string>> fields;
    std::vector<RowInfo> rows;
    std::map<std::string, PageRows> by_page;  // folded page name -> rows
    std::vector<std::string> page_order;      // folded names, first-seen order
  };
  TableCache& Load(std::string_view table_name, TableCache& cache, bool buttons);
  const RowList& RowsOf(TableCache& cache, std::string_view page);
  // Reads the listed rows, all fields, in the given order.
  Recordset Make(const TableCache& cache, const RowList& rows) const;
  void SortByKey(RowList& rows) const;

  const Database& db_;
  TableCache buttons_;
  TableCache lines_;
  std::map<std::pair<uint32_t, uint16_t>, size_t> by_id_;  // header slot -> button row
};

}  // namespace layoutfile
