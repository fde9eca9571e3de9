#include "shared/input-file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {
// The first read; each later one asks for as much as has come, so that the
// text grows by doubling and its room stays within twice what it holds.
const unsigned long kFirstRead = 64ul << 10;
const char kTooLarge[] = "larger than the limit of " INPUT_SIZE_MAX_TEXT;
}  // namespace

namespace {
// EISDIR for a directory, EINVAL for anything else that is not a regular file.
int NotRegular(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }
}  // namespace

int OpenRegularFile(const std::string& path, int flags, unsigned mode) {
  // What is there is looked at before it is opened: opening a device can
  // act (a serial port raises its lines, a watchdog starts), so a device,
  // or a link to one, is refused unopened. A link under O_NOFOLLOW is left
  // to the open, which refuses it itself. What takes the look's place
  // before the open is caught by the check of what was opened.
  struct stat st;
  const int looked = (flags & O_NOFOLLOW) ? lstat(path.c_str(), &st) : stat(path.c_str(), &st);
  if (looked == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = NotRegular(st.st_mode);
    return -1;
  }
  const int fd = open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // ENXIO, ENODEV: a socket, a FIFO to be written without a reader, a
    // device without its unit or driver; none of them a regular file.
    if (errno == ENXIO || errno == ENODEV) errno = EINVAL;
    return -1;
  }
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = NotRegular(st.st_mode);
  } else if (((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY && ftruncate(fd, 0) != 0) ||
             fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    err = errno;
  }
  if (err == 0) return fd;
  close(fd);
  errno = err;
  return -1;
}

E_InputFile ReadInputFile(const std::string& path, std::string& text, std::string& reason,
                          bool regular_only) {
  text.clear();
  const int fd = regular_only ? OpenRegularFile(path, O_RDONLY) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && regular_only && errno == EINVAL) {
    reason = "not a regular file";
    return E_InputFile::Refused;
  }
  if (fd < 0) return E_InputFile::NoFile;
  E_InputFile result = E_InputFile::Read;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<unsigned long long>(st.st_size) > INPUT_SIZE_MAX) {
    result = E_InputFile::Refused;
    reason = kTooLarge;
  }
  while (result == E_InputFile::Read) {
    const unsigned long have = text.size();
    const unsigned long want = std::min(std::max(kFirstRead, have), INPUT_SIZE_MAX - have);
    ssize_t n;
    int err;
    if (want > 0) {
      text.resize(have + want);
      n = read(fd, &text[have], want);
      err = errno;
      text.resize(have + (n > 0 ? static_cast<unsigned long>(n) : 0));
    } else {  // the bound is reached: one byte more tells a larger file
      char beyond;
      n = read(fd, &beyond, 1);
      err = errno;
    }
    if (n == 0) break;
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && err == EISDIR) {
      result = E_InputFile::NoFile;
    } else if (n < 0) {
      result = E_InputFile::Refused;
      reason = std::string("read error: ") + strerror(err);
    } else if (want == 0) {
      result = E_InputFile::Refused;
      reason = kTooLarge;
    }
  }
  close(fd);
  if (result != E_InputFile::Read) std::string().swap(text);
  return result;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int LockDirectoryOf(const std::string& path) {
  const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  for (int tries = 100; flock(fd, LOCK_EX | LOCK_NB) != 0; --tries) {
    if (tries == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
      const int err = tries == 0 ? EWOULDBLOCK : errno;
      close(fd);
      errno = err;
      return -1;
    }
    usleep(10000);
  }
  return fd;
}

}  // namespace ostrel
