#include "shared_test/src/mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "shared/exceptions.h"

namespace ostrel {
namespace update {

namespace {

const char kEmptyData[] = "";

void MountOrThrow(const T_MountRequest& r) {
  if (mount(r.Device.c_str(), r.Point.c_str(), r.FsType.c_str(), r.Flags, kEmptyData) != 0) {
    throw C_Exception("Error while mounting: %s", strerror(errno));
  }
}

}  // namespace

T_MountRequest C_Mount::Request(const boost::property_tree::ptree& tree) {
  T_MountRequest r;
  const int kind = tree.get<int>("mount");
  r.Device = tree.get<std::string>("dev");
  r.Point = tree.get<std::string>("point");
  r.FsType = tree.get<std::string>("fs");
  const int rw = tree.get<int>("rw");
  r.Flags = 0;
  if (rw == 0) r.Flags |= MS_RDONLY;
  if (kind == MOUNT_REQUEST_Remount) r.Flags |= MS_REMOUNT;
  return r;
}

int C_Mount::Mount(boost::property_tree::ptree tree) {
  MountOrThrow(Request(tree));
  return 0;
}

int C_Mount::Mount(std::string device) {
  MountOrThrow(T_MountRequest{device, "/media/mount-test/", "vfat", MS_RDONLY | MS_REMOUNT});
  return 0;
}

}  // namespace update
}  // namespace ostrel
