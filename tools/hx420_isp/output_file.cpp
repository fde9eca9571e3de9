#include "tools/hx420_isp/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "shared/ending-signals.h"

namespace {
// A new file is made as open(..., 0664) would make it.
const mode_t kNewFileMode = 0664;
// Room for the dot, the dots and the six characters within a name's 255.
const size_t kBaseNameMax = 200;

std::string DirectoryOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

std::string BaseOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A new file beside Target, made with O_EXCL (never through anything already
// there, a planted link included); its descriptor, or -1. Name receives its path.
int CreateBeside(const std::string& Target, std::string& Name) {
  std::string name = COutputFile::TemporaryName(Target);
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const int fd = mkostemp(buf.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) Name = buf.data();
  return fd;
}
}  // namespace

bool WriteAll(int fd, const unsigned char* pData, size_t Len) {
  while (Len > 0) {
    const ssize_t n = write(fd, pData, Len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    pData += n;
    Len -= static_cast<size_t>(n);
  }
  return true;
}

std::string COutputFile::TemporaryName(const std::string& Target) {
  std::string base = BaseOf(Target).substr(0, kBaseNameMax);
  std::string dir = DirectoryOf(Target);
  return (dir == "/" ? dir : dir + "/") + "." + base + ".XXXXXX";
}

COutputFile::~COutputFile() { Close(); }

bool COutputFile::Open(const char* pFileName) {
  Close();
  m_Mode = MODE_None;
  m_Target = pFileName;
  if (m_Target.empty() || m_Target.back() == '/') {
    errno = EISDIR;
    return false;
  }
  struct stat st;
  const bool exists = stat(m_Target.c_str(), &st) == 0;  // links followed
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // Nothing there to replace or to empty: it takes the data directly. The
    // name is opened as given, so that one that only leads there (a link,
    // /dev/stdout standing for a pipe) does too.
    m_FD = open(m_Target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (m_FD < 0) return false;
    m_Mode = MODE_Direct;
    return true;
  }
  struct stat link;
  if (lstat(m_Target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Written through the link, as a write by its name would be: the file it
    // leads to is replaced, and the link kept.
    char* pReal = realpath(m_Target.c_str(), nullptr);
    if (pReal == nullptr) return false;  // leads nowhere, or in a loop
    m_Target = pReal;
    free(pReal);
  }
  if (!exists) {
    m_Existed = false;
    m_FileMode = kNewFileMode & ~CurrentUmask();
    if (!CanCreateBeside()) return false;
    m_Mode = MODE_Replace;
    return true;
  }
  m_Existed = true;
  m_FileMode = st.st_mode & 07777;
  m_Owner = st.st_uid;
  m_Group = st.st_gid;
  // The file itself must take writes, as it had to when it was written in
  // place; opened without waiting, should a FIFO have taken its place since.
  const int fd = open(m_Target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    errno = EINVAL;
    return false;
  }
  // A file of more than one name (hard links) keeps them all only when it is
  // written in place; so does one whose owner a new file cannot be given.
  if (st.st_nlink == 1 && CanCreateBeside()) {
    close(fd);
    m_Mode = MODE_Replace;
    return true;
  }
  m_FD = fd;
  m_Mode = MODE_InPlace;
  return true;
}

bool COutputFile::CanCreateBeside() const {
  // The file made to try lives only for these few calls: no ending signal
  // may leave it behind.
  const ostrel::C_EndingSignalsBlocked blocked;
  std::string name;
  const int fd = CreateBeside(m_Target, name);
  if (fd < 0) return false;
  const bool owned = GiveOwner(fd);
  int err = owned ? 0 : errno;
  if (unlink(name.c_str()) != 0 && err == 0) err = errno;
  close(fd);
  errno = err;
  return err == 0;
}

bool COutputFile::GiveOwner(int fd) const {
  struct stat st;
  if (!m_Existed) return true;
  if (fstat(fd, &st) != 0) return false;
  return (st.st_uid == m_Owner && st.st_gid == m_Group) || fchown(fd, m_Owner, m_Group) == 0;
}

bool COutputFile::Write(const unsigned char* pData, size_t Len) {
  if (m_Mode == MODE_Direct) return WriteAll(m_FD, pData, Len);
  if (m_Mode != MODE_Replace && m_Mode != MODE_InPlace) {
    errno = EBADF;
    return false;
  }
  // The ending signals wait until the file is whole again (or as it was),
  // so that none leaves half a file or a new one beside it; one that came
  // meanwhile ends the program on the return.
  const ostrel::C_EndingSignalsBlocked blocked;
  return m_Mode == MODE_Replace ? Replace(pData, Len)
                                : ftruncate(m_FD, 0) == 0 && lseek(m_FD, 0, SEEK_SET) == 0 &&
                                      WriteAll(m_FD, pData, Len) && fsync(m_FD) == 0;
}

bool COutputFile::Replace(const unsigned char* pData, size_t Len) {
  std::string name;
  const int fd = CreateBeside(m_Target, name);
  if (fd < 0) return false;
  // Owner first: a change of owner clears the set-ID bits.
  bool ok = GiveOwner(fd) && fchmod(fd, m_FileMode) == 0;
  ok = ok && WriteAll(fd, pData, Len) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(name.c_str(), m_Target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) unlink(name.c_str());
  errno = err;
  return ok;
}

bool COutputFile::Close() {
  if (m_FD < 0) return true;
  const bool ok = close(m_FD) == 0;
  m_FD = -1;
  return ok;
}
