// A file as a byte source on POSIX systems: reads from mapped windows under
// a SIGBUS guard (or in blocks), pages shown in place from blocks read into
// memory, and the advisory write lock (fcntl).
#include "layoutfile/os/byte_source.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "layoutfile/error.h"
#include "layoutfile/os/lock_file.h"
#include "layoutfile/util/bulk_allocator.h"

namespace layoutfile {
namespace {

// Reads copy pages out of read-only shared mappings of the file, a few
// windows of it at a time: no system call per page, memory bounded however
// large the file, and other programs' writes are seen at once. (Pages shown
// in place, View, come from blocks read into memory instead; see there.) If the file
// is cut shorter while mapped (only another program can do that: our
// writers hold the lock and never shrink a file below what a reader saw),
// touching the lost part raises SIGBUS; the copy runs under a guard that
// turns that into an error instead of a crash. Mapped bytes are only ever
// touched by that one copy, so the guard covers every access.
// volatile: the handler reads it, so its stores around the copy must stay.
thread_local sigjmp_buf* volatile t_copy_guard = nullptr;
struct sigaction g_previous_bus;

void OnBusError(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* guard = t_copy_guard) siglongjmp(*guard, 1);
  // Not a guarded copy: give the signal to whoever had it before. Returning
  // re-runs the faulting access under that action.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    g_previous_bus.sa_sigaction(sig, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(sig);
  } else {
    ::signal(SIGBUS, SIG_DFL);
  }
}

void InstallBusGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // NODEFER: the guard leaves the handler by siglongjmp without restoring
    // the signal mask (that would cost a system call per copy).
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous_bus);
  });
}

// Copies n bytes; false if the source memory is gone (SIGBUS).
bool GuardedCopy(uint8_t* to, const uint8_t* from, size_t n) {
  sigjmp_buf guard;
  sigjmp_buf* const outer = t_copy_guard;
  if (sigsetjmp(guard, 0) != 0) {
    t_copy_guard = outer;
    return false;
  }
  t_copy_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy_guard = outer;
  return true;
}


