// Laying a tree down from its entries (see tree_load.h).
#include "layoutfile/index/tree_load.h"

#include <algorithm>
#include <optional>
#include <span>

#include "layoutfile/error.h"
#include "layoutfile/index/index_page.h"

namespace layoutfile {
namespace {

// What one entry takes on a page before any prefix is shared: a leaf's
// bytes, or a node's last leaf entry and its child.
struct Flat {
  std::span<const uint8_t> entry;
  uint8_t child[index_page::kChildSize];
  bool node;
  size_t size() const { return entry.size() + (node ? index_page::kChildSize : 0); }
  uint8_t at(size_t i) const { return i < entry.size() ? entry[i] : child[i - entry.size()]; }
};

// The prefix two entries can share: at most kMaxPrefix, and every entry
// keeps one byte of its own.
size_t CommonPrefix(const Flat& a, const Flat& b) {
  size_t limit = std::min(a.size(), b.size());
  if (limit > 0) --limit;
  limit = std::min<size_t>(limit, index_page::kMaxPrefix);
  size_t n = 0;
  // Within both entries' own bytes (all of a leaf's) without asking which
  // part a byte is in.
  const size_t own = std::min({limit, a.entry.size(), b.entry.size()});
  while (n < own && a.entry[n] == b.entry[n]) ++n;
  if (n < own) return n;
  while (n < limit && a.at(n) == b.at(n)) ++n;
  return n;
}

// The bytes a page's entries take as it fills, sharing the prefix of its
// first entry and its latest.
class Packing {
 public:
  explicit Packing(const Flat& first) : first_(first), full_(first.size()), min_(first.size()) {}
  size_t With(const Flat& e) const {
    const size_t prefix = std::min(CommonPrefix(first_, e), std::min(min_, e.size()) - 1);
    return full_ + rest_ + e.size() - prefix * count_;
  }
  void Add(const Flat& e) {
    rest_ += e.size();
    min_ = std::min(min_, e.size());
    ++count_;
  }

 private:
  const Flat& first_;
  size_t full_;
  size_t rest_ = 0;
  size_t count_ = 1;
  size_t min_;
};

// How many of the entries from `b` one page takes.
size_t FillPage(const std::vector<Flat>& flats, size_t b, size_t e, size_t room) {
  Packing p(flats[b]);
  size_t j = b + 1;
  while (j < e && p.With(flats[j]) <= room) p.Add(flats[j++]);
  return j - b;
}

size_t PlainSize(const std::vector<Flat>& flats, size_t b, size_t e) {
  size_t n = 0;
  for (size_t k = b; k < e; ++k) n += flats[k].size();
  return n;
}

// The pages of one level: [begin, end) of its entries each.
std::vector<std::pair<size_t, size_t>> Pack(const std::vector<Flat>& flats, size_t room) {
  std::vector<std::pair<size_t, size_t>> pages;
  for (size_t i = 0; i < flats.size();) {
    const size_t n = FillPage(flats, i, flats.size(), room);
    pages.emplace_back(i, i + n);
    i += n;
  }
  if (pages.empty()) pages.emplace_back(0, 0);
  // The last page is open, with no prefix: when its entries need one, its
  // last entry starts a page of its own.
  auto& last = pages.back();
  if (last.second - last.first > 1 && PlainSize(flats, last.first, last.second) > room) {
    const size_t end = last.second--;
    pages.emplace_back(end - 1, end);
  }
  return pages;
}

// A page below, with the last leaf entry under it.
struct Child {
  uint32_t page;
  EntryBytes last;
};

class Loader {
 public:
  Loader(PageEdits& edits, uint32_t owner, uint32_t usage_map, const std::string& where)
      : edits_(edits), f_(edits.format()), owner_(owner), map_(usage_map), where_(where),
        room_(f_.page_size - f_.idx_entries_start) {}

  std::vector<Child> Leaves(const std::vector<std::span<const uint8_t>>& entries) {
    std::vector<Flat> flats;
    flats.reserve(entries.size());
    for (const std::span<const uint8_t> e : entries) flats.push_back({e, {}, false});
    const auto groups = Pack(flats, room_);
    const std::vector<uint32_t> pages = Take(groups.size());
    std::vector<Child> out;
    for (size_t g = 0; g < groups.size(); ++g) {
      const auto [b, e] = groups[g];
      std::vector<EntryBytes> on_page;
      on_page.reserve(e - b);
      for (size_t k = b; k < e; ++k) on_page.emplace_back(entries[k].begin(), entries[k].end());
      out.push_back({pages[g], e > b ? on_page.back() : EntryBytes{}});
      Write(pages, g, false, on_page, {}, 0);
    }
    return out;
  }

