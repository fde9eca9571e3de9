#include "shared/service/file-browser/file-browser.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <list>
#include <memory>
#include <set>

#include "shared/input-file.h"
#include "shared/service/file-browser/device-looker.h"

namespace ostrel {
namespace filemanagement {

namespace fs = boost::filesystem;

C_ExceptionFileBrowser::C_ExceptionFileBrowser(E_ERRORS code, const char* format, ...)
    : m_Code(code) {
  va_list ap;
  va_start(ap, format);
  if (vsnprintf(m_Msg, sizeof m_Msg, format, ap) < 0) m_Msg[0] = '\0';
  va_end(ap);
}

C_ExceptionFileBrowser::C_ExceptionFileBrowser(E_ERRORS code, const std::string& text)
    : m_Code(code) {
  const size_t n = text.copy(m_Msg, sizeof m_Msg - 1);
  m_Msg[n] = '\0';
}

void C_FileBrowser::Current(const path& p) {
  if (!fs::is_directory(p)) {
    THROW_FB_STR(ERROR_FB_NotADirectory, p.string() + ERRMSG_FB_NotADirectory);
  }
  m_Current = p;
}

void C_FileBrowser::MustExist(const path& built, const path& shown, bool followLinks) {
  const fs::file_status st = followLinks ? fs::status(built) : fs::symlink_status(built);
  if (!fs::exists(st)) THROW_FB_STR(ERROR_FB_NoSuchFile, ERRMSG_FB_NoSuchFile + shown.string());
}

void C_FileBrowser::RefuseNul(const path& p) {
  const std::string& text = p.native();
  if (text.find('\0') == std::string::npos) return;
  std::string shown;
  for (char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  THROW_FB_STR(ERROR_FB_NoSuchFile, ERRMSG_FB_NoSuchFile + shown);
}

C_FileBrowser::path C_FileBrowser::BuildPath(const path& p, const path& root,
                                             const path& current, unsigned long flags) {
  RefuseNul(p);
  path built;
  if (p.has_root_directory()) {
    if (flags & FBFLAG_AbsoluteAsIs) {
      built = p;
    } else {
      built = root;
      built /= p;
    }
  } else {
    built = current / p;
  }
  if (flags & FBFLAG_MustExist) MustExist(built, p.has_root_directory() ? p : built, true);
  return built;
}

C_FileManager::C_FileManager(const path& left, const path& right)
    : m_Left(fs::system_complete(left), fs::system_complete(left)),
      m_Right(fs::system_complete(right), fs::system_complete(right)),
      m_MountTable(C_DeviceLooker::MOUNT_TABLE) {}

C_FileManager::C_FileManager(const path& both) : C_FileManager(both, both) {}

C_FileManager::path C_FileManager::Goto(const path& p, E_FM_SIDE side, unsigned long flags) {
  const path built = BuildPath(p, side, flags);
  Browser(side).Current(built);
  return built;
}

namespace {

// The identity of a file: device and inode.
typedef std::pair<dev_t, ino_t> T_FileId;

bool FileId(const fs::path& p, T_FileId& id) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return false;
  id = T_FileId(st.st_dev, st.st_ino);
  return true;
}

// The protected directories and every directory above them, known by
// identity, so that every name of them counts ("", "/", ".", "a/..", a link
// followed by "/", another mount of the same directory). One that does not
// exist (a current directory removed by another process, a mount point that
// is gone) holds nothing.
class C_HeldDirs {
 public:
  explicit C_HeldDirs(const std::vector<fs::path>& dirs) {
    for (const fs::path& held : dirs) {
      boost::system::error_code ec;
      for (fs::path dir = fs::canonical(held, ec); !ec && !dir.empty();
           dir = dir.parent_path()) {
        T_FileId id;
        if (FileId(dir, id)) m_Ids.insert(id);
      }
    }
  }

  // Throws 0x749 when the item at p is one of them. The item is what the
  // system acts on: the last component itself (a link stays a link) unless
  // the path ends in "/", "." or "..". Nothing there: nothing to lose.
  void Refuse(const fs::path& p) const {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return;
    if (Holds(st)) Throw(p);
  }

  // Refuse for the item at p and for every directory below it that a
  // recursive remove enters: links are not followed, mounts are entered, so
  // that a directory holding another mount of a protected one is refused
  // too. A directory that cannot be read is left to the remove's own error.
  void RefuseTree(const fs::path& p) const {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return;
    if (Holds(st)) Throw(p);
    if (!S_ISDIR(st.st_mode)) return;
    std::set<T_FileId> seen;  // a directory mounted below itself is entered once
    seen.insert(T_FileId(st.st_dev, st.st_ino));
    std::vector<fs::path> todo(1, p);
    while (!todo.empty()) {
      const fs::path dir = todo.back();
      todo.pop_back();
      DIR* d = ::opendir(dir.c_str());
      if (d == nullptr) continue;
      const std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
      while (const struct dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        const fs::path entry = dir / name;
        if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (Holds(st)) Throw(entry);
        if (seen.insert(T_FileId(st.st_dev, st.st_ino)).second) todo.push_back(entry);
      }
    }
  }

 private:
  bool Holds(const struct stat& st) const {
    return m_Ids.count(T_FileId(st.st_dev, st.st_ino)) != 0;
  }
  [[noreturn]] static void Throw(const fs::path& p) {
    THROW_FB_STR(ERROR_FB_RootProtected, ERRMSG_FB_RootProtected + p.string());
  }

  std::set<T_FileId> m_Ids;
};

// Builds p for an operation on the item itself: a link counts as existing
// whatever its target, so a dangling link can be removed, moved or copied.
fs::path BuildItem(const C_FileBrowser& side, const fs::path& p, unsigned long flags) {
  const fs::path built = side.BuildPath(p, flags & ~FBFLAG_MustExist);
  C_FileBrowser::MustExist(built, p.has_root_directory() ? p : built, false);
  return built;
}
}  // namespace

std::vector<C_FileManager::path> C_FileManager::ProtectedDirs() const {
  std::vector<path> dirs = {m_Left.m_Root, m_Left.m_Current, m_Right.m_Root, m_Right.m_Current};
  std::list<C_DeviceLooker::T_DeviceInfo> devices;
  C_DeviceLooker::ReadFatMounts(m_MountTable, devices);
  for (const C_DeviceLooker::T_DeviceInfo& d : devices) dirs.push_back(d.MountPoint);
  try {
    dirs.push_back(C_DeviceLooker::InternalPath());
  } catch (const std::exception&) {
    // Without the daemon settings no side can be at the internal store.
  }
  return dirs;
}

C_FileManager::path C_FileManager::Remove(const path& p, E_FM_SIDE side, unsigned long flags) {
  const path built = BuildItem(Browser(side), p, flags);
  C_HeldDirs(ProtectedDirs()).RefuseTree(built);
  fs::remove_all(built);
  return built;
}

C_FileManager::path C_FileManager::MkDir(const path& p, E_FM_SIDE side, unsigned long flags) {
  const path built = BuildPath(p, side, flags);
  if (flags & FBFLAG_CreateParents) {
    fs::create_directories(built);
  } else {
    fs::create_directory(built);
  }
  return built;
}

std::pair<C_FileManager::path, C_FileManager::path> C_FileManager::Move(
    const path& dst, E_FM_SIDE dstSide, const path& src, E_FM_SIDE srcSide, unsigned long flags) {
  const path to = BuildPath(dst, dstSide, flags & ~FBFLAG_MustExist);
  const path from = BuildItem(Browser(srcSide), src, flags);
  const C_HeldDirs held(ProtectedDirs());
  held.Refuse(from);
  held.Refuse(to);  // an empty directory there would be replaced
  fs::rename(from, to);
  return std::make_pair(from, to);
}

std::pair<C_FileManager::path, C_FileManager::path> C_FileManager::Copy(
    const path& dstDir, E_FM_SIDE dstSide, const path& src, E_FM_SIDE srcSide,
    unsigned long flags) {
  unsigned long build = flags | FBFLAG_MustExist;
  if (flags & FBFLAG_CopyAbsoluteAsIs) build |= FBFLAG_AbsoluteAsIs;
  const path dir = BuildPath(dstDir, dstSide, build);
  const path from = BuildItem(Browser(srcSide), src, build);
  const path target = dir / from.filename();
  CopyRecursive(target, from, flags);
  return std::make_pair(from, target);
}

namespace {

// The place of an entry with its directory resolved but the entry itself not
// followed, so that a link and its target are told apart.
fs::path EntryPlace(const fs::path& p) {
  const fs::path abs = fs::absolute(p);
  const fs::path name = abs.filename();
  if (name.empty() || name == "." || name == ".." || !abs.has_parent_path()) {
    return fs::weakly_canonical(abs);
  }
  return fs::weakly_canonical(abs.parent_path()) / name;
}

// Whether inner is outer or lies below it, compared component by component.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  fs::path::const_iterator i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++i, ++o) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Whether the file system of fd keeps no permissions of its own (FAT and
// exFAT: a stick or a card): it refuses (EPERM) a mode it cannot show.
bool KeepsNoPermissions(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC);
}

// Copies the regular file src to dst as Boost's copy_file does: the copy,
// new or overwritten, takes the permissions of src once the data are
// written; an existing one is replaced only with overwrite, the data reach
// the device before it returns, and a failure is Boost's error. The bytes go
// through a buffer here, because Boost's copy between two file systems fails
// on newer kernels (EXDEV), after it has made or emptied the target. Only a
// regular file is written: a FIFO or device at dst is refused, not waited on.
// An existing target gives up what src does not grant before it is emptied,
// so that the data never stand under wider permissions than their own.
void CopyFile(const fs::path& src, const fs::path& dst, bool overwrite) {
  const auto fail = [&](int err) {
    throw fs::filesystem_error("boost::filesystem::copy_file", src, dst,
                               boost::system::error_code(err, boost::system::system_category()));
  };
  typedef std::unique_ptr<int, void (*)(int*)> T_Closer;
  const auto closeFd = [](int* fd) { ::close(*fd); };
  int in = OpenRegularFile(src.string(), O_RDONLY);
  if (in < 0) fail(errno);
  const T_Closer inCloser(&in, closeFd);
  struct stat st;
  if (::fstat(in, &st) != 0) fail(errno);
  const mode_t mode = st.st_mode & 07777;
  int out = OpenRegularFile(dst.string(), O_WRONLY | O_CREAT | (overwrite ? 0 : O_EXCL), mode);
  if (out < 0) fail(errno);
  T_Closer outCloser(&out, closeFd);
  // A mode the file system cannot hold is no failure where it keeps none.
  const auto setMode = [&](mode_t m) {
    if (::fchmod(out, m) != 0 && !(errno == EPERM && KeepsNoPermissions(out))) fail(errno);
  };
  struct stat to;
  if (::fstat(out, &to) != 0) fail(errno);
  if ((to.st_mode & 07777 & ~mode) != 0) setMode(to.st_mode & 07777 & mode);
  if (overwrite && ::ftruncate(out, 0) != 0) fail(errno);
  std::vector<char> buf(64 << 10);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      done += w;
    }
  }
  // After the data: a write by an unprivileged process clears the set-ID bits.
  if (::fstat(out, &to) != 0) fail(errno);
  if ((to.st_mode & 07777) != mode) setMode(mode);
  if (::fdatasync(out) != 0) fail(errno);
  outCloser.release();
  if (::close(out) != 0) fail(errno);
}

