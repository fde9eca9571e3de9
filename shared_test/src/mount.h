// Mounting a file system as a request asks.
#ifndef HX420_SHARED_TEST_MOUNT_H
#define HX420_SHARED_TEST_MOUNT_H

#include <string>

#include <boost/property_tree/ptree.hpp>

namespace ostrel {
namespace update {

// The "mount" value of a request that asks for a remount.
const int MOUNT_REQUEST_Remount = 3;

// A mount request read from its tree: what mount(2) is given.
struct T_MountRequest {
  std::string Device;
  std::string Point;
  std::string FsType;
  unsigned long Flags;
};

class C_Mount {
 public:
  virtual ~C_Mount() {}

  // Reads "mount" (3: remount, else a plain mount), "dev", "point", "fs" and
  // "rw" (0: read-only, else read-write), in this order. A member that is
  // missing or does not convert throws the tree library's error.
  static T_MountRequest Request(const boost::property_tree::ptree& tree);

  // Mounts as the tree asks and returns 0. Nothing is mounted unless every
  // member was read; a failed mount throws C_Exception "Error while mounting: "
  // with the system's text for errno.
  int Mount(boost::property_tree::ptree tree);

  // Remounts device read-only on /media/mount-test/ as vfat; returns 0.
  int Mount(std::string device);
};

// Reads a mount request file into a tree; a file that cannot be read, is not
// JSON or nests too deep to read throws C_MsgException 0x701
// "Error parsing <file>". Defined with the "mount" test.
boost::property_tree::ptree ReadMountRequest(const std::string& file);

}  // namespace update
}  // namespace ostrel

#endif
