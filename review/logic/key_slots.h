// The key slots 7 to 35 and which of them a repair may hand out, and how
// the page's two key lists combine into one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "layoutfile/queries/schema.h"

namespace review {

// One flag per key slot; true means free for the repair. All false at
// start. Only odd slots are ever marked free.
class KeySlotTable {
 public:
  static constexpr int64_t kFirst = layoutfile::schema::kFirstKeySlot;
  static constexpr int64_t kLast = layoutfile::schema::kLastKeySlot;

  static bool IsSlot(int64_t key) { return key >= kFirst && key <= kLast; }
  // False for a key outside the slots.
  bool Free(int64_t key) const { return IsSlot(key) && flags_[key - kFirst]; }
  // Ignored for a key outside the slots.
  void Set(int64_t key, bool free);
  // Marks 7, 9, ..., 35 free; even slots are left as they are.
  void MarkOddSlotsFree();
  std::vector<int64_t> FreeSlots() const;

  friend bool operator==(const KeySlotTable&, const KeySlotTable&) = default;

 private:
  std::array<bool, kLast - kFirst + 1> flags_{};
};

// "," when both lists are non-empty, else the empty text.
std::string KeyListSeparatorFor(const std::string& duplicate_keys, const std::string& invalid_keys);
// Duplicate keys, separator, invalid keys: one list of every faulty key.
std::string CombinedKeyList(const std::string& duplicate_keys, const std::string& separator,
                            const std::string& invalid_keys);

}  // namespace review
