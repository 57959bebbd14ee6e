// Files written by the real engine, re-keyed so that every entry moves: each
// indexed whole-number column of every table gets its values mirrored
// (order reversed, no key repeated), then every index of every table is
// walked and compared with the rows, and every value read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_check.h"
#include "layoutfile/key_writer.h"
#include "layoutfile/table/usage_map.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

using write_test::ReadAll;

std::string PasswordOf(const fs::path& file) {
  const std::string name = file.filename().string();
  if (name == "nwind-pw.mdb") return "Geheim97";
  if (name.find("with-password") != std::string::npos) return "password";
  return "";
}

int64_t Mirror(const Column& c, int64_t v) { return c.type == col_type::kByte ? 255 - v : -v - 1; }

bool Indexed(const TableDef& t, const Column& c) {
  for (const RealIndex& ri : t.real_indexes) {
    for (const IndexColumn& ic : ri.columns) {
      if (ic.column_number == c.number) return true;
    }
  }
  return false;
}

struct Target {
  std::string table;
  std::string column;
};

TEST(IndexedSamples, MirroredKeysKeepEveryIndexConsistent) {
  const fs::path samples(KPX_SAMPLES_DIR);
  write_test::TempDir tmp("index-samples");
  size_t rekeyed = 0;
  size_t converted = 0;  // inline index maps that a re-key made reference maps
  size_t deep = 0;  // columns whose index has node pages
  for (const fs::path& dir : {samples, samples.parent_path() / "jet-index-samples"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".mdb") continue;
      const fs::path file = tmp.path / entry.path().filename();
      fs::copy_file(entry.path(), file, fs::copy_options::overwrite_existing);
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
      const OpenOptions writable{PasswordOf(file), false};
      std::vector<Target> targets;
      {
        auto db = Database::Open(file.string(), OpenOptions{PasswordOf(file)});
        for (const std::string& name : db->TableNames()) {
          const TableDef& t = db->Table(name);
          for (const Column& c : t.columns) {
            const bool whole = c.type == col_type::kByte || c.type == col_type::kInteger ||
                               c.type == col_type::kLong;
            if (whole && Indexed(t, c)) targets.push_back({name, c.name});
          }
        }
      }
      for (const Target& target : targets) {
        const std::string what = file.filename().string() + " " + target.table + "." + target.column;
        std::map<uint32_t, int64_t> expected;  // by header slot
        const auto before = ReadAll(file);
        std::set<uint32_t> inline_maps;  // of the table's indexes, before the re-key
        {
          auto db = Database::Open(file.string(), writable);
          const TableDef& t = db->Table(target.table);
          const Column& c = *t.FindColumn(target.column);
          std::vector<KeyChange> changes;
          db->Scan(t, [&](const RowView& row) {
            if (auto v = row.Get(c).AsInteger()) {
              changes.push_back({row.id(), *v, Mirror(c, *v)});
              expected[MakePgRow(row.id().page, row.id().row)] = Mirror(c, *v);
            }
          });
          for (const IndexCheck& check : CheckIndexes(*db, t)) deep += check.depth > 1;
          for (const RealIndex& ri : t.real_indexes) {
            if (ReadPointedRow(db->pager(), ri.usage_map, "usage map")[0] == usage_map::kInline) {
              inline_maps.insert(ri.usage_map);
            }
          }
          // Every one is re-keyed; nwind's Order Details grow an index's
          // inline usage map into a reference map on the way.
          try {
            ApplyKeyChanges(*db, target.table, target.column, changes);
          } catch (const Error& e) {
            ADD_FAILURE() << what << ": " << e.text();
            db.reset();
            EXPECT_EQ(before, ReadAll(file)) << what;
            continue;
          }
        }
        ++rekeyed;
        auto db = Database::Open(file.string(), OpenOptions{PasswordOf(file)});
        for (const std::string& name : db->TableNames()) {
          const TableDef& table = db->Table(name);
          for (const IndexCheck& check : CheckIndexes(*db, table)) {
            ASSERT_TRUE(check.healthy()) << what << ", then " << name << " / " << check.index << ": "
                                         << check.problems.front().what;
            // A map that grew lists the tree's pages, as every other one.
            const uint32_t map = table.real_indexes[check.real_index].usage_map;
            EXPECT_EQ(ReadUsageMap(db->pager(), map).size(), check.page_count) << what;
            converted += name == target.table && inline_maps.count(map) &&
                         ReadPointedRow(db->pager(), map, "usage map")[0] == usage_map::kReference;
          }
        }
        const TableDef& t = db->Table(target.table);
        const Column& c = *t.FindColumn(target.column);
        size_t seen = 0;
        db->Scan(t, [&](const RowView& row) {
          auto it = expected.find(MakePgRow(row.id().page, row.id().row));
          if (it == expected.end()) return;
          ++seen;
          EXPECT_EQ(row.Get(c).AsInteger(), it->second) << what;
        });
        EXPECT_EQ(seen, expected.size()) << what;
      }
    }
  }
  // The sweep must reach real trees with nodes, not only single leaves.
  EXPECT_GT(rekeyed, 20u);
  EXPECT_GT(deep, 3u);
  EXPECT_GT(converted, 0u);
}

}  // namespace
