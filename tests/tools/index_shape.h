// The shape of every index tree in a file, measured page by page: how full
// the leaves are, how nodes reach their children, whether the chains and the
// usage map agree with the tree. Used to compare generated trees with the
// ones the real engine writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_reader.h"

namespace mklayout::testing {

struct NodeShape {
  uint32_t page = 0;
  size_t entries = 0;
  size_t children = 0;  // entry children, plus the tail when it adds one
  uint32_t tail = 0;
  bool tail_is_last_child = false;  // the tail is a child without an entry
};

struct IndexShape {
  std::string where;  // table and real-index number
  int depth = 0;      // 1: the root is a leaf
  size_t entries = 0;
  std::vector<double> leaf_fill;  // used share of each leaf's entry space, in chain order
  std::vector<NodeShape> nodes;
  size_t pages = 0;
  size_t leaves_with_tail = 0;  // leaves whose tail field is not 0
  size_t pages_with_prefix = 0;
  // Pages whose prefix is what the engine gives a page when it closes it:
  // none on the last page of a level, else all that its first and last
  // entries share. (A page whose entries changed later may share less.)
  size_t prefix_as_closed = 0;
  size_t prefix_too_long = 0;  // longer than the entries share: damage
  bool chains_linked = true;          // every level: prev/next agree with tree order
  bool node_keys_match = true;        // a node entry equals its child's last entry
  bool usage_map_exact = true;        // the index's map lists exactly the tree's pages
  bool sorted = true;                 // leaf entries in byte order
};

// Every real index of every user table. `bytes` is the whole file; the
// password opens Jet 4 files that have one.
std::vector<IndexShape> MeasureIndexes(const std::vector<uint8_t>& bytes,
                                       const std::string& password = {});

}  // namespace mklayout::testing
