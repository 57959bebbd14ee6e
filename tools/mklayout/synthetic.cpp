/*
 * Builds the description of a layout database from a seed and a few options; it writes no file
 * itself. SyntheticLayout makes page after page, each with a grid of buttons, shuffled keys, some
 * spoiled keys and up to three lines, hands the lists to LayoutSpec and adds the optional indexes
 * and extra table to the result. A single Draw feeds the random choices, so adding, dropping or
 * moving a draw changes what is generated after it.
 */
#include "tools/mklayout/synthetic.h"

#include <array>
#include <random>
#include <string>

#include "layoutfile/queries/schema.h"

namespace mklayout {

namespace {

constexpr std::array<const char*, 8> kDevices = {"Front Desk", "Bar",        "Kitchen Left",
                                                 "Terrace",    "Lobby",      "Room Service",
                                                 "Pool Bar",   "Back Office"};
constexpr std::string_view kPageIds = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// These lie outside the valid range 7 to 35 used by SyntheticLayout, with 6 and 36 just past its
// ends.
constexpr std::array<int32_t, 8> kInvalidKeys = {0, 1, 5, 6, 36, 40, 99, 255};

// mt19937 is fully specified; the standard distributions are not, so draws
// are made by hand to keep files identical across standard libraries.
class Draw {
 public:
  explicit Draw(uint32_t seed) : gen_(seed) {}
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(gen_() % n); }
  // Compares the top 24 bits with p scaled to 2^24, so p = 0 never hits and p = 1 always does. It
  // uses up one draw either way.
  bool Chance(double p) { return (gen_() >> 8) < p * (1u << 24); }

 private:
  std::mt19937 gen_;
};

// The page id runs fastest, then the device, then the lead: 35 ids times 8 devices make 280 names
// per lead. So 0 gives "KP00Front^Desk1", 36 gives "KP00Bar2" and 280 gives "KP01Front^Desk1".
std::string PageName(int n) {
  // Four leading characters, the device with "^" for blanks, the page id.
  const int per_lead = static_cast<int>(kDevices.size() * kPageIds.size());
  int lead = n / per_lead;
  int rest = n % per_lead;
  std::string device = kDevices[rest / kPageIds.size()];
  for (char& c : device) {
    if (c == ' ') c = '^';
  }
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "KP%02d", lead % 100);
  return prefix + device + kPageIds[rest % kPageIds.size()];
}

}  // namespace

DatabaseSpec SyntheticLayout(const SyntheticOptions& o) {
  if (o.pages < 1 || o.buttons_per_page < 1 || o.fault_rate < 0 || o.fault_rate > 1) {
    throw Error("synthetic: pages and buttons per page must be positive, fault rate 0..1");
  }
  if (o.spread_pages < 0 || o.spread_pages > kMaxSpreadPages) {
    throw Error("synthetic: spread pages must be 0 to " + std::to_string(kMaxSpreadPages));
  }
  Draw draw(o.seed);
  std::vector<Button> buttons;
  std::vector<Line> lines;
  buttons.reserve(static_cast<size_t>(o.pages) * o.buttons_per_page);
  const int columns = 5;
  // Rounds up so that a partly filled last row counts. 30 buttons give 6 rows, each cell 32 wide
  // and 40 high, and button 7 covers x 64 to 95 and y 40 to 79.
  const int rows = (o.buttons_per_page + columns - 1) / columns;
  const int16_t width = 160 / columns;
  const int16_t height = static_cast<int16_t>(std::max(1, 240 / rows));

  for (int p = 0; p < o.pages; ++p) {
    std::string page = p == 0   ? "MAIN"
                       : p == 1 ? "Main2"
                       : p == 2 ? std::string(layoutfile::schema::kControlPage)
                                : PageName(p - 3);
    // Distinct valid keys for the first buttons in shuffled order; the rest
    // are labels without a key.
    std::vector<int32_t> keys;
    for (int32_t k = 7; k <= 35; ++k) keys.push_back(k);
    // Fisher-Yates shuffle of the 29 keys; it takes 28 draws per page however many buttons there
    // are.
    for (size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[draw.Below(i)]);
    std::vector<Button> page_buttons;
    for (int b = 0; b < o.buttons_per_page; ++b) {
      Button btn;
      btn.page = page;
      btn.name = b == 0 ? std::string(layoutfile::schema::kPreviewButton)
                        : "BTN" + std::to_string(b) + ".BTN";
      if (b == 0) {
        btn.key = 0;  // the preview button sits outside the key slots
      } else if (static_cast<size_t>(b - 1) < keys.size()) {
        btn.key = keys[b - 1];
      }
      btn.x1 = static_cast<int16_t>((b % columns) * width);
      btn.y1 = static_cast<int16_t>((b / columns) * height);
      btn.x2 = static_cast<int16_t>(btn.x1 + width - 1);
      btn.y2 = static_cast<int16_t>(btn.y1 + height - 1);
      page_buttons.push_back(btn);
    }
    for (int b = 1; b < o.buttons_per_page; ++b) {
      if (!draw.Chance(o.fault_rate)) continue;
      Button& btn = page_buttons[b];
      // Keyed buttons are 1..keyed; a duplicate copies another one's key.
      const int keyed = std::min<int>(o.buttons_per_page - 1, static_cast<int>(keys.size()));
      // Below(2) stands first so that it is drawn even when keyed < 2, where there is no second
      // keyed button to copy from.
      if (draw.Below(2) == 0 || keyed < 2) {
        btn.key = kInvalidKeys[draw.Below(kInvalidKeys.size())];
      } else {
        int other = 1 + static_cast<int>(draw.Below(keyed));
        // Moves on to the next keyed button, wrapping at the end, so that none copies itself: with
        // 29 keyed buttons, 29 becomes 1.
        if (other == b) other = other % keyed + 1;
        btn.key = page_buttons[other].key;
      }
    }
    buttons.insert(buttons.end(), page_buttons.begin(), page_buttons.end());
    int line_count = static_cast<int>(draw.Below(4));  // some pages have none
    for (int l = 0; l < line_count; ++l) {
      lines.push_back({page, 0, static_cast<int16_t>((l + 1) * height), 159});
    }
  }
  DatabaseSpec spec = LayoutSpec(buttons, lines, o.format);
  if (o.index_keydata) {
    IndexSpec idx;
    idx.name = std::string(layoutfile::schema::kKeyData);
    idx.columns = {idx.name};
    spec.tables[0].indexes.push_back(idx);
  }
  if (o.index_page_keydata) {
    IndexSpec idx;
    idx.name = "page_key";
    idx.columns = {std::string(layoutfile::schema::kPageName),
                   std::string(layoutfile::schema::kKeyData)};
    spec.tables[0].indexes.push_back(idx);
  }
  if (o.spread_pages > 0) {
    // Two entries a leaf: one leaf per two rows, and nodes above them.
    TableSpec spread;
    spread.name = std::string(kSpreadTable);
    spread.columns = {{"n", ColumnType::kLong}};
    // A value of 3 gives rows 0 to 5 and so three leaves. Nothing is drawn here, so the option
    // leaves the layout tables' content unchanged.
    for (int n = 0; n < 2 * o.spread_pages; ++n) spread.rows.push_back({layoutfile::Value::Int(n)});
    IndexSpec idx;
    idx.name = "n";
    idx.columns = {"n"};
    idx.page_entries = 2;
    spread.indexes.push_back(idx);
    spec.tables.push_back(std::move(spread));
  }
  return spec;
}

}  // namespace mklayout
