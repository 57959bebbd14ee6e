#include "layoutfile/index_leaf.h"

#include <set>

#include "layoutfile/error.h"
#include "layoutfile/index_text_key.h"

namespace layoutfile {
namespace {

[[noreturn]] void Unsupported(const std::string& where, const std::string& why) {
  throw Error(ErrorCode::kIndexUnsupported,
              "Cannot keep the index of " + where + " consistent in place: " + why +
                  ". The file was not changed.");
}

uint32_t PrefixLength(const FormatConstants& f, const ByteView& v) {
  return f.idx_prefix_len_size == 1 ? v.U8(f.idx_prefix_len) : v.U16(f.idx_prefix_len);
}

// Stored entries of an index page: [start, end) ranges in page order.
std::vector<std::pair<uint32_t, uint32_t>> StoredEntries(const FormatConstants& f,
                                                         const Page& page) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t start = f.idx_entries_start;
  for (uint32_t b = 0; f.idx_bitmap + b / 8 < f.idx_entries_start; ++b) {
    if ((page.bytes[f.idx_bitmap + b / 8] >> (b % 8)) & 1) {
      const uint32_t end = f.idx_entries_start + b;
      if (end <= start || end > f.page_size) break;
      out.emplace_back(start, end);
      start = end;
    }
  }
  return out;
}

}  // namespace

EntryBytes EncodeIndexEntry(const TableDef& table, const RealIndex& index,
                            const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                            const std::string& where) {
  EntryBytes out;
  for (size_t k = 0; k < index.columns.size(); ++k) {
    const IndexColumn& ic = index.columns[k];
    const Column* col = nullptr;
    for (const Column& c : table.columns) {
      if (c.number == ic.column_number) col = &c;
    }
    if (!col) Unsupported(where, "an index column is missing from the table");
    const Value& v = key_values[k];
    if (v.IsNull()) {
      out.push_back(ic.ascending ? index_entry::kAscendingNull : index_entry::kDescendingNull);
      continue;
    }
    out.push_back(ic.ascending ? index_entry::kAscending : index_entry::kDescending);
    if (col->type == col_type::kText && v.kind == Value::Kind::kText) {
      AppendTextKey(table.version, *col, v.s, ic.ascending, where, out);
      continue;
    }
    if (v.kind != Value::Kind::kInt) Unsupported(where, "an index key is not a whole number");
    int bytes = 0;
    uint64_t bits = static_cast<uint64_t>(v.i);
    switch (col->type) {
      case col_type::kByte: bytes = 1; break;
      case col_type::kInteger: bytes = 2; bits ^= 0x8000; break;
      case col_type::kLong: bytes = 4; bits ^= 0x80000000u; break;
      default:
        Unsupported(where, "the index also covers a " + std::string(ColumnTypeName(col->type)) +
                               " field");
    }
    for (int i = bytes - 1; i >= 0; --i) {
      uint8_t byte = static_cast<uint8_t>(bits >> (8 * i));
      out.push_back(ic.ascending ? byte : static_cast<uint8_t>(~byte));
    }
  }
  out.push_back(static_cast<uint8_t>(page >> 16));
  out.push_back(static_cast<uint8_t>(page >> 8));
  out.push_back(static_cast<uint8_t>(page));
  out.push_back(static_cast<uint8_t>(row));
  return out;
}

