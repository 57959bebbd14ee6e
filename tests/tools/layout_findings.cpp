/*
 * Groups a table's button rows by lower-cased page name, then counts faults and free slots page by
 * page. The columns are looked up first, so a table that lacks one throws before a row is read.
 * Each page takes two passes, keys counted and then judged, because a duplicate shows only once
 * the whole page is known.
 */
#include "layout_findings.h"

#include <set>
#include <stdexcept>
#include <vector>

#include "layoutfile/queries/schema.h"

namespace mklayout::testing {

namespace s = layoutfile::schema;

namespace {

std::string Lower(std::string v) {
  // std::tolower is undefined for the negative values a plain char may hold, hence the cast.
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v;
}

size_t Column(const TableSpec& t, std::string_view name) {
  for (size_t c = 0; c < t.columns.size(); ++c) {
    if (Lower(t.columns[c].name) == Lower(std::string(name))) return c;
  }
  throw std::runtime_error("no column " + std::string(name));
}

}  // namespace

std::map<std::string, PageFindings> FindingsByPage(const TableSpec& t) {
  const size_t page_col = Column(t, s::kPageName);
  const size_t name_col = Column(t, s::kButtonName);
  const size_t key_col = Column(t, s::kKeyData);
  std::map<std::string, std::vector<const Row*>> pages;
  for (const Row& r : t.rows) {
    std::string page = Lower(r[page_col].s);
    if (page.rfind(Lower(std::string(s::kMainPagePrefix)), 0) == 0 ||
        page == Lower(std::string(s::kControlPage))) {
      continue;
    }
    pages[page].push_back(&r);
  }
  std::map<std::string, PageFindings> out;
  for (const auto& [page, rows] : pages) {
    std::map<int64_t, int> count;
    for (const Row* r : rows) {
      if (!(*r)[key_col].IsNull()) ++count[(*r)[key_col].i];
    }
    PageFindings f;
    std::set<int64_t> held;
    for (const Row* r : rows) {
      const auto& key = (*r)[key_col];
      if (key.IsNull()) continue;
      const auto& name = (*r)[name_col];
      // Exempts from the range test alone; such a button can still be a duplicate.
      bool exempt = name.IsNull() || Lower(name.s) == Lower(std::string(s::kPreviewButton));
      bool invalid = !exempt && (key.i < s::kFirstKeySlot || key.i > s::kLastKeySlot);
      bool duplicate = count[key.i] > 1;
      f.invalid += invalid;
      f.duplicate += duplicate;
      // A button that is both counts once. Ordinary buttons with keys 7, 7, 9 and 40 give
      // duplicate 2, invalid 1, faulty 3 and, with only 9 held, 14 of 15 slots free.
      f.faulty += invalid || duplicate;
      if (!invalid && !duplicate) held.insert(key.i);
    }
    for (int64_t k = s::kFirstKeySlot; k <= s::kLastKeySlot; k += 2) f.free_slots += !held.count(k);
    out[page] = f;
  }
  return out;
}

}  // namespace mklayout::testing
