// Table scans over pages built by hand: rows in slot order, relocated rows in
// the place of their pointer, deleted rows and deleted targets skipped.
#include "layoutfile/table/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blank_image.h"
#include "layoutfile/os/byte_source.h"
#include "layoutfile/error.h"
#include "layoutfile/table/value_codec.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

constexpr uint32_t kTdefPage = 9;  // only compared with the data pages' owner field

// A Jet 4 row of one Long column (ID) and no variable columns.
Bytes IdRow(uint32_t id) {
  return {1, 0, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24), 0x01};
}

Bytes Pointer(uint32_t page, uint32_t row) {
  const uint32_t v = lf::MakePgRow(page, row);
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

lf::TableDef IdTable() {
  lf::TableDef t;
  t.name = "T";
  t.tdef_page = kTdefPage;
  t.usage_map = lf::MakePgRow(3, 0);
  lf::Column id;
  id.name = "ID";
  id.type = lf::col_type::kLong;
  id.flags = lf::col_flag::kFixed;
  id.length = 4;
  t.columns.push_back(id);
  return t;
}

class ScanTest : public ::testing::Test {
 protected:
  // Page 3 holds the usage map (pages 4 and 5); pages 4 and 5 the rows.
  void Build(const std::vector<Bytes>& rows4, const std::vector<uint16_t>& flags4,
             const std::vector<Bytes>& rows5, const std::vector<uint16_t>& flags5) {
    const lf::FormatConstants& f = lf::kJet4;
    image_ = BlankImage(f, 6);
    const Bytes map = {lf::usage_map::kInline, 0, 0, 0, 0, 0x30};  // bits 4 and 5
    PutPage(image_, f, DataPage(f, 3, 0, {map}));
    PutPage(image_, f, DataPage(f, 4, kTdefPage, rows4, flags4));
    PutPage(image_, f, DataPage(f, 5, kTdefPage, rows5, flags5));
    pager_ = std::make_unique<lf::Pager>(lf::MemorySource(image_, "scan.mdb"), "scan.mdb");
  }

  // IDs in scan order, with the slot that held each row's bytes.
  std::vector<std::string> Scan() {
    const lf::TableDef t = IdTable();
    std::vector<std::string> out;
    lf::ScanTable(*pager_, t, [&](const lf::ScannedRow& row) {
      const lf::Value id =
          lf::DecodeValue(*pager_, t.columns[0], *row.page, row.cracked.Slice(t.columns[0], 0));
      out.push_back(std::to_string(id.i) + "@" + std::to_string(row.id.data_page) + "." +
                    std::to_string(row.id.data_row));
    });
    return out;
  }

  std::vector<uint8_t> image_;
  std::unique_ptr<lf::Pager> pager_;
};

constexpr uint16_t kPtr = lf::row_flag::kOverflow;
constexpr uint16_t kMoved = lf::row_flag::kRelocated;
constexpr uint16_t kDel = lf::row_flag::kDeleted;

TEST_F(ScanTest, RelocatedRowsTakeTheirPointersPlace) {
  Build({IdRow(1), Pointer(5, 1), IdRow(99), IdRow(3), Pointer(4, 5), IdRow(5)},
        {0, kPtr, kDel, 0, kPtr, kMoved}, {IdRow(6), IdRow(2)}, {0, kMoved});
  // Page 4: 1, the pointer to 5.1 (row 2), a deleted row, 3, a pointer to
  // 4.5 on the same page (row 5), then 4.5 itself, which is skipped.
  // Page 5: 6, then 2's relocated bytes, skipped.
  EXPECT_EQ(Scan(), (std::vector<std::string>{"1@4.0", "2@5.1", "3@4.3", "5@4.5", "6@5.0"}));
}

TEST_F(ScanTest, PointerToADeletedRowIsSkipped) {
  Build({IdRow(1), Pointer(5, 0), IdRow(3)}, {0, kPtr, 0}, {IdRow(2)}, {kDel});
  EXPECT_EQ(Scan(), (std::vector<std::string>{"1@4.0", "3@4.2"}));
}

TEST_F(ScanTest, DamagedPointersAreCorrupt) {
  struct Case {
    const char* name;
    Bytes pointer;
  };
  for (const Case& c : {Case{"short", {1, 5, 0}}, Case{"past the file", Pointer(77, 0)},
                        Case{"missing row", Pointer(5, 9)}, Case{"to itself", Pointer(4, 0)},
                        Case{"not a data page", Pointer(1, 0)}}) {
    Build({c.pointer}, {kPtr}, {IdRow(2)}, {kMoved});
    try {
      Scan();
      ADD_FAILURE() << c.name;
    } catch (const lf::Error& e) {
      EXPECT_EQ(e.code(), lf::ErrorCode::kCorrupt) << c.name;
    }
  }
}

TEST_F(ScanTest, PageOfAnotherTableIsCorrupt) {
  Build({IdRow(1)}, {0}, {IdRow(2)}, {0});
  lf::StoreU32(&image_[5 * lf::kJet4.page_size + 4], kTdefPage + 1);
  pager_ = std::make_unique<lf::Pager>(lf::MemorySource(image_, "scan.mdb"), "scan.mdb");
  EXPECT_THROW(Scan(), lf::Error);
}

}  // namespace
}  // namespace lftest
