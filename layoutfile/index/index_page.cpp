/*
 * Reads and writes the bytes of index pages: the header, the bitmap of entry ends, and the
 * prefix-compressed entries. The bitmap gives the ends, and the ends give each entry's bytes, so
 * each reader starts there. A page is either decoded to whole entries, measured and laid down
 * again, or read in place through StoredIndexPage and edited by a planned splice or by writing the
 * halves of a GrownLeaf. The in-place edits rely on the order and prefix checks made when the page
 * was read. The writers expect entries already found to fit, and do not check for room.
 */
#include "layoutfile/index/index_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "layoutfile/index/entry_list.h"

namespace layoutfile {

using index_page::kChildSize;
using index_page::kMaxPrefix;
using index_page::kMinLeafEntry;

// ---- The header.

uint32_t IndexPrefixLength(ByteView page, const FormatConstants& f) {
  return f.idx_prefix_len_size == 1 ? page.U8(f.idx_prefix_len) : page.U16(f.idx_prefix_len);
}

IndexPageHeader ReadIndexPageHeader(ByteView page, const FormatConstants& f) {
  IndexPageHeader h;
  h.type = page.U8(0);
  h.free_space = page.U16(page_header::kFreeSpace);
  h.owner = page.U32(page_header::kOwner);
  h.prev = page.U32(f.idx_prev_page);
  h.next = page.U32(f.idx_next_page);
  // Read on leaves as well; ReadStoredIndexPage replaces it by 0 there, and LeafHeader writes 0.
  h.tail = page.U32(f.idx_tail_page);
  h.prefix = IndexPrefixLength(page, f);
  return h;
}

void WriteIndexPageHeader(std::span<uint8_t> page, const FormatConstants& f,
                          const IndexPageHeader& h) {
  uint8_t* b = page.data();
  b[0] = h.type;
  b[1] = 0x01;
  StoreU16(b + page_header::kFreeSpace, h.free_space);
  StoreU32(b + page_header::kOwner, h.owner);
  StoreU32(b + f.idx_prev_page, h.prev);
  StoreU32(b + f.idx_next_page, h.next);
  StoreU32(b + f.idx_tail_page, h.tail);
  if (f.idx_prefix_len_size == 1) {
    // The cast keeps the low byte alone, so the prefix must be at most 255 here, which is what
    // kMaxPrefix ensures for prefixes that MeasureEntries finds.
    b[f.idx_prefix_len] = static_cast<uint8_t>(h.prefix);
  } else {
    StoreU16(b + f.idx_prefix_len, static_cast<uint16_t>(h.prefix));
  }
  b[f.idx_prefix_len + f.idx_prefix_len_size] = h.type == page_type::kIndexNode ? 1 : 0;
}

// ---- The entry-end bitmap.

namespace {

// Bits [64 * w, 64 * w + 64) of the entry bitmap, bit i of byte j being
// bit 8 * j + i.
uint64_t BitmapWord(std::span<const uint8_t> bitmap, size_t w) {
  uint64_t word = 0;
  const size_t from = 8 * w;
  // Needs `w` below the bitmap's word count, or the subtraction wraps. A last word of fewer than 8
  // bytes is padded with zero bits, which mark no ends.
  const size_t n = std::min<size_t>(8, bitmap.size() - from);
  if constexpr (std::endian::native == std::endian::little) {
    if (n == 8) {
      std::memcpy(&word, bitmap.data() + from, 8);
      return word;
    }
  }
  for (size_t j = 0; j < n; ++j) word |= static_cast<uint64_t>(bitmap[from + j]) << (8 * j);
  return word;
}

std::span<const uint8_t> Bitmap(std::span<const uint8_t> page, const FormatConstants& f) {
  // The bitmap runs up to the entry area; a page cut short gives a shorter bitmap or an empty one
  // rather than a read past its bytes.
  const size_t end = std::min<size_t>(f.idx_entries_start, page.size());
  if (end <= f.idx_bitmap) return {};
  return page.subspan(f.idx_bitmap, end - f.idx_bitmap);
}

}  // namespace

IndexEntryEnds ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f) {
  IndexEntryEnds out;
  ReadIndexEntryEnds(page, f, out);
  return out;
}

void ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f,
                        IndexEntryEnds& out) {
  // `out` may be left from another page, so an old bad end must not survive into this reading.
  out.bad.reset();
  const std::span<const uint8_t> bitmap = Bitmap(page, f);
  const size_t words = (bitmap.size() + 7) / 8;
  // Counting the set bits first lets `ends` be sized once and filled through a plain pointer
  // below.
  size_t count = 0;
  for (size_t w = 0; w < words; ++w) {
    count += static_cast<size_t>(std::popcount(BitmapWord(bitmap, w)));
  }
  out.ends.resize(count);
  uint32_t* at = out.ends.data();
  for (size_t w = 0; w < words; ++w) {
    const uint32_t base = f.idx_entries_start + static_cast<uint32_t>(64 * w);
    // Each round takes the lowest set bit and then clears it, so the ends come out rising. Bit 70
    // is bit 6 of word 1 and gives the area's start + 64 + 6.
    for (uint64_t bits = BitmapWord(bitmap, w); bits != 0; bits &= bits - 1) {
      *at++ = base + static_cast<uint32_t>(std::countr_zero(bits));
    }
  }
  // Each end lies past the one before; only the first can fail to lie past
  // the area's start, and only the last ones can lie past the page.
  if (count > 0 && out.ends.front() == f.idx_entries_start) {
    // An end at the area's very start would make an empty first entry, so no end of this page is
    // kept.
    out.bad = out.ends.front();
    out.ends.clear();
  } else if (count > 0 && out.ends.back() > f.page_size) {
    // An end equal to the page size is good: the last entry then fills the page. The ends before
    // the first bad one are kept.
    auto past = std::upper_bound(out.ends.begin(), out.ends.end(), f.page_size);
    out.bad = *past;
    out.ends.erase(past, out.ends.end());
  }
}

IndexEntryEdges ReadIndexEntryEdges(std::span<const uint8_t> page, const FormatConstants& f) {
  IndexEntryEdges out;
  const std::span<const uint8_t> bitmap = Bitmap(page, f);
  const size_t words = (bitmap.size() + 7) / 8;
  size_t w = 0;
  while (w < words && BitmapWord(bitmap, w) == 0) ++w;
  if (w == words) return out;
  const auto end_of = [&](size_t word, int bit) {
    return f.idx_entries_start + static_cast<uint32_t>(64 * word + static_cast<size_t>(bit));
  };
  out.first = end_of(w, std::countr_zero(BitmapWord(bitmap, w)));
  // Going back from the last word needs no bound check: word `w` has a bit set, so the loop stops
  // there at the latest.
  size_t v = words;
  while (BitmapWord(bitmap, --v) == 0) {
  }
  uint64_t high = BitmapWord(bitmap, v);
  out.last = end_of(v, 63 - std::countl_zero(high));
  // With the highest bit gone, the highest one left, in this word or an earlier one down to `w`,
  // is the end before the last.
  high &= ~(uint64_t{1} << (63 - std::countl_zero(high)));
  while (high == 0 && v > w) high = BitmapWord(bitmap, --v);
  // With a single entry `first` equals `last`, and `before_last` stays 0.
  out.count = high == 0 ? 1 : 2;
  if (high != 0) out.before_last = end_of(v, 63 - std::countl_zero(high));
  // Ends rise, so testing the two outer ones covers those between.
  out.bad = out.first == f.idx_entries_start || out.last > f.page_size;
  return out;
}

void ClearIndexEntryEnds(std::span<uint8_t> page, const FormatConstants& f, uint32_t from) {
  // `from` must not lie before the entry area, as the subtraction is unsigned.
  const uint32_t bit = from - f.idx_entries_start;
  const size_t byte = f.idx_bitmap + bit / 8;
  if (byte >= f.idx_entries_start) return;
  // Keeps the marks below `from` in its own byte. For bit 13 that is byte 1 with mask 0x1F, so
  // bits 8 to 12 stay; the bytes after it are zeroed whole.
  page[byte] &= static_cast<uint8_t>((1u << (bit % 8)) - 1);
  std::fill(page.begin() + static_cast<long>(byte) + 1, page.begin() + f.idx_entries_start, 0);
}

