// The pages of an index tree (see tree_pages.h).
#include "layoutfile/index/tree_pages.h"

#include <set>

#include "layoutfile/error.h"
#include "layoutfile/index/index_page.h"

namespace layoutfile {

void AddTreePages(const Pager& pager, uint32_t root, std::vector<uint32_t>& out) {
  const FormatConstants& f = pager.format();
  std::set<uint32_t> seen;  // a damaged tree may loop
  std::vector<uint32_t> nodes = {root};
  while (!nodes.empty()) {
    const uint32_t number = nodes.back();
    nodes.pop_back();
    if (number == 0 || number >= pager.page_count() || !seen.insert(number).second) continue;
    out.push_back(number);
    try {
      const auto page = pager.ReadInPlace(number);
      const ByteView v = page->view();
      if (v.U8(0) != page_type::kIndexNode) continue;
      const IndexPageHeader header = ReadIndexPageHeader(v, f);
      const DecodedIndexEntries entries = DecodeIndexEntries(page->data(), f, false, header.prefix);
      nodes.insert(nodes.end(), entries.children.begin(), entries.children.end());
      nodes.push_back(header.tail);
    } catch (const Error&) {
      // Unreadable: the page itself is kept, what lies below is not known.
    }
  }
}

}  // namespace layoutfile
