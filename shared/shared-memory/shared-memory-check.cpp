#include "shared/shared-memory/shared-memory-check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <boost/interprocess/exceptions.hpp>

// How long an opener waits for a creator to finish a segment or to let go of
// its lock. A creator needs far less than a millisecond for either.
#ifndef HX420_SHM_READY_WAIT_MS
#define HX420_SHM_READY_WAIT_MS 1000
#endif

namespace ostrel {
namespace shared_memory {

namespace {

// Closes the descriptor when the check ends, however it ends.
class T_Fd {
 public:
  explicit T_Fd(int fd) : m_Fd(fd) {}
  ~T_Fd() {
    if (m_Fd >= 0) ::close(m_Fd);
  }
  T_Fd(const T_Fd&) = delete;
  T_Fd& operator=(const T_Fd&) = delete;
  int Get() const { return m_Fd; }

 private:
  int m_Fd;
};

template <class Mutex>
int KindOf(const Mutex& mutex) {
  pthread_mutex_t raw;
  std::memcpy(&raw, &mutex, sizeof raw);
  return raw.__data.__kind;
}

[[noreturn]] void Throw(boost::interprocess::error_code_t code, const std::string& text) {
  throw boost::interprocess::interprocess_exception(boost::interprocess::error_info(code),
                                                    text.c_str());
}

// The error of the last system call, as Boost.Interprocess reports it.
[[noreturn]] void ThrowSystemError() {
  throw boost::interprocess::interprocess_exception(
      boost::interprocess::error_info(boost::interprocess::system_error_code()));
}

// Reads exactly `n` bytes at `offset`; false when the object is shorter.
bool ReadAt(int fd, void* to, std::size_t n, off_t offset) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

int IndexLockKind() {
  static const int kind = KindOf(boost::interprocess::interprocess_recursive_mutex());
  return kind;
}

int SharableLockKind() {
  static const int kind = KindOf(boost::interprocess::interprocess_mutex());
  return kind;
}

std::chrono::steady_clock::time_point ReadyDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(HX420_SHM_READY_WAIT_MS);
}

long ReadyWaitMs() { return HX420_SHM_READY_WAIT_MS; }

void PauseBeforeRetry() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void ThrowDamaged(const std::string& name, const std::string& what) {
  Throw(boost::interprocess::corrupted_error, "Shared memory " + name + " is damaged: " + what);
}

void ThrowLockHeld(const std::string& name) {
  Throw(boost::interprocess::timeout_when_locking_error,
        "Shared memory " + name + " stays locked: not let go within " +
            std::to_string(ReadyWaitMs()) + " ms");
}

std::size_t CheckManagedObject(const std::string& name, std::size_t minSize, const T_LockAt& lock) {
  // Without O_NONBLOCK a FIFO in its place would hold the opener here.
  T_Fd fd(::shm_open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  // The error Boost.Interprocess gives for a name it cannot open, so that a
  // segment made just after this is never mapped unchecked.
  if (fd.Get() < 0) ThrowSystemError();
  const auto deadline = ReadyDeadline();
  for (;;) {
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) ThrowSystemError();
    if (!S_ISREG(st.st_mode)) ThrowDamaged(name, "not a shared-memory object");
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // A creator makes the object empty, sizes it, and marks it finished last.
    bool made = false;
    if (size > 0) {
      if (size < minSize) {
        ThrowDamaged(name, std::to_string(size) + " bytes, fewer than " + std::to_string(minSize));
      }
      std::uint32_t state = 0;
      if (!ReadAt(fd.Get(), &state, sizeof state, 0)) {
        ThrowDamaged(name, "shorter than its size");
      }
      if (state == T_SegmentLayout::Finished) {
        made = true;
      } else if (state > T_SegmentLayout::Finished) {
        ThrowDamaged(name, "its header is not that of a finished segment");
      }
    }
    if (made) {
      pthread_mutex_t mutex;
      if (!ReadAt(fd.Get(), &mutex, sizeof mutex, static_cast<off_t>(lock.Offset))) {
        ThrowDamaged(name, "shorter than its size");
      }
      if (mutex.__data.__kind != lock.Kind) ThrowDamaged(name, "its lock is not of its kind");
      return size;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Throw(boost::interprocess::timeout_when_waiting_error,
            "Shared memory " + name + " was not finished within " + std::to_string(ReadyWaitMs()) +
                " ms");
    }
    PauseBeforeRetry();
  }
}

}  // namespace shared_memory
}  // namespace ostrel
