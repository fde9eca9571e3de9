// The JSON front end of the two-sided file manager. One request object in,
// one answer object out:
//   {"Browse": {"Action": {"Cmd": 1..6, "LocationLeft": {"Path", "DeviceId"},
//               "LocationRight": {...}, "Flags": bits, "Direction": 0 | other}}}
//   {"DeviceList": {"DeviceListGroup": 0 | other}}
// The answer always has "error": {"code", "text"}; "Browse" answers the
// action and lists the named sides, "DeviceList" lists the storage devices.
#ifndef HX420_SHARED_SERVICE_FILE_BROWSER_FILE_BROWSER_JSON_H
#define HX420_SHARED_SERVICE_FILE_BROWSER_FILE_BROWSER_JSON_H

#include <string>

#include <json/value.h>

#include "common/types.h"
#include "shared/service/file-browser/device-looker.h"
#include "shared/service/file-browser/file-browser.h"

namespace ostrel {
namespace filemanagement {

// One side of the browse request in hand.
struct C_Location {
  explicit C_Location(E_FM_SIDE side) : Side(side) { SetIdle(); }
  void SetIdle() {
    DeviceId = 0xFFFF;
    Path.clear();
    Request = nullptr;
    Given = 0;
  }
  bool IsGiven() const { return (Given & 1) != 0; }

  UINT16 DeviceId;         // 0 when the request named none
  boost::filesystem::path Path;
  Json::Value* Request;    // the request's side object, not owned
  UINT32 Given;            // bit 0: the request names this side
  E_FM_SIDE Side;
};

class C_FileManagerJson : public C_FileManager, public I_FileBrowse {
 public:
  enum E_FBCMD {
    FBCMD_Goto = 1,    // one side: change directory
    FBCMD_Move = 2,    // both sides: rename across, as "Direction" says
    FBCMD_Copy = 3,    // both sides: copy into the other side's directory
    FBCMD_MkDir = 4,   // one side: make a directory
    FBCMD_Remove = 5,  // one side: remove with everything below
    FBCMD_List = 6     // one or both sides: only list
  };

  struct T_RqInfo {
    UINT32 Cmd;
    std::string Src;
    std::string Dst;
    UINT32 Direction;
  };
  struct T_SrcDstDir {
    std::string Src;
    std::string Dst;
    UINT32 Direction;
  };

  // Where the device scans read.
  struct T_DeviceScan {
    std::string MountTable;
    std::string ById;
  };

  // Both sides at the initial working directory; when a FAT file system is
  // mounted, "Find a device" is printed and both current directories move to
  // the first one. The device scan's errors leave the constructor.
  C_FileManagerJson();
  // The same over other scan files (for tests; the program uses the real
  // ones), which every later scan of the object reads too.
  explicit C_FileManagerJson(const T_DeviceScan& scan);
  C_FileManagerJson(const path& left, const path& right);
  explicit C_FileManagerJson(const path& both);
  virtual ~C_FileManagerJson() {}

  // Answers one request. File-manager errors and other standard exceptions
  // become the answer's "error" (65535 for the latter); a C_MsgException
  // from below passes through.
  void ProcessRq(Json::Value& answer, Json::Value& request);
  T_RqInfo ProcessRqBrowse(Json::Value& answer, Json::Value& browse);
  // As ProcessRq's "DeviceList" part, catching nothing.
  void ProcessRqDevices(Json::Value& answer, Json::Value& deviceList);

  void CheckLocation(C_Location& location, Json::Value& side, E_FM_SIDE sideId);
  std::string HandleCommandOneSide(E_FBCMD cmd, const C_Location* location, Json::Value& action,
                                   unsigned long flags);
  T_SrcDstDir HandleCommandTwoSides(E_FBCMD cmd, const C_Location& left, const C_Location& right,
                                    Json::Value& action, unsigned long flags);
  void FillJsonSide(Json::Value& out, E_FM_SIDE side, unsigned long flags);
  // The listing of dir: "Dirs", "SymLink", "Files" (grouped by extension
  // under FBFLAG_GroupByExtension) and "Others", each only when not empty.
  // A path that is no directory lists as the text of its last component.
  void Ls(Json::Value& out, const path& dir, unsigned long flags);

  C_Location& Location(E_FM_SIDE side) {
    return side == FMSIDE_Right ? m_LocationRight : m_LocationLeft;
  }
  void Construct();
  void CurrentInfo(Json::Value& out, unsigned long flags);
  std::string PathByLocationId(C_DeviceLooker::E_STORAGETYPES type, UINT16 position);

  // I_FileBrowse.
  void ListDir(Json::Value& listing, std::string path) override;
  void Goto(std::string path) override;
  using C_FileManager::Goto;

  // Where the device scans of this object read, and where its file manager
  // finds the storage devices' directories that it protects; the real files
  // unless a test gives others.
  void SetDeviceScan(const std::string& mountTable, const std::string& byId);

 private:
  C_DeviceLooker Looker() { return C_DeviceLooker(*this, m_MountTable, m_ById); }
  void SetIdle();

  C_Location m_LocationLeft;
  C_Location m_LocationRight;
  C_Location* m_pActiveLocation;
  std::string m_ById;  // the mount table is the file manager's own
};

}  // namespace filemanagement
}  // namespace ostrel

#endif