// ---- Entries made whole, and encoded back.

namespace {

// The child's page number as a node entry stores it.
void StoreChild(uint32_t child, uint8_t* out) {
  for (size_t j = 0; j < kChildSize; ++j) {
    out[j] = static_cast<uint8_t>(child >> (8 * (kChildSize - 1 - j)));
  }
}

// Byte `j` of a stored entry: the leaf entry, then on node pages the child.
uint8_t StoredByte(const EntryBytes& entry, uint32_t child, bool node, size_t j) {
  // On a leaf `j` must be below the entry's size, as no child follows to take the index from
  // there.
  if (j < entry.size() || !node) return entry[j];
  return static_cast<uint8_t>(child >> (8 * (kChildSize - 1 - (j - entry.size()))));
}

}  // namespace

DecodedIndexEntries DecodeIndexEntries(std::span<const uint8_t> page, const FormatConstants& f,
                                       bool leaf, uint32_t prefix) {
  DecodedIndexEntries out;
  // 5 bytes on a leaf and 9 on a node, counted with the shared bytes put back.
  const size_t min_size = kMinLeafEntry + (leaf ? 0 : kChildSize);
  const IndexEntryEnds stored = ReadIndexEntryEnds(page, f);
  if (stored.bad) {
    out.problem = "has a damaged entry bitmap";
    return out;
  }
  out.entries.reserve(stored.ends.size());
  if (!leaf) out.children.reserve(stored.ends.size());
  // The first entry is stored whole, so the shared bytes are its first ones.
  const uint8_t* shared = page.data() + f.idx_entries_start;
  uint32_t start = f.idx_entries_start;
  for (const uint32_t end : stored.ends) {
    const size_t share = out.entries.empty() ? 0 : prefix;
    // Copying the prefix would otherwise read past the first entry. The test waits for a second
    // entry, since a lone one shares nothing and its page is not refused for its prefix.
    if (share > 0 && prefix >= stored.ends.front() - f.idx_entries_start) {
      out.problem = "shares more bytes than its first entry has";
      return out;
    }
    EntryBytes full(share + (end - start), 0);
    if (share > 0) std::memcpy(full.data(), shared, share);
    std::memcpy(full.data() + share, page.data() + start, end - start);
    if (full.size() < min_size) {
      out.problem = "holds an entry too short to be one";
      return out;
    }
    if (!leaf) {
      // Taken from the rebuilt bytes and not from the page, because a node's prefix may cover part
      // of the child's number.
      out.children.push_back(LoadU32BigEndian(full.data() + full.size() - kChildSize));
      full.resize(full.size() - kChildSize);
    }
    // Equal entries are refused too. The child is already cut off, so nodes are ordered by their
    // leaf entries alone.
    if (!out.entries.empty() && !(out.entries.back() < full)) {
      out.problem = "holds entries out of order";
      return out;
    }
    out.entries.push_back(std::move(full));
    start = end;
  }
  // For a page without entries this is the start of the area. After a problem `end` stays 0, and
  // what was decoded before it is still in `out`.
  out.end = start;
  return out;
}

