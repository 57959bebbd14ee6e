#include "layoutfile/key_writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "layoutfile/error.h"
#include "layoutfile/index_leaf.h"
#include "layoutfile/pager.h"
#include "layoutfile/row.h"
#include "layoutfile/value_decode.h"

namespace layoutfile {
namespace {

// The stored bytes of `key` in the column's type, or an error if it does not fit.
std::vector<uint8_t> Encode(const Column& c, int64_t key, const std::string& where) {
  auto fail = [&]() -> std::vector<uint8_t> {
    throw Error(ErrorCode::kTypeMismatch,
                "The value " + std::to_string(key) + " does not fit the " +
                    std::string(ColumnTypeName(c.type)) + " field " + where + ".");
  };
  std::vector<uint8_t> out;
  auto put = [&](uint64_t bits, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  };
  switch (c.type) {
    case col_type::kByte:
      if (key < 0 || key > 255) return fail();
      put(static_cast<uint64_t>(key), 1);
      break;
    case col_type::kInteger:
      if (key < std::numeric_limits<int16_t>::min() || key > std::numeric_limits<int16_t>::max())
        return fail();
      put(static_cast<uint64_t>(key), 2);
      break;
    case col_type::kLong:
      if (key < std::numeric_limits<int32_t>::min() || key > std::numeric_limits<int32_t>::max())
        return fail();
      put(static_cast<uint64_t>(key), 4);
      break;
    case col_type::kSingle: {
      const float f = static_cast<float>(key);
      if (static_cast<int64_t>(f) != key) return fail();
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      put(bits, 4);
      break;
    }
    case col_type::kDouble: {
      const double d = static_cast<double>(key);
      if (std::fabs(d) > 9007199254740992.0) return fail();
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      put(bits, 8);
      break;
    }
    case col_type::kCurrency:
      if (key > std::numeric_limits<int64_t>::max() / 10000 ||
          key < std::numeric_limits<int64_t>::min() / 10000)
        return fail();
      put(static_cast<uint64_t>(key * 10000), 8);
      break;
    default:
      throw Error(ErrorCode::kTypeMismatch, "The " + std::string(ColumnTypeName(c.type)) +
                                                " field " + where +
                                                " cannot hold a whole-number key.");
  }
  return out;
}

// A planned write: the page copy it changes, and where.
struct PlannedWrite {
  uint32_t page = 0;
  uint32_t offset = 0;
  std::vector<uint8_t> old_bytes;
  std::vector<uint8_t> new_bytes;
};

}  // namespace

void ApplyKeyChanges(const Database& db, std::string_view table_name, std::string_view column_name,
                     const std::vector<KeyChange>& changes) {
  Pager& pager = db.pager();
  if (!pager.writable()) {
    throw Error(ErrorCode::kReadOnly, "Cannot update '" + db.name() +
                                          "': the file is read-only or was opened read-only.");
  }
  const TableDef& table = db.Table(table_name);
  const Column* column = table.FindColumn(column_name);
  if (!column) {
    throw Error(ErrorCode::kFieldNotFound,
                "Item not found in this collection: table '" + table.name + "' of '" + db.name() +
                    "' has no field '" + std::string(column_name) + "'.");
  }
  const std::string where =
      "'" + column->name + "' of table '" + table.name + "' in '" + db.name() + "'";
  // A variable-length column can never hold a key: refuse before any row is read.
  if (!column->fixed()) Encode(*column, 0, where);
  const size_t col_pos = static_cast<size_t>(column - table.columns.data());

  // Plan every write against freshly read pages before the first byte changes.
  std::map<uint32_t, std::shared_ptr<Page>> pages;
  std::vector<PlannedWrite> plan;

  // Indexes that cover the column get their leaf entries rewritten too.
  struct CoveringIndex {
    const RealIndex* index;
    std::unique_ptr<IndexLeaves> leaves;  // read on first use
  };
  std::vector<CoveringIndex> covering;
  for (const RealIndex& index : table.real_indexes) {
    for (const IndexColumn& ic : index.columns) {
      if (ic.column_number == column->number) {
        covering.push_back({&index, nullptr});
        break;
      }
    }
  }
  for (const KeyChange& change : changes) {
    auto header_page = pager.ReadTyped(change.row.page, page_type::kData, "button");
    RowSlot slot = ReadRowSlot(pager, *header_page, change.row.row);
    // A relocated row is written where its data lives; the pointer must still lead there.
    if (change.row.data_page != change.row.page || change.row.data_row != change.row.row) {
      const bool leads_there = IsOverflowPointer(slot.entry) && slot.end - slot.start >= 4 &&
                               header_page->view().U32(slot.start) ==
                                   MakePgRow(change.row.data_page, change.row.data_row);
      if (!leads_there) {
        throw Error(ErrorCode::kDataChanged,
                    "The row on page " + std::to_string(change.row.page) + " of '" + db.name() +
                        "' was moved since it was read. The file was not changed.");
      }
    } else if ((slot.entry & row_flag::kFlagMask) != 0) {
      throw Error(ErrorCode::kDataChanged,
                  "The row on page " + std::to_string(change.row.page) + " of '" + db.name() +
                      "' was deleted or moved since it was read. The file was not changed.");
    }
    auto& page = pages[change.row.data_page];
    if (!page) {
      page = std::make_shared<Page>(
          *pager.ReadTyped(change.row.data_page, page_type::kData, "button"));
    }
    RowSlot data = ReadRowSlot(pager, *page, change.row.data_row);
    if ((data.entry & row_flag::kFlagMask) == row_flag::kDeleted || IsOverflowPointer(data.entry)) {
      throw Error(ErrorCode::kDataChanged, "A row of '" + db.name() +
                                               "' changed since it was read. The file was not "
                                               "changed.");
    }
    const CrackedRow cracked = CrackRow(pager, table, *page, data);
    const ColumnSlice& slice = cracked.columns[col_pos];
    if (!slice.present) {
      throw Error(ErrorCode::kDataChanged, "The field " + where + " of a row on page " +
                                               std::to_string(change.row.data_page) +
                                               " holds no value, so it cannot be updated in "
                                               "place. The file was not changed.");
    }
    const Value current = DecodeValue(pager, *column, *page, slice);
    if (current.AsNumber() != static_cast<double>(change.old_key)) {
      throw Error(ErrorCode::kDataChanged,
                  "The field " + where + " of a row on page " +
                      std::to_string(change.row.data_page) + " no longer holds " +
                      std::to_string(change.old_key) +
                      ": the file changed since it was read. The file was not changed.");
    }
    PlannedWrite w;
    w.page = change.row.data_page;
    w.offset = slice.offset;
    w.new_bytes = Encode(*column, change.new_key, where);
    w.old_bytes.assign(page->bytes.begin() + slice.offset,
                       page->bytes.begin() + slice.offset + slice.length);
    std::memcpy(page->bytes.data() + slice.offset, w.new_bytes.data(), w.new_bytes.size());
    plan.push_back(std::move(w));

    for (CoveringIndex& ci : covering) {
      if (!ci.leaves) ci.leaves = std::make_unique<IndexLeaves>(pager, *ci.index, where, pages);
      std::vector<Value> before;
      std::vector<Value> after;
      for (const IndexColumn& ic : ci.index->columns) {
        for (size_t k = 0; k < table.columns.size(); ++k) {
          if (table.columns[k].number != ic.column_number) continue;
          Value v = k == col_pos ? current
                                 : DecodeValue(pager, table.columns[k], *page, cracked.columns[k]);
          before.push_back(v);
          if (k == col_pos) v = Value::Int(change.new_key);
          after.push_back(v);
        }
      }
      const auto old_entry =
          EncodeIndexEntry(table, *ci.index, before, change.row.page, change.row.row, where);
      const auto new_entry =
          EncodeIndexEntry(table, *ci.index, after, change.row.page, change.row.row, where);
      IndexLeaves::Patch patch = ci.leaves->Replace(old_entry, new_entry);
      if (patch.length == 0) continue;
      PlannedWrite iw;
      iw.page = patch.page;
      iw.offset = patch.offset;
      iw.old_bytes = std::move(patch.old_bytes);
      iw.new_bytes.resize(patch.length);
      plan.push_back(std::move(iw));
    }
  }

  // Every changed page goes to the file in one commit.
  std::map<uint32_t, const Page*> changed;
  for (const PlannedWrite& w : plan) changed[w.page] = pages.at(w.page).get();
  std::vector<const Page*> commit;
  for (const auto& [number, page] : changed) commit.push_back(page);
  if (!commit.empty()) pager.Commit(commit);
}

}  // namespace layoutfile
