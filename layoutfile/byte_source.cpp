#include "layoutfile/byte_source.h"

#include <cerrno>
#include <cstring>

#include "layoutfile/error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace layoutfile {
namespace {

class MemoryByteSource : public ByteSource {
 public:
  MemoryByteSource(std::vector<uint8_t> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}
  uint64_t Size() const override { return bytes_.size(); }
  void Read(uint64_t offset, std::span<uint8_t> out) const override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
      throw Error(ErrorCode::kCorrupt, "Damaged database '" + name_ + "': a read at offset " +
                                           std::to_string(offset) + " runs past its end.");
    }
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  }
  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    if (offset > bytes_.size() || data.size() > bytes_.size() - offset) {
      throw Error(ErrorCode::kCorrupt, "A write past the end of '" + name_ + "' was refused.");
    }
    if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
  }
  void Sync() override {}
  bool writable() const override { return true; }

 private:
  std::vector<uint8_t> bytes_;
  std::string name_;
};

#ifndef _WIN32
class FileByteSource : public ByteSource {
 public:
  FileByteSource(int fd, std::string path, uint64_t size, bool writable)
      : fd_(fd), path_(std::move(path)), size_(size), writable_(writable) {}
  ~FileByteSource() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  void Read(uint64_t offset, std::span<uint8_t> out) const override {
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        throw Error(ErrorCode::kIoError, "Cannot read '" + path_ + "': " + std::strerror(errno));
      }
      if (n == 0) {
        throw Error(ErrorCode::kCorrupt, "Damaged database '" + path_ + "': a read at offset " +
                                             std::to_string(offset) + " runs past its end.");
      }
      done += static_cast<size_t>(n);
    }
  }
  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) {
      throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    }
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        throw Error(ErrorCode::kIoError, "Cannot write '" + path_ + "': " + std::strerror(errno));
      }
      done += static_cast<size_t>(n);
    }
  }
  void Sync() override {
    if (writable_ && ::fsync(fd_) != 0) {
      throw Error(ErrorCode::kIoError, "Cannot flush '" + path_ + "': " + std::strerror(errno));
    }
  }
  bool writable() const override { return writable_; }

 private:
  int fd_;
  std::string path_;
  uint64_t size_;
  bool writable_;
};
#endif

}  // namespace

std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes, const std::string& name) {
  return std::make_unique<MemoryByteSource>(std::move(bytes), name);
}

#ifndef _WIN32
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, bool writable) {
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      throw Error(ErrorCode::kFileNotFound, "Could not find file '" + path + "'.");
    }
    if (writable && (err == EACCES || err == EROFS || err == EPERM)) {
      throw Error(ErrorCode::kReadOnly, "'" + path + "' is read-only: it cannot be opened for "
                                        "writing (" + std::strerror(err) + ").");
    }
    throw Error(ErrorCode::kIoError, "Cannot open '" + path + "': " + std::strerror(err));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(ErrorCode::kNotADatabase,
                "Unrecognized database format '" + path + "': not a regular file.");
  }
  if (writable) {
    // An advisory lock keeps a second instance from writing at the same time.
    // Open-file-description locks where available: they also conflict within
    // one process and survive the closing of other descriptors of the file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    const int lock_cmd = F_OFD_SETLK;
#else
    const int lock_cmd = F_SETLK;
#endif
    if (::fcntl(fd, lock_cmd, &lock) != 0) {
      ::close(fd);
      throw Error(ErrorCode::kFileInUse,
                  "'" + path + "' is in use: another program has it open for writing.");
    }
  }
  return std::make_unique<FileByteSource>(fd, path, static_cast<uint64_t>(st.st_size), writable);
}
#endif

}  // namespace layoutfile
