// The Wi-Fi component: one object that talks to wpa_supplicant, knows the
// adapter, the configured networks and the last scan, and scans, configures
// networks, connects with DHCP and saves the configuration.
#ifndef HX420_WPA_TEST_WPA_INTERFACE_H
#define HX420_WPA_TEST_WPA_INTERFACE_H

#include <list>
#include <map>
#include <string>

#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include "wpa_test/src/bss-info.h"
#include "wpa_test/src/network-config.h"
#include "wpa_test/src/wpa-connection.h"
#include "wpa_test/src/wpa-status.h"

namespace ostrel {

// Modifiers of a network: they send the change and store it in the network.
struct T_ChangeSSID {
  T_ChangeSSID(std::string value, C_WpaConnection* connection)
      : m_Value(std::move(value)), m_pConnection(connection) {}
  void operator()(C_NetworkConfig& network) const { network.SetSSID(m_Value, *m_pConnection); }
  std::string m_Value;
  C_WpaConnection* m_pConnection;
};

struct T_ChangePassphrase {
  T_ChangePassphrase(std::string value, C_WpaConnection* connection)
      : m_Value(std::move(value)), m_pConnection(connection) {}
  void operator()(C_NetworkConfig& network) const { network.SetPassphrase(m_Value, *m_pConnection); }
  std::string m_Value;
  C_WpaConnection* m_pConnection;
};

class C_WpaInterface {
 public:
  typedef boost::multi_index_container<
      C_NetworkConfig,
      boost::multi_index::indexed_by<boost::multi_index::ordered_unique<
          boost::multi_index::const_mem_fun<C_NetworkConfig, int, &C_NetworkConfig::ID>, std::less<int> > > >
      T_Networks;
  typedef std::map<std::string, C_BSS_Info> T_BSS_Infos;

  // Connects to the first control socket of wpa_supplicant; when connected,
  // checks the link ("PING") and reads the interfaces, the capabilities and
  // the network list. Without a connection it only logs.
  C_WpaInterface();
  // The connections close when their objects go.
  ~C_WpaInterface() = default;
  C_WpaInterface(const C_WpaInterface&) = delete;
  C_WpaInterface& operator=(const C_WpaInterface&) = delete;

  void ConnectToDaemon();
  void DisconnectFromDaemon();
  bool IsConnectedToWpaSupplicant() const { return m_Connection.IsConnected(); }

  void GetAdapters();
  std::string GetAdapter() const;
  const std::list<std::string>& Adapters() const { return m_Adapters; }
  void UpdateInterfaces();
  void GetCapabilities();

  C_WpaStatus GetStatus();
  // "SAVE_CONFIG"; a refusal throws C_Exception.
  void SaveConfig();
  // The adapter's IPv4 address as dotted text, or empty.
  std::string GetIPAddress() const;
  // Restarts the DHCP client for the adapter. An adapter name other than 1
  // to 15 letters, digits, '.', '_' or '-', or one that begins with '-',
  // throws C_MsgException 16, and no command runs.
  void CallDHCP();

  void AutoScanOn();
  void ScanStop();
  void Scan() { DoScan(); }
  void DoScan();
  void DoScanResults();
  const T_BSS_Infos& GetBSS_Infos() const { return m_BSS_Infos; }
  void DebugPrintBSSInfos();
  // "Quality", "Level" or "DeviceName" of the scanned network of that SSID.
  std::string AttributeOf(const std::string& ssid, const std::string& attribute) const;

  void UpdateNetworks();
  // The rows of a "LIST_NETWORKS" reply after its header, as networks; a row
  // whose ID is already there is left out. Gives the SSID of the last row
  // flagged "[CURRENT]", or "".
  static std::string ParseNetworkList(const std::string& reply, T_Networks& networks, C_WpaConnection& connection);
  // The rows of a "SCAN_RESULTS" reply after its header, keyed by SSID (a
  // later row replaces an earlier one); missing fields are empty.
  static void ParseScanResults(const std::string& reply, T_BSS_Infos& infos);
  const T_Networks& Networks() const { return m_Networks; }
  const std::string& CurrentSSID() const { return m_CurrentSSID; }
  bool IsConnected() const { return m_bConnected; }
  bool NetworkExists(int id) const;
  bool NetworkExists(const std::string& ssid) const;
  const C_NetworkConfig& NetworkGet(int id) const;
  const C_NetworkConfig& NetworkGet(const std::string& ssid) const;
  T_Networks::const_iterator IteratorID(int id) const;
  T_Networks::iterator IteratorID(int id);
  const C_NetworkConfig& CurrentNetwork() const;

  int NetworkAdd();
  void NetworkSetSSID(int id, const std::string& ssid);
  void NetworkSetPassphrase(int id, const std::string& psk);
  // Sends the change first; the listed network changes only when it was
  // accepted, and it is never lost.
  template <typename Modifier, typename Value>
  void ModifyNetwork(int id, const Value& value) {
    T_Networks::iterator it = IteratorID(id);
    C_NetworkConfig changed(*it);
    Modifier(value, &m_Connection)(changed);
    m_Networks.modify(it, [&changed](C_NetworkConfig& network) noexcept { network = std::move(changed); });
  }

  void NetworkConnect(const C_NetworkConfig& network);
  void NetworkConnect(int id);
  void NetworkConnect(const std::string& ssid);
  void NetworkDisconnect();
  void NetworkRemove(const int& id);
  void NetworkRemove(const std::string& ssid);

 private:
  std::string Request(const std::string& command) { return m_Connection.Request(command); }
  void RemoveListed(int id);

  std::list<std::string> m_Adapters;
  C_WpaConnection m_Connection;
  C_WpaConnection m_Connection2;
  T_BSS_Infos m_BSS_Infos;
  std::string m_CurrentSSID;
  T_Networks m_Networks;
  bool m_bConnected;
};

}  // namespace ostrel

#endif