class FileByteSource : public ByteSource {
 public:
  FileByteSource(int fd, std::string path, uint64_t size, bool writable)
      : fd_(fd),
        path_(std::move(path)),
        size_(size),
        map_limit_(size),
        writable_(writable),
        blocks_(size <= kOneBlock) {
    InstallBusGuard();
  }
  ~FileByteSource() override {
    UnmapAll();
    ::close(fd_);
  }
  uint64_t Size() const override { return size_; }
  void Read(uint64_t offset, std::span<uint8_t> out) const override {
    if (out.empty()) return;
    if (const uint8_t* at = Mapped(offset, out.size())) {
      if (!GuardedCopy(out.data(), at, out.size())) {
        throw Error(ErrorCode::kIoError, "Cannot read '" + path_ + "': the file was cut short "
                                         "or became unreadable while it was open.");
      }
      return;
    }
    if (!blocks_ || out.size() >= kOneBlock || offset > size_ || out.size() > size_ - offset) {
      return ReadAt(offset, out);
    }
    // In blocks: one system call per block rather than per page. Bytes read
    // a second time come from the file afresh, so that a program that looks
    // again sees what another one changed meanwhile, as with a mapping.
    const uint64_t first = offset / kUnit;
    const uint64_t last = (offset + out.size() - 1) / kUnit;
    if (served_.size() <= last) served_.resize(static_cast<size_t>(last + 1));
    bool again = false;
    for (uint64_t u = first; u <= last; ++u) {
      again = again || served_[u];
      served_[u] = true;
    }
    const auto in_block = [&] {
      return offset >= block_offset_ && offset - block_offset_ <= block_.size() &&
             out.size() <= block_.size() - (offset - block_offset_);
    };
    if (again) return ReadAt(offset, out);
    if (!in_block()) LoadBlock(offset);
    if (!in_block()) return ReadAt(offset, out);
    std::memcpy(out.data(), block_.data() + (offset - block_offset_), out.size());
  }
  // Pages shown in place are parsed where they lie, by code that may touch
  // their bytes anywhere: they come from blocks read into memory, which no
  // change to the file can take away (a mapping would raise SIGBUS there).
  // Bytes shown a second time are read from the file afresh first, so that
  // a program that looks again sees what another one changed meanwhile; a
  // file cut short meanwhile gives an error then.
  // Both blocks sit in one buffer of 2 MiB pages where the system offers
  // them, filled by the kernel's copy: a mapping's every fresh 4 KiB page
  // costs a fault or more, dear in a virtual machine.
  std::shared_ptr<const uint8_t> View(uint64_t offset, size_t len) const override {
    if (blocks_ || len == 0 || offset > size_ || len > size_ - offset) return nullptr;
    const uint64_t block = offset / kViewBlockSize;
    if ((offset + len - 1) / kViewBlockSize != block) return nullptr;
    const uint64_t start = block * kViewBlockSize;
    ViewBlock* view = nullptr;
    for (ViewBlock& s : view_blocks_) {
      if (s.block == block && offset + len <= start + s.length) view = &s;
    }
    if (view) {
      if (Viewed(offset, len)) Refresh(*view, offset, len);
    } else {
      // A block nobody looks at any more makes room.
      for (ViewBlock& s : view_blocks_) {
        if (s.holder && s.holder.use_count() > 1) continue;
        if (!view || s.used < view->used) view = &s;
      }
      if (!view) return nullptr;  // both held: the page is copied instead
      if (!Load(*view, block)) return nullptr;
    }
    MarkViewed(offset, len);
    view->used = ++clock_;
    return std::shared_ptr<const uint8_t>(view->holder, view->bytes + (offset - start));
  }
  void CheckNotCutShort() const override {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) < std::min(size_, map_limit_)) {
      CutShort();
    }
  }
  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) {
      throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    }
    block_.clear();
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
    // The shared mappings show the new bytes; bytes past map_limit_ are read
    // from the file. Blocks shown in place get them too.
    for (ViewBlock& view : view_blocks_) {
      const uint64_t start = view.block * kViewBlockSize;
      if (view.block == kNoBlock || offset >= start + view.length || offset + data.size() <= start) {
        continue;
      }
      const uint64_t from = std::max(offset, start);
      const uint64_t to = std::min<uint64_t>(offset + data.size(), start + view.length);
      std::memcpy(view.bytes + (from - start), data.data() + (from - offset), to - from);
    }
    size_ = std::max<uint64_t>(size_, offset + data.size());
  }
  void Truncate(uint64_t size) override {
    if (!writable_) throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    if (size >= size_) return;
    block_.clear();
    for (ViewBlock& view : view_blocks_) view.block = kNoBlock;  // read again when shown
    // No mapping may outlive the bytes it shows.
    UnmapAll();
    map_limit_ = std::min(map_limit_, size);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      throw Error(ErrorCode::kIoError, "Cannot shorten '" + path_ + "': " + std::strerror(errno));
    }
    size_ = size;
  }
  void Sync() override {
    if (writable_ && ::fsync(fd_) != 0) {
      throw Error(ErrorCode::kIoError, "Cannot flush '" + path_ + "': " + std::strerror(errno));
    }
  }
  bool writable() const override { return writable_; }
  std::string FilePath() const override { return path_; }

 private:
  // Pages never straddle a window or block: their sizes are multiples of
  // every page size.
  static constexpr uint64_t kWindow = 256 << 10;
  // A repair goes back and forth between rows, index pages and maps: 4 MiB
  // of windows hold what it uses of a large file, where 1 MiB mapped and
  // unmapped a window every few pages.
  static constexpr size_t kWindows = 16;
  static constexpr uint64_t kOneBlock = 1 << 20;  // files up to this are read in one block
  static constexpr uint64_t kUnit = 512;          // what served_ and viewed_ tell apart
  static constexpr uint64_t kViewBlockSize = 1 << 20;
  static constexpr uint64_t kNoBlock = ~uint64_t{0};
  struct ViewBlock {
    uint64_t block = kNoBlock;
    size_t length = 0;
    uint8_t* bytes = nullptr;
    std::shared_ptr<const void> holder;  // the pages shown from the block hold it too
    uint64_t used = 0;
  };
  // The two view blocks' buffer, unmapped when the source and every page shown are gone.
  struct ViewBuffer {
    uint8_t* bytes = nullptr;
    size_t length = 0;
    ~ViewBuffer() {
      if (bytes) UnmapHugePages(bytes, length);
    }
  };

  [[noreturn]] void CutShort() const {
    throw Error(ErrorCode::kIoError, "Cannot read '" + path_ + "': the file was cut short "
                                     "or became unreadable while it was open.");
  }
  bool Viewed(uint64_t offset, size_t len) const {
    const uint64_t last = (offset + len - 1) / kUnit;
    for (uint64_t u = offset / kUnit; u <= last && u < viewed_.size(); ++u) {
      if (viewed_[u]) return true;
    }
    return false;
  }
  void MarkViewed(uint64_t offset, size_t len) const {
    const uint64_t last = (offset + len - 1) / kUnit;
    if (viewed_.size() <= last) viewed_.resize(static_cast<size_t>(last + 1));
    for (uint64_t u = offset / kUnit; u <= last; ++u) viewed_[u] = true;
  }
  void ClearViewed(uint64_t offset, size_t len) const {
    const uint64_t end = std::min<uint64_t>((offset + len + kUnit - 1) / kUnit, viewed_.size());
    for (uint64_t u = offset / kUnit; u < end; ++u) viewed_[u] = false;
  }
  // Reads [offset, offset+len) into `to`; the bytes read, fewer at the end
  // of the file.
  size_t ReadUpTo(uint64_t offset, uint8_t* to, size_t len) const {
    size_t done = 0;
    while (done < len) {
      ssize_t n = ::pread(fd_, to + done, len - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        throw Error(ErrorCode::kIoError, "Cannot read '" + path_ + "': " + std::strerror(errno));
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  bool ReadFully(uint64_t offset, uint8_t* to, size_t len) const {
    return ReadUpTo(offset, to, len) == len;
  }
  // Block `block` into `view`; false if the view buffer cannot be had.
  bool Load(ViewBlock& view, uint64_t block) const {
    if (!view_buffer_ && !MakeViewBlocks()) return false;
    const uint64_t start = block * kViewBlockSize;
    const size_t length = static_cast<size_t>(std::min(kViewBlockSize, size_ - start));
    view.block = kNoBlock;
    if (!ReadFully(start, view.bytes, length)) CutShort();
    view.block = block;
    view.length = length;
    ClearViewed(start, length);  // fresh from the file
    return true;
  }
  // The units of [offset, offset+len) in `view` afresh from the file.
  void Refresh(ViewBlock& view, uint64_t offset, size_t len) const {
    const uint64_t start = view.block * kViewBlockSize;
    const uint64_t from = (offset - start) / kUnit * kUnit;
    const uint64_t to = std::min<uint64_t>((offset - start + len + kUnit - 1) / kUnit * kUnit,
                                           view.length);
    if (!ReadFully(start + from, view.bytes + from, static_cast<size_t>(to - from))) CutShort();
    ClearViewed(start + from, static_cast<size_t>(to - from));
  }
  bool MakeViewBlocks() const {
    const size_t length = view_blocks_.size() * kViewBlockSize;  // one 2 MiB page
    auto* bytes = static_cast<uint8_t*>(MapHugePages(length));
    if (!bytes) return false;
    auto buffer = std::make_shared<ViewBuffer>();
    buffer->bytes = bytes;
    buffer->length = length;
    for (size_t k = 0; k < view_blocks_.size(); ++k) {
      view_blocks_[k].bytes = buffer->bytes + k * kViewBlockSize;
      // Its own count (to tell a view in use), the buffer's lifetime behind it.
      view_blocks_[k].holder = std::make_shared<std::shared_ptr<ViewBuffer>>(buffer);
    }
    view_buffer_ = std::move(buffer);
    return true;
  }
  struct Window {
    uint64_t start = 0;
    size_t length = 0;
    const uint8_t* bytes = nullptr;
    uint64_t used = 0;  // when last read, for eviction
  };

  // The bytes [offset, offset+len) in a mapping, mapping their window if
  // need be; nullptr if they lie past the mapped part or cannot be mapped.
  const uint8_t* Mapped(uint64_t offset, size_t len) const {
    if (blocks_ || offset >= map_limit_ || len > map_limit_ - offset) return nullptr;
    const uint64_t start = offset / kWindow * kWindow;
    if (offset + len > start + kWindow) return nullptr;  // straddles two windows
    ++clock_;
    Window* victim = &windows_[0];
    for (Window& w : windows_) {
      if (w.bytes && w.start == start) {
        w.used = clock_;
        return w.bytes + (offset - start);
      }
      if (!w.bytes || (victim->bytes && w.used < victim->used)) victim = &w;
    }
    const size_t length = static_cast<size_t>(std::min(kWindow, map_limit_ - start));
    // Populated up front: one system call instead of a fault every few pages.
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_,
                      static_cast<off_t>(start));
    if (at == MAP_FAILED) {
      blocks_ = true;  // read in blocks from now on
      return nullptr;
    }
    Unmap(*victim);
    *victim = {start, length, static_cast<const uint8_t*>(at), clock_};
    return victim->bytes + (offset - start);
  }
  static void Unmap(Window& w) {
    if (w.bytes) ::munmap(const_cast<uint8_t*>(w.bytes), w.length);
    w = {};
  }
  void UnmapAll() {
    for (Window& w : windows_) Unmap(w);
  }
  void LoadBlock(uint64_t offset) const {
    block_.clear();
    if (offset >= size_) return;
    block_.resize(static_cast<size_t>(std::min<uint64_t>(kOneBlock, size_ - offset)));
    block_offset_ = offset;
    try {
      ReadAt(offset, block_);
    } catch (const Error&) {
      block_.clear();
      throw;
    }
  }
  void ReadAt(uint64_t offset, std::span<uint8_t> out) const {
    const size_t done = ReadUpTo(offset, out.data(), out.size());
    if (done == out.size()) return;
    if (offset + done < std::min(size_, map_limit_)) CutShort();
    throw Error(ErrorCode::kCorrupt, "Damaged database '" + path_ + "': a read at offset " +
                                         std::to_string(offset) + " runs past its end.");
  }

  int fd_;
  std::string path_;
  uint64_t size_;
  uint64_t map_limit_;  // bytes below this may be mapped: the size at open, or less
  bool writable_;
  mutable std::array<Window, kWindows> windows_{};
  mutable uint64_t clock_ = 0;
  // Read in blocks instead of mapped: a file of one window or less (there a
  // mapping costs more than it saves, its unmapping most of all), or one
  // that could not be mapped.
  mutable bool blocks_;
  mutable std::vector<bool> served_;    // by kUnit: bytes handed out before
  mutable std::vector<uint8_t> block_;  // the last block read
  mutable uint64_t block_offset_ = 0;
  // Blocks shown in place.
  mutable std::array<ViewBlock, 2> view_blocks_{};
  mutable std::shared_ptr<ViewBuffer> view_buffer_;
  mutable std::vector<bool> viewed_;  // by kUnit: shown since their view read them
};

Error InUseForWriting(const std::string& path) {
  return Error(ErrorCode::kFileInUse,
               "'" + path + "' is in use: another program has it open for writing.");
}

Error ReadOnly(const std::string& path, int err) {
  return Error(ErrorCode::kReadOnly, "'" + path + "' is read-only: it cannot be opened for "
                                     "writing (" + std::strerror(err) + ").");
}

bool CannotWrite(int err) { return err == EACCES || err == EROFS || err == EPERM; }

// Root may write any file, but a file whose mode grants write to no one is
// meant to stay as it is: that holds for every user, root included.
bool NoOneMayWrite(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

Error ReadOnlyByMode(const std::string& path) {
  return Error(ErrorCode::kReadOnly, "'" + path + "' is read-only: its permissions let no one "
                                     "write to it.");
}

// The writer's advisory lock, which keeps a second instance from writing at
// the same time: the whole file, for writing. Open-file-description locks
// where available: they also conflict within one process and survive the
// closing of other descriptors of the file.
struct flock WriterLock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}
#ifdef F_OFD_SETLK
constexpr int kTakeLock = F_OFD_SETLK;
constexpr int kAskLock = F_OFD_GETLK;
#else
constexpr int kTakeLock = F_SETLK;
constexpr int kAskLock = F_GETLK;
#endif

}  // namespace

