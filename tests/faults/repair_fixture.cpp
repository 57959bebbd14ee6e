/*
 * Builds a synthetic layout file, repairs a copy of it without a fault, and keeps each page's keys
 * from before and after as the two states a page may be in. CheckLeft then holds a file left by
 * another repair against these snapshots and against what that run said. The repair is kpxcheck's
 * own command, called in this process with the file system it is given, so a fault can strike any
 * operation it sends there.
 */
#include "repair_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "cli/repair.h"
#include "layoutfile/database.h"
#include "layoutfile/index_check.h"
#include "layoutfile/map_check.h"
#include "layoutfile/queries/schema.h"
#include "layoutfile/table/usage_map.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/synthetic.h"

namespace fault_test {

namespace fs = std::filesystem;
namespace lf = layoutfile;

Keys PageKeys(const std::string& path) {
  lf::OpenOptions options;
  options.password = mklayout::kLayoutPassword;
  auto db = lf::Database::Open(path, options);
  const lf::TableDef& t = db->Table(lf::schema::kButtonTable);
  const lf::Column& page = *t.FindColumn(lf::schema::kPageName);
  const lf::Column& key = *t.FindColumn(lf::schema::kKeyData);
  Keys keys;
  db->Scan(t, [&](const lf::RowView& row) {
    // A key that is not an integer is stored as -1, so its row still takes its place in the order.
    // A page without buttons gets no entry in the map.
    keys[row.Get(page).AsText()].push_back(row.Get(key).AsInteger().value_or(-1));
  });
  return keys;
}

std::vector<std::string> CheckProblems(const std::string& path) {
  lf::OpenOptions options;
  options.password = mklayout::kLayoutPassword;
  auto db = lf::Database::Open(path, options);
  std::vector<lf::IndexCheck> checks;
  for (const std::string& table : db->AllTableNames()) {
    for (lf::IndexCheck& c : lf::CheckIndexes(*db, db->Table(table))) checks.push_back(std::move(c));
  }
  std::vector<std::string> out;
  // The usage map check takes the index checks of all tables, so those are gathered first.
  for (const lf::IndexProblem& p : lf::CheckUsageMaps(*db, checks)) out.push_back(p.what);
  for (const lf::IndexCheck& c : checks) {
    for (const lf::IndexProblem& p : c.problems) out.push_back(c.table + " / " + c.index + ": " + p.what);
  }
  return out;
}

namespace {

// The type byte of keydata's index's usage map (inline or reference).
int KeydataMapType(const std::string& path) {
  lf::OpenOptions options;
  options.password = mklayout::kLayoutPassword;
  auto db = lf::Database::Open(path, options);
  const lf::TableDef& t = db->Table(lf::schema::kButtonTable);
  const lf::Column& keydata = *t.FindColumn(lf::schema::kKeyData);
  for (const lf::RealIndex& ri : t.real_indexes) {
    // Only an index on keydata alone counts. The first byte of its usage map row is the type;
    // without such an index the result is -1.
    if (ri.columns.size() == 1 && ri.columns[0].column_number == keydata.number) {
      return lf::ReadPointedRow(db->pager(), ri.usage_map, "usage map").at(0);
    }
  }
  return -1;
}

}  // namespace

Write Repair(unsigned commit_every) {
  return [commit_every](lf::FileSystem& fs, const std::string& path) {
    kpxcheck::Options o;
    o.password = mklayout::kLayoutPassword;
    o.commit_every = commit_every;
    // A single job keeps the file operations in one order from run to run, which failing the n-th
    // of them depends on.
    o.jobs = 1;
    o.file_system = &fs;
    o.args = {path};
    std::ostringstream out, err;
    const int status = kpxcheck::RunRepair(o, out, err);
    // Each status but kFailed counts as success. Output and errors are joined, so a check finds
    // its text in whichever stream it went to.
    return Told{status != kpxcheck::kFailed, out.str() + err.str()};
  };
}

Fixture::Fixture(const Case& c, const fs::path& dir) : commit_every(c.commit_every) {
  mklayout::SyntheticOptions o{c.pages, c.buttons_per_page, 0.3, c.seed, c.format};
  o.index_keydata = true;
  o.spread_pages = c.spread_pages;
  original = dir / "layout.kpx";
  mklayout::WriteFile(mklayout::SyntheticLayout(o), original);
  original_bytes = ReadBytes(original);
  before = PageKeys(original.string());
  const fs::path done = dir / "done.kpx";
  fs::copy_file(original, done);
  const Told told = Repair(commit_every)(lf::RealFileSystem(), done.string());
  EXPECT_TRUE(told.ok) << told.message;
  after = PageKeys(done.string());
  // Adds 1 for each page whose keys the repair changed; at() throws if the repair lost a page.
  for (const auto& [page, keys] : before) changed += keys != after.at(page);
  EXPECT_GE(changed, 3u) << "the fixture needs several pages to repair";
  EXPECT_TRUE(CheckProblems(done.string()).empty());
  // Both files are read here, so the repaired copy may be removed only afterwards.
  map_grew = KeydataMapType(original.string()) == lf::usage_map::kInline &&
             KeydataMapType(done.string()) == lf::usage_map::kReference;
  fs::remove(done);
}

size_t Fixture::CheckLeft(const std::string& path, bool writer_lived, const Told& told) const {
  const Keys now = PageKeys(path);
  size_t repaired = 0;
  for (const auto& [page, was] : before) {
    const std::vector<int64_t>& is = now.at(page);
    // A page the repair does not change has equal old and new keys and passes either way; it never
    // counts as repaired.
    if (is != was && is != after.at(page)) {
      ADD_FAILURE() << "page " << page << " holds some old keys and some new";
    }
    repaired += is != was;
  }
  // With a single commit there is no state in between: if 8 pages change, 0 or 8 may be repaired,
  // but not 3.
  if (commit_every == 0) {
    EXPECT_TRUE(repaired == 0 || repaired == changed) << repaired << " of " << changed;
  }
  for (const std::string& problem : CheckProblems(path)) ADD_FAILURE() << problem;
  if (!writer_lived) return repaired;
  const std::string& said = told.message;
  if (told.ok) {
    EXPECT_EQ(repaired, changed) << "said it succeeded: " << said;
  } else if (repaired == 0) {
    EXPECT_NE(said.find("The file was not changed."), std::string::npos) << said;
    // Equal keys are not enough for this claim; the whole file must match the original byte for
    // byte.
    EXPECT_TRUE(ReadBytes(path) == original_bytes) << "said unchanged, but the bytes differ";
  } else {
    // The wording follows the count: "1 page repaired before this error", but "3 pages repaired
    // before this error".
    const std::string written = std::to_string(repaired) + (repaired == 1 ? " page" : " pages") +
                                " repaired before this error";
    EXPECT_NE(said.find(written), std::string::npos)
        << "the file has " << repaired << " pages repaired; said: " << said;
  }
  return repaired;
}

}  // namespace fault_test
