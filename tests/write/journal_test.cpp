// Commits go through a rollback journal: a commit leaves nothing beside the
// file, a crash at any moment leaves every page of the change old or every
// page new once the file is opened again, and a torn journal is dropped.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "layoutfile/os/byte_source.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/pager/jet_format.h"
#include "layoutfile/pager/journal.h"
#include "layoutfile/pager/pager.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;
using write_test::ReadAll;

namespace {

void WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Journal : public ::testing::TestWithParam<bool> {  // RC4-encoded pages or not
 protected:
  void SetUp() override {
    std::vector<mklayout::Button> buttons;
    for (int i = 0; i < 3000; ++i) buttons.push_back({"KP01Front^Desk1", "B.BTN", i, 0, 0, 9, 9});
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(buttons, {});
    spec.encoded = GetParam();
    file_ = dir_.path / "layout.kpx";
    mklayout::WriteFile(spec, file_);
    original_ = ReadAll(file_);
  }

  std::unique_ptr<Database> Open(bool writable) {
    return Database::Open(file_.string(), OpenOptions{mklayout::kLayoutPassword, !writable});
  }
  // The changes below mark bytes at random places, so these tests stay below
  // the catalog: pages only, through the same open as Database::Open.
  std::unique_ptr<Pager> OpenPages(bool writable) {
    return std::make_unique<Pager>(OpenRecoveredFile(file_.string(), writable), file_.string());
  }
  std::string journal() const { return JournalPath(file_.string()); }

  // The change used throughout: pages 3..(3+n) get a marker byte near their
  // end, and `grow` new pages are appended.
  static std::vector<Page> Change(const Pager& pager, uint32_t n, uint32_t grow, uint8_t mark) {
    std::vector<Page> pages;
    for (uint32_t p = 3; p < 3 + n; ++p) {
      Page page = *pager.Read(p);
      page.bytes[page.bytes.size() - 1] = mark;
      pages.push_back(std::move(page));
    }
    for (uint32_t k = 0; k < grow; ++k) {
      Page page;
      page.number = pager.page_count() + k;
      page.bytes.assign(pager.format().page_size, mark);
      pages.push_back(std::move(page));
    }
    return pages;
  }
  static std::vector<const Page*> Pointers(const std::vector<Page>& pages) {
    std::vector<const Page*> out;
    for (const Page& p : pages) out.push_back(&p);
    return out;
  }

  write_test::TempDir dir_{"journal"};
  fs::path file_;
  std::vector<uint8_t> original_;
  std::vector<std::vector<uint8_t>> before_;  // decoded pages of the original
};

TEST_P(Journal, CommitChangesTheFileAndLeavesNothingBesideIt) {
  {
    auto pager = OpenPages(true);
    const auto pages = Change(*pager, 4, 2, 0xA5);
    pager->Commit(Pointers(pages));
    EXPECT_EQ(pager->page_count(), original_.size() / 2048 + 2);
  }
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(fs::file_size(file_), original_.size() + 2 * 2048);
  auto pager = OpenPages(false);
  EXPECT_EQ(pager->Read(4)->bytes.back(), 0xA5);
  EXPECT_EQ(pager->Read(pager->page_count() - 1)->bytes[0], 0xA5);
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir_.path)) {
    entries.push_back(e.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"layout.kpx"});
}

TEST_P(Journal, JournalRoundTripsAndEveryCutOrFlipTearsIt) {
  JournalContents c;
  c.page_size = 2048;
  c.page_count = 9;
  c.file_size = 9 * 2048 + 17;
  c.pages.push_back({2, std::vector<uint8_t>(2048, 0x11)});
  c.pages.push_back({7, std::vector<uint8_t>(2048, 0x22)});
  const std::vector<uint8_t> bytes = EncodeJournal(c);
  auto back = DecodeJournal(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->file_size, c.file_size);
  ASSERT_EQ(back->pages.size(), 2u);
  EXPECT_EQ(back->pages[1].number, 7u);
  EXPECT_EQ(back->pages[1].stored, c.pages[1].stored);
  for (size_t cut : {size_t{0}, size_t{7}, size_t{31}, size_t{32}, size_t{2000}, bytes.size() - 8,
                     bytes.size() - 1}) {
    EXPECT_FALSE(DecodeJournal(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut))) << cut;
  }
  for (size_t at : {size_t{3}, size_t{12}, size_t{40}, size_t{2100}, bytes.size() - 6,
                    bytes.size() - 2}) {
    std::vector<uint8_t> flipped = bytes;
    flipped[at] ^= 0x10;
    EXPECT_FALSE(DecodeJournal(flipped)) << at;
  }
  c.pages[0].number = 9;  // not a page of the file before the change
  EXPECT_FALSE(DecodeJournal(EncodeJournal(c)));
}