EntriesMeasure MeasureEntries(const std::vector<EntryBytes>& entries,
                              const std::vector<uint32_t>& children, bool node, size_t b, size_t e,
                              std::optional<uint32_t> found, bool open) {
  EntriesMeasure m;
  if (b >= e) return m;
  const size_t extra = node ? kChildSize : 0;
  size_t common = kMaxPrefix;
  size_t total = 0;
  for (size_t i = b; i < e; ++i) {
    const size_t size = entries[i].size() + extra;
    // One below the smallest size, so that even the shortest entry stores a byte of its own and
    // its end differs from the one before.
    common = std::min(common, size - 1);
    total += size;
  }
  if (node) {
    const uint32_t first_child = children[b];
    // Child numbers follow no order, so a prefix reaching into them must be compared with every
    // entry, not just the last.
    for (size_t i = b + 1; i < e && common > 0; ++i) {
      size_t n = 0;
      while (n < common && StoredByte(entries[b], first_child, true, n) ==
                               StoredByte(entries[i], children[i], true, n)) {
        ++n;
      }
      common = n;
    }
  } else {
    // A leaf stores its entries' bytes alone (common is below every size),
    // in order: what all of them share is what the first and last share.
    const uint8_t* first = entries[b].data();
    const uint8_t* last = entries[e - 1].data();
    common = static_cast<size_t>(std::mismatch(first, first + common, last).first - first);
  }
  // A lone entry would match itself in full, yet it has nobody to share with.
  if (e - b < 2) common = 0;
  // A prefix found on the page is kept even where a longer one is possible, and even on an open
  // page.
  if (found && *found <= common) {
    m.prefix = *found;
  } else {
    m.prefix = open ? 0 : static_cast<uint32_t>(common);
  }
  // The first entry is stored whole and the others each save the prefix: sizes 12, 12 and 14 with
  // prefix 5 take 38 - 2 * 5 = 28 bytes.
  m.bytes = total - static_cast<size_t>(m.prefix) * (e - b - 1);
  return m;
}

uint32_t WriteIndexEntries(std::span<uint8_t> page, const FormatConstants& f,
                           const std::vector<EntryBytes>& entries,
                           const std::vector<uint32_t>& children, bool node, uint32_t prefix,
                           uint32_t stored_end) {
  // Marking an end only sets a bit, so the old marks have to go first.
  ClearIndexEntryEnds(page, f, f.idx_entries_start);
  uint32_t end = f.idx_entries_start;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryBytes& e = entries[i];
    const size_t skip = i == 0 ? 0 : prefix;
    if (skip < e.size()) {
      std::memcpy(&page[end], e.data() + skip, e.size() - skip);
      end += static_cast<uint32_t>(e.size() - skip);
    }
    if (node) {
      // A node's prefix may reach into the child (it ends before the last byte).
      uint8_t child[kChildSize];
      StoreChild(children[i], child);
      // With a 10-byte leaf entry and prefix 12, the entry itself stores nothing, `from` is 2, and
      // the child's last 2 bytes are written.
      const size_t from = skip > e.size() ? skip - e.size() : 0;
      std::memcpy(&page[end], child + from, kChildSize - from);
      end += static_cast<uint32_t>(kChildSize - from);
    }
    MarkIndexEntryEnd(page, f, end);
  }
  if (stored_end > end) std::fill(page.begin() + end, page.begin() + stored_end, 0);
  return end;
}

// ---- A page read where it is stored.

int StoredIndexPage::Compare(size_t i, const EntryBytes& e) const {
  // Compares the shared bytes first and then the entry's own, without joining them. On nodes the
  // child takes no part, as OwnSize leaves it out.
  const size_t p = std::min<size_t>(prefix, e.size());
  if (const int c = p ? std::memcmp(bytes + start, e.data(), p) : 0) return c;
  // `e` ended inside the prefix with all its bytes equal, so the stored entry is the longer one
  // and sorts after it.
  if (e.size() < prefix) return 1;
  const size_t own_size = OwnSize(i);
  const size_t rest = e.size() - prefix;
  const size_t n = std::min(own_size, rest);
  if (const int c = n ? std::memcmp(bytes + Begin(i), e.data() + prefix, n) : 0) return c;
  return own_size < rest ? -1 : own_size > rest ? 1 : 0;
}

