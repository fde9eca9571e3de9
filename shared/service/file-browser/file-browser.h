// The two-sided file browser: each side has a root, below which absolute paths
// are taken, and a current directory, below which relative paths are taken.
// The file manager changes directory, makes directories, removes, moves and
// copies on the two sides; its failures are C_ExceptionFileBrowser with an
// E_ERRORS code, and Boost.Filesystem's own errors pass through.
#ifndef HX420_SHARED_SERVICE_FILE_BROWSER_FILE_BROWSER_H
#define HX420_SHARED_SERVICE_FILE_BROWSER_FILE_BROWSER_H

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "shared/defines.h"
#include "shared/ostrel_error.h"
#include "shared/service/file-browser/filesystem-generic.h"

namespace ostrel {
namespace filemanagement {

// Flag bits handed to every operation.
const unsigned long FBFLAG_GroupByExtension = 0x001;  // listings group files by extension
const unsigned long FBFLAG_CreateParents = 0x002;     // make directory creates the parents too
const unsigned long FBFLAG_Overwrite = 0x004;         // copy replaces files and links
const unsigned long FBFLAG_AbsoluteAsIs = 0x008;      // an absolute path is not put below the root
const unsigned long FBFLAG_CopyAbsoluteAsIs = 0x020;  // copy: AbsoluteAsIs for both paths
const unsigned long FBFLAG_MustExist = 0x400;         // the built path must exist (error 6)

enum E_FM_SIDE { FMSIDE_Left = 0, FMSIDE_Right = 1 };

// The file manager's error: a code and a text of at most MAX_ERROR_MSG - 1
// characters.
class C_ExceptionFileBrowser : public std::exception {
 public:
  C_ExceptionFileBrowser(E_ERRORS code, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // The text as it is: a percent sign in it stays a percent sign.
  C_ExceptionFileBrowser(E_ERRORS code, const std::string& text);
  virtual ~C_ExceptionFileBrowser() noexcept {}
  virtual const char* what() const noexcept { return m_Msg; }

  E_ERRORS Code() const { return m_Code; }

 private:
  E_ERRORS m_Code;
  char m_Msg[MAX_ERROR_MSG];
};

// A fixed message (ending in ".") followed by " file:line,".
#define THROW_FB(code, msg)                                                         \
  throw ::ostrel::filemanagement::C_ExceptionFileBrowser((code), msg " %s:%d,", \
                                                          OSTREL_FILE, __LINE__)
// A text assembled from a path and fixed parts, followed by ". file:line,".
#define THROW_FB_STR(code, text)                          \
  throw ::ostrel::filemanagement::C_ExceptionFileBrowser( \
      (code), std::string(text) + "." + OSTREL_STR_TRAILER(","))

// One side.
class C_FileBrowser {
 public:
  typedef boost::filesystem::path path;

  C_FileBrowser() {}
  C_FileBrowser(const path& root, const path& current) : m_Root(root), m_Current(current) {}

  // Makes p the current directory. Not a directory (links followed): 0x747.
  void Current(const path& p);

  // An absolute p is taken below root (as it is with FBFLAG_AbsoluteAsIs), a
  // relative one below current; nothing is normalised. A p with a NUL
  // character is refused with 6 (RefuseNul). With FBFLAG_MustExist
  // a result that does not exist (links followed) throws 6, naming p when it
  // is absolute and the built path otherwise.
  static path BuildPath(const path& p, const path& root, const path& current,
                        unsigned long flags);
  path BuildPath(const path& p, unsigned long flags) const {
    return BuildPath(p, m_Root, m_Current, flags);
  }

  // Throws 6 for a path with a NUL character in it: the system would see
  // only the part before it (the name no file can have is shown with "\0").
  static void RefuseNul(const path& p);

  // Throws 6 for a built path that does not exist, naming shown. With
  // followLinks false a link counts as existing whatever its target.
  static void MustExist(const path& built, const path& shown, bool followLinks);

  path m_Root;
  path m_Current;
};

// The two sides and the operations on them. Every operation builds its paths
// on the sides it is given and returns what it built.
class C_FileManager : public C_FilesystemGeneral {
 public:
  typedef boost::filesystem::path path;

  // Roots and current directories are the absolute forms of the paths.
  C_FileManager(const path& left, const path& right);
  explicit C_FileManager(const path& both);
  virtual ~C_FileManager() {}

  C_FileBrowser& Browser(E_FM_SIDE side) { return side == FMSIDE_Right ? m_Right : m_Left; }
  path BuildPath(const path& p, const E_FM_SIDE& side, unsigned long flags) {
    return Browser(side).BuildPath(p, flags);
  }

  // Makes the built path the side's current directory.
  path Goto(const path& p, E_FM_SIDE side, unsigned long flags);
  // Remove, Move and Copy refuse with 0x749 to remove, move or write over a
  // protected directory: either side's root or current directory, the
  // directory of a storage device (a FAT mount of the mount table), the
  // internal store's (when the daemon settings can be read), and every
  // directory above one of them. Each is known by what it really is, so that
  // every name of it counts ("", ".", "a/..", "//", a trailing slash, a link
  // followed by "/", another mount of it); a link to one is an item of its
  // own. They check their paths before they touch anything; a remove also
  // checks every directory it would enter, and a copy each link it replaces.
  // A copy into a protected directory is allowed. A mount table that cannot
  // be read throws C_MsgException -1, and nothing is done.
  //
  // Removes the path (which must exist; a link counts by itself) and
  // everything below it.
  path Remove(const path& p, E_FM_SIDE side, unsigned long flags);
  // Creates the directory, with its parents under FBFLAG_CreateParents. An
  // existing directory is no error.
  path MkDir(const path& p, E_FM_SIDE side, unsigned long flags);
  // Renames the source (which must exist) to dst: the new name, not a
  // directory to move into. Returns (source, destination).
  std::pair<path, path> Move(const path& dst, E_FM_SIDE dstSide, const path& src,
                             E_FM_SIDE srcSide, unsigned long flags);
  // Copies the source into the directory dstDir (both must exist), keeping
  // its name. Returns (source, target).
  std::pair<path, path> Copy(const path& dstDir, E_FM_SIDE dstSide, const path& src,
                             E_FM_SIDE srcSide, unsigned long flags);
  // Copies src to dst: a directory (links followed) with everything below
  // it, a link as a link, a regular file as a file; other kinds are skipped.
  // A directory copied onto or into itself, a directory reached again
  // through links, and a file or link copied onto itself with
  // FBFLAG_Overwrite are refused with 0x748 before they would be copied.
  // What was copied before a failure stays.
  void CopyRecursive(const path& dst, const path& src, unsigned long flags);

  // Where the storage devices' directories are read from: "/proc/mounts"
  // unless a test gives another table.
  void SetMountTable(const std::string& mountTable) { m_MountTable = mountTable; }

 protected:
  // The directories that no operation may remove, move or write over, as
  // they are named (their parents are protected with them).
  std::vector<path> ProtectedDirs() const;

  C_FileBrowser m_Left;
  C_FileBrowser m_Right;
  std::string m_MountTable;
};

}  // namespace filemanagement
}  // namespace ostrel

#endif
