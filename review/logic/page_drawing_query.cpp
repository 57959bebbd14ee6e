#include "review/logic/page_drawing_query.h"

#include <cmath>

#include "inspection/global.h"
#include "inspection/key_list.h"
#include "layoutfile/error.h"
#include "layoutfile/schema.h"

namespace review {
namespace {

namespace schema = layoutfile::schema;
using layoutfile::KeyMatch;
using layoutfile::KeyOrder;
using layoutfile::Recordset;

double Number(const Recordset& rows, std::string_view field, const std::string& page) {
  const auto number = rows.Field(field).AsNumber();
  if (!number) {
    throw layoutfile::Error(layoutfile::ErrorCode::kTypeMismatch,
                            "Invalid use of Null: a row of page '" + page + "' has no value in " +
                                std::string(field) + ".");
  }
  return *number;
}

float Coordinate(const Recordset& rows, std::string_view field, const std::string& page) {
  return static_cast<float>(Number(rows, field, page));
}

DrawButton Button(const Recordset& rows, ButtonFill fill, const std::string& page) {
  DrawButton b{Coordinate(rows, schema::kX1, page),
               Coordinate(rows, schema::kY1, page),
               Coordinate(rows, schema::kX2, page),
               Coordinate(rows, schema::kY2, page),
               fill,
               rows.Field(schema::kButtonName).AsText(),
               rows.Field(schema::kKeyData).AsInteger()};
  return b;
}

void DrawButtons(Recordset rows, ButtonFill fill, const std::string& page, PageDrawing& drawing) {
  for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
    drawing.buttons.push_back(Button(rows, fill, page));
  }
  rows.Close();
}

// A key as a slot number; whole keys are the rule, others round.
int64_t SlotNumber(const layoutfile::Value& key) {
  if (const auto whole = key.AsInteger()) return *whole;
  const auto number = key.AsNumber();
  return number ? static_cast<int64_t>(std::nearbyint(*number)) : 0;
}

}  // namespace

PageDrawing BuildPageDrawing(layoutfile::LayoutQueries& queries, const std::string& page,
                             const std::string& invalid_keys, const std::string& duplicate_keys,
                             ReviewState& state) {
  PageDrawing drawing;

  Recordset lines = queries.GraphicLines(page);
  for (lines.MoveFirst(); !lines.Eof(); lines.MoveNext()) {
    const double x1 = Number(lines, schema::kX1, page);
    const double length = Number(lines, schema::kXCount, page);
    drawing.lines.push_back({static_cast<float>(x1), Coordinate(lines, schema::kY1, page),
                             static_cast<float>(x1 + length)});
  }
  lines.Close();

  if (!duplicate_keys.empty()) {
    DrawButtons(queries.ButtonsByKeys(page, inspection::ParseKeyList(duplicate_keys), KeyMatch::kIn,
                                      KeyOrder::kNone),
                ButtonFill::kDuplicate, page, drawing);
  }
  if (!invalid_keys.empty()) {
    DrawButtons(queries.ButtonsByKeys(page, inspection::ParseKeyList(invalid_keys), KeyMatch::kIn,
                                      KeyOrder::kNone),
                ButtonFill::kInvalid, page, drawing);
  }

  state.KeyListSeparator = KeyListSeparatorFor(duplicate_keys, invalid_keys);
  state.KeySlotFree.MarkOddSlotsFree();
  const std::vector<int64_t> faulty = inspection::ParseKeyList(
      CombinedKeyList(duplicate_keys, state.KeyListSeparator, invalid_keys));
  Recordset valid = queries.ButtonsByKeys(page, faulty, KeyMatch::kNotIn, KeyOrder::kAscending);
  for (valid.MoveFirst(); !valid.Eof(); valid.MoveNext()) {
    drawing.buttons.push_back(Button(valid, ButtonFill::kValid, page));
    // Outside the slots this marks nothing.
    state.KeySlotFree.Set(SlotNumber(valid.Field(schema::kKeyData)), false);
  }
  valid.Close();
  return drawing;
}

PageDrawing PreparePageLayout(const std::string& page, const std::string& invalid_keys,
                              const std::string& duplicate_keys) {
  inspection::LayoutFile& file = inspection::Global.LayoutDatabase;
  if (!file.IsOpen()) {
    throw layoutfile::Error(layoutfile::ErrorCode::kInvalidOperation,
                            "Object invalid or no longer set: no layout file is open.");
  }
  return BuildPageDrawing(*file.queries, page, invalid_keys, duplicate_keys, Review);
}

}  // namespace review
