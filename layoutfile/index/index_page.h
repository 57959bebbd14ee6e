// One index page's bytes, apart from the tree they belong to.
//
// An index page (page_type::kIndexNode or kIndexLeaf) holds its header (the
// pages before and after it in its level, on nodes the tail child, the
// table that owns it, its free space, the shared-prefix length), then a
// bitmap with one bit per byte of the entry area, set at the byte past each
// entry's end, then the entries. Every entry after the first leaves out its
// first `prefix` bytes, which all of them share with the first. A leaf
// entry is a key and the row pointer; a node entry is the last leaf entry
// under one of its children, then that child's page number (kChildSize
// bytes, big-endian).
//
// Here the header and the bitmap are read and written, a page's entries
// decoded whole and encoded back, a page read where it is stored
// (StoredIndexPage), and the edits the tree makes to a stored leaf in place
// (a splice, the two halves of a split) written as encoding would write
// them. Which pages change, and how entries move between them, is the
// tree's (index_tree.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "layoutfile/index/entry_bytes.h"
#include "layoutfile/pager/jet_format.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/util/byte_view.h"

namespace layoutfile {

namespace index_page {
inline constexpr size_t kChildSize = 4;      // node entries end with the child page, big-endian
inline constexpr size_t kMinLeafEntry = 5;   // a flag byte and the row pointer
inline constexpr uint32_t kMaxPrefix = 255;  // the longest shared prefix the tree writes
}  // namespace index_page

// ---- The header.

struct IndexPageHeader {
  uint8_t type = page_type::kIndexLeaf;  // or page_type::kIndexNode
  uint16_t free_space = 0;               // the bytes past the last entry's end
  uint32_t owner = 0;                    // the page of the table's definition
  uint32_t prev = 0;                     // the pages before and after this one in its level
  uint32_t next = 0;
  uint32_t tail = 0;    // nodes: the last child, where it has no entry of its own
  uint32_t prefix = 0;  // the shared-prefix length
};

// The shared-prefix length (a byte in Jet 3, two in Jet 4).
uint32_t IndexPrefixLength(ByteView page, const FormatConstants& f);
IndexPageHeader ReadIndexPageHeader(ByteView page, const FormatConstants& f);
// Writes every field of `header`, and besides the two bytes the engine
// sets on every index page (byte 1, and the one after the prefix length,
// which tells a node).
void WriteIndexPageHeader(std::span<uint8_t> page, const FormatConstants& f,
                          const IndexPageHeader& header);

// ---- The entry-end bitmap.

// Where the stored entries of an index page end, from its entry bitmap.
struct IndexEntryEnds {
  std::vector<uint32_t> ends;   // each past the one before, inside the page
  std::optional<uint32_t> bad;  // the first end that is not; the bitmap is not read on
};
IndexEntryEnds ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f);
// The same into `out`, whose buffer is reused: a write reads many pages.
void ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f,
                        IndexEntryEnds& out);

// The first entry end and the last two, without reading the ends between:
// enough to peek at a page's first and last entries. `count` is 0, 1, or 2
// for two or more; `bad` says ReadIndexEntryEnds would find a bad end.
struct IndexEntryEdges {
  size_t count = 0;
  uint32_t first = 0;
  uint32_t before_last = 0;
  uint32_t last = 0;
  bool bad = false;
};
IndexEntryEdges ReadIndexEntryEdges(std::span<const uint8_t> page, const FormatConstants& f);