IndexLeaves::IndexLeaves(const Pager& pager, const RealIndex& index, std::string where,
                         std::map<uint32_t, std::shared_ptr<Page>>& pages)
    : pager_(pager), index_(index), where_(std::move(where)), pages_(pages) {
  const FormatConstants& f = pager.format();
  // Down the leftmost path to the first leaf, then along the leaf chain.
  uint32_t number = index.root_page;
  for (int depth = 0;; ++depth) {
    if (depth > 32) pager.Corrupt("the index of " + where_ + " is too deep");
    auto page = pager.Read(number);
    if (page->bytes[0] == page_type::kIndexLeaf) break;
    if (page->bytes[0] != page_type::kIndexNode) {
      pager.Corrupt("index page " + std::to_string(number) + " of " + where_ +
                    " has type " + std::to_string(page->bytes[0]));
    }
    auto stored = StoredEntries(f, *page);
    if (stored.empty()) pager.Corrupt("index node " + std::to_string(number) + " is empty");
    // A node entry ends with the 4-byte big-endian child page.
    number = page->view().U32BigEndian(stored.front().second - 4);
  }
  std::set<uint32_t> seen;
  while (number != 0) {
    if (!seen.insert(number).second) {
      pager.Corrupt("the leaf chain of the index of " + where_ + " loops");
    }
    auto& copy = pages_[number];
    if (!copy) copy = std::make_shared<Page>(*pager.ReadTyped(number, page_type::kIndexLeaf, "index leaf"));
    ReadLeaf(*copy);
    number = copy->view().U32(f.idx_next_page);
  }
}

void IndexLeaves::ReadLeaf(const Page& page) {
  const FormatConstants& f = pager_.format();
  const uint32_t prefix = PrefixLength(f, page.view());
  auto stored = StoredEntries(f, page);
  EntryBytes first;
  for (size_t i = 0; i < stored.size(); ++i) {
    auto [start, end] = stored[i];
    EntryBytes full;
    if (i == 0) {
      full.assign(page.bytes.begin() + start, page.bytes.begin() + end);
      first = full;
    } else {
      if (prefix > first.size()) pager_.Corrupt("an index page's prefix is longer than its first entry");
      full.assign(first.begin(), first.begin() + prefix);
      full.insert(full.end(), page.bytes.begin() + start, page.bytes.begin() + end);
    }
    entries_[full] = Location{page.number, start, i, stored.size(), prefix};
  }
}

std::vector<EntryBytes> IndexLeaves::Entries() const {
  std::vector<EntryBytes> out;
  for (const auto& [bytes, loc] : entries_) out.push_back(bytes);
  return out;
}

IndexLeaves::Patch IndexLeaves::Replace(const EntryBytes& before, const EntryBytes& after) {
  auto it = entries_.find(before);
  if (it == entries_.end()) {
    throw Error(ErrorCode::kDataChanged, "The index of " + where_ +
                                             " has no entry for a row being updated: the file "
                                             "changed or its index is damaged. The file was not "
                                             "changed.");
  }
  const Location loc = it->second;
  if (after == before) return {loc.page, loc.start, 0, {}};
  if (after.size() != before.size()) Unsupported(where_, "the entry would change its size");
  const uint32_t prefix = loc.prefix_len;
  if (!std::equal(after.begin(), after.begin() + prefix, before.begin())) {
    Unsupported(where_, "the new key changes bytes that its page shares with other entries");
  }
  if (loc.index_in_page + 1 == loc.count_in_page && loc.page != index_.root_page) {
    Unsupported(where_, "the entry is the last of its page, which a parent entry repeats");
  }
  auto prev = it == entries_.begin() ? entries_.end() : std::prev(it);
  auto next = std::next(it);
  if ((prev != entries_.end() && !(prev->first < after)) ||
      (next != entries_.end() && !(after < next->first))) {
    Unsupported(where_, "the entry would have to move to another place in the index");
  }
  if (index_.unique()) {
    auto key = [](const EntryBytes& e) { return EntryBytes(e.begin(), e.end() - 4); };
    if ((prev != entries_.end() && key(prev->first) == key(after)) ||
        (next != entries_.end() && key(next->first) == key(after))) {
      Unsupported(where_, "the unique index already holds the new key");
    }
  }
  Page& page = *pages_.at(loc.page);
  const uint32_t skip = loc.index_in_page == 0 ? 0 : prefix;
  const uint32_t length = static_cast<uint32_t>(after.size() - skip);
  Patch patch{loc.page, loc.start, length,
              std::vector<uint8_t>(page.bytes.begin() + loc.start,
                                   page.bytes.begin() + loc.start + length)};
  std::copy(after.begin() + skip, after.end(), page.bytes.begin() + loc.start);
  entries_.erase(it);
  entries_.emplace(after, loc);
  return patch;
}

}  // namespace layoutfile
