// The index check's walk of one real index's tree: every node and leaf page
// from the root, their headers, entries and order, the sibling chains, and
// the pages against the index's usage map. What is wrong goes to a callback;
// the leaf entries, in tree order, are what the walk returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "layoutfile/index/entry_bytes.h"
#include "layoutfile/index/entry_list.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/table_def.h"
#include "layoutfile/util/byte_view.h"

namespace layoutfile {

class IndexWalk {
 public:
  // Told each thing wrong: the page concerned (0 when none) and a sentence
  // without its final stop.
  using Report = std::function<void(uint32_t page, std::string what)>;

  IndexWalk(const Pager& pager, const TableDef& table, const RealIndex& index, Report report)
      : pager_(pager), f_(pager.format()), table_(table), index_(index),
        report_(std::move(report)) {}

  // Walks the tree; returns the leaf entries in tree order, each tagged
  // with its page.
  EntryList Run();

  // Whether the walk stopped short (a page unusable, reached twice, or too
  // deep): then entries of the tree were not reached.
  bool failed() const { return failed_; }
  uint32_t depth() const { return static_cast<uint32_t>(levels_.size()); }
  uint32_t page_count() const { return static_cast<uint32_t>(reached_.size()); }
  // The node and leaf pages reached, ascending.
  const std::set<uint32_t>& reached() const { return reached_; }

 private:
  // One index page's header, and where its entries went.
  struct IndexPage {
    uint32_t number = 0;
    IndexPageHeader header;
    bool node() const { return header.type == page_type::kIndexNode; }
    // Its entries in the list they went to (see ReadIndexPage).
    size_t first = 0;
    size_t count = 0;
    size_t disorder = 0;  // neighbouring entries of the page out of order
  };
  struct LevelPage {
    uint32_t number;
    uint32_t prev;
    uint32_t next;
  };

  std::optional<IndexPage> ReadIndexPage(uint32_t number, EntryList& nodes);
  bool ReadEntries(uint32_t number, std::span<const uint8_t> bytes, uint32_t prefix,
                   const std::vector<uint32_t>& ends, EntryList& into, IndexPage& p);
  std::optional<EntryBytes> Walk(uint32_t number, uint32_t level);
  void CheckLeaf(const IndexPage& page, uint32_t level);
  void CheckChains();

  const Pager& pager_;
  const FormatConstants& f_;
  const TableDef& table_;
  const RealIndex& index_;
  Report report_;
  bool failed_ = false;
  std::set<uint32_t> reached_;
  std::vector<std::vector<LevelPage>> levels_;
  std::optional<uint32_t> leaf_level_;
  EntryList leaves_;  // in tree order, tagged with their page
};

}  // namespace layoutfile
