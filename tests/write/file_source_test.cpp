// Reads of a file come from windows of a shared mapping: every offset reads
// the file's bytes, writes (ours or another program's) are seen at once, and
// a file cut short under a mapping gives an error, never SIGBUS. Bytes
// shown in place (View) come from blocks read into memory instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "layoutfile/os/byte_source.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/pager/journal.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/scan.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// Byte i of the pattern file: distinct for nearby offsets and across windows.
uint8_t PatternAt(uint64_t i) { return static_cast<uint8_t>(i * 7 + (i >> 20)); }

class FileSource : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path / "pattern.bin";
    std::vector<uint8_t> bytes(kSize);
    for (uint64_t i = 0; i < kSize; ++i) bytes[i] = PatternAt(i);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(kSize));
  }
  static std::vector<uint8_t> Read(const ByteSource& s, uint64_t at, size_t n) {
    std::vector<uint8_t> out(n);
    s.Read(at, out);
    return out;
  }
  static std::vector<uint8_t> Pattern(uint64_t at, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t k = 0; k < n; ++k) out[k] = PatternAt(at + k);
    return out;
  }

  // More windows than are kept mapped at once, and a part window at the end.
  static constexpr uint64_t kSize = 6 * kMiB + 3000;
  write_test::TempDir dir_{"file-source"};
  fs::path path_;
};

TEST_F(FileSource, EveryReadGivesTheFilesBytes) {
  struct Case {
    const char* what;
    uint64_t at;
    size_t n;
  };
  const Case cases[] = {
      {"the first page", 0, 4096},
      {"the end of the first window", kMiB - 4096, 4096},
      {"across two windows", kMiB - 100, 300},
      {"a window far away", 5 * kMiB + 8192, 2048},
      {"back to the first window, evicted by now", 16, 64},
      {"the part window at the end", kSize - 3000, 3000},
      {"the last byte", kSize - 1, 1},
      {"larger than a window", kMiB / 2, 2 * kMiB},
  };
  for (bool writable : {false, true}) {
    auto source = OpenFileSource(path_.string(), writable);
    for (const Case& c : cases) {
      EXPECT_EQ(Read(*source, c.at, c.n), Pattern(c.at, c.n)) << c.what << ", writable "
                                                              << writable;
    }
    std::vector<uint8_t> past(2);
    EXPECT_THROW(source->Read(kSize - 1, past), Error);
  }
}

TEST_F(FileSource, WritesAreSeenByTheWriterAndByAReaderOfTheSameFile) {
  auto reader = OpenFileSource(path_.string(), false);
  auto writer = OpenFileSource(path_.string(), true);
  // Both have the bytes mapped before they change.
  ASSERT_EQ(Read(*reader, 2 * kMiB, 4096), Pattern(2 * kMiB, 4096));
  ASSERT_EQ(Read(*writer, 2 * kMiB, 4096), Pattern(2 * kMiB, 4096));

  const std::vector<uint8_t> mark(5000, 0xA5);
  writer->Write(2 * kMiB - 1000, mark);  // across a window boundary
  writer->Write(kSize, mark);            // grows the file past its mapped part
  EXPECT_EQ(writer->Size(), kSize + mark.size());
  for (const ByteSource* s : {reader.get(), writer.get()}) {
    EXPECT_EQ(Read(*s, 2 * kMiB - 1000, mark.size()), mark);
  }
  EXPECT_EQ(Read(*writer, kSize, mark.size()), mark);

  // Cut back: the writer reads what is left and nothing past it.
  writer->Truncate(3 * kMiB);
  EXPECT_EQ(Read(*writer, 3 * kMiB - 4096, 4096), Pattern(3 * kMiB - 4096, 4096));
  std::vector<uint8_t> page(4096);
  EXPECT_THROW(writer->Read(3 * kMiB, page), Error);
}

TEST_F(FileSource, FileCutShortUnderTheMappingGivesAnError) {
  auto reader = OpenFileSource(path_.string(), false);
  ASSERT_EQ(Read(*reader, 4 * kMiB, 4096), Pattern(4 * kMiB, 4096));  // mapped
  // Another program shortens the file: the lost bytes were mapped (window 4)
  // or were not yet (window 5). Either way: an error, and the process lives.
  fs::resize_file(path_, 4 * kMiB + 4096);
  struct Case {
    const char* what;
    uint64_t at;
  };
  for (const Case& c : {Case{"a mapped window", 4 * kMiB + 8192},
                        Case{"a window not mapped yet", 5 * kMiB + 4096}}) {
    std::vector<uint8_t> page(4096);
    try {
      reader->Read(c.at, page);
      ADD_FAILURE() << c.what << ": read bytes that are gone";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::kIoError) << c.what;
      EXPECT_NE(e.text().find(path_.string()), std::string::npos) << e.text();
    }
  }
  // What is still there reads as before.
  EXPECT_EQ(Read(*reader, 4 * kMiB, 4096), Pattern(4 * kMiB, 4096));
}

