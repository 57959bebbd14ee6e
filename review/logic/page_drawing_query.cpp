/*
 * Turns one page's rows into the lines and buttons to draw, and works out which key slots a repair
 * may hand out. Both results come from the same pass: the odd slots start out free, and each
 * button outside the two faulty lists takes its own slot away. When only the slots are wanted,
 * they are worked out from the page's keys, with the full drawing as the fallback. The Build
 * functions work on the queries and state passed in, while the Prepare functions supply the open
 * file and the shared Review state.
 */
#include "review/logic/page_drawing_query.h"

#include <algorithm>
#include <cmath>

#include "inspection/global.h"
#include "inspection/key_list.h"
#include "layoutfile/error.h"
#include "layoutfile/queries/schema.h"

namespace review {
namespace {

namespace schema = layoutfile::schema;
using layoutfile::KeyMatch;
using layoutfile::KeyOrder;
using layoutfile::Recordset;

// A field looked up once per result: its name for messages, its position.
struct FieldAt {
  FieldAt(const Recordset& rows, std::string_view name) : name(name), at(rows.FieldIndex(name)) {}
  std::string_view name;
  size_t at;
};

// Throws on a missing value instead of drawing at 0, so one incomplete row ends the whole drawing;
// the message names the page and the field.
double Number(const Recordset& rows, const FieldAt& field, const std::string& page) {
  const auto number = rows.Field(field.at).AsNumber();
  if (!number) {
    throw layoutfile::Error(layoutfile::ErrorCode::kTypeMismatch,
                            "Invalid use of Null: a row of page '" + page + "' has no value in " +
                                std::string(field.name) + ".");
  }
  return *number;
}

float Coordinate(const Recordset& rows, const FieldAt& field, const std::string& page) {
  return static_cast<float>(Number(rows, field, page));
}

// The fields a button is drawn from, looked up once per result.
struct ButtonFields {
  explicit ButtonFields(const Recordset& rows)
      : x1(rows, schema::kX1), y1(rows, schema::kY1), x2(rows, schema::kX2), y2(rows, schema::kY2),
        name(rows.FieldIndex(schema::kButtonName)), key(rows.FieldIndex(schema::kKeyData)) {}
  FieldAt x1, y1, x2, y2;
  // Positions alone are enough here, since these two are not read through Number and need no field
  // name for its message.
  size_t name, key;
};

DrawButton Button(const Recordset& rows, const ButtonFields& f, ButtonFill fill,
                  const std::string& page) {
  DrawButton b{Coordinate(rows, f.x1, page),
               Coordinate(rows, f.y1, page),
               Coordinate(rows, f.x2, page),
               Coordinate(rows, f.y2, page),
               fill,
               rows.Field(f.name).AsText(),
               rows.Field(f.key).AsInteger()};
  return b;
}

void DrawButtons(Recordset rows, ButtonFill fill, const std::string& page, PageDrawing& drawing) {
  rows.MoveFirst();
  if (!rows.Eof()) {
    const ButtonFields fields(rows);
    for (; !rows.Eof(); rows.MoveNext()) drawing.buttons.push_back(Button(rows, fields, fill, page));
  }
  rows.Close();
}

// A key as a slot number; whole keys are the rule, others round. 0 (no
// slot) for no number or one far outside the slots.
int64_t SlotNumber(double key) {
  // 8.6 becomes 9, while 6.4 becomes 6 and so gives 0. The range is tested before the cast because
  // converting a double too large for the integer type is undefined; NaN fails both comparisons
  // and gives 0 too.
  const double slot = std::nearbyint(key);
  return slot >= KeySlotTable::kFirst && slot <= KeySlotTable::kLast ? static_cast<int64_t>(slot)
                                                                     : 0;
}

int64_t SlotNumber(const layoutfile::Value& key) {
  // A whole key is returned even when it is outside the slots; KeySlotTable::Set ignores it there,
  // as it does the 0 that stands for no slot.
  if (const auto whole = key.AsInteger()) return *whole;
  const auto number = key.AsNumber();
  return number ? SlotNumber(*number) : 0;
}

// Sets the separator and marks every odd slot free; returns the page's
// faulty keys, whose buttons hold no slot.
std::vector<int64_t> BeginSlots(const std::string& invalid_keys, const std::string& duplicate_keys,
                                ReviewState& state) {
  state.KeyListSeparator = KeyListSeparatorFor(duplicate_keys, invalid_keys);
  // Frees the odd slots afresh, so those taken for an earlier page do not stay taken when the same
  // state is used again.
  state.KeySlotFree.MarkOddSlotsFree();
  return inspection::ParseKeyList(
      CombinedKeyList(duplicate_keys, state.KeyListSeparator, invalid_keys));
}

layoutfile::LayoutQueries& OpenQueries() {
  inspection::LayoutFile& file = inspection::Global.LayoutDatabase;
  // Checked before the queries are dereferenced, so a closed file gives an error the caller can
  // report.
  if (!file.IsOpen()) {
    throw layoutfile::Error(layoutfile::ErrorCode::kInvalidOperation,
                            "Object invalid or no longer set: no layout file is open.");
  }
  return *file.queries;
}

}  // namespace

PageDrawing BuildPageDrawing(layoutfile::LayoutQueries& queries, const std::string& page,
                             const std::string& invalid_keys, const std::string& duplicate_keys,
                             ReviewState& state) {
  PageDrawing drawing;

  Recordset lines = queries.GraphicLines(page, schema::kLineCoordinates);
  lines.MoveFirst();
  if (!lines.Eof()) {
    const FieldAt x1_field(lines, schema::kX1);
    const FieldAt length_field(lines, schema::kXCount);
    const FieldAt y1_field(lines, schema::kY1);
    for (; !lines.Eof(); lines.MoveNext()) {
      // A line is stored as a start and a length: x1 100 with length 50 is drawn from 100 to 150.
      // The sum is made in double and narrowed to float only at the end.
      const double x1 = Number(lines, x1_field, page);
      const double length = Number(lines, length_field, page);
      drawing.lines.push_back({static_cast<float>(x1), Coordinate(lines, y1_field, page),
                               static_cast<float>(x1 + length)});
    }
  }
  lines.Close();

  // Duplicates must go in before invalid buttons: ReadingOrder joins a red copy only to a yellow
  // one it has already met. An empty list runs no query.
  if (!duplicate_keys.empty()) {
    DrawButtons(queries.ButtonsByKeys(page, inspection::ParseKeyList(duplicate_keys), KeyMatch::kIn,
                                      KeyOrder::kNone, kButtonFields),
                ButtonFill::kDuplicate, page, drawing);
  }
  if (!invalid_keys.empty()) {
    DrawButtons(queries.ButtonsByKeys(page, inspection::ParseKeyList(invalid_keys), KeyMatch::kIn,
                                      KeyOrder::kNone, kButtonFields),
                ButtonFill::kInvalid, page, drawing);
  }

  // Must come before the loop below, which takes slots away; run afterwards, it would free the
  // slots that valid buttons hold. With 9 listed as duplicate and valid buttons on 7 and 11, the
  // free slots end up as 9 and 13 to 35, odd ones only.
  const std::vector<int64_t> faulty = BeginSlots(invalid_keys, duplicate_keys, state);
  Recordset valid =
      queries.ButtonsByKeys(page, faulty, KeyMatch::kNotIn, KeyOrder::kAscending, kButtonFields);
  valid.MoveFirst();
  if (!valid.Eof()) {
    const ButtonFields fields(valid);
    for (; !valid.Eof(); valid.MoveNext()) {
      drawing.buttons.push_back(Button(valid, fields, ButtonFill::kValid, page));
      // Outside the slots this marks nothing.
      state.KeySlotFree.Set(SlotNumber(valid.Field(fields.key)), false);
    }
  }
  valid.Close();
  return drawing;
}

PageDrawing PreparePageLayout(const std::string& page, const std::string& invalid_keys,
                              const std::string& duplicate_keys) {
  return BuildPageDrawing(OpenQueries(), page, invalid_keys, duplicate_keys, Review);
}

void BuildPageSlots(layoutfile::LayoutQueries& queries, const std::string& page,
                    const std::string& invalid_keys, const std::string& duplicate_keys,
                    ReviewState& state) {
  const layoutfile::LayoutQueries::DrawnKeys drawn = queries.DrawingKeys(page);
  // Here the drawing is built only for its effect on the slots and then dropped; any error it
  // raises still reaches the caller.
  if (!drawn.drawable) {
    BuildPageDrawing(queries, page, invalid_keys, duplicate_keys, state);
    return;
  }
  const std::vector<int64_t> faulty = BeginSlots(invalid_keys, duplicate_keys, state);
  for (const double key : drawn.keys) {
    // Compared without rounding, so a key of 9.4 does not match a listed 9 and goes on to take
    // slot 9. A listed key is passed over because its button is to be re-keyed, which leaves its
    // slot free to hand out.
    const bool listed = std::any_of(faulty.begin(), faulty.end(),
                                    [&](int64_t f) { return static_cast<double>(f) == key; });
    if (!listed) state.KeySlotFree.Set(SlotNumber(key), false);
  }
}

void PreparePageSlots(const std::string& page, const std::string& invalid_keys,
                      const std::string& duplicate_keys) {
  BuildPageSlots(OpenQueries(), page, invalid_keys, duplicate_keys, Review);
}

}  // namespace review