  std::vector<Child> Nodes(const std::vector<Child>& children) {
    std::vector<Flat> flats;
    flats.reserve(children.size());
    for (const Child& c : children) {
      Flat f{c.last, {}, true};
      for (size_t k = 0; k < index_page::kChildSize; ++k) {
        f.child[k] = static_cast<uint8_t>(c.page >> (8 * (index_page::kChildSize - 1 - k)));
      }
      flats.push_back(f);
    }
    // Each page takes entries for the children but its last, which its
    // tail reaches; the last child of all is never packed as an entry.
    std::vector<std::pair<size_t, size_t>> groups;  // children [begin, end)
    for (size_t i = 0; i < children.size();) {
      const size_t rest_end = children.size() - 1;
      size_t n = 0;
      if (i < rest_end) {
        n = FillPage(flats, i, rest_end, room_);
        if (i + n == rest_end && n > 1 && PlainSize(flats, i, rest_end) > room_) --n;
      }
      groups.emplace_back(i, i + n + 1);
      i += n + 1;
    }
    // A last page with a tail and no entry would be no real node: it takes
    // a child from the page before, or joins it.
    if (groups.size() > 1 && groups.back().second - groups.back().first == 1) {
      auto& before = groups[groups.size() - 2];
      if (before.second - before.first >= 3) {
        --before.second;
        --groups.back().first;
      } else {
        before.second = groups.back().second;
        groups.pop_back();
      }
    }
    const std::vector<uint32_t> pages = Take(groups.size());
    std::vector<Child> out;
    for (size_t g = 0; g < groups.size(); ++g) {
      const auto [b, e] = groups[g];
      std::vector<EntryBytes> on_page;
      std::vector<uint32_t> kids;
      for (size_t k = b; k + 1 < e; ++k) {
        on_page.push_back(children[k].last);
        kids.push_back(children[k].page);
      }
      Write(pages, g, true, on_page, kids, children[e - 1].page);
      out.push_back({pages[g], children[e - 1].last});
    }
    return out;
  }

  const std::vector<uint32_t>& pages() const { return all_; }

 private:
  // Pages for one level, listed in the index's map: first those the map
  // reaches as it is, then any it can grow to list.
  std::vector<uint32_t> Take(size_t n) {
    std::vector<uint32_t> out;
    for (size_t k = 0; k < n; ++k) {
      std::optional<uint32_t> page =
          edits_.Take([&](uint32_t p) { return edits_.MapReaches(map_, p); });
      if (!page) page = edits_.Take([&](uint32_t p) { return edits_.MapCanList(map_, p); });
      if (!page || !edits_.SetMapBit(map_, *page, true)) {
        Refuse("its usage map has no room to list one more page");
      }
      out.push_back(*page);
      all_.push_back(*page);
    }
    return out;
  }

  void Write(const std::vector<uint32_t>& level, size_t g, bool node,
             const std::vector<EntryBytes>& entries, const std::vector<uint32_t>& children,
             uint32_t tail) {
    const bool last = g + 1 == level.size();
    const EntriesMeasure m =
        MeasureEntries(entries, children, node, 0, entries.size(), std::nullopt, last);
    if (m.bytes > room_) Refuse("an entry does not fit an index page");
    std::vector<uint8_t>& bytes = edits_.Edit(level[g]).bytes;
    const uint32_t end =
        WriteIndexEntries(bytes, f_, entries, children, node, m.prefix, f_.idx_entries_start);
    IndexPageHeader h;
    h.type = node ? page_type::kIndexNode : page_type::kIndexLeaf;
    h.free_space = static_cast<uint16_t>(f_.page_size - end);
    h.owner = owner_;
    h.prev = g > 0 ? level[g - 1] : 0;
    h.next = last ? 0 : level[g + 1];
    h.tail = tail;
    h.prefix = m.prefix;
    WriteIndexPageHeader(bytes, f_, h);
  }

  [[noreturn]] void Refuse(const std::string& why) const {
    throw Error(ErrorCode::kIndexUnsupported, "Cannot rebuild the index " + where_ + ": " + why + ".");
  }

  PageEdits& edits_;
  const FormatConstants& f_;
  uint32_t owner_;
  uint32_t map_;
  const std::string& where_;
  size_t room_;
  std::vector<uint32_t> all_;
};

}  // namespace

LoadedTree LoadTree(PageEdits& edits, uint32_t owner, uint32_t usage_map,
                    const std::vector<std::span<const uint8_t>>& entries,
                    const std::string& where) {
  Loader loader(edits, owner, usage_map, where);
  std::vector<Child> level = loader.Leaves(entries);
  for (int depth = 0; level.size() > 1; ++depth) {
    if (depth > 16) throw Error(ErrorCode::kIndexUnsupported, "The index " + where + " is too deep.");
    level = loader.Nodes(level);
  }
  return {level.front().page, loader.pages()};
}

}  // namespace layoutfile
