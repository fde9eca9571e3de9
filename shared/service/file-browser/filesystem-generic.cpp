#include "shared/service/file-browser/filesystem-generic.h"

#include "shared/exceptions.h"

namespace ostrel {
namespace filemanagement {

namespace fs = boost::filesystem;

const int ERROR_FSGEN_NoSuchFile = 6;
const int ERROR_FSGEN_NotADirectory = 8;

boost::uintmax_t C_FilesystemGeneral::SpaceAvailable(const fs::path& p) {
  return fs::space(p).available;
}

fs::space_info C_FilesystemGeneral::SpaceInfo(const fs::path& p) { return fs::space(p); }

void C_FilesystemGeneral::GetFiles(std::list<std::string>& files, const fs::path& dir,
                                   const fs::path& extension) {
  const fs::file_status st = fs::status(dir);
  if (!fs::exists(st)) {
    THROW_MSGEXCPTN_STR(ERROR_FSGEN_NoSuchFile,
                        "No such file or directory: " + fs::absolute(dir).string());
  }
  if (!fs::is_directory(st)) {
    THROW_MSGEXCPTN_STR(ERROR_FSGEN_NotADirectory,
                        fs::absolute(dir).string() + " is not a directory");
  }
  for (fs::directory_iterator it(dir), end; it != end; ++it) {
    if (!fs::is_regular_file(it->status())) continue;
    const fs::path name = it->path().filename();
    const fs::path ext = name.extension();
    if (ext.empty() || ext == extension) files.push_back(name.string());
  }
}

}  // namespace filemanagement
}  // namespace ostrel
