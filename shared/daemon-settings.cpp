#include "shared/daemon-settings.h"

#include <sys/stat.h>

#include <sstream>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "shared/global.h"
#include "shared/input-file.h"

namespace ostrel {

namespace {
namespace pt = boost::property_tree;

const char kSettingsFile[] = "/etc/daemons/" FILE_NAME_CONFIG;
const char kLangDomain[] = "base";

// Reads the settings file into tree. It is read whole first, with a bound,
// and only when it is a regular file: anything else (a FIFO, a device) is
// never waited on. A file that is not regular, larger than any settings
// (INPUT_SIZE_MAX), or whose reading fails, is an INI error naming the
// reason; a missing one and a directory keep the INI reader's own texts.
void ReadSettings(pt::ptree& tree) {
  std::string text, refusal;
  switch (ReadInputFile(kSettingsFile, text, refusal, true)) {
    case E_InputFile::NoFile: {
      struct stat st;
      if (stat(kSettingsFile, &st) == 0 && S_ISDIR(st.st_mode)) {
        throw pt::ini_parser_error("read error", kSettingsFile, 1);
      }
      throw pt::ini_parser_error("cannot open file", kSettingsFile, 0);
    }
    case E_InputFile::Refused:
      throw pt::ini_parser_error(refusal, kSettingsFile, 0);
    case E_InputFile::Read:
      break;
  }
  std::istringstream in(text);
  try {
    pt::read_ini(in, tree);
  } catch (const pt::ini_parser_error& e) {  // the text's error, with the file's name
    throw pt::ini_parser_error(e.message(), kSettingsFile, e.line());
  }
}
}  // namespace

C_DaemonSettings::C_DaemonSettings() {
  pt::ptree tree;
  try {
    ReadSettings(tree);
  } catch (const pt::ini_parser::ini_parser_error&) {
    InfoLog("Error while reading general.ini");
    throw;
  }
  // A key that is present but empty gives an empty value; only an absent key
  // takes the default.
  auto get = [&tree](const char* key, const char* fallback) {
    return tree.get<std::string>(key, fallback);
  };

  T_Settings::T_Dirs& d = m_Settings.Dirs;
  d.Daemon = get("dirs.daemon", "/etc/daemons");
  d.Config = get("dirs.config", "/etc/daemons/config");
  d.Ftok = get("dirs.ftok", "/etc/daemons/ftok");
  d.Gui = get("dirs.gui", "/srv/www/transmitterui/public");
  d.Volatile = get("dirs.volatile", "/var/volatile");
  d.RamDisk = get("dirs.ramdisk", "/var/volatile");
  d.SdCardInternal = get("dirs.sdcard_internal", "/media/card-internal");
  d.UserSpace = get("dirs.user_space", "user-space");
  d.Xml = get("dirs.xml", "xml");
  d.Tmp = get("dirs.tmp", "tmp");
  d.Log = get("dirs.log", "log");

  T_Settings::T_Files& f = m_Settings.Files;
  const std::string ftok = d.Ftok + "/";
  f.FtokSetupData = ftok + get("ftoks.setup_data", "SetupDataFtokFile");
  f.FtokSetupDataTable = ftok + get("ftoks.setup_data_table", "SetupDataTableFtokFile");
  f.FtokTelemetryData = ftok + get("ftoks.telemetry_data", "TelemetryDataFtokFile");
  f.FtokTelemetryDataTable = ftok + get("ftoks.telemetry_data_table", "TelemetryDataTableFtokFile");
  f.FtokTdComputeMsg = ftok + get("ftoks.td_compute_msg", "TdComputeMsgFtokFile");
  f.FtokGlobalStatus = ftok + get("ftoks.global_status", "GlobalStatusFtokFile");
  f.ConnectionId = get("misc.file_connection_id", "trx-connection-id");
  f.TimeZoneDatabase = get("misc.time_zone_database", "date_time_zonespec.csv");
  f.TelemetryLogConfig = get("misc.telemetry_log_config", "telemetry_log.ini");
}

C_DaemonSettings::C_DaemonSettings(const C_DaemonSettings& other) : m_Settings(other.m_Settings) {}

C_DaemonSettings::C_DaemonSettings(C_DaemonSettings& other) : m_Settings(other.m_Settings) {}

C_DaemonSettings::~C_DaemonSettings() {}

std::string C_DaemonSettings::DirConfig() const { return m_Settings.Dirs.Config; }
std::string C_DaemonSettings::DirDaemon() const { return m_Settings.Dirs.Daemon; }
std::string C_DaemonSettings::DirFtok() const { return m_Settings.Dirs.Ftok; }
std::string C_DaemonSettings::DirGui() const { return m_Settings.Dirs.Gui; }
std::string C_DaemonSettings::DirSdCardInternal() const { return m_Settings.Dirs.SdCardInternal; }
std::string C_DaemonSettings::DirUserExternal() const { return m_Settings.Dirs.UserExternal; }
std::string C_DaemonSettings::DirVolatile() const { return m_Settings.Dirs.Volatile; }
std::string C_DaemonSettings::DirLocale() const { return m_Settings.Dirs.SdCardInternal + "/locale"; }
std::string C_DaemonSettings::DirTmp() const {
  return m_Settings.Dirs.SdCardInternal + "/" + m_Settings.Dirs.Tmp;
}
std::string C_DaemonSettings::DirLogInternal() const { return DirTmp() + "/" + m_Settings.Dirs.Log; }
std::string C_DaemonSettings::DirUserInternal() const {
  return m_Settings.Dirs.SdCardInternal + "/" + m_Settings.Dirs.UserSpace;
}
std::string C_DaemonSettings::DirXml() const {
  return m_Settings.Dirs.SdCardInternal + "/" + m_Settings.Dirs.Xml;
}
std::string C_DaemonSettings::FileConnectionId() const {
  return DirTmp() + "/" + m_Settings.Files.ConnectionId;
}
std::string C_DaemonSettings::FileTelemetryLog() const {
  return DirTmp() + "/" + m_Settings.Dirs.Log + "/" + m_Settings.Files.TelemetryLogConfig;
}
std::string C_DaemonSettings::FileTZDB() const {
  return m_Settings.Dirs.Daemon + "/" + m_Settings.Files.TimeZoneDatabase;
}
std::string C_DaemonSettings::LangDomainName() const { return kLangDomain; }
std::string C_DaemonSettings::FtokSetupData() const { return m_Settings.Files.FtokSetupData; }
std::string C_DaemonSettings::FtokSDTable() const { return m_Settings.Files.FtokSetupDataTable; }
std::string C_DaemonSettings::FtokTelemetryData() const { return m_Settings.Files.FtokTelemetryData; }
std::string C_DaemonSettings::FtokTDTable() const { return m_Settings.Files.FtokTelemetryDataTable; }
std::string C_DaemonSettings::FtokTDComputer() const { return m_Settings.Files.FtokTdComputeMsg; }
std::string C_DaemonSettings::FtokGlobalStatus() const { return m_Settings.Files.FtokGlobalStatus; }

}  // namespace ostrel
