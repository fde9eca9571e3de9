#include "shared_test/src/log/output-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "shared/input-file.h"

namespace ostrel {
namespace telemetry {

namespace {
// Reasons of an open that are no error numbers of the system's.
const int NOT_REGULAR = -1;
const int SYMBOLIC_LINK = -2;
}  // namespace

void C_OutputLoss::Note(E_Step step, int error) noexcept {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Lost) return;
  m_Lost = true;
  m_Step = step;
  m_Error = error;
}

std::string C_OutputLoss::Take() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (!m_Lost) return std::string();
  m_Lost = false;
  static const char* const STEPS[] = {"cannot open it: ", "cannot write it: ", "cannot close it: "};
  std::string text = STEPS[m_Step];
  if (m_Error == NOT_REGULAR) {
    text += "not a regular file";
  } else if (m_Error == SYMBOLIC_LINK) {
    text += "a symbolic link";
  } else if (m_Error == 0) {
    text += "the file takes no more";
  } else {
    char reason[128];
    text += strerror_r(m_Error, reason, sizeof reason);
  }
  return text;
}

C_OutputFile::C_OutputFile(std::string path, bool empty) : m_Path(std::move(path)) {
  if (empty) m_Fd = OpenOutput(m_Path, O_TRUNC, m_Loss);
}

C_OutputFile::~C_OutputFile() { Close(); }

void C_OutputFile::Append(iovec* parts, int count) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Fd < 0) m_Fd = OpenOutput(m_Path, O_APPEND, m_Loss);
  if (m_Fd >= 0) WriteOutput(m_Fd, parts, count, m_Loss);
}

void C_OutputFile::Close() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Fd >= 0) CloseOutput(m_Fd, m_Loss);
  m_Fd = -1;
}

int OpenOutput(const std::string& path, int flags, C_OutputLoss& loss) {
  const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW | flags, 0666);
  if (fd >= 0) return fd;
  int error = errno;
  // A FIFO, a device or a socket: not a regular file. A symbolic link is
  // refused by O_NOFOLLOW with ELOOP.
  struct stat st;
  if (error == EINVAL) {
    error = NOT_REGULAR;
  } else if (error == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    error = SYMBOLIC_LINK;
  }
  loss.Note(C_OutputLoss::Open, error);
  return -1;
}

bool WriteOutput(int fd, iovec* parts, int count, C_OutputLoss& loss) {
  while (count > 0) {
    const ssize_t n = writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      loss.Note(C_OutputLoss::Write, n < 0 ? errno : 0);
      return false;
    }
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

bool WriteOutput(int fd, const char* text, size_t size, C_OutputLoss& loss) {
  iovec part = {const_cast<char*>(text), size};
  return WriteOutput(fd, &part, 1, loss);
}

bool CloseOutput(int fd, C_OutputLoss& loss) {
  if (close(fd) == 0) return true;
  loss.Note(C_OutputLoss::Close, errno);
  return false;
}

}  // namespace telemetry
}  // namespace ostrel
