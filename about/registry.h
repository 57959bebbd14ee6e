// Read-only access to the system registry, behind an interface so the System
// Information lookup can be tested with a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace about {

// Root keys and value types as the Windows registry numbers them.
inline constexpr uint32_t kHKeyLocalMachine = 0x80000002;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegDword = 4;

// GetKeyValue reads into a buffer of this size; longer values fail.
inline constexpr size_t kValueBufferSize = 1024;

struct RegistryValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;  // the value's bytes as stored
};

class Registry {
 public:
  virtual ~Registry() = default;
  // The value `name` of key `key` under `root`, or nothing when the key or
  // the value is missing or cannot be read.
  virtual std::optional<RegistryValue> QueryValue(uint32_t root, std::string_view key,
                                                  std::string_view name) const = 0;
};

// A value whose reported size is 0: no text to take.
class EmptyValueError : public std::runtime_error {
 public:
  EmptyValueError() : std::runtime_error("registry value of size 0") {}
};

// Reads a text or 32-bit value into `key_val` (a number as decimal text).
// Returns false, with `key_val` empty, when the value is missing or longer
// than the buffer; a value of another type counts as read and leaves
// `key_val` as it was. Throws EmptyValueError for a value of size 0.
bool GetKeyValue(const Registry& registry, uint32_t key_root, std::string_view key_name,
                 std::string_view sub_key_ref, std::string& key_val);

}  // namespace about
