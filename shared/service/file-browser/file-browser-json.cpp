#include "shared/service/file-browser/file-browser-json.h"

#include <dirent.h>

#include <cerrno>
#include <iostream>
#include <memory>

namespace ostrel {
namespace filemanagement {

namespace fs = boost::filesystem;

namespace {

const int CODE_OTHER = 65535;  // any failure that is not the file manager's own
const char kNoExtension[] = "NoExtention";

// The kind of a directory entry as the directory tells it (links not
// followed); status_unknown where the file system does not say.
fs::file_type EntryType(unsigned char dtype) {
  switch (dtype) {
    case DT_DIR: return fs::directory_file;
    case DT_REG: return fs::regular_file;
    case DT_LNK: return fs::symlink_file;
    case DT_FIFO: return fs::fifo_file;
    case DT_SOCK: return fs::socket_file;
    case DT_CHR: return fs::character_file;
    case DT_BLK: return fs::block_file;
    default: return fs::status_unknown;
  }
}

// A listing's group, made on its first entry.
Json::Value& Member(Json::Value& out, const char* key, Json::Value*& member) {
  if (member == nullptr) member = &out[key];
  return *member;
}

// The commands: how many sides each takes, the operation and the flag bits
// it goes without.
enum E_SIDES { SIDES_Any, SIDES_One, SIDES_Both };
typedef fs::path (C_FileManager::*T_OneSideOp)(const fs::path&, E_FM_SIDE, unsigned long);
typedef std::pair<fs::path, fs::path> (C_FileManager::*T_TwoSidesOp)(
    const fs::path&, E_FM_SIDE, const fs::path&, E_FM_SIDE, unsigned long);

struct T_Command {
  C_FileManagerJson::E_FBCMD Cmd;
  E_SIDES Sides;
  T_OneSideOp OneSide;
  T_TwoSidesOp TwoSides;
  unsigned long Without;
};

const T_Command kCommands[] = {
    {C_FileManagerJson::FBCMD_Goto, SIDES_One, &C_FileManager::Goto, nullptr, 0},
    {C_FileManagerJson::FBCMD_Move, SIDES_Both, nullptr, &C_FileManager::Move, 0},
    {C_FileManagerJson::FBCMD_Copy, SIDES_Both, nullptr, &C_FileManager::Copy, 0},
    {C_FileManagerJson::FBCMD_MkDir, SIDES_One, &C_FileManager::MkDir, nullptr, FBFLAG_MustExist},
    {C_FileManagerJson::FBCMD_Remove, SIDES_One, &C_FileManager::Remove, nullptr, 0},
    {C_FileManagerJson::FBCMD_List, SIDES_Any, nullptr, nullptr, 0},
};

const T_Command* FindCommand(UINT32 cmd) {
  for (const T_Command& c : kCommands) {
    if (static_cast<UINT32>(c.Cmd) == cmd) return &c;
  }
  return nullptr;
}

// Members that must be objects: null reads as an empty object, any other
// type is refused before JsonCpp's accessors would be.
void RequireObject(const Json::Value& value, const char* name) {
  if (!value.isObject() && !value.isNull()) {
    THROW_FB_STR(ERROR_JSON_Invalid, std::string(ERRMSG_JSON_NotAnObject) + name);
  }
}

}  // namespace

C_FileManagerJson::C_FileManagerJson()
    : C_FileManagerJson(T_DeviceScan{C_DeviceLooker::MOUNT_TABLE, C_DeviceLooker::DISK_BY_ID}) {}

C_FileManagerJson::C_FileManagerJson(const T_DeviceScan& scan)
    : C_FileManager(fs::initial_path()),
      m_LocationLeft(FMSIDE_Left),
      m_LocationRight(FMSIDE_Right),
      m_pActiveLocation(nullptr),
      m_ById(scan.ById) {
  m_MountTable = scan.MountTable;
  C_DeviceLooker looker = Looker();
  if (!looker.Devices().empty()) {
    std::cout << "Find a device" << std::endl;
    const path dir = looker.DevicePath(0);
    m_Left.Current(dir);
    m_Right.Current(dir);
  }
}

C_FileManagerJson::C_FileManagerJson(const path& left, const path& right)
    : C_FileManager(left, right),
      m_LocationLeft(FMSIDE_Left),
      m_LocationRight(FMSIDE_Right),
      m_pActiveLocation(nullptr),
      m_ById(C_DeviceLooker::DISK_BY_ID) {}

C_FileManagerJson::C_FileManagerJson(const path& both) : C_FileManagerJson(both, both) {}

void C_FileManagerJson::SetDeviceScan(const std::string& mountTable, const std::string& byId) {
  m_MountTable = mountTable;
  m_ById = byId;
}

void C_FileManagerJson::Construct() {
  m_LocationLeft.Side = FMSIDE_Left;
  m_LocationRight.Side = FMSIDE_Right;
  SetIdle();
}

void C_FileManagerJson::SetIdle() {
  m_LocationLeft.SetIdle();
  m_LocationRight.SetIdle();
  m_pActiveLocation = nullptr;
}

void C_FileManagerJson::CurrentInfo(Json::Value&, unsigned long) {}

void C_FileManagerJson::ProcessRq(Json::Value& answer, Json::Value& request) {
  Json::Value& error = answer[JSON_KEY_ERROR];
  error[JSON_KEY_CODE] = 0;
  error[JSON_KEY_TEXT] = "";
  try {
    RequireObject(request, "request");
    if (request.isMember("Browse")) ProcessRqBrowse(answer["Browse"], request["Browse"]);
    if (request.isMember("DeviceList")) {
      ProcessRqDevices(answer["DeviceList"], request["DeviceList"]);
    }
  } catch (const C_ExceptionFileBrowser& e) {
    error[JSON_KEY_CODE] = static_cast<int>(e.Code());
    error[JSON_KEY_TEXT] = e.what();
  } catch (const std::exception& e) {
    error[JSON_KEY_CODE] = CODE_OTHER;
    error[JSON_KEY_TEXT] = e.what();
  }
}

void C_FileManagerJson::ProcessRqDevices(Json::Value& answer, Json::Value& deviceList) {
  RequireObject(deviceList, "DeviceList");
  const bool grouped =
      deviceList.isMember("DeviceListGroup") && deviceList["DeviceListGroup"].asInt() != 0;
  C_DeviceLooker looker = Looker();
  looker.DevicesByType(answer["Devices"], grouped);
}

C_FileManagerJson::T_RqInfo C_FileManagerJson::ProcessRqBrowse(Json::Value& answer,
                                                               Json::Value& browse) {
  T_RqInfo info = {0, "", "", 0};
  answer = Json::Value();
  SetIdle();
  RequireObject(browse, "Browse");
  if (!browse.isMember("Action")) THROW_FB(ERROR_FB_NoAction, ERRMSG_FB_NoAction);
  Json::Value& action = browse["Action"];
  RequireObject(action, "Action");
  answer["Action"] = action;
  if (!action.isMember("Cmd")) THROW_FB(ERROR_JSON_NoCommand, ERRMSG_JSON_NoCommand);
  info.Cmd = action["Cmd"].asUInt();

  static const char* const kSides[] = {"LocationLeft", "LocationRight"};
  for (int s = FMSIDE_Left; s <= FMSIDE_Right; ++s) {
    if (!action.isMember(kSides[s])) continue;
    Json::Value& side = action[kSides[s]];
    RequireObject(side, kSides[s]);
    CheckLocation(Location(E_FM_SIDE(s)), side, E_FM_SIDE(s));
  }
  if (!m_LocationLeft.IsGiven() && !m_LocationRight.IsGiven()) {
    THROW_FB(ERROR_FB_NoLocation, ERRMSG_FB_NoLocation);
  }
  m_pActiveLocation = m_LocationLeft.IsGiven() ? &m_LocationLeft : &m_LocationRight;
  const unsigned long flags = action.get("Flags", 0u).asUInt() | FBFLAG_MustExist;

  const T_Command* cmd = FindCommand(info.Cmd);
  if (cmd == nullptr) THROW_FB(ERROR_JSON_InvalidCommand, ERRMSG_JSON_InvalidCommand);
  if (cmd->Sides == SIDES_One) {
    if (m_LocationLeft.IsGiven() && m_LocationRight.IsGiven()) {
      THROW_FB(ERROR_FB_AmbiguousLocation, ERRMSG_FB_AmbiguousLocation);
    }
    info.Dst = HandleCommandOneSide(cmd->Cmd, m_pActiveLocation, action, flags);
  } else if (cmd->Sides == SIDES_Both) {
    const T_SrcDstDir done =
        HandleCommandTwoSides(cmd->Cmd, m_LocationLeft, m_LocationRight, action, flags);
    info.Src = done.Src;
    info.Dst = done.Dst;
    info.Direction = done.Direction;
  }

  for (int s = FMSIDE_Left; s <= FMSIDE_Right; ++s) {
    if (Location(E_FM_SIDE(s)).IsGiven()) FillJsonSide(answer[kSides[s]], E_FM_SIDE(s), flags);
  }
  SetIdle();
  return info;
}

void C_FileManagerJson::CheckLocation(C_Location& location, Json::Value& side,
                                      E_FM_SIDE sideId) {
  if (!side.isMember("Path")) THROW_FB(ERROR_FB_NoLocation, ERRMSG_FB_NoSidePath);
  UINT16 device = 0;
  if (side.isMember("DeviceId")) {
    device = static_cast<UINT16>(side["DeviceId"].asInt());
    Browser(sideId).m_Root = Looker().DevicePath(device);
  }
  location.DeviceId = device;
  const Json::Value& text = side["Path"];
  // JsonCpp would turn a number or true into a file name, and null into the
  // current directory: a path must be a text.
  if (!text.isString()) Json::throwLogicError("Type is not convertible to string");
  location.Path = text.asString();
  C_FileBrowser::RefuseNul(location.Path);
  location.Request = &side;
  location.Given |= 1;
}

std::string C_FileManagerJson::HandleCommandOneSide(E_FBCMD cmd, const C_Location* location,
                                                    Json::Value&, unsigned long flags) {
  if (location == nullptr) THROW_FB(ERROR_FB_NoLocation, ERRMSG_FB_LocationNotFound);
  const T_Command* c = FindCommand(cmd);
  if (c == nullptr || c->OneSide == nullptr) return std::string();
  return (this->*c->OneSide)(location->Path, location->Side, flags & ~c->Without).string();
}

C_FileManagerJson::T_SrcDstDir C_FileManagerJson::HandleCommandTwoSides(
    E_FBCMD cmd, const C_Location& left, const C_Location& right, Json::Value& action,
    unsigned long flags) {
  if (!left.IsGiven() || !right.IsGiven()) {
    THROW_FB(ERROR_FB_NoLocation, ERRMSG_FB_NoActionLocation);
  }
  if (!action.isMember("Direction")) THROW_FB(ERROR_FB_NoDirection, ERRMSG_FB_NoDirection);
  T_SrcDstDir done = {"", "", action["Direction"].asUInt()};
  const T_Command* c = FindCommand(cmd);
  if (c == nullptr || c->TwoSides == nullptr) return done;
  // Direction 0: from left to right; any other: from right to left.
  const C_Location& from = done.Direction == 0 ? left : right;
  const C_Location& to = done.Direction == 0 ? right : left;
  const std::pair<path, path> moved =
      (this->*c->TwoSides)(to.Path, to.Side, from.Path, from.Side, flags & ~c->Without);
  done.Src = moved.first.string();
  done.Dst = moved.second.string();
  return done;
}

void C_FileManagerJson::FillJsonSide(Json::Value& out, E_FM_SIDE side, unsigned long flags) {
  const C_Location& location = Location(side);
  const path& root = Browser(side).m_Root;
  out["DeviceId"] = location.DeviceId;
  path p = location.Path;
  if (!fs::is_directory(root / p)) p = p.parent_path();
  out["Path"] = p.string();
  Ls(out["Struct"], root / p, flags);
}

void C_FileManagerJson::Ls(Json::Value& out, const path& dir, unsigned long flags) {
  C_FileBrowser::RefuseNul(dir);
  const path abs = fs::system_complete(dir);
  if (!out.isObject() && !out.isNull()) THROW_FB(ERROR_JSON_Invalid, ERRMSG_JSON_Invalid);
  out = Json::Value(Json::objectValue);
  const fs::file_status st = fs::status(abs);
  if (!fs::exists(st)) THROW_FB_STR(ERROR_FB_NoSuchFile, ERRMSG_FB_NoSuchFile + abs.string());
  if (!fs::is_directory(st)) {
    out = abs.filename().string();
    return;
  }
  // The type that the directory entry carries decides the group of every
  // entry but a symbolic link, which takes one status call to see where it
  // leads; only where the file system gives no type is the entry's own status
  // read first. Boost's directory iterator reads a status for every entry,
  // so the directory is read here and each status call goes through Boost.
  DIR* d = opendir(abs.c_str());
  if (d == nullptr) {
    const boost::system::error_code ec(errno, boost::system::system_category());
    throw fs::filesystem_error("boost::filesystem::directory_iterator::construct", abs, ec);
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(d, closedir);
  const bool byExtension = (flags & FBFLAG_GroupByExtension) != 0;
  Json::Value* dirs = nullptr;
  Json::Value* links = nullptr;
  Json::Value* files = nullptr;
  Json::Value* others = nullptr;
  for (;;) {
    errno = 0;
    const struct dirent* e = readdir(d);
    if (e == nullptr) {
      if (errno == 0) break;
      const boost::system::error_code ec(errno, boost::system::system_category());
      throw fs::filesystem_error("boost::filesystem::directory_iterator::operator++", abs, ec);
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    fs::file_type type = EntryType(e->d_type);
    if (type == fs::status_unknown) type = fs::symlink_status(abs / name).type();
    if (type == fs::symlink_file) {
      // A link whose target cannot be read (a loop) is listed as a link.
      boost::system::error_code ec;
      if (fs::is_directory(fs::status(abs / name, ec))) type = fs::directory_file;
    }
    switch (type) {
      case fs::directory_file:
        Member(out, "Dirs", dirs).append(name);
        break;
      case fs::symlink_file:
        Member(out, "SymLink", links)[name] = fs::read_symlink(abs / name).string();
        break;
      case fs::regular_file:
        if (byExtension) {
          const std::string ext = fs::path(name).extension().string();
          Member(out, "Files", files)[ext.empty() ? kNoExtension : ext].append(name);
        } else {
          Member(out, "Files", files).append(name);
        }
        break;
      default:
        Member(out, "Others", others).append(name);
        break;
    }
  }
}

std::string C_FileManagerJson::PathByLocationId(C_DeviceLooker::E_STORAGETYPES type,
                                                UINT16 position) {
  return Looker().DevicePath(type, position);
}

void C_FileManagerJson::ListDir(Json::Value& listing, std::string path) { Ls(listing, path, 0); }

void C_FileManagerJson::Goto(std::string p) {
  m_Left.Current(m_Left.BuildPath(p, FBFLAG_AbsoluteAsIs | FBFLAG_MustExist));
}

}  // namespace filemanagement
}  // namespace ostrel
