// The leaf level of one real index, for in-place updates of integer keys.
//
// Entries are compared as whole byte strings (key bytes, then the row
// pointer), which is the order the engine keeps them in. An entry may be
// rewritten in place only when its new bytes keep that order with its
// neighbours, keep the page's shared prefix, and do not change what a parent
// node copies (the last entry of a non-root leaf).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layoutfile/pager.h"
#include "layoutfile/table_def.h"
#include "layoutfile/value.h"

namespace layoutfile {

using EntryBytes = std::vector<uint8_t>;

// The entry bytes of a row: each key column's flag and encoded value, then
// the row's header slot. Throws kIndexUnsupported for a key type whose
// encoding is not a plain integer.
EntryBytes EncodeIndexEntry(const TableDef& table, const RealIndex& index,
                            const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                            const std::string& where);

class IndexLeaves {
 public:
  // Reads the leaf chain of `index`; page copies live in `pages` so that
  // every change of one repair works on the same bytes.
  IndexLeaves(const Pager& pager, const RealIndex& index, std::string where,
              std::map<uint32_t, std::shared_ptr<Page>>& pages);

  // Rewrites the entry `before` as `after` in the page copy, or throws
  // kIndexUnsupported (the entry would have to move) or kDataChanged (no
  // such entry). Returns the page and the byte range that changed.
  struct Patch {
    uint32_t page;
    uint32_t offset;
    uint32_t length;
    std::vector<uint8_t> old_bytes;
  };
  Patch Replace(const EntryBytes& before, const EntryBytes& after);

  // Every leaf entry in index order, as whole byte strings.
  std::vector<EntryBytes> Entries() const;

 private:
  struct Location {
    uint32_t page;
    uint32_t start;  // where the stored bytes begin in the page
    size_t index_in_page;
    size_t count_in_page;
    uint32_t prefix_len;
  };
  void ReadLeaf(const Page& page);

  const Pager& pager_;
  const RealIndex& index_;
  std::string where_;
  std::map<uint32_t, std::shared_ptr<Page>>& pages_;
  std::map<EntryBytes, Location> entries_;
};

}  // namespace layoutfile
