// The source in memory: a buffer that grows as it is written.
#include "layoutfile/os/byte_source.h"

#include <cstring>

#include "layoutfile/error.h"

namespace layoutfile {
namespace {

// View is not overridden, so it returns null and callers have to use Read.
class MemoryByteSource : public ByteSource {
 public:
  MemoryByteSource(std::vector<uint8_t> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}
  uint64_t Size() const override { return bytes_.size(); }
  void Read(uint64_t offset, std::span<uint8_t> out) const override {
    // The size is subtracted rather than added to the offset, so a huge offset cannot wrap around.
    // With 100 bytes held, reading 20 at offset 90 throws, since 20 is more than the 10 left.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
      throw Error(ErrorCode::kCorrupt, "Damaged database '" + name_ + "': a read at offset " +
                                           std::to_string(offset) + " runs past its end.");
    }
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  }
  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    // Growing is allowed, a gap is not; the limit keeps a hostile size in check.
    constexpr uint64_t kMaxSize = 1ull << 32;
    // An offset equal to the present size is accepted, which is how the buffer is appended to.
    if (offset > bytes_.size() || data.size() > kMaxSize - offset) {
      throw Error(ErrorCode::kInvalidOperation,
                  "A write past the end of '" + name_ + "' was refused.");
    }
    if (offset + data.size() > bytes_.size()) bytes_.resize(offset + data.size());
    if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
  }
  void Truncate(uint64_t size) override {
    // A larger size is ignored; this call does not grow the buffer.
    if (size < bytes_.size()) bytes_.resize(static_cast<size_t>(size));
  }
  void Sync() override {}
  bool writable() const override { return true; }
  std::string FilePath() const override { return {}; }

 private:
  std::vector<uint8_t> bytes_;
  std::string name_;
};
}  // namespace

void RefuseFolder(const std::string& path) {
  throw Error(ErrorCode::kNotADatabase, "'" + path + "' is a folder, not a database file.");
}

std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes, const std::string& name) {
  return std::make_unique<MemoryByteSource>(std::move(bytes), name);
}

}  // namespace layoutfile
