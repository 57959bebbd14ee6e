/*
 * Writes one table from its spec, in the order in which the parts depend on each other: column
 * layout, rows, relocated data, indexes, usage maps, definition. The rows yield header_slots, the
 * addresses by which indexes reach the live rows, and the page list for the owned-pages map. The
 * definition and holder pages must be allocated beforehand, because data pages name the first as
 * owner and map addresses name the second before either is filled.
 */
#include "tools/mklayout/table_writer.h"

#include <algorithm>
#include <optional>
#include <set>

#include "tools/mklayout/index_writer.h"
#include "tools/mklayout/long_values.h"
#include "tools/mklayout/row_encoder.h"
#include "tools/mklayout/tdef_writer.h"
#include "tools/mklayout/text_codec.h"
#include "tools/mklayout/usage_map.h"

namespace mklayout {

namespace lf = layoutfile;

namespace {

// Fills data pages of one table in order.
class RowPlacer {
 public:
  RowPlacer(PageFile& file, uint32_t owner) : file_(file), owner_(owner) {}

  // Returns the packed page and row address. Only the newest page is tried: once a row does not
  // fit, a new page starts and the room left on the old one stays unused. The size check comes
  // first because a row above MaxRow would not fit a fresh page either.
  uint32_t Place(std::span<const uint8_t> row, uint16_t flags, const std::string& where) {
    if (row.size() > DataPage::MaxRow(file_.format())) {
      throw Error(where + ": row of " + std::to_string(row.size()) +
                  " bytes is larger than a page");
    }
    if (!page_ || !page_->Fits(row.size())) {
      page_.emplace(file_, file_.Allocate(), owner_);
      pages_.push_back(page_->page());
    }
    uint16_t r = page_->Add(row, flags);
    return lf::MakePgRow(page_->page(), r);
  }
  const std::vector<uint32_t>& pages() const { return pages_; }

