/*
 * Keeps the free flag of each key slot and joins the page's two lists of faulty keys.
 */
#include "review/logic/key_slots.h"

#include "inspection/key_list.h"

namespace review {

void KeySlotTable::Set(int64_t key, bool free) {
  // Slot 7 is index 0 and slot 35 is index 28; other keys would fall outside the array.
  if (IsSlot(key)) flags_[key - kFirst] = free;
}

void KeySlotTable::MarkOddSlotsFree() {
  for (int64_t k = kFirst; k <= kLast; k += 2) Set(k, true);
}

std::vector<int64_t> KeySlotTable::FreeSlots() const {
  std::vector<int64_t> slots;
  for (int64_t k = kFirst; k <= kLast; ++k) {
    if (Free(k)) slots.push_back(k);
  }
  return slots;
}

std::string KeyListSeparatorFor(const std::string& duplicate_keys,
                                const std::string& invalid_keys) {
  // "9" and an empty list must combine to "9", not "9,".
  if (duplicate_keys.empty() || invalid_keys.empty()) return {};
  return std::string(1, inspection::kKeyListComma);
}

std::string CombinedKeyList(const std::string& duplicate_keys, const std::string& separator,
                            const std::string& invalid_keys) {
  return duplicate_keys + separator + invalid_keys;
}

}  // namespace review
