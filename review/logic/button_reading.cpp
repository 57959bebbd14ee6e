#include "review/logic/button_reading.h"

#include <algorithm>

#include "review/logic/button_name.h"

namespace review {

namespace {

bool SameButton(const ReadButton& r, const DrawButton& b) {
  return r.x1 == b.x1 && r.y1 == b.y1 && r.x2 == b.x2 && r.y2 == b.y2 && r.name == b.name &&
         r.key == b.key;
}

bool Matches(const RepairChange& c, const ReadButton& r, int64_t key) {
  return c.x1 == r.x1 && c.y1 == r.y1 && c.x2 == r.x2 && c.y2 == r.y2 && c.button == r.name &&
         r.key == key;
}

void Mark(ReadButton& r, const DrawButton& b) {
  if (b.fill == ButtonFill::kInvalid) r.invalid = true;
  if (b.fill == ButtonFill::kDuplicate) r.duplicate = true;
}

}  // namespace

std::vector<ReadButton> ReadingOrder(const PageDrawing& drawing,
                                     const std::vector<RepairChange>& changes) {
  std::vector<ReadButton> read;
  std::vector<bool> merged;  // already has a red copy laid over a yellow one
  for (size_t i = 0; i < drawing.buttons.size(); ++i) {
    const DrawButton& b = drawing.buttons[i];
    // The red copy of a duplicated, invalid button joins its yellow copy;
    // identical duplicates stay apart, one entry each.
    auto same = read.end();
    if (b.fill == ButtonFill::kInvalid) {
      for (auto it = read.begin(); it != read.end(); ++it) {
        if (it->duplicate && !merged[static_cast<size_t>(it - read.begin())] &&
            SameButton(*it, b)) {
          same = it;
          break;
        }
      }
    }
    if (same != read.end()) {
      merged[static_cast<size_t>(same - read.begin())] = true;
      same->drawn = i;
      Mark(*same, b);
      continue;
    }
    ReadButton r{i, b.x1, b.y1, b.x2, b.y2, b.name, b.key};
    Mark(r, b);
    read.push_back(std::move(r));
    merged.push_back(false);
  }
  // After the repair each change names one button by its new key: a faulty
  // one re-keyed, a valid one kept. Each change marks one button.
  std::vector<bool> claimed(read.size(), false);
  for (const RepairChange& c : changes) {
    for (size_t i = 0; i < read.size(); ++i) {
      ReadButton& r = read[i];
      const bool faulty = r.invalid || r.duplicate;
      if (claimed[i] || faulty != c.key_changed() || !Matches(c, r, c.new_key)) continue;
      claimed[i] = true;
      (c.key_changed() ? r.rekeyed : r.kept) = true;
      break;
    }
  }
  std::stable_sort(read.begin(), read.end(), [](const ReadButton& a, const ReadButton& b) {
    if (a.y1 != b.y1) return a.y1 < b.y1;
    return a.x1 < b.x1;
  });
  return read;
}

std::string ButtonStates(const ReadButton& button) {
  std::vector<std::string> words;
  // A re-keyed button is drawn in its old colour, as one to re-learn.
  if (button.rekeyed) words.push_back("re-keyed");
  if (button.kept) words.push_back("kept");
  if (!button.rekeyed) {
    if (button.invalid) words.push_back("invalid");
    if (button.duplicate) words.push_back("duplicate");
  }
  if (words.empty()) words.push_back("valid");
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

std::string ButtonReading(const ReadButton& button) {
  const std::string key = button.key ? "key " + std::to_string(*button.key) : "no key";
  return ShownButtonName(button.name) + ", " + key + ", " + ButtonStates(button);
}

}  // namespace review
