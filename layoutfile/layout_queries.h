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
  // rows themselves are read again when a result opens.
  struct RowInfo {
    RowId id;
    std::optional<double> key;  // keydata as a number; nullopt for null
    bool has_name = false;      // buttonname is not null
    bool preview = false;       // buttonname is PRE_VIEW.BTN (any case)
  };
  struct PageRows {
    Value name;  // the first spelling seen
    std::vector<size_t> rows;
  };
  struct TableCache {
    const TableDef* table = nullptr;
    std::shared_ptr<const std::vector<std::string>> fields;
    std::vector<RowInfo> rows;
    std::map<std::string, PageRows> by_page;  // folded page name -> rows
    std::vector<std::string> page_order;      // folded names, first-seen order
  };
  TableCache& Load(std::string_view table_name, TableCache& cache, bool buttons);
  const std::vector<size_t>& RowsOf(TableCache& cache, std::string_view page);
  // Reads the listed rows, all fields, in the given order.
  Recordset Make(const TableCache& cache, const std::vector<size_t>& rows) const;
  void SortByKey(std::vector<size_t>& rows) const;

  const Database& db_;
  TableCache buttons_;
  TableCache lines_;
  std::map<std::pair<uint32_t, uint16_t>, size_t> by_id_;  // header slot -> button row
};

}  // namespace layoutfile