// The recursion of CopyRecursive with what it needs to stop a copy that
// would never end: the source directories on the way down, and the
// directories the copy made.
class C_TreeCopy {
 public:
  C_TreeCopy(unsigned long flags, const C_HeldDirs& held) : m_Flags(flags), m_Held(held) {}

  void Copy(const fs::path& dst, const fs::path& src) {
    if (fs::is_directory(src)) {
      T_FileId id(0, 0);
      if (FileId(src, id) && (m_OnTheWay.count(id) || m_Made.count(id))) {
        THROW_FB_STR(ERROR_FB_CopyIntoItself, ERRMSG_FB_CopyCycle + src.string());
      }
      if (!fs::exists(dst)) {
        fs::create_directory(dst);
        T_FileId made;
        if (FileId(dst, made)) m_Made.insert(made);
      }
      m_OnTheWay.insert(id);
      for (fs::directory_iterator it(src), end; it != end; ++it) {
        Copy(dst / it->path().filename(), it->path());
      }
      m_OnTheWay.erase(id);
    } else if (fs::is_symlink(src)) {
      if (fs::exists(fs::symlink_status(dst))) {
        if (!(m_Flags & FBFLAG_Overwrite)) {
          THROW_FB_STR(ERROR_FB_SymLinkExists, dst.string() + ERRMSG_FB_SymLinkExists);
        }
        m_Held.Refuse(dst);  // reached through a link in the destination
        fs::remove(dst);
      }
      fs::copy_symlink(src, dst);
    } else if (fs::is_regular_file(src)) {
      // Another name of the source (a hard link, or a link to it) would be
      // truncated before it is read.
      if ((m_Flags & FBFLAG_Overwrite) && fs::exists(dst) && fs::equivalent(src, dst)) {
        THROW_FB_STR(ERROR_FB_CopyIntoItself, ERRMSG_FB_CopyIntoItself + dst.string());
      }
      CopyFile(src, dst, (m_Flags & FBFLAG_Overwrite) != 0);
    }
  }

 private:
  unsigned long m_Flags;
  const C_HeldDirs& m_Held;
  std::set<T_FileId> m_OnTheWay;
  std::set<T_FileId> m_Made;
};

}  // namespace

void C_FileManager::CopyRecursive(const path& dst, const path& src, unsigned long flags) {
  // A directory copied into itself or below itself would be copied for ever;
  // a file or link copied onto itself with FBFLAG_Overwrite would be
  // truncated or removed before it is read. Without it, a file or link meets
  // itself as an existing target and the copy refuses it as such.
  const path from = EntryPlace(src), to = EntryPlace(dst);
  boost::system::error_code ec;
  const bool directory = fs::is_directory(fs::status(src, ec));
  if ((to == from && (directory || (flags & FBFLAG_Overwrite))) ||
      (directory && IsWithin(fs::weakly_canonical(dst), fs::canonical(src)))) {
    THROW_FB_STR(ERROR_FB_CopyIntoItself, ERRMSG_FB_CopyIntoItself + dst.string());
  }
  // Nor may the copy's target be a protected directory.
  const C_HeldDirs held(ProtectedDirs());
  held.Refuse(dst);
  C_TreeCopy(flags, held).Copy(dst, src);
}

}  // namespace filemanagement
}  // namespace ostrel
