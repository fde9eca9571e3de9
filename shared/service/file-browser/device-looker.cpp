#include "shared/service/file-browser/device-looker.h"

#include <mntent.h>

#include <cstring>

#include <boost/filesystem.hpp>

#include "shared/daemon-settings.h"
#include "shared/exceptions.h"
#include "shared/service/file-browser/file-browser.h"

namespace ostrel {
namespace filemanagement {

namespace fs = boost::filesystem;

const std::map<C_DeviceLooker::E_STORAGETYPES, std::string> C_DeviceLooker::MAP_STORAGE_TYPES = {
    {STORAGETYPE_Usb, "usb"}, {STORAGETYPE_Mmc, "mmc"}};

const char* const C_DeviceLooker::MOUNT_TABLE = "/proc/mounts";
const char* const C_DeviceLooker::DISK_BY_ID = "/dev/disk/by-id";

namespace {
const int ERROR_DL_NoMountTable = -1;
const char kInternalName[] = "internal";
const char kFatType[] = "vfat";
const char kDevPrefix[] = "/dev/";
const char kUpTwo[] = "../../";

// Removes the first occurrence of what from s; false when there is none.
bool EraseFirst(std::string& s, const char* what) {
  const size_t at = s.find(what);
  if (at == std::string::npos) return false;
  s.erase(at, std::strlen(what));
  return true;
}
}  // namespace

C_DeviceLooker::C_DeviceLooker(I_FileBrowse& browse, const std::string& mountTable,
                               const std::string& byId)
    : m_Browse(browse), m_MountTable(mountTable), m_ById(byId) {
  GetStorageDevices(browse);
  GetMountPoints();
  SetDevicesTypes();
  DevicesByType(m_DevicesByType, true);
}

bool C_DeviceLooker::CleanDeviceName(std::string& name) { return EraseFirst(name, kUpTwo); }

void C_DeviceLooker::GetStorageDevices(I_FileBrowse& browse) {
  if (!fs::exists(m_ById)) return;
  Json::Value listing;
  browse.ListDir(listing, m_ById);
  const Json::Value& links = listing["SymLink"];
  if (!links.isObject()) return;
  for (Json::Value::const_iterator it = links.begin(); it != links.end(); ++it) {
    const std::string link = it.name();
    std::string device = it->asString();
    if (!CleanDeviceName(device)) continue;  // not a link to a device node
    if (link.find("usb") != std::string::npos) {
      m_UsbNames.push_back(device);
    } else if (link.find("mmc") != std::string::npos) {
      m_MmcNames.push_back(device);
    }
  }
}

void C_DeviceLooker::GetMountPoints() { ReadFatMounts(m_MountTable, m_Devices); }

void C_DeviceLooker::ReadFatMounts(const std::string& mountTable,
                                   std::list<T_DeviceInfo>& devices) {
  FILE* table = setmntent(mountTable.c_str(), "r");
  if (table == nullptr) {
    throw C_MsgException(ERROR_DL_NoMountTable,
                         "Could not open " + mountTable + OSTREL_STR_TRAILER(","));
  }
  struct mntent entry;
  char buf[4096];
  while (getmntent_r(table, &entry, buf, sizeof buf) != nullptr) {
    if (std::strcmp(entry.mnt_type, kFatType) != 0) continue;
    T_DeviceInfo info;
    info.MountPoint = entry.mnt_dir;
    info.Device = entry.mnt_fsname;
    if (!EraseFirst(info.Device, kDevPrefix)) continue;  // not a device node
    info.Type = STORAGETYPE_None;
    info.Index = 0;
    devices.push_back(info);
  }
  endmntent(table);
}

namespace {
bool Contains(const std::list<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}
}  // namespace

void C_DeviceLooker::SetDevicesTypes() {
  UINT16 index = 0;
  for (T_DeviceInfo& d : m_Devices) {
    d.Index = index++;
    if (Contains(m_UsbNames, d.Device)) {
      d.Type = STORAGETYPE_Usb;
    } else if (Contains(m_MmcNames, d.Device)) {
      d.Type = STORAGETYPE_Mmc;
    }
  }
}

void C_DeviceLooker::AppendDevice(Json::Value& out, Json::Value& device, E_STORAGETYPES type,
                                  bool grouped) {
  if (!grouped) {
    out.append(device);
    return;
  }
  for (const auto& group : MAP_STORAGE_TYPES) {
    if (!out.isMember(group.second)) out[group.second] = Json::Value(Json::arrayValue);
  }
  std::map<E_STORAGETYPES, std::string>::const_iterator group = MAP_STORAGE_TYPES.find(type);
  if (group != MAP_STORAGE_TYPES.end()) out[group->second].append(device);
}

void C_DeviceLooker::DevicesByType(Json::Value& out, bool grouped) {
  if (grouped) {
    for (const auto& group : MAP_STORAGE_TYPES) out[group.second] = Json::Value(Json::arrayValue);
  } else {
    out = Json::Value(Json::arrayValue);
  }
  Json::Value internal(Json::objectValue);
  internal["Index"] = DEVICE_INDEX_INTERNAL;
  internal["Name"] = kInternalName;
  AppendDevice(out, internal, STORAGETYPE_Mmc, grouped);
  for (const T_DeviceInfo& d : m_Devices) {
    Json::Value device(Json::objectValue);
    device["Index"] = d.Index;
    device["Name"] = fs::path(d.MountPoint).filename().string();
    AppendDevice(out, device, d.Type, grouped);
  }
}

std::string C_DeviceLooker::InternalPath() {
  return C_Singleton<C_DaemonSettings>::Instance().DirUserInternal();
}

std::string C_DeviceLooker::DevicePath(UINT16 index) const {
  if (index == DEVICE_INDEX_INTERNAL) return InternalPath();
  for (const T_DeviceInfo& d : m_Devices) {
    if (d.Index == index) return d.MountPoint;
  }
  THROW_FB(ERROR_FB_NoDevice, ERRMSG_FB_NoDevice);
}

std::string C_DeviceLooker::DevicePath(E_STORAGETYPES type, UINT16 position) const {
  std::map<E_STORAGETYPES, std::string>::const_iterator group = MAP_STORAGE_TYPES.find(type);
  if (group == MAP_STORAGE_TYPES.end()) return std::string();
  const Json::Value& list = m_DevicesByType[group->second];
  if (!list.isArray() || position >= list.size()) return std::string();
  return DevicePath(static_cast<UINT16>(list[position]["Index"].asUInt()));
}

}  // namespace filemanagement
}  // namespace ostrel
