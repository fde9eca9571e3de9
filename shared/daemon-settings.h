// The process-wide directory and file settings of the daemons, read once
// from /etc/daemons/general.ini. Reach them through
// ostrel::C_Singleton<ostrel::C_DaemonSettings>::Instance().
#ifndef HX420_SHARED_DAEMON_SETTINGS_H
#define HX420_SHARED_DAEMON_SETTINGS_H

#include <string>

#include "shared/defines.h"
#include "shared/singleton.h"

namespace ostrel {

class C_DaemonSettings {
 public:
  struct T_Settings {
    struct T_Dirs {
      std::string Config;
      std::string Daemon;
      std::string Ftok;
      std::string Gui;
      std::string Log;             // a name below the temporary directory
      std::string RamDisk;         // kept, never handed out
      std::string SdCardInternal;
      std::string Tmp;             // a name below the internal card
      std::string UserSpace;       // a name below the internal card
      std::string UserExternal;    // never set
      std::string Volatile;
      std::string Xml;             // a name below the internal card
    } Dirs;
    struct T_Files {
      // Full paths: the ftok directory, "/" and the file name.
      std::string FtokSetupData;
      std::string FtokSetupDataTable;
      std::string FtokTelemetryData;
      std::string FtokTelemetryDataTable;
      std::string FtokTdComputeMsg;
      std::string FtokGlobalStatus;
      // Names.
      std::string ConnectionId;
      std::string TimeZoneDatabase;
      std::string TelemetryLogConfig;
    } Files;
  };

  // Reads the settings file. A file that is missing, unreadable, not a
  // regular file (never waited on), larger than INPUT_SIZE_MAX or not valid
  // INI is logged and throws boost::property_tree::ini_parser::ini_parser_error.
  C_DaemonSettings();
  C_DaemonSettings(const C_DaemonSettings& other);
  C_DaemonSettings(C_DaemonSettings& other);
  virtual ~C_DaemonSettings();

  std::string DirConfig() const;
  std::string DirDaemon() const;
  std::string DirFtok() const;
  std::string DirGui() const;
  std::string DirSdCardInternal() const;
  std::string DirUserExternal() const;
  std::string DirVolatile() const;
  std::string DirLocale() const;
  std::string DirTmp() const;
  std::string DirLogInternal() const;
  std::string DirUserInternal() const;
  std::string DirXml() const;
  std::string FileConnectionId() const;
  std::string FileTelemetryLog() const;
  std::string FileTZDB() const;
  std::string LangDomainName() const;
  std::string FtokSetupData() const;
  std::string FtokSDTable() const;
  std::string FtokTelemetryData() const;
  std::string FtokTDTable() const;
  std::string FtokTDComputer() const;
  std::string FtokGlobalStatus() const;

 private:
  T_Settings m_Settings;
};

}  // namespace ostrel

#endif