// A journal left by a crash is read by whichever build opens the file next,
// so its bytes are fixed: the checksums are plain CRC-32 (as zlib computes
// them; the values below are zlib's over the same bytes).
TEST(JournalFormat, ChecksumsAreStandardCrc32) {
  JournalContents c;
  c.page_size = 2048;
  c.page_count = 9;
  c.file_size = 9 * 2048 + 17;
  for (uint32_t number : {2u, 7u}) {
    JournalPage p{number, std::vector<uint8_t>(2048)};
    for (size_t i = 0; i < p.stored.size(); ++i) p.stored[i] = static_cast<uint8_t>(i * 7 + number);
    c.pages.push_back(std::move(p));
  }
  const std::vector<uint8_t> bytes = EncodeJournal(c);
  ASSERT_EQ(bytes.size(), 4152u);
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  };
  EXPECT_EQ(u32(journal::kHeaderCrcAt), 0x7fee1689u);
  EXPECT_EQ(u32(journal::kHeaderSize + 4 + 2048), 0xa6ec31ddu);
  EXPECT_EQ(u32(journal::kHeaderSize + 2 * (4 + 2048) + 4), 0x765bebddu);
  EXPECT_EQ(u32(bytes.size() - journal::kTrailerSize), 0x64dc7a38u);
  ASSERT_TRUE(DecodeJournal(bytes));
}

// A crash after the journal was flushed and the file partly changed.
TEST_P(Journal, OpenPlaysBackACompleteJournal) {
  for (bool writable_open : {false, true}) {
    SCOPED_TRACE(writable_open ? "writable open" : "read-only open");
    WriteAll(file_, original_);
    JournalContents c;
    c.page_size = 2048;
    c.page_count = static_cast<uint32_t>(original_.size() / 2048);
    c.file_size = original_.size();
    for (uint32_t p : {3u, 5u}) {
      c.pages.push_back({p, std::vector<uint8_t>(original_.begin() + p * 2048,
                                                 original_.begin() + (p + 1) * 2048)});
    }
    WriteAll(journal(), EncodeJournal(c));
    std::vector<uint8_t> torn = original_;
    std::fill(torn.begin() + 3 * 2048, torn.begin() + 3 * 2048 + 100, 0xEE);  // page 3 half new
    torn.resize(torn.size() + 2048, 0xEE);                                  // a page appended
    WriteAll(file_, torn);

    auto db = Open(writable_open);
    EXPECT_EQ(db->TableNames().size(), 2u);
    db.reset();
    EXPECT_EQ(ReadAll(file_), original_);
    EXPECT_FALSE(fs::exists(journal()));
  }
}

// A crash before the journal was complete: the file was never touched.
TEST_P(Journal, OpenDropsATornJournal) {
  JournalContents c;
  c.page_size = 2048;
  c.page_count = static_cast<uint32_t>(original_.size() / 2048);
  c.file_size = original_.size();
  c.pages.push_back({3, std::vector<uint8_t>(2048, 0x55)});
  std::vector<uint8_t> bytes = EncodeJournal(c);
  bytes.resize(bytes.size() / 2);
  WriteAll(journal(), bytes);
  auto db = Open(false);
  EXPECT_EQ(ReadAll(file_), original_);
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_P(Journal, ReadOnlyOpenWaitsForNoLiveWriter) {
  // A journal beside a file that another program is changing right now.
  auto writer = Open(true);
  WriteAll(journal(), {1, 2, 3});
  try {
    Open(false);
    FAIL() << "opened a file in the middle of a change";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::kFileInUse);
    EXPECT_NE(e.text().find("being changed"), std::string::npos) << e.text();
  }
  EXPECT_TRUE(fs::exists(journal()));  // it is the writer's, not ours to drop
  fs::remove(journal());
}