// Clears the bitmap's marks of every end at `from` or past it.
void ClearIndexEntryEnds(std::span<uint8_t> page, const FormatConstants& f, uint32_t from);
// Marks an entry as ending at `end`.
inline void MarkIndexEntryEnd(std::span<uint8_t> page, const FormatConstants& f, uint32_t end) {
  const uint32_t bit = end - f.idx_entries_start;
  page[f.idx_bitmap + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

// ---- Entries made whole, and encoded back.

// The entries of an index page made whole, in order: leaf entries; on
// nodes each child's last leaf entry, with the child beside it.
struct DecodedIndexEntries {
  std::vector<EntryBytes> entries;
  std::vector<uint32_t> children;  // nodes: one per entry
  uint32_t end = 0;                // where the last entry ended
  const char* problem = nullptr;   // what is wrong with the page ("has ..."), if anything
};
DecodedIndexEntries DecodeIndexEntries(std::span<const uint8_t> page, const FormatConstants& f,
                                       bool leaf, uint32_t prefix);

// The bytes entries [b, e) take on one page, and the prefix they share:
// `found` (the one found there) while it still holds, else the longest
// common one, none on an `open` page (the last of its level, left without
// a prefix as the engine leaves it). Every entry keeps at least one byte
// of its own; no prefix is longer than kMaxPrefix.
struct EntriesMeasure {
  size_t bytes = 0;
  uint32_t prefix = 0;
};
EntriesMeasure MeasureEntries(const std::vector<EntryBytes>& entries,
                              const std::vector<uint32_t>& children, bool node, size_t b, size_t e,
                              std::optional<uint32_t> found, bool open);

// Lays the entries (on nodes each followed by its child) down with
// `prefix`, marks their ends in a cleared bitmap and clears what the page
// stored past them up to `stored_end`. Returns where they end. The header
// is the caller's.
uint32_t WriteIndexEntries(std::span<uint8_t> page, const FormatConstants& f,
                           const std::vector<EntryBytes>& entries,
                           const std::vector<uint32_t>& children, bool node, uint32_t prefix,
                           uint32_t stored_end);

// Where a page of `count` entries is cut in two, as the tree splits a page
// that takes no entry at its end: the cut nearest the middle, the one just
// past it first, for which `fits(m)` (entries [0, m) on the left page).
template <class Fits>
std::optional<size_t> HalvingCut(size_t count, Fits&& fits) {
  for (size_t d = 0; d <= count / 2; ++d) {
    if (fits(count / 2 + d)) return count / 2 + d;
    if (fits(count / 2 - d)) return count / 2 - d;
  }
  return std::nullopt;
}

// ---- A page read where it is stored.

// An index page as stored, read without decoding its entries: entry i is
// the first `prefix` bytes of the entry area followed by its own bytes,
// [Begin(i), ends[i]), of which a node's last kChildSize name the child.
struct StoredIndexPage {
  uint32_t number = 0;
  const uint8_t* bytes = nullptr;
  uint32_t start = 0;  // of the entry area
  uint32_t prefix = 0;
  uint32_t extra = 0;  // bytes after the leaf entry: the child, on nodes
  uint32_t prev = 0;
  uint32_t next = 0;
  uint32_t tail = 0;
  IndexEntryEnds stored;

  size_t count() const { return stored.ends.size(); }
  uint32_t Begin(size_t i) const { return i == 0 ? start + prefix : stored.ends[i - 1]; }
  size_t OwnSize(size_t i) const { return stored.ends[i] - Begin(i) - extra; }
  // Entry i against `e`, as EntryBytes compare.
  int Compare(size_t i, const EntryBytes& e) const;
  // The first entry not below `e`.
  size_t LowerBound(const EntryBytes& e) const;
  EntryBytes Entry(size_t i) const;
  uint32_t Child(size_t i) const {
    return LoadU32BigEndian(bytes + stored.ends[i] - index_page::kChildSize);
  }
  // Whether bytes [from, to) hold nothing.
  bool Blank(uint32_t from, uint32_t to) const;
  // The header the tree gives this page as a leaf owned by `owner` whose
  // entries end at `end`.
  IndexPageHeader LeafHeader(const FormatConstants& f, uint32_t owner, uint32_t end) const;
};

// Reads `page` as a stored leaf (`leaf`) or node; false when it is not
// one, or when DecodeIndexEntries would refuse it or decode it otherwise
// than this reading: a damaged bitmap, entries too short or out of order,
// a prefix past kMaxPrefix or reaching past the first entry (on nodes,
// into its child), and a leaf of fewer than two entries, whose prefix
// would not stay as found.
bool ReadStoredIndexPage(const Page& page, const FormatConstants& f, bool leaf,
                         StoredIndexPage& out);

// The first or last entry of leaf `page` as DecodeIndexEntries would make
// it, read for those bytes alone. False when that takes decoding the page
// whole (it is no leaf, its bitmap is damaged, the entry is not one as
// decoding takes it); else `entry` is the entry, or nullopt for a leaf
// without entries.
bool ReadLeafEdgeEntry(const Page& page, const FormatConstants& f, bool last,
                       std::optional<EntryBytes>& entry);

// ---- A stored leaf edited in place, as the tree would encode it.

// Entry `drop` of a stored leaf taken out and/or `add` put in before entry
// `at`, keeping the leaf's first and last entries and its prefix.
struct LeafSplice {
  std::optional<size_t> drop;
  const EntryBytes* add = nullptr;
  size_t at = 0;
  uint32_t added = 0;    // the bytes `add` stores
  uint32_t removed = 0;  // the bytes `drop` stored
  uint32_t old_end = 0;  // where the entries end now
  uint32_t new_end = 0;  // and after the splice; past the page when it does not fit
};
// The splice; nullopt when it would take out or put in a first or last
// entry, put in an entry that is there already, or one too short or not
// sharing the prefix.
std::optional<LeafSplice> PlanLeafSplice(const StoredIndexPage& leaf, std::optional<size_t> drop,
                                         const EntryBytes* add);
// Writes a splice that fits to the leaf's page (`leaf.bytes`): the entries,
// the bitmap and the header, as encoding the edited entries would.
void WriteLeafSplice(std::span<uint8_t> page, const FormatConstants& f, uint32_t owner,
                     const StoredIndexPage& leaf, const LeafSplice& splice);

// A stored leaf's entries with one more put in before entry `at`, as the
// tree's Split sees them; `bytes` are the leaf's as found, kept while its
// halves are written.
struct GrownLeaf {
  const uint8_t* bytes;
  const std::vector<uint32_t>& ends;
  uint32_t start;
  uint32_t prefix;
  const EntryBytes& add;
  size_t at;

  size_t count() const { return ends.size() + 1; }
  uint32_t Begin(size_t i) const { return i == 0 ? start + prefix : ends[i - 1]; }
  size_t Size(size_t v) const;
  uint8_t Byte(size_t v, size_t j) const;
  // Bytes [from, Size(v)) of entry v, to `out`.
  void Copy(size_t v, size_t from, uint8_t* out) const;
  EntryBytes Entry(size_t v) const;
  // As MeasureEntries of [b, e) with no prefix found.
  EntriesMeasure Measure(size_t b, size_t e, bool open) const;
  // Where Split cuts it (an `open` leaf: its right half stays open), as
  // HalvingCut; nullopt when no cut leaves both halves `room`.
  std::optional<size_t> Cut(size_t room, bool open) const;
};
// Writes entries [from, to) of `g` to `page` with `prefix`, as a leaf
// linked to `prev` and `next` and owned by `owner`, as encoding would;
// clears what the page stored past them up to `stored_end`.
void WriteGrownLeafHalf(std::span<uint8_t> page, const FormatConstants& f, uint32_t owner,
                        const GrownLeaf& g, size_t from, size_t to, uint32_t prefix, uint32_t prev,
                        uint32_t next, uint32_t stored_end);

}  // namespace layoutfile
