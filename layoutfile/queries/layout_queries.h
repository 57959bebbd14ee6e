// The typed queries of the layout file, in place of statement text.
//
// Page names are matched ignoring case (Unicode-aware), keys as numbers.
// Nothing read from the file is ever interpreted as a query. The button
// table is read once and indexed by page (row_cache.h), so a whole
// inspection is linear in the number of rows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/index_check.h"
#include "layoutfile/recordset.h"
#include "layoutfile/queries/row_cache.h"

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
  using FieldList = RowCache::FieldList;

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
  using RowInfo = RowCache::RowInfo;
  using RowList = RowCache::RowList;
  RowCache& Buttons();
  RowCache& Lines();
  void SortByKey(std::vector<uint32_t>& rows) const;
  // Whether InvalidButtons lists the row.
  static bool Invalid(const RowInfo& r);
  // Calls take(k) for each row ButtonsByKeys lists, in scan order.
  template <class Take>
  void ForEachByKeys(std::string_view page, const std::vector<int64_t>& keys, KeyMatch match,
                     Take&& take);

  const Database& db_;
  RowCache buttons_;
  RowCache lines_;
  std::shared_ptr<const std::vector<std::string>> duplicate_fields_;
};

}  // namespace layoutfile
