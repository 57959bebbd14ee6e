/*
 * Writes small Jet databases for the tests, reads bytes and keys back from them, and can leave one
 * as if a commit had been cut short. A test makes a TempDir, passes it to WriteLayout or
 * WriteSpec, and hands the returned path to the code under test. KeysOf then opens the file by
 * itself, so its answer comes from what was stored and not from objects the tested code still
 * holds.
 */
#include "layout_files.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "layoutfile/util/casefold.h"
#include "layoutfile/database.h"
#include "layoutfile/pager/journal.h"
#include "layoutfile/queries/schema.h"
#include "settings/settings.h"
#include "tools/mklayout/builder.h"

namespace inspection::testing {
namespace {

namespace fs = std::filesystem;
namespace schema = layoutfile::schema;

// Throws on a missing column, so a wrong schema fails with the column's name and not with an index
// out of range.
size_t Column(const layoutfile::TableDef& t, std::string_view name) {
  for (size_t k = 0; k < t.columns.size(); ++k) {
    if (layoutfile::EqualsIgnoreCase(t.columns[k].name, name)) return k;
  }
  throw std::runtime_error("no column " + std::string(name));
}

}  // namespace

namespace {

// Windows removes no read-only file, and tests leave some behind.
void RemoveTree(const fs::path& path) {
  // With error codes a failure raises no filesystem_error, which matters because ~TempDir calls
  // this. A path that does not exist ends the loop at once.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ec);
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("kpx-inspection-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  RemoveTree(path_);  // one left by an earlier process of the same number
  fs::create_directories(path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

Button B(const std::string& page, const std::string& name, int32_t key) {
  static int16_t next = 0;
  // x1 runs 8, 16, ... 152, 0 and starts over after 20 calls. With x2 = x1 + 7 the first button
  // spans 8 to 15 and the next 16 to 23.
  next = static_cast<int16_t>((next + 8) % 160);
  return Button{page, name, key, next, 10, static_cast<int16_t>(next + 7), 30};
}

std::string WriteSpec(const TempDir& dir, const std::string& file,
                      const mklayout::DatabaseSpec& spec) {
  const fs::path path = dir.path() / file;
  mklayout::WriteFile(spec, path);
  return path.string();
}

std::string WriteLayout(const TempDir& dir, const std::string& file,
                        const std::vector<Button>& buttons, const std::vector<Line>& lines,
                        mklayout::Format format) {
  return WriteSpec(dir, file, mklayout::LayoutSpec(buttons, lines, format));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int64_t> KeysOf(const std::string& path, const std::string& page,
                            const std::string& name) {
  layoutfile::OpenOptions options;
  options.password = std::string(settings::DatabasePassword);
  auto db = layoutfile::Database::Open(path, options);
  const layoutfile::TableDef& t = db->Table(schema::kButtonTable);
  const size_t page_col = Column(t, schema::kPageName);
  const size_t name_col = Column(t, schema::kButtonName);
  const size_t key_col = Column(t, schema::kKeyData);
  std::vector<int64_t> keys;
  db->Scan(t, [&](const layoutfile::RowView& row) {
    if (!layoutfile::EqualsIgnoreCase(row.Get(t.columns[page_col]).AsText(), page)) return;
    if (!layoutfile::EqualsIgnoreCase(row.Get(t.columns[name_col]).AsText(), name)) return;
    // A null key adds nothing, so a button without a key shows as a missing entry.
    if (const auto key = row.Get(t.columns[key_col]).AsInteger()) keys.push_back(*key);
  });
  std::sort(keys.begin(), keys.end());
  return keys;
}

void LeaveInterruptedCommit(const std::string& path) {
  constexpr size_t kPage = 2048;  // Jet 3
  const std::vector<uint8_t> before = ReadBytes(path);
  if (before.size() < 2 * kPage) throw std::runtime_error("no page 1 in " + path);
  layoutfile::JournalContents journal;
  journal.page_size = kPage;
  journal.page_count = static_cast<uint32_t>(before.size() / kPage);
  journal.file_size = before.size();
  // Pages count from 0, so page 1 is bytes 2048 to 4095. For a file of 8192 bytes the journal
  // records 4 pages and that size, while the file itself grows to 10240 below.
  journal.pages.push_back(
      {1, std::vector<uint8_t>(before.begin() + kPage, before.begin() + 2 * kPage)});
  const std::vector<uint8_t> encoded = layoutfile::EncodeJournal(journal);
  std::ofstream(layoutfile::JournalPath(path), std::ios::binary)
      .write(reinterpret_cast<const char*>(encoded.data()),
             static_cast<std::streamsize>(encoded.size()));
  std::vector<uint8_t> changed = before;
  std::fill_n(changed.data() + kPage, kPage, uint8_t{0xEE});
  changed.resize(before.size() + kPage, 0xEE);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(changed.data()),
             static_cast<std::streamsize>(changed.size()));
}

}  // namespace inspection::testing