void ProbeWritableOpen(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && NoOneMayWrite(st)) throw ReadOnlyByMode(path);
  // The effective ids decide, as they do for an open.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    const int err = errno;
    if (CannotWrite(err)) throw ReadOnly(path, err);
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Which lock would stand in the way of the writer's, asked without taking it.
  struct flock probe = WriterLock();
  const bool held = ::fcntl(fd, kAskLock, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  if (held) throw InUseForWriting(path);
  lock_file::RefuseWhileHeld(path);
}

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, bool writable) {
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      throw Error(ErrorCode::kFileNotFound, "Could not find file '" + path + "'.");
    }
    if (err == EISDIR) RefuseFolder(path);
    if (writable && CannotWrite(err)) throw ReadOnly(path, err);
    throw Error(ErrorCode::kIoError, "Cannot open '" + path + "': " + std::strerror(err));
  }
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (stated && S_ISDIR(st.st_mode)) RefuseFolder(path);
    throw Error(ErrorCode::kNotADatabase,
                "Unrecognized database format '" + path + "': not a regular file.");
  }
  if (writable && NoOneMayWrite(st)) {
    ::close(fd);
    throw ReadOnlyByMode(path);
  }
  if (writable) {
    struct flock lock = WriterLock();
    if (::fcntl(fd, kTakeLock, &lock) != 0) {
      ::close(fd);
      throw InUseForWriting(path);
    }
    try {
      lock_file::RefuseWhileHeld(path);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  return std::make_unique<FileByteSource>(fd, path, static_cast<uint64_t>(st.st_size), writable);
}

}  // namespace layoutfile
