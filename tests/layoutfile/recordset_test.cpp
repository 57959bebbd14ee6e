// Cursor semantics of query results.
#include "layoutfile/recordset.h"

#include <gtest/gtest.h>

#include "layoutfile/error.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

// Checks how a Recordset's cursor moves, ends and closes, on results put together by hand without
// any database. Row k holds page name P followed by k, and key k + 7, so three rows give the keys
// 7, 8 and 9. Failures are compared by error code through CodeOf, which keeps a missing current
// row apart from an unknown field.
lf::Recordset Buttons(size_t rows) {
  auto fields = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"pagename", "keydata"});
  std::vector<lf::Record> records;
  for (size_t k = 0; k < rows; ++k) {
    records.push_back(
        {lf::RowId{3, static_cast<uint16_t>(k), 3, static_cast<uint16_t>(k)},
         {lf::Value::Text("P" + std::to_string(k)), lf::Value::Int(static_cast<int64_t>(k + 7))}});
  }
  return lf::Recordset("BUTTONTB in 'test.kpx'", fields, std::move(records));
}

// If nothing is thrown, the failure is recorded and kCorrupt returned, a code no test here
// expects.
lf::ErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const lf::Error& e) {
    return e.code();
  }
  ADD_FAILURE() << "no error";
  return lf::ErrorCode::kCorrupt;
}

TEST(RecordsetTest, WalksEveryRowOnce) {
  lf::Recordset rs = Buttons(3);
  EXPECT_EQ(rs.RecordCount(), 3);
  std::vector<int64_t> keys;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) keys.push_back(rs.Field("KeyData").i);
  EXPECT_EQ(keys, (std::vector<int64_t>{7, 8, 9}));
  rs.MoveFirst();
  EXPECT_EQ(rs.Field("PAGENAME"), lf::Value::Text("P0"));
  EXPECT_EQ(rs.Current().id.row, 0);
}

TEST(RecordsetTest, NoCurrentRowAndUnknownFields) {
  lf::Recordset empty = Buttons(0);
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(CodeOf([&] { empty.Field("keydata"); }), lf::ErrorCode::kInvalidOperation);
  EXPECT_EQ(CodeOf([&] { empty.MoveNext(); }), lf::ErrorCode::kInvalidOperation);

  lf::Recordset rs = Buttons(1);
  EXPECT_EQ(CodeOf([&] { rs.Field("nosuchfield"); }), lf::ErrorCode::kFieldNotFound);
  // Stepping off the last row is allowed and leads to Eof; only a further MoveNext is an error.
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  EXPECT_EQ(CodeOf([&] { rs.Current(); }), lf::ErrorCode::kInvalidOperation);
  EXPECT_EQ(CodeOf([&] { rs.MoveNext(); }), lf::ErrorCode::kInvalidOperation);

  lf::Recordset closed = Buttons(2);
  closed.Close();
  EXPECT_TRUE(closed.closed());
  EXPECT_TRUE(closed.Eof());
  // MoveFirst on a closed result does not throw, nor does it bring the rows back.
  closed.MoveFirst();
  EXPECT_TRUE(closed.Eof());
  EXPECT_EQ(CodeOf([&] { closed.Field("keydata"); }), lf::ErrorCode::kInvalidOperation);
}

TEST(RecordsetTest, DefaultConstructedIsAnEmptyResult) {
  lf::Recordset rs;
  EXPECT_TRUE(rs.Eof());
  EXPECT_EQ(rs.RecordCount(), 0);
  // With no fields at all the name is what fails, although there is no current row either.
  EXPECT_EQ(CodeOf([&] { rs.Field("x"); }), lf::ErrorCode::kFieldNotFound);
}

}  // namespace
}  // namespace lftest
