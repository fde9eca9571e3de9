// One network in wpa_supplicant's configuration, and the commands that create,
// configure, select, disconnect and remove it.
#ifndef HX420_WPA_TEST_NETWORK_CONFIG_H
#define HX420_WPA_TEST_NETWORK_CONFIG_H

#include <ostream>
#include <string>

#include <boost/regex.hpp>

#include "wpa_test/src/wpa-connection.h"

namespace ostrel {

enum E_WpaAuthentication : int {
  WPAAUTH_None = 0,
  WPAAUTH_None1 = 1,
  WPAAUTH_None2 = 2,
  WPAAUTH_IEEE8021X = 3,
  WPAAUTH_WpaPsk = 4,
  WPAAUTH_WpaEap = 5,
  WPAAUTH_Wpa2Psk = 6,
  WPAAUTH_Wpa2Eap = 7,
  WPAAUTH_Count = 8,
};

// An SSID is one or more ASCII letters, digits, underscores or hyphens.
extern const boost::regex g_RegexSSID;

class C_NetworkConfig {
 public:
  struct T_AuthInfo {
    std::string KeyMgmt;  // value of "key_mgmt"
    std::string Proto;    // value of "proto"
  };
  static const T_AuthInfo AUTH_MAP[WPAAUTH_Count];

  // From one line of the "LIST_NETWORKS" reply (ID, SSID, BSSID, flags,
  // tab-separated, blanks removed, missing fields empty); sends nothing.
  C_NetworkConfig(const std::string& line, C_WpaConnection& connection);
  // Creates a new network without SSID and key ("ADD_NETWORK", key_mgmt NONE).
  explicit C_NetworkConfig(C_WpaConnection& connection);
  // Creates a new network with SSID and pre-shared key (see Construct).
  C_NetworkConfig(const std::string& ssid, E_WpaAuthentication auth, const std::string& psk,
                  C_WpaConnection& connection);
  C_NetworkConfig(const C_NetworkConfig& other) = default;
  C_NetworkConfig& operator=(const C_NetworkConfig& other) = default;
  C_NetworkConfig(C_NetworkConfig&& other) noexcept = default;
  C_NetworkConfig& operator=(C_NetworkConfig&& other) noexcept = default;

  // Checks the SSID and the key, then "ADD_NETWORK" and the SET_NETWORK
  // commands of SetSSID and SetPassphrase. Nothing is sent for a bad SSID
  // or key; when a command after "ADD_NETWORK" fails, the new network is
  // removed again (best effort) before the error goes on.
  void Construct(const std::string& ssid, E_WpaAuthentication auth, const std::string& psk,
                 C_WpaConnection& connection);

  // "SET_NETWORK <id> <name> <value>", the value in double quotes when quoted.
  static void SetNetworkParam(int id, const std::string& name, const std::string& value,
                              C_WpaConnection& connection, bool quoted);
  void SetNetworkParam(const std::string& name, const std::string& value, C_WpaConnection& connection,
                       bool quoted) const {
    SetNetworkParam(m_ID, name, value, connection, quoted);
  }

  // An empty SSID changes nothing; otherwise stores it and sends it.
  void SetSSID(const std::string& ssid, C_WpaConnection& connection);
  // Empty: key_mgmt NONE. 8 to 63 characters: the pass phrase, quoted; 64
  // hexadecimal digits: the key, unquoted; then key_mgmt WPA-PSK. Any other
  // key throws C_MsgException 16 before anything is sent.
  void SetPassphrase(const std::string& psk, C_WpaConnection& connection) const;
  // Throws C_MsgException 16 for a key that SetPassphrase refuses.
  static void CheckPassphrase(const std::string& psk);

  // The network ID of an "ADD_NETWORK" reply: 1 to 9 decimal digits, else
  // C_MsgException 17.
  static int ParseNetworkID(const std::string& reply);

  static std::string GetNetworkParam(int id, const std::string& name, C_WpaConnection& connection);
  // "ENABLE_NETWORK <id>", or "DISABLE_NETWORK <id>" for false.
  void Enable(bool enable, C_WpaConnection& connection) const;
  // "SELECT_NETWORK  <id>" (two blanks).
  static void Connect(int id, C_WpaConnection& connection);
  void Connect(C_WpaConnection& connection) const { Connect(m_ID, connection); }
  // "DISCONNECT"; the ID is not part of the command.
  static void Disconnect(int id, C_WpaConnection& connection);
  void Disconnect(C_WpaConnection& connection) const { Disconnect(m_ID, connection); }
  // "REMOVE_NETWORK <id>".
  static void Remove(int id, C_WpaConnection& connection);

  // The row of AUTH_MAP; a value outside it throws C_MsgException 4.
  static const T_AuthInfo& GetAuthInfo(E_WpaAuthentication auth);

  int ID() const { return m_ID; }
  std::string SSID() const { return m_SSID; }
  std::string BSSID() const { return m_BSSID; }
  std::string Flags() const { return m_Flags; }
  std::string Passphrase() const { return std::string(); }  // the key is never kept
  E_WpaAuthentication Auth() const { return m_Auth; }
  bool IsCurrent() const { return m_Flags.find("[CURRENT]") != std::string::npos; }

 private:
  std::string m_SSID;
  int m_ID;
  std::string m_BSSID;
  std::string m_Flags;
  E_WpaAuthentication m_Auth;
};

// "Network config: ID=<id>, SSID=<ssid>, Flags=<flags>"
std::ostream& operator<<(std::ostream& os, const C_NetworkConfig& network);
// "Key management=<KeyMgmt>, Proto=<Proto>"
std::ostream& operator<<(std::ostream& os, const C_NetworkConfig::T_AuthInfo& info);

}  // namespace ostrel

#endif
