// Static file-system helpers: free space and the files of a directory by
// extension.
#ifndef HX420_SHARED_SERVICE_FILE_BROWSER_FILESYSTEM_GENERIC_H
#define HX420_SHARED_SERVICE_FILE_BROWSER_FILESYSTEM_GENERIC_H

#include <list>
#include <string>

#include <boost/cstdint.hpp>
#include <boost/filesystem.hpp>

namespace ostrel {
namespace filemanagement {

class C_FilesystemGeneral {
 public:
  // Bytes available to an unprivileged user on the file system holding p.
  static boost::uintmax_t SpaceAvailable(const boost::filesystem::path& p);
  static boost::filesystem::space_info SpaceInfo(const boost::filesystem::path& p);
  // Appends the names of the regular files directly in dir whose extension is
  // exactly extension (".txt"), and of those without extension, in directory
  // order. dir missing: C_MsgException 6; not a directory: C_MsgException 8.
  static void GetFiles(std::list<std::string>& files, const boost::filesystem::path& dir,
                       const boost::filesystem::path& extension);
};

}  // namespace filemanagement
}  // namespace ostrel

#endif
