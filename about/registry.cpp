/*
 * Fetches one value through the Registry interface and decodes its bytes by type into a string.
 */
#include "about/registry.h"

namespace about {

bool GetKeyValue(const Registry& registry, uint32_t key_root, std::string_view key_name,
                 std::string_view sub_key_ref, std::string& key_val) {
  const std::optional<RegistryValue> value = registry.QueryValue(key_root, key_name, sub_key_ref);
  if (!value || value->data.size() > kValueBufferSize) {
    key_val.clear();
    return false;
  }
  if (value->data.empty()) throw EmptyValueError();

  std::string text(value->data.begin(), value->data.end());
  // At most one terminator is dropped; text stored without a final 0 is kept whole.
  if (text.back() == '\0') text.pop_back();

  if (value->type == kRegSz) {
    key_val = text;
  } else if (value->type == kRegDword) {
    uint32_t number = 0;
    for (size_t i = 0; i < 4 && i < value->data.size(); ++i) {
      // Lowest byte first: 2C 01 00 00 gives 300. Bytes missing from a short value count as 0.
      number |= static_cast<uint32_t>(value->data[i]) << (8 * i);
    }
    key_val = std::to_string(number);
  }
  return true;
}

}  // namespace about