TEST_P(Journal, FileThatCannotBeWrittenSaysItNeedsRecovery) {
  JournalContents c;
  c.page_size = 2048;
  c.page_count = static_cast<uint32_t>(original_.size() / 2048);
  c.file_size = original_.size();
  c.pages.push_back({3, std::vector<uint8_t>(2048, 0x55)});
  WriteAll(journal(), EncodeJournal(c));
  fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(journal(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
#ifdef _WIN32
  // The read-only attribute binds every user: the open runs here.
  try {
    Database::Open(file_.string(), OpenOptions{mklayout::kLayoutPassword, true});
    ADD_FAILURE() << "read a file that needs recovery";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::kReadOnly) << e.text();
    EXPECT_NE(e.text().find("needs recovery"), std::string::npos) << e.text();
  }
#else
  // Permissions do not bind root: the open then runs as nobody.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(4);
    try {
      Database::Open(file_.string(), OpenOptions{mklayout::kLayoutPassword, true});
      _exit(1);  // read a file that needs recovery
    } catch (const Error& e) {
      const bool clear = e.code() == ErrorCode::kReadOnly &&
                         e.text().find("needs recovery") != std::string::npos;
      if (!clear) std::fprintf(stderr, "%d %s\n", e.number(), e.text().c_str());
      _exit(clear ? 0 : 2);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
  EXPECT_EQ(ReadAll(file_), original_);
  EXPECT_TRUE(fs::exists(journal()));
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  // Windows removes no read-only file.
  fs::permissions(journal(), fs::perms::owner_read | fs::perms::owner_write);
}

// A source whose writes fail after a number of them, to stop a commit midway.
class FailingSource : public ByteSource {
 public:
  FailingSource(std::unique_ptr<ByteSource> inner, int writes_left)
      : inner_(std::move(inner)), left_(writes_left) {}
  uint64_t Size() const override { return inner_->Size(); }
  void Read(uint64_t o, std::span<uint8_t> out) const override { inner_->Read(o, out); }
  void Write(uint64_t o, std::span<const uint8_t> data) override {
    if (left_-- == 0) throw Error(ErrorCode::kIoError, "disk full");
    inner_->Write(o, data);
  }
  void Truncate(uint64_t size) override { inner_->Truncate(size); }
  void Sync() override { inner_->Sync(); }
  bool writable() const override { return true; }
  std::string FilePath() const override { return inner_->FilePath(); }

 private:
  std::unique_ptr<ByteSource> inner_;
  int left_;
};

TEST_P(Journal, FailedWritePutsEveryPageBack) {
  for (int fail_at : {0, 2, 5}) {
    SCOPED_TRACE(fail_at);
    {
      Pager pager(std::make_unique<FailingSource>(OpenFileSource(file_.string(), true), fail_at),
                  file_.string());
      const auto pages = Change(pager, 4, 2, 0x5A);
      EXPECT_THROW(pager.Commit(Pointers(pages)), Error);
      EXPECT_EQ(pager.page_count(), original_.size() / 2048);
    }
    EXPECT_EQ(ReadAll(file_), original_);
    EXPECT_FALSE(fs::exists(journal()));
  }
}

TEST_P(Journal, JournalLeftByAnEarlierCommitIsNotOverwritten) {
  auto pager = OpenPages(true);
  WriteAll(journal(), {1, 2, 3});  // as if a crashed writer's, appearing after our open
  const auto pages = Change(*pager, 2, 0, 0x77);
  EXPECT_THROW(pager->Commit(Pointers(pages)), Error);
  pager.reset();
  EXPECT_EQ(ReadAll(file_), original_);
}

// Grouped commits reach the file only when the group is written, all in one
// commit; reads see them at once. A group that is never written, or whose
// write fails, leaves the file and every later read as before it.
TEST_P(Journal, GroupedCommitsAreHeldThenWrittenAsOne) {
  const uint32_t old_count = static_cast<uint32_t>(original_.size() / 2048);
  std::vector<uint8_t> page5_before;
  {
    auto pager = OpenPages(true);
    page5_before = pager->Read(5)->bytes;
    pager->BeginGroup();
    pager->Commit(Pointers(Change(*pager, 4, 2, 0x11)));  // pages 3..6, two new
    pager->Commit(Pointers(Change(*pager, 2, 1, 0x22)));  // pages 3..4 again, one more
    EXPECT_EQ(pager->page_count(), old_count + 3);
    EXPECT_EQ(pager->Read(3)->bytes.back(), 0x22);
    EXPECT_EQ(pager->Read(6)->bytes.back(), 0x11);
    EXPECT_EQ(pager->Read(old_count + 2)->bytes[0], 0x22);
    EXPECT_EQ(pager->held_pages(), 7u);
    EXPECT_EQ(ReadAll(file_), original_);
    EXPECT_FALSE(fs::exists(journal()));
    // Dropped unwritten, as by a crash: nothing of it reaches the file.
  }
  EXPECT_EQ(ReadAll(file_), original_);
  {
    auto pager = OpenPages(true);
    pager->BeginGroup();
    pager->Commit(Pointers(Change(*pager, 4, 2, 0x11)));
    pager->Commit(Pointers(Change(*pager, 2, 1, 0x22)));
    pager->WriteGroup();
    EXPECT_FALSE(pager->grouping());
    EXPECT_EQ(pager->held_pages(), 0u);
    EXPECT_EQ(pager->page_count(), old_count + 3);
  }
  EXPECT_FALSE(fs::exists(journal()));
  auto pager = OpenPages(false);
  EXPECT_EQ(pager->page_count(), old_count + 3);
  EXPECT_EQ(pager->Read(4)->bytes.back(), 0x22);
  EXPECT_EQ(pager->Read(5)->bytes.back(), 0x11);
  EXPECT_EQ(pager->Read(old_count)->bytes[0], 0x11);
  EXPECT_EQ(pager->Read(old_count + 2)->bytes[0], 0x22);
  std::vector<uint8_t> want5 = page5_before;
  want5.back() = 0x11;
  EXPECT_EQ(pager->Read(5)->bytes, want5);
}

TEST_P(Journal, FailedGroupWriteLeavesTheFileAndLaterReadsAsBefore) {
  const uint32_t old_count = static_cast<uint32_t>(original_.size() / 2048);
  for (int fail_at : {0, 3}) {
    SCOPED_TRACE(fail_at);
    {
      Pager pager(std::make_unique<FailingSource>(OpenFileSource(file_.string(), true), fail_at),
                  file_.string());
      const std::vector<uint8_t> page3 = pager.Read(3)->bytes;
      pager.BeginGroup();
      pager.Commit(Pointers(Change(pager, 4, 2, 0x5A)));
      EXPECT_THROW(pager.WriteGroup(), Error);
      EXPECT_FALSE(pager.grouping());
      EXPECT_EQ(pager.page_count(), old_count);
      EXPECT_EQ(pager.Read(3)->bytes, page3);
      EXPECT_THROW(pager.Read(old_count), Error);
    }
    EXPECT_EQ(ReadAll(file_), original_);
    EXPECT_FALSE(fs::exists(journal()));
  }
}

#ifndef _WIN32  // the writer is a forked child
// A writer killed at random moments while it commits changes of many pages
// that also grow the file: once the file is opened again, all pages of one
// change are old or all are new, and nothing is left beside the file.
TEST_P(Journal, KilledCommitIsAllOrNothing) {
  constexpr uint32_t kPages = 40, kGrow = 3;
  {
    auto pager = OpenPages(false);
    ASSERT_GE(pager->page_count(), 3 + kPages);
    for (uint32_t p = 0; p < 3 + kPages; ++p) before_.push_back(pager->Read(p)->bytes);
  }
  std::mt19937 rng(GetParam() ? 7 : 11);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  for (int round = 0; round < 30; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        auto pager = OpenPages(true);
        for (uint8_t mark = 1;; ++mark) {
          // Each commit marks the same pages; the appended ones only once.
          const uint32_t grow = pager->page_count() * 2048 == original_.size() ? kGrow : 0;
          const auto pages = Change(*pager, kPages, grow, mark);
          pager->Commit(Pointers(pages));
        }
      } catch (...) {
        _exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself in round " << round;

    auto opened = OpenPages(false);
    EXPECT_FALSE(fs::exists(journal())) << round;
    const uint32_t old_count = static_cast<uint32_t>(original_.size() / 2048);
    const uint32_t count = opened->page_count();
    ASSERT_TRUE(count == old_count || count == old_count + kGrow) << round << ": " << count;
    const Pager& pager = *opened;
    const uint8_t mark = pager.Read(3)->bytes.back();
    for (uint32_t p = 3; p < 3 + kPages; ++p) {
      std::vector<uint8_t> want = before_[p];
      if (count != old_count) want.back() = mark;  // the first commit was done: all carry one mark
      ASSERT_EQ(pager.Read(p)->bytes, want) << "round " << round << " page " << p;
    }
    opened.reset();
    WriteAll(file_, original_);  // each round starts afresh
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Pages, Journal, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encoded" : "Plain"; });

}  // namespace
