// In-place writes of whole-number fields: only the value's bytes change,
// and every refusal leaves the file byte-identical.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/key_writer.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

using write_test::ReadAll;

// A private copy of a sample, removed at the end of the test.
class SampleCopy {
 public:
  explicit SampleCopy(const std::string& name) {
    dir_ = fs::temp_directory_path() / ("kpx-write-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(dir_);
    path_ = dir_ / name;
    fs::copy_file(fs::path(KPX_SAMPLES_DIR) / name, path_, fs::copy_options::overwrite_existing);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  }
  ~SampleCopy() { fs::remove_all(dir_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path dir_;
  fs::path path_;
};

std::unique_ptr<Database> OpenWritable(const std::string& path) {
  return Database::Open(path, OpenOptions{"", false});
}

// Every row of every user table, as text, keyed by table.
std::map<std::string, std::vector<std::vector<Value>>> Contents(const std::string& path,
                                                                 const std::string& also) {
  auto db = Database::Open(path, OpenOptions{});
  std::map<std::string, std::vector<std::vector<Value>>> out;
  auto names = db->TableNames();
  names.push_back(also);
  for (const std::string& name : names) {
    const TableDef& t = db->Table(name);
    auto& rows = out[name];
    db->Scan(t, [&](const RowView& row) {
      std::vector<Value> values;
      for (const Column& c : t.columns) values.push_back(row.Get(c));
      rows.push_back(std::move(values));
    });
  }
  return out;
}

struct Target {
  RowId id;
  int64_t old_key;
};

std::vector<Target> RowsOf(const Database& db, const std::string& table, const std::string& col,
                           size_t limit) {
  const TableDef& t = db.Table(table);
  const Column* c = t.FindColumn(col);
  if (!c) throw std::runtime_error("test fixture: no column " + col);
  std::vector<Target> out;
  db.Scan(t, [&](const RowView& row) {
    const Value v = row.Get(*c);
    if (out.size() < limit && v.AsInteger()) out.push_back({row.id(), *v.AsInteger()});
  });
  return out;
}

struct WriteCase {
  const char* sample;
  const char* table;
  const char* column;
  int64_t delta;
};

class ByteExactWrite : public ::testing::TestWithParam<WriteCase> {};

// After the write exactly the value bytes differ, and every table reads as
// before apart from the changed values.
TEST_P(ByteExactWrite, ChangesOnlyTheValueBytes) {
  const WriteCase& wc = GetParam();
  SampleCopy copy(wc.sample);
  const auto before = ReadAll(copy.path());
  auto contents_before = Contents(copy.path(), wc.table);
  size_t changed_rows = 0;
  {
    auto db = OpenWritable(copy.path());
    std::vector<KeyChange> changes;
    for (const Target& t : RowsOf(*db, wc.table, wc.column, 1000000)) {
      changes.push_back({t.id, t.old_key, t.old_key + wc.delta});
    }
    ASSERT_FALSE(changes.empty());
    changed_rows = changes.size();
    ApplyKeyChanges(*db, wc.table, wc.column, changes);
  }
  const auto after = ReadAll(copy.path());
  ASSERT_EQ(before.size(), after.size());
  size_t differing = 0;
  for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  EXPECT_GT(differing, 0u);
  // At most the value's width per row (fewer where old and new share bytes).
  EXPECT_LE(differing, changed_rows * 8);

  auto contents_after = Contents(copy.path(), wc.table);
  ASSERT_EQ(contents_before.size(), contents_after.size());
  for (auto& [name, rows] : contents_before) {
    auto& rows_after = contents_after[name];
    ASSERT_EQ(rows.size(), rows_after.size()) << name;
    if (name != wc.table) {
      EXPECT_EQ(rows, rows_after) << name;
      continue;
    }
    auto db = Database::Open(copy.path(), OpenOptions{});
    const TableDef& t = db->Table(wc.table);
    const size_t k = static_cast<size_t>(t.FindColumn(wc.column) - t.columns.data());
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        if (c == k && rows[r][c].AsInteger()) {
          EXPECT_EQ(*rows[r][c].AsInteger() + wc.delta, *rows_after[r][c].AsInteger());
        } else {
          EXPECT_EQ(rows[r][c], rows_after[r][c]) << name << " row " << r << " col " << c;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ByteExactWrite,
    ::testing::Values(WriteCase{"nwind.mdb", "Products", "UnitsInStock", 7},
                      WriteCase{"nwind.mdb", "Order Details", "Quantity", 1},
                      // The catalog holds rows relocated behind overflow pointers.
                      WriteCase{"nwind.mdb", "MSysObjects", "Flags", 4},
                      WriteCase{"DateTestDatabase.mdb", "DateTest", "IDCol", 10},
                      WriteCase{"db-enc.mdb", "Table1", "col2", 50},
                      WriteCase{"testV1997.mdb", "Table1", "D", -5}));

// A refusal must come before the first byte is written.
void ExpectRefused(const std::string& path, ErrorCode code,
                   const std::function<void(const Database&)>& attempt, bool writable = true) {
  const auto before = ReadAll(path);
  try {
    auto db = Database::Open(path, OpenOptions{"", !writable});
    attempt(*db);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), code) << e.text();
    EXPECT_NE(e.text().find(path), std::string::npos) << e.text();
  }
  EXPECT_EQ(before, ReadAll(path));
}

TEST(KeyWriterRefusals, ReadOnlyOpen) {
  SampleCopy copy("nwind.mdb");
  ExpectRefused(
      copy.path(), ErrorCode::kReadOnly,
      [](const Database& db) {
        auto rows = RowsOf(db, "Products", "UnitsInStock", 1);
        ApplyKeyChanges(db, "Products", "UnitsInStock", {{rows[0].id, rows[0].old_key, 9}});
      },
      /*writable=*/false);
}

// Whoever runs it, root too: a file no one may write is refused, by the
// open and by a dry run's probe alike; one that grants write to anyone opens.
TEST(KeyWriterRefusals, ReadOnlyFileCannotBeOpenedForWriting) {
  SampleCopy copy("nwind.mdb");
  const std::vector<uint8_t> before = ReadAll(copy.path());
  const struct {
    fs::perms mode;
    bool refused;
  } cases[] = {
      {fs::perms::owner_read, true},
      {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true},
      {fs::perms::owner_read | fs::perms::owner_exec, true},
      {fs::perms::owner_read | fs::perms::owner_write, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    fs::permissions(copy.path(), c.mode);
    for (const bool dry_run : {false, true}) {
      SCOPED_TRACE(dry_run ? "dry run" : "writable open");
      try {
        OpenOptions options{"", false};
        options.dry_run = dry_run;
        Database::Open(copy.path(), options);
        EXPECT_FALSE(c.refused);
      } catch (const Error& e) {
        EXPECT_TRUE(c.refused) << e.text();
        EXPECT_EQ(e.code(), ErrorCode::kReadOnly);
        EXPECT_NE(e.text().find("is read-only"), std::string::npos) << e.text();
      }
    }
  }
  EXPECT_EQ(ReadAll(copy.path()), before);
  // Windows removes no read-only file.
  fs::permissions(copy.path(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(KeyWriterRefusals, StaleOldValueChangesNothing) {
  SampleCopy copy("nwind.mdb");
  ExpectRefused(copy.path(), ErrorCode::kDataChanged, [](const Database& db) {
    auto rows = RowsOf(db, "Products", "UnitsInStock", 3);
    // The second row claims a value the file does not hold: nothing is written,
    // not even the first, valid change.
    ApplyKeyChanges(db, "Products", "UnitsInStock",
                    {{rows[0].id, rows[0].old_key, 9},
                     {rows[1].id, rows[1].old_key + 1, 11},
                     {rows[2].id, rows[2].old_key, 13}});
  });
}

TEST(KeyWriterRefusals, ValueThatDoesNotFitTheType) {
  SampleCopy copy("nwind.mdb");
  ExpectRefused(copy.path(), ErrorCode::kTypeMismatch, [](const Database& db) {
    auto rows = RowsOf(db, "Products", "UnitsInStock", 2);  // Integer: 16 bits
    ApplyKeyChanges(db, "Products", "UnitsInStock",
                    {{rows[0].id, rows[0].old_key, 9}, {rows[1].id, rows[1].old_key, 70000}});
  });
}

TEST(KeyWriterRefusals, TextColumnCannotHoldAKey) {
  SampleCopy copy("nwind.mdb");
  ExpectRefused(copy.path(), ErrorCode::kTypeMismatch, [](const Database& db) {
    auto rows = RowsOf(db, "Products", "UnitsInStock", 1);
    ApplyKeyChanges(db, "Products", "ProductName", {{rows[0].id, 0, 9}});
  });
}

TEST(KeyWriterRefusals, KeyThatTheUniqueIndexHoldsIsRefusedBeforeWriting) {
  SampleCopy copy("nwind.mdb");
  ExpectRefused(copy.path(), ErrorCode::kDuplicateKey, [](const Database& db) {
    auto rows = RowsOf(db, "Products", "ProductID", 2);
    // The first change alone would be fine; the second takes a key held elsewhere.
    ApplyKeyChanges(db, "Products", "ProductID",
                    {{rows[0].id, rows[0].old_key, 900}, {rows[1].id, rows[1].old_key, 5}});
  });
}

TEST(KeyWriterRefusals, MissingFieldAndTable) {
  SampleCopy copy("nwind.mdb");
  ExpectRefused(copy.path(), ErrorCode::kFieldNotFound, [](const Database& db) {
    ApplyKeyChanges(db, "Products", "keydata", {});
  });
  ExpectRefused(copy.path(), ErrorCode::kTableNotFound, [](const Database& db) {
    ApplyKeyChanges(db, "BUTTONTB", "keydata", {});
  });
}

TEST(KeyWriterLocking, SecondWriterIsToldTheFileIsInUse) {
  SampleCopy copy("nwind.mdb");
  auto first = OpenWritable(copy.path());
  try {
    OpenWritable(copy.path());
    FAIL() << "second writable open succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::kFileInUse);
    EXPECT_NE(e.text().find("in use"), std::string::npos);
  }
  // Readers are not blocked.
  EXPECT_NO_THROW(Database::Open(copy.path(), OpenOptions{}));
  first.reset();
  EXPECT_NO_THROW(OpenWritable(copy.path()));
}

// A dry-run open takes every change and keeps it in memory: later reads and
// later changes see it (the unique index refuses the key taken before), the
// file and its folder are untouched. A writer holding the file refuses it as
// it refuses a writable open.
TEST(DryRunOpen, KeepsChangesInMemoryAndLeavesTheFileAlone) {
  SampleCopy copy("nwind.mdb");
  const auto before = ReadAll(copy.path());
  {
    OpenOptions options;
    options.dry_run = true;
    auto db = Database::Open(copy.path(), options);
    auto rows = RowsOf(*db, "Products", "ProductID", 2);
    ApplyKeyChanges(*db, "Products", "ProductID", {{rows[0].id, rows[0].old_key, 900}});
    EXPECT_EQ(RowsOf(*db, "Products", "ProductID", 1)[0].old_key, 900);
    try {
      ApplyKeyChanges(*db, "Products", "ProductID", {{rows[1].id, rows[1].old_key, 900}});
      ADD_FAILURE() << "the key kept in memory was handed out again";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::kDuplicateKey) << e.text();
    }
    EXPECT_FALSE(fs::exists(copy.path() + "-journal"));
  }
  EXPECT_EQ(ReadAll(copy.path()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(copy.path()).parent_path()),
                          fs::directory_iterator()),
            1);
  auto writer = OpenWritable(copy.path());
  OpenOptions options;
  options.dry_run = true;
  try {
    Database::Open(copy.path(), options);
    ADD_FAILURE() << "a dry run opened a file that a writer holds";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::kFileInUse) << e.text();
  }
}

}  // namespace
