// Fills the drawing of one faulty page from the layout file and works out
// which key slots the repair may hand out.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "layoutfile/queries/layout_queries.h"
#include "layoutfile/queries/schema.h"
#include "review/logic/review_state.h"
#include "review/logic/page_drawing.h"

namespace review {

// The fields a button is drawn and re-keyed from: rectangle, name, key.
inline constexpr std::array<std::string_view, 6> kButtonFields = {
    layoutfile::schema::kX1, layoutfile::schema::kY1,         layoutfile::schema::kX2,
    layoutfile::schema::kY2, layoutfile::schema::kButtonName, layoutfile::schema::kKeyData};

// The page in paint order: graphic lines, then the buttons of the duplicate
// keys (yellow), of the invalid keys (red), and the valid buttons (white)
// in ascending key order. Sets `state` for the repair: the separator, and
// every odd slot free that no valid button holds. Throws layoutfile::Error
// for an engine error or a drawn row with a null coordinate.
PageDrawing BuildPageDrawing(layoutfile::LayoutQueries& queries, const std::string& page,
                             const std::string& invalid_keys, const std::string& duplicate_keys,
                             ReviewState& state);

// The same on the open layout file and the shared review state.
PageDrawing PreparePageLayout(const std::string& page, const std::string& invalid_keys,
                              const std::string& duplicate_keys);

// What BuildPageDrawing leaves in `state` for the repair, and the errors it
// would raise, without drawing: for runs that show nothing. The keys come
// from what the inspection read, which a repair keeps up to date; a page
// with a button or line that lacks a coordinate is drawn after all, so that
// the refusal names it as the drawing does.
void BuildPageSlots(layoutfile::LayoutQueries& queries, const std::string& page,
                    const std::string& invalid_keys, const std::string& duplicate_keys,
                    ReviewState& state);

// The same on the open layout file and the shared review state.
void PreparePageSlots(const std::string& page, const std::string& invalid_keys,
                      const std::string& duplicate_keys);

}  // namespace review
