/*
 * Walks every real index of a file from its root, one level at a time, and records depth, fill,
 * prefixes, sibling links and key order for the tests to judge. The engine supplies table
 * definitions, format constants and usage maps, while the page contents are read separately
 * through a PageReader. MeasureIndexes hands each level to Walker as a whole, then gathers the
 * children of its pages into the next level. That list must stay in tree order, since both the
 * link check and the sort check rely on it. Walker keeps references only, so the reader and the
 * constants must outlive it.
 */
#include "index_shape.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "layoutfile/database.h"
#include "layoutfile/table/usage_map.h"

namespace mklayout::testing {

namespace lf = layoutfile;

namespace {

using Bytes = std::vector<uint8_t>;

class Walker {
 public:
  Walker(const PageReader& pages, const lf::FormatConstants& f) : pages_(pages), f_(f) {}

  // The prefix length field is one byte wide in one format and two in the other.
  uint32_t Prefix(uint32_t page) const {
    return f_.idx_prefix_len_size == 1 ? pages_.Page(page)[f_.idx_prefix_len]
                                       : pages_.U16(page, f_.idx_prefix_len);
  }

  // The last leaf entry below `page`, following the tail where there is one.
  Bytes LastBelow(uint32_t page, int depth = 0) const {
    // Bounds the recursion when child pointers form a loop.
    if (depth > 16) throw std::runtime_error("index too deep");
    auto entries = pages_.IndexEntries(page);
    if (pages_.Type(page) == lf::page_type::kIndexLeaf) {
      return entries.empty() ? Bytes{} : entries.back().bytes;
    }
    uint32_t tail = pages_.U32(page, f_.idx_tail_page);
    // A tail that repeats the last entry's child needs no special step. With a last child of 12
    // and a tail of 15 the walk goes to 15; with a tail of 12 it goes to 12 through the entry.
    if (tail != 0 && (entries.empty() || entries.back().child != tail)) {
      return LastBelow(tail, depth + 1);
    }
    if (entries.empty()) return {};
    return LastBelow(entries.back().child, depth + 1);
  }

  // `level` must hold the pages left to right. For pages 5, 9, 7 the middle one must have prev 5
  // and next 7, and the outer links of 5 and 7 must be 0.
  void Level(const std::vector<uint32_t>& level, IndexShape& out) {
    for (size_t i = 0; i < level.size(); ++i) {
      Prefix(level[i], i + 1 == level.size(), out);
      uint32_t p = level[i];
      uint32_t prev = pages_.U32(p, f_.idx_prev_page);
      uint32_t next = pages_.U32(p, f_.idx_next_page);
      if (prev != (i > 0 ? level[i - 1] : 0) || next != (i + 1 < level.size() ? level[i + 1] : 0)) {
        out.chains_linked = false;
      }
    }
  }

  void Prefix(uint32_t p, bool last_of_level, IndexShape& out) const {
    auto entries = pages_.IndexEntries(p);
    // Stays 0 for fewer than two entries. The loop below leaves at least one byte of each entry
    // unshared, so two identical 6-byte entries give 5.
    size_t common = 0;
    if (entries.size() >= 2) {
      // Node entries share bytes including their child pointers.
      Bytes a = entries.front().bytes;
      Bytes b = entries.back().bytes;
      if (pages_.Type(p) == lf::page_type::kIndexNode) {
        // The high byte goes first: children 0x0105 and 0x0109 add 00 00 01 05 and 00 00 01 09, so
        // equal keys still share three pointer bytes.
        for (int s = 24; s >= 0; s -= 8) {
          a.push_back(static_cast<uint8_t>(entries.front().child >> s));
          b.push_back(static_cast<uint8_t>(entries.back().child >> s));
        }
      }
      while (common + 1 < a.size() && common + 1 < b.size() && a[common] == b[common]) ++common;
    }
    uint32_t prefix = Prefix(p);
    ++out.pages;
    if (prefix > 0) ++out.pages_with_prefix;
    if (prefix > common) ++out.prefix_too_long;
    // With 3 common bytes on an inner page, a prefix of 3 counts here, 4 counts as too long, and 2
    // counts as neither.
    if (prefix == (last_of_level ? 0 : common)) ++out.prefix_as_closed;
  }

 private:
  const PageReader& pages_;
  const lf::FormatConstants& f_;
};

}  // namespace

std::vector<IndexShape> MeasureIndexes(const std::vector<uint8_t>& bytes,
                                       const std::string& password) {
  lf::OpenOptions open;
  open.password = password;
  open.read_only = true;
  auto db = lf::Database::OpenBuffer(bytes, "measured file", open);
  const lf::FormatConstants& f = db->format();
  PageReader pages(bytes, f);
  Walker walk(pages, f);
  // A double, so that the fill division below is not cut to an integer.
  const double capacity = f.page_size - f.idx_entries_start;

  std::vector<IndexShape> out;
  for (const std::string& name : db->TableNames()) {
    const lf::TableDef& def = db->Table(name);
    for (size_t r = 0; r < def.real_indexes.size(); ++r) {
      const lf::RealIndex& real = def.real_indexes[r];
      IndexShape s;
      s.where = name + " real index " + std::to_string(r);
      std::set<uint32_t> tree;
      std::vector<uint32_t> level = {real.root_page};
      Bytes previous;
      // Kept across pages, so the order is also checked from the last entry of one leaf to the
      // first of the next. Equal entries count as unsorted.
      bool have_previous = false;
      while (!level.empty()) {
        if (++s.depth > 16) throw std::runtime_error(s.where + ": too deep");
        walk.Level(level, s);
        std::vector<uint32_t> below;
        for (uint32_t p : level) {
          tree.insert(p);
          auto entries = pages.IndexEntries(p);
          if (pages.Type(p) == lf::page_type::kIndexLeaf) {
            uint32_t used = 0;
            auto page = pages.Page(p);
            // The highest set bit gives the used length. Bits run from the low end of each byte: b
            // = 13 is bit 5 of byte 1. With no bit set the fill is 0.
            for (uint32_t b = 1; b <= capacity; ++b) {
              if (page[f.idx_bitmap + b / 8] & (1u << (b % 8))) used = b;
            }
            s.leaf_fill.push_back(used / capacity);
            if (pages.U32(p, f.idx_tail_page) != 0) ++s.leaves_with_tail;
            for (auto& e : entries) {
              if (have_previous && !(previous < e.bytes)) s.sorted = false;
              previous = e.bytes;
              have_previous = true;
              ++s.entries;
            }
            // Leaves add no children, so the walk ends after a level made up of leaves.
            continue;
          }
          NodeShape n;
          n.page = p;
          n.entries = entries.size();
          n.tail = pages.U32(p, f.idx_tail_page);
          for (auto& e : entries) {
            below.push_back(e.child);
            if (walk.LastBelow(e.child) != e.bytes) s.node_keys_match = false;
          }
          n.children = entries.size();
          // Same condition as in LastBelow. The tail goes after the entry children, which keeps
          // the next level in tree order.
          if (n.tail != 0 && (entries.empty() || entries.back().child != n.tail)) {
            below.push_back(n.tail);
            ++n.children;
            n.tail_is_last_child = true;
          }
          s.nodes.push_back(n);
        }
        level = std::move(below);
      }
      std::vector<uint32_t> map = lf::ReadUsageMap(db->pager(), real.usage_map);
      // Missing and extra pages both fail the comparison; the order of the map does not matter.
      s.usage_map_exact = std::set<uint32_t>(map.begin(), map.end()) == tree;
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace mklayout::testing