 private:
  PageFile& file_;
  uint32_t owner_;
  std::optional<DataPage> page_;
  std::vector<uint32_t> pages_;
};

}  // namespace

void WriteTable(PageFile& file, const TableSpec& table, TablePages pages, bool system,
                uint16_t codepage) {
  const auto& f = file.format();
  const std::string where = "table \"" + table.name + "\"";
  TableLayout layout = LayOutColumns(table, f);
  // One writer per column, whatever its type, so that EncodeRow can look it up by column number.
  std::vector<LongValueWriter> long_values(layout.columns.size(), LongValueWriter(file));
  RowContext ctx{f, codepage, long_values};

  std::set<size_t> relocated;
  for (size_t r : table.relocated) {
    if (r >= table.rows.size()) {
      throw Error(where + ": relocated row " + std::to_string(r) + " does not exist");
    }
    relocated.insert(r);
  }

  // Deleted rows go evenly between the live ones: deleted k before live row
  // (k + 1) * n / (d + 1).
  const size_t n = table.rows.size();
  const size_t d = table.deleted.size();
  RowPlacer placer(file, pages.tdef);
  std::vector<uint32_t> header_slots(n);
  std::vector<std::pair<uint32_t, Bytes>> moved;  // header slot, data
  size_t next_deleted = 0;
  // Places the deleted rows that are due at or before `live`. With n = 10 and d = 2 they go before
  // live rows 3 and 6. They get no header slot, which keeps them out of the indexes.
  auto place_deleted_before = [&](size_t live) {
    while (next_deleted < d && (next_deleted + 1) * n / (d + 1) <= live) {
      std::string w = where + " deleted row " + std::to_string(next_deleted);
      Bytes bytes = EncodeRow(layout, table.deleted[next_deleted], ctx, w);
      placer.Place(bytes, lf::row_flag::kDeleted, w);
      ++next_deleted;
    }
  };
  for (size_t r = 0; r < n; ++r) {
    place_deleted_before(r);
    std::string w = where + " row " + std::to_string(r);
    Bytes bytes = EncodeRow(layout, table.rows[r], ctx, w);
    if (relocated.count(r)) {
      // Four zero bytes reserve room for the address of the moved data. The slot recorded is the
      // stub's, so index entries lead to the stub.
      Bytes stub(4, 0);
      header_slots[r] = placer.Place(stub, lf::row_flag::kOverflow, w);
      moved.emplace_back(header_slots[r], std::move(bytes));
    } else {
      header_slots[r] = placer.Place(bytes, 0, w);
    }
  }
  // Needed when the table has deleted rows but no live ones. With n above 0 the formula stays
  // below n, so the loop has already placed them all.
  place_deleted_before(n);
  // Relocated data goes to later pages of the table, as the engine leaves
  // rows that grew; each header slot then points at it.
  for (auto& [slot, bytes] : moved) {
    uint32_t target = placer.Place(bytes, lf::row_flag::kRelocated, where + " relocated row");
    std::span<uint8_t> stub =
        RowBytes(file, lf::PageOf(slot), static_cast<uint16_t>(lf::RowOf(slot)));
    Put32(stub, 0, target);
  }

  std::vector<TdefIndex> tdef_indexes;
  std::vector<Bytes> index_maps;
  std::set<std::string> index_names;
  for (const IndexSpec& spec : table.indexes) {
    std::string iw = where + " index \"" + spec.name + "\"";
    if (spec.name.empty()) throw Error(where + ": an index needs a name");
    if (!index_names.insert(Lower(spec.name)).second) throw Error(iw + " appears twice");
    if (spec.columns.empty() || spec.columns.size() > lf::tdef::kIndexColumnSlots) {
      throw Error(iw + ": needs 1 to 10 columns");
    }
    // Its entries point into layout.columns, so that vector must not change before WriteIndex is
    // done.
    std::vector<IndexKeyColumn> key;
    TdefIndex t;
    t.name = spec.name;
    t.primary = spec.primary;
    for (size_t k = 0; k < spec.columns.size(); ++k) {
      auto it = std::find_if(
          layout.columns.begin(), layout.columns.end(),
          [&](const ColumnLayout& c) { return Lower(c.spec.name) == Lower(spec.columns[k]); });
      if (it == layout.columns.end()) throw Error(iw + ": no column \"" + spec.columns[k] + "\"");
      // Columns past the end of `ascending` sort ascending, so an empty list means that all do.
      bool asc = k < spec.ascending.size() ? bool(spec.ascending[k]) : true;
      key.push_back({&*it, asc});
      t.columns.emplace_back(it->number, asc);
    }
    bool unique = spec.unique || spec.primary;
    // Written as a negated range test so that NaN is refused too.
    if (!(spec.fill > 0 && spec.fill <= 1)) throw Error(iw + ": fill must be above 0 and at most 1");
    WrittenIndex written = WriteIndex(file, pages.tdef, key, table.rows, header_slots, unique,
                                      {spec.fill, spec.page_entries}, iw);
    t.root = written.root;
    t.flags = static_cast<uint8_t>((unique ? lf::index_flag::kUnique : 0) |
                                   (spec.primary ? lf::index_flag::kRequired : 0));
    // This address is worked out before the holder page is filled: rows 0 and 1 are taken, so the
    // first index gets row 2 and the second row 3. The maps must later be added in the same order,
    // with nothing in between.
    t.usage_map = lf::MakePgRow(pages.holder, static_cast<uint32_t>(2 + index_maps.size()));
    index_maps.push_back(BuildUsageMap(file, written.pages));
    tdef_indexes.push_back(std::move(t));
  }

  // Holder page: row 0 owned pages, row 1 free space, then one per index.
  DataPage holder(file, pages.holder, 0);
  const std::vector<uint32_t>& data_pages = placer.pages();
  holder.Add(BuildUsageMap(file, data_pages));
  holder.Add(BuildUsageMap(file, {}));
  auto add_map = [&](const Bytes& m) {
    if (!holder.Fits(m.size())) throw Error(where + ": too many indexes and long-value columns");
    return lf::MakePgRow(pages.holder, holder.Add(m));
  };
  // The returned addresses are dropped because t.usage_map already holds them.
  for (const Bytes& m : index_maps) add_map(m);
  // Then two maps per Memo or OLE column: its LVAL pages, and free space.
  std::vector<TdefLongValueMaps> lv_maps;
  for (const ColumnLayout& c : layout.columns) {
    if (c.code != lf::col_type::kMemo && c.code != lf::col_type::kOle) continue;
    TdefLongValueMaps m;
    m.column = c.number;
    // The page list is complete by now, since the live and deleted rows have all been through
    // EncodeRow.
    m.owned = add_map(BuildUsageMap(file, long_values[c.number].pages()));
    m.free_map = add_map(BuildUsageMap(file, {}));
    lv_maps.push_back(m);
  }

  TdefContents def;
  def.layout = &layout;
  def.table_type = system ? lf::tdef::kSystemTable : lf::tdef::kUserTable;
  def.num_rows = static_cast<uint32_t>(n);
  for (const ColumnLayout& c : layout.columns) {
    if (!c.spec.autonumber) continue;
    for (const Row& row : table.rows) {
      const lf::Value& v = row[c.number];
      if (v.IsNull()) throw Error(where + ": AutoNumber column \"" + c.spec.name + "\" has a null");
      // Keeps the highest positive value of the live rows: 3, -5 and 9 leave 9. EncodeRow has
      // already held the values to the Long range, so the cast loses nothing.
      if (v.i > 0) def.last_autonumber = std::max(def.last_autonumber, static_cast<uint32_t>(v.i));
    }
  }
  def.usage_map = lf::MakePgRow(pages.holder, 0);
  def.free_map = lf::MakePgRow(pages.holder, 1);
  def.indexes = std::move(tdef_indexes);
  def.long_value_maps = std::move(lv_maps);
  def.codepage = codepage;
  // Comes last because the definition records index roots and map addresses. def.layout points at
  // the local layout, which outlives the call.
  WriteTdef(file, pages.tdef, def, where);
}

}  // namespace mklayout