// Halves the range [lo, hi), relying on the rising order that ReadStoredIndexPage checked. Returns
// count() when every entry is below `e`.
size_t StoredIndexPage::LowerBound(const EntryBytes& e) const {
  size_t lo = 0;
  size_t hi = count();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (Compare(mid, e) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

EntryBytes StoredIndexPage::Entry(size_t i) const {
  // Works for entry 0 as well, since Begin(0) already steps over the prefix that it stores itself.
  EntryBytes e(bytes + start, bytes + start + prefix);
  e.insert(e.end(), bytes + Begin(i), bytes + Begin(i) + OwnSize(i));
  return e;
}

bool StoredIndexPage::Blank(uint32_t from, uint32_t to) const {
  // A `to` below `from` counts as an empty range, which is blank.
  return std::all_of(bytes + from, bytes + std::max(from, to), [](uint8_t b) { return b == 0; });
}

IndexPageHeader StoredIndexPage::LeafHeader(const FormatConstants& f, uint32_t owner,
                                            uint32_t end) const {
  return {.type = page_type::kIndexLeaf,
          .free_space = static_cast<uint16_t>(f.page_size - end),
          .owner = owner,
          .prev = prev,
          .next = next,
          .tail = 0,
          .prefix = prefix};
}

// `out` keeps a pointer into `page`, whose bytes must outlive it and stay in place. Its fields are
// filled while checks still run, so after false they must not be used.
bool ReadStoredIndexPage(const Page& page, const FormatConstants& f, bool leaf,
                         StoredIndexPage& out) {
  const std::vector<uint8_t>& b = page.bytes;
  if (b.size() < f.page_size || b[0] != (leaf ? page_type::kIndexLeaf : page_type::kIndexNode)) {
    return false;
  }
  ReadIndexEntryEnds(b, f, out.stored);
  if (out.stored.bad || out.count() < (leaf ? 2u : 1u)) return false;
  const IndexPageHeader header = ReadIndexPageHeader(page.view(), f);
  out.number = page.number;
  out.bytes = b.data();
  out.start = f.idx_entries_start;
  out.prefix = header.prefix;
  out.extra = leaf ? 0 : kChildSize;
  out.prev = header.prev;
  out.next = header.next;
  out.tail = leaf ? 0 : header.tail;
  // What decoding checks; besides, a prefix that the tree keeps as found,
  // and on nodes one that ends before every child.
  const size_t min_size = kMinLeafEntry + out.extra;
  const std::vector<uint32_t>& ends = out.stored.ends;
  const uint32_t first_size = ends[0] - out.start;
  // The first entry needs at least one byte between the prefix and the child, since its own bytes
  // start the order check below.
  if (out.prefix > kMaxPrefix || out.prefix + out.extra >= first_size || first_size < min_size) {
    return false;
  }
  // The fewest bytes an entry after the first may store.
  const size_t least =
      std::max<size_t>(min_size - std::min<size_t>(min_size, out.prefix), out.extra + 1);
  const uint8_t* prev = b.data() + out.start + out.prefix;
  size_t prev_size = first_size - out.prefix - out.extra;
  for (size_t i = 1; i < ends.size(); ++i) {
    const uint8_t* own = b.data() + ends[i - 1];
    const size_t stored_size = ends[i] - ends[i - 1];
    // A leaf with prefix 3 needs 5 - 3 = 2 stored bytes per later entry; with prefix 8 it still
    // needs 1, so that no entry is empty after the prefix.
    if (stored_size < least) return false;
    const size_t own_size = stored_size - out.extra;
    // In order: the prefix is common, so the own bytes decide.
    if (!EntryLess({prev, prev_size}, {own, own_size})) return false;
    prev = own;
    prev_size = own_size;
  }
  return true;
}

bool ReadLeafEdgeEntry(const Page& page, const FormatConstants& f, bool last,
                       std::optional<EntryBytes>& entry) {
  const IndexEntryEdges stored = ReadIndexEntryEdges(page.bytes, f);
  if (page.bytes[0] != page_type::kIndexLeaf || stored.bad) return false;
  if (stored.count == 0) {
    entry.reset();
    return true;
  }
  const uint32_t prefix = IndexPrefixLength(page.view(), f);
  const auto at = page.bytes.begin();
  // Starts as the first entry, which is stored whole; this is also the answer for `last` when the
  // leaf has just one.
  EntryBytes e(at + f.idx_entries_start, at + stored.first);
  // As decoding takes it: later entries share `prefix` bytes of the first.
  if (stored.count > 1 && prefix >= e.size()) return false;
  if (last && stored.count > 1) {
    // The last entry is the first one's leading `prefix` bytes followed by what lies between the
    // last two ends.
    e.resize(prefix);
    e.insert(e.end(), at + stored.before_last, at + stored.last);
  }
  if (e.size() < kMinLeafEntry) return false;
  entry = std::move(e);
  return true;
}

// ---- A stored leaf edited in place, as the tree would encode it.

std::optional<LeafSplice> PlanLeafSplice(const StoredIndexPage& leaf, std::optional<size_t> drop,
                                         const EntryBytes* add) {
  const size_t count = leaf.count();
  // The first entry holds the shared bytes for all the others, and in sorted order the first and
  // last alone decide what can be shared. Leaving both in place lets the prefix stand.
  if (drop && (*drop == 0 || *drop + 1 >= count)) return std::nullopt;
  LeafSplice s;
  s.drop = drop;
  s.add = add;
  if (add) {
    s.at = leaf.LowerBound(*add);
    // `at` counts in the leaf before the drop. An entry equal to `add` refuses the splice even if
    // it is the one to be dropped. The bound is tested before Compare, which needs a valid index.
    if (s.at == 0 || s.at >= count || leaf.Compare(s.at, *add) == 0) return std::nullopt;
    // Besides the least size, `add` must be longer than the prefix, so that it has a byte of its
    // own to store.
    if (add->size() < kMinLeafEntry || add->size() <= leaf.prefix ||
        (leaf.prefix && std::memcmp(add->data(), leaf.bytes + leaf.start, leaf.prefix) != 0)) {
      return std::nullopt;
    }
    s.added = static_cast<uint32_t>(add->size() - leaf.prefix);
  }
  s.old_end = leaf.stored.ends.back();
  s.removed = drop ? leaf.stored.ends[*drop] - leaf.Begin(*drop) : 0;
  // With old_end 400, a drop of 12 bytes and an added 15, the entries end at 403.
  s.new_end = s.old_end - s.removed + s.added;
  return s;
}

void WriteLeafSplice(std::span<uint8_t> b, const FormatConstants& f, uint32_t owner,
                     const StoredIndexPage& leaf, const LeafSplice& s) {
  const std::vector<uint32_t>& ends = leaf.stored.ends;
  // Entries before `first` keep their place; the bitmap is cleared past
  // the end of the one before, and set again as the entries now end.
  const size_t first = s.drop ? std::min(*s.drop, s.add ? s.at : *s.drop) : s.at;
  // The + 1 keeps the mark of the entry before `first`. The splice must drop or add something,
  // which makes `first` at least 1, as neither index can be 0.
  ClearIndexEntryEnds(b, f, ends[first - 1] + 1);
  uint32_t end = ends[first - 1];
  for (size_t i = first; i < leaf.count(); ++i) {
    // The new entry's mark comes before that of the entry it pushes back. The old lengths come
    // from `leaf.stored.ends`, which clearing the bitmap does not touch.
    if (s.add && i == s.at) MarkIndexEntryEnd(b, f, end += s.added);
    if (!s.drop || i != *s.drop) MarkIndexEntryEnd(b, f, end += ends[i] - leaf.Begin(i));
  }
  if (s.drop) {
    const uint32_t from = leaf.Begin(*s.drop);
    // The gap is closed before room is made, so the bytes never reach past the larger of the old
    // and new ends. Dropping [200, 212) with old_end 400 moves 188 bytes down.
    std::memmove(&b[from], &b[from + s.removed], s.old_end - from - s.removed);
  }
  if (s.add) {
    // Behind the dropped entry everything has already moved down by `removed`, so the old end is
    // adjusted; at or before it the old end still holds.
    const uint32_t from = s.drop && s.at > *s.drop ? ends[s.at - 1] - s.removed : ends[s.at - 1];
    // memmove, because the tail overlaps its new place whenever it is longer than the added bytes.
    std::memmove(&b[from + s.added], &b[from], s.old_end - s.removed - from);
    std::memcpy(&b[from], s.add->data() + leaf.prefix, s.added);
  }
  if (end < s.old_end) std::fill(b.begin() + end, b.begin() + s.old_end, 0);
  // From here on `leaf.stored` describes the old layout, so the page has to be read again before
  // another splice.
  WriteIndexPageHeader(b, f, leaf.LeafHeader(f, owner, end));
}

size_t GrownLeaf::Size(size_t v) const {
  if (v == at) return add.size();
  // Entries past the added one sit one lower in the stored leaf: with `at` 2, entry 3 here is
  // stored entry 2.
  const size_t i = v < at ? v : v - 1;
  return prefix + ends[i] - Begin(i);
}

uint8_t GrownLeaf::Byte(size_t v, size_t j) const {
  if (v == at) return add[j];
  const size_t i = v < at ? v : v - 1;
  return j < prefix ? bytes[start + j] : bytes[Begin(i) + j - prefix];
}

void GrownLeaf::Copy(size_t v, size_t from, uint8_t* out) const {
  if (v == at) {
    std::memcpy(out, add.data() + from, add.size() - from);
    return;
  }
  const size_t i = v < at ? v : v - 1;
  // Writes what is left of the shared bytes, then goes on with the entry's own. With prefix 4 and
  // `from` 1, 3 bytes come from the first entry before the own bytes start.
  if (from < prefix) {
    std::memcpy(out, bytes + start + from, prefix - from);
    out += prefix - from;
    from = prefix;
  }
  std::memcpy(out, bytes + Begin(i) + from - prefix, ends[i] - Begin(i) - (from - prefix));
}

EntryBytes GrownLeaf::Entry(size_t v) const {
  EntryBytes e(Size(v), 0);
  Copy(v, 0, e.data());
  return e;
}

EntriesMeasure GrownLeaf::Measure(size_t b, size_t e, bool open) const {
  EntriesMeasure m;
  if (b >= e) return m;
  size_t common = kMaxPrefix;
  size_t total = 0;
  for (size_t v = b; v < e; ++v) {
    const size_t size = Size(v);
    // Keeps the same limits as MeasureEntries, so a half measured here gets the prefix that
    // encoding its decoded entries would.
    common = std::min(common, size - 1);
    total += size;
  }
  // What the first and last share, as MeasureEntries finds it for a leaf.
  size_t n = 0;
  while (n < common && Byte(b, n) == Byte(e - 1, n)) ++n;
  if (e - b < 2) n = 0;
  m.prefix = open ? 0 : static_cast<uint32_t>(n);
  m.bytes = total - static_cast<size_t>(m.prefix) * (e - b - 1);
  return m;
}

std::optional<size_t> GrownLeaf::Cut(size_t room, bool open) const {
  const size_t n = count();
  return HalvingCut(n, [&](size_t m) {
    // Neither half may be empty. For 5 entries HalvingCut offers 2, then 3, 1, 4 and 0, and the 0
    // is turned down here.
    if (m == 0 || m >= n) return false;
    // The left half gets a page after it and so is measured with its prefix; `open` concerns the
    // right half alone.
    return Measure(0, m, false).bytes <= room && Measure(m, n, open).bytes <= room;
  });
}

void WriteGrownLeafHalf(std::span<uint8_t> b, const FormatConstants& f, uint32_t owner,
                        const GrownLeaf& g, size_t from, size_t to, uint32_t prefix, uint32_t prev,
                        uint32_t next, uint32_t stored_end) {
  ClearIndexEntryEnds(b, f, f.idx_entries_start);
  uint32_t end = f.idx_entries_start;
  for (size_t v = from; v < to; ++v) {
    // The half's first entry is written whole even where the old leaf stored it without its
    // prefix. `prefix` is the half's own and may be shorter or longer than `g.prefix`; Copy
    // handles both.
    const size_t skip = v == from ? 0 : prefix;
    // `g.bytes` must not be the buffer written here, or entries still to be copied could be
    // overwritten.
    g.Copy(v, skip, &b[end]);
    MarkIndexEntryEnd(b, f, end += static_cast<uint32_t>(g.Size(v) - skip));
  }
  if (stored_end > end) std::fill(b.begin() + end, b.begin() + stored_end, 0);
  WriteIndexPageHeader(b, f,
                       {.type = page_type::kIndexLeaf,
                        .free_space = static_cast<uint16_t>(f.page_size - end),
                        .owner = owner,
                        .prev = prev,
                        .next = next,
                        .tail = 0,
                        .prefix = prefix});
}

}  // namespace layoutfile
