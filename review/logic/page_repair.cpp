#include "review/logic/page_repair.h"

#include <algorithm>

#include "inspection/key_list.h"
#include "layoutfile/error.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/queries/schema.h"
#include "review/logic/page_drawing_query.h"

namespace review {
namespace {

namespace schema = layoutfile::schema;
using Status = RepairOutcome::Status;

// Coordinates for the report only; the drawing has already refused nulls.
float ReportCoordinate(const layoutfile::Recordset& rows, size_t field) {
  return static_cast<float>(rows.Field(field).AsNumber().value_or(0));
}

RepairOutcome Failed(const layoutfile::Error& e) {
  RepairOutcome outcome{Status::kError, {}, e.number(), e.text()};
  return outcome;
}

}  // namespace

RepairPlan PlanRepair(layoutfile::LayoutQueries& queries, const std::string& page,
                      const std::string& combined_keys, const KeySlotTable& slots) {
  RepairPlan plan;
  plan.slots_after = slots;
  const std::vector<int64_t> keys = inspection::ParseKeyList(combined_keys);
  const size_t selected = queries.CountButtonsByKeys(page, keys, layoutfile::KeyMatch::kIn);
  const size_t free = slots.FreeSlots().size();
  plan.selected = selected;
  plan.free_slots = free;
  if (selected > free) {
    plan.unplaced = selected - free;
    return plan;
  }
  std::vector<int64_t> sorted_keys = keys;
  std::sort(sorted_keys.begin(), sorted_keys.end());
  // Listed at most once per row however often its key is listed.
  layoutfile::Recordset rows = queries.ButtonsByKeys(
      page, keys, layoutfile::KeyMatch::kIn, layoutfile::KeyOrder::kAscending, kButtonFields);
  rows.MoveFirst();
  if (rows.Eof()) return plan;
  // Looked up once for the whole result.
  const size_t key_field = rows.FieldIndex(schema::kKeyData);
  const size_t name_field = rows.FieldIndex(schema::kButtonName);
  const size_t x1 = rows.FieldIndex(schema::kX1), y1 = rows.FieldIndex(schema::kY1);
  const size_t x2 = rows.FieldIndex(schema::kX2), y2 = rows.FieldIndex(schema::kY2);
  for (; !rows.Eof(); rows.MoveNext()) {
    // Selection is by the key the row holds now: a row that another program
    // re-keyed since the inspection is no longer faulty and is left alone.
    const auto old_key = rows.Field(key_field).AsInteger();
    if (!old_key || !std::binary_search(sorted_keys.begin(), sorted_keys.end(), *old_key)) {
      continue;
    }
    bool placed = false;
    for (int64_t candidate = KeySlotTable::kFirst; candidate <= KeySlotTable::kLast && !placed;
         candidate += 2) {
      if (!plan.slots_after.Free(candidate)) continue;
      plan.changes.push_back({rows.Current().id, *old_key, candidate});
      plan.details.push_back(
          {rows.Field(name_field).AsText(), ReportCoordinate(rows, x1),
           ReportCoordinate(rows, y1), ReportCoordinate(rows, x2), ReportCoordinate(rows, y2),
           *old_key, candidate});
      plan.slots_after.Set(candidate, false);
      placed = true;
    }
    if (!placed) ++plan.unplaced;
  }
  rows.Close();
  return plan;
}

std::string UnrepairableReason(size_t faulty_buttons, size_t free_slots) {
  const auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  return "The page has " + count(faulty_buttons, "faulty button", "faulty buttons") +
         " but only " + count(free_slots, "free key slot", "free key slots") +
         " (odd keys 7 to 35 that no valid button holds). Nothing was written.";
}

RepairOutcome RepairPage(inspection::LayoutFile& file, const std::string& page,
                         const std::string& combined_keys, KeySlotTable& slots) {
  std::vector<RepairChange> writing;  // the page's changes, once they go to the file
  try {
    if (!file.IsOpen()) {
      throw layoutfile::Error(layoutfile::ErrorCode::kInvalidOperation,
                              "Object invalid or no longer set: no layout file is open.");
    }
    RepairPlan plan = PlanRepair(*file.queries, page, combined_keys, slots);
    if (!plan.complete()) {
      RepairOutcome outcome{Status::kUnrepairable, {}, 0, {}};
      outcome.faulty_buttons = plan.selected;
      outcome.free_slots = plan.free_slots;
      return outcome;
    }
    if (plan.changes.empty()) return RepairOutcome{Status::kRepaired, {}, 0, {}};
    if (file.read_only && !file.in_use.empty()) {
      throw layoutfile::Error(layoutfile::ErrorCode::kFileInUse,
                              file.in_use + " Page '" + page + "' cannot be repaired.");
    }
    if (file.read_only) {
      throw layoutfile::Error(layoutfile::ErrorCode::kReadOnly,
                              "Cannot update: '" + file.path + "' is read-only, so page '" + page +
                                  "' cannot be repaired.");
    }
    // The inspection's scan read every key; the index check before the first
    // write compares an index on keydata with those instead of reading the
    // table again. The rows written are read afresh all the same.
    const layoutfile::KnownColumn known = file.queries->KnownKeys();
    writing = plan.details;
    layoutfile::ApplyKeyChanges(*file.db, schema::kButtonTable, schema::kKeyData, plan.changes,
                                &known);
    for (const layoutfile::KeyChange& change : plan.changes) {
      file.queries->NoteKeyWritten(change.row, change.new_key);
    }
    slots = plan.slots_after;
    return RepairOutcome{Status::kRepaired, std::move(plan.details), 0, {}};
  } catch (const layoutfile::Error& e) {
    RepairOutcome failed = Failed(e);
    // The error came after the change was in the file for good.
    if (!writing.empty() && file.db->pager().last_failure_kept_change()) {
      failed.changes = std::move(writing);
    }
    return failed;
  }
}

std::string CurrentCombinedKeyList() {
  const inspection::GlobalState& g = inspection::Global;
  return CombinedKeyList(g.DuplicateKeyList, Review.KeyListSeparator, g.InvalidKeyList);
}

RepairOutcome RepairCurrentPage() {
  return RepairPage(inspection::Global.LayoutDatabase, inspection::Global.CurrentPageName,
                    CurrentCombinedKeyList(), Review.KeySlotFree);
}

}  // namespace review