// Pages shown in place come from blocks read into memory: a change made
// since by another open of the file, or by the source itself, is seen when
// the bytes are shown again, and a file cut short meanwhile gives an error
// then, while the bytes already shown stay readable.
TEST_F(FileSource, BytesShownInPlaceSeeChangesWhenShownAgain) {
  auto reader = OpenFileSource(path_.string(), false);
  auto writer = OpenFileSource(path_.string(), true);
  const auto shown = [](const std::shared_ptr<const uint8_t>& p, size_t n) {
    return std::vector<uint8_t>(p.get(), p.get() + n);
  };
  const uint64_t at = 2 * kMiB + 8192;
  const std::vector<uint8_t> mark(300, 0xA5);
  for (ByteSource* s : {reader.get(), writer.get()}) {
    std::shared_ptr<const uint8_t> first = s->View(at, 4096);
    ASSERT_TRUE(first);
    EXPECT_EQ(shown(first, 4096), Pattern(at, 4096));
  }
  writer->Write(at + 100, mark);         // shown before, by both
  writer->Write(at + 3 * 4096, mark);    // in the block, not shown yet
  for (ByteSource* s : {reader.get(), writer.get()}) {
    EXPECT_EQ(shown(s->View(at + 100, mark.size()), mark.size()), mark);
  }
  EXPECT_EQ(shown(writer->View(at + 3 * 4096, mark.size()), mark.size()), mark);

  std::shared_ptr<const uint8_t> held = reader->View(at, 4096);
  fs::resize_file(path_, 2 * kMiB + 4096);
  EXPECT_EQ(held.get()[4000], PatternAt(at + 4000));  // no SIGBUS: our own memory
  for (uint64_t lost : {at, 3 * kMiB}) {  // shown before; in a block not read yet
    try {
      reader->View(lost, 4096);
      ADD_FAILURE() << "showed bytes that are gone at " << lost;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::kIoError) << e.text();
      EXPECT_NE(e.text().find(path_.string()), std::string::npos) << e.text();
    }
  }
}

// A file of one window or less is read in one block: every read still gives
// the file's bytes, and bytes read again come afresh, so a change made by
// another program in between is seen.
TEST_F(FileSource, SmallFileReadAgainSeesAnotherProgramsChange) {
  const uint64_t small = 64 * 1024 + 100;
  fs::resize_file(path_, small);
  auto reader = OpenFileSource(path_.string(), false);
  auto writer = OpenFileSource(path_.string(), true);
  EXPECT_EQ(Read(*reader, 0, 4096), Pattern(0, 4096));
  EXPECT_EQ(Read(*reader, small - 100, 100), Pattern(small - 100, 100));
  const std::vector<uint8_t> mark(300, 0x3C);
  writer->Write(4000, mark);
  // Read before: afresh, with the change. Not read before: from the change on.
  EXPECT_EQ(Read(*reader, 4000, 300), mark);
  EXPECT_EQ(Read(*reader, 8192, 4096), Pattern(8192, 4096));
  std::vector<uint8_t> past(101);
  EXPECT_THROW(reader->Read(small - 100, past), Error);
}

// Through the pager of a layout file: a commit's pages, changed and new, are
// what the same open and a read-only open made before it read afterwards.
TEST(MappedPager, ReadsAfterACommitSeeTheNewPages) {
  write_test::TempDir dir("mapped-pager");
  std::vector<mklayout::Button> buttons;
  for (int i = 0; i < 3000; ++i) buttons.push_back({"KP01Front^Desk1", "B.BTN", i, 0, 0, 9, 9});
  for (bool encoded : {false, true}) {
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(buttons, {});
    spec.encoded = encoded;
    const fs::path file = dir.path / (encoded ? "encoded.kpx" : "plain.kpx");
    mklayout::WriteFile(spec, file);
    Pager writer(OpenRecoveredFile(file.string(), true), file.string());
    Pager reader(OpenFileSource(file.string(), false), file.string());
    const uint32_t old_count = writer.page_count();
    Page changed = *writer.Read(5);
    const std::vector<uint8_t> old_bytes = reader.Read(5)->bytes;
    changed.bytes[100] ^= 0xFF;
    Page added;
    added.number = old_count;
    added.bytes.assign(writer.format().page_size, 0x5A);
    writer.Commit({&changed, &added});

    EXPECT_EQ(writer.Read(5)->bytes, changed.bytes) << "encoded " << encoded;
    EXPECT_EQ(reader.Read(5)->bytes, changed.bytes) << "encoded " << encoded;
    EXPECT_NE(reader.Read(5)->bytes, old_bytes);
    ASSERT_EQ(writer.page_count(), old_count + 1);
    EXPECT_EQ(writer.Read(old_count)->bytes, added.bytes) << "encoded " << encoded;
  }
}

// A scan reads its pages in place: a file cut short by another program in
// the middle of it ends the scan with an error, never a crash.
TEST(MappedPager, ScanOfAFileCutShortMeanwhileGivesAnError) {
  write_test::TempDir dir("mapped-scan");
  std::vector<mklayout::Button> buttons;
  for (int i = 0; i < 60000; ++i) {
    buttons.push_back({"KP" + std::to_string(i / 50) + "Front^Desk1", "B.BTN", i % 29 + 7, 0, 0, 9, 9});
  }
  const fs::path file = dir.path / "large.kpx";
  mklayout::WriteFile(mklayout::LayoutSpec(buttons, {}), file);
  ASSERT_GT(fs::file_size(file), 2 * kMiB);  // mapped, not read in one block
  auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword});
  const TableDef& table = db->Table("BUTTONTB");
  size_t rows = 0;
  try {
    ScanTable(db->pager(), table, [&](const ScannedRow&) {
      if (++rows == 100) fs::resize_file(file, fs::file_size(file) / 2);
    });
    ADD_FAILURE() << "the scan read " << rows << " rows of a file cut in half";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::kIoError) << e.text();
  }
  EXPECT_GE(rows, 100u);
}

}  // namespace
