// The storage devices: the mounted FAT file systems, told apart as USB sticks
// and memory cards by their links in /dev/disk/by-id, and the device's
// internal store under the fixed index 254. A looker is a snapshot taken when
// it is built.
#ifndef HX420_SHARED_SERVICE_FILE_BROWSER_DEVICE_LOOKER_H
#define HX420_SHARED_SERVICE_FILE_BROWSER_DEVICE_LOOKER_H

#include <list>
#include <map>
#include <string>

#include <json/value.h>

#include "common/types.h"

namespace ostrel {
namespace filemanagement {

const UINT16 DEVICE_INDEX_INTERNAL = 254;

// How the device looker lists a directory, and moves the left side.
class I_FileBrowse {
 public:
  // The listing of the directory path; its "SymLink" object maps each link
  // whose target is not a directory to the target text as stored.
  virtual void ListDir(Json::Value& listing, std::string path) = 0;
  // Makes path the current directory of the (left) side.
  virtual void Goto(std::string path) = 0;
  virtual ~I_FileBrowse() {}
};

class C_DeviceLooker {
 public:
  enum E_STORAGETYPES { STORAGETYPE_None = 0, STORAGETYPE_Usb = 1, STORAGETYPE_Mmc = 2 };

  struct T_DeviceInfo {
    std::string MountPoint;  // /media/usb0
    std::string Device;      // sda1
    E_STORAGETYPES Type;
    UINT16 Index;  // position in the mount table's FAT mounts, from 0
  };

  // {1: "usb", 2: "mmc"}: the group names of the grouped list.
  static const std::map<E_STORAGETYPES, std::string> MAP_STORAGE_TYPES;

  static const char* const MOUNT_TABLE;  // "/proc/mounts"
  static const char* const DISK_BY_ID;   // "/dev/disk/by-id"

  // Scans the by-id links, then the mount table. A mount table that cannot
  // be opened throws C_MsgException -1. A by-id link or a FAT source that
  // does not look as expected is left out.
  explicit C_DeviceLooker(I_FileBrowse& browse, const std::string& mountTable = MOUNT_TABLE,
                          const std::string& byId = DISK_BY_ID);
  virtual ~C_DeviceLooker() {}

  void GetStorageDevices(I_FileBrowse& browse);
  void GetMountPoints();
  // Appends the FAT mounts of the mount table, untyped and unnumbered, to
  // devices. A table that cannot be opened throws C_MsgException -1.
  static void ReadFatMounts(const std::string& mountTable, std::list<T_DeviceInfo>& devices);
  // The internal store's directory, from the daemon settings (whose errors
  // pass through).
  static std::string InternalPath();
  void SetDevicesTypes();
  // Ungrouped: out becomes an array of {"Index", "Name"}, the internal store
  // first and then the FAT mounts in mount order. Grouped: out's members
  // "usb" and "mmc" become arrays, the internal store first in "mmc", each
  // typed device in its group and a device of no type in neither.
  void DevicesByType(Json::Value& out, bool grouped);
  static void AppendDevice(Json::Value& out, Json::Value& device, E_STORAGETYPES type,
                           bool grouped);
  // Removes the first "../../"; false (name unchanged) when there is none.
  static bool CleanDeviceName(std::string& name);

  // The directory of the device with that index; 254 is the internal store
  // (from the daemon settings). No such device: 5.
  std::string DevicePath(UINT16 index) const;
  // The directory of entry position of the group of type in the grouped
  // list; an empty text past its end.
  std::string DevicePath(E_STORAGETYPES type, UINT16 position) const;
  std::string DevicePathUsb(UINT16 position) { return DevicePath(STORAGETYPE_Usb, position); }
  std::string DevicePathMmc(UINT16 position) { return DevicePath(STORAGETYPE_Mmc, position); }

  const std::list<T_DeviceInfo>& Devices() const { return m_Devices; }
  const std::list<std::string>& UsbNames() const { return m_UsbNames; }
  const std::list<std::string>& MmcNames() const { return m_MmcNames; }

 private:
  std::list<T_DeviceInfo> m_Devices;
  std::list<std::string> m_UsbNames;
  std::list<std::string> m_MmcNames;
  Json::Value m_DevicesByType;
  I_FileBrowse& m_Browse;
  std::string m_MountTable;
  std::string m_ById;
};

}  // namespace filemanagement
}  // namespace ostrel

#endif
