#include "wpa_test/src/wpa-interface.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>

#include "shared/defines.h"
#include "shared/global.h"
#include "shared/service/log-stream.h"
#include "shared/structs/xml/value-converter.h"
#include "wpa_test/src/string-list-tokenizer.h"

namespace ostrel {

namespace {
// Entries asked for with "BSS <n>" at most, so that a daemon that never ends
// the table cannot hold the scan forever.
const int kMaxBssEntries = 10000;
const size_t kMaxAdapterName = 15;

bool IsFailure(const std::string& reply) { return !C_WpaConnection::CheckResponse(reply, false, ""); }

// A name that may go into a shell command, and that dhcpcd cannot take for
// an option.
bool IsSafeAdapterName(const std::string& name) {
  if (name.empty() || name.size() > kMaxAdapterName || name[0] == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The lines of a table reply after its column header, empty lines left out.
std::list<std::string> TableRows(const std::string& reply) {
  C_Tokenizer lines(reply, "\n", 0);
  std::list<std::string> rows;
  bool header = true;
  for (std::string& line : lines) {
    if (header) {
      header = false;
      continue;
    }
    if (!line.empty()) rows.push_back(std::move(line));
  }
  return rows;
}
}  // namespace

C_WpaInterface::C_WpaInterface()
    : m_Connection(C_WpaConnection::FindPathToConnectionSocket()),
      m_Connection2(C_WpaConnection::FindPathToConnectionSocket()),
      m_bConnected(false) {
  if (!m_Connection.IsConnected()) {
    InfoLog("no connection to wpa_supplicant");
    return;
  }
  if (Request("PING") != "PONG") THROW_EXCPTN("wpa_supplicant answered not PONG");
  GetAdapters();
  GetCapabilities();
  UpdateNetworks();
}

void C_WpaInterface::ConnectToDaemon() {
  m_Connection.OpenConnection();
  m_Connection2.OpenConnection();
}

void C_WpaInterface::DisconnectFromDaemon() {
  m_Connection.CloseConnection();
  m_Connection2.CloseConnection();
}

void C_WpaInterface::GetAdapters() {
  C_Tokenizer names(Request("INTERFACES"), "\n", 0);
  m_Adapters.assign(names.begin(), names.end());
}

std::string C_WpaInterface::GetAdapter() const { return m_Adapters.empty() ? std::string() : m_Adapters.front(); }

void C_WpaInterface::UpdateInterfaces() { service::C_LogStream() << "Interfaces " << Request("INTERFACE_LIST"); }

void C_WpaInterface::GetCapabilities() { Request("GET_CAPABILITY eap"); }

C_WpaStatus C_WpaInterface::GetStatus() { return C_WpaStatus(Request("STATUS")); }

void C_WpaInterface::SaveConfig() {
  if (IsFailure(Request("SAVE_CONFIG")))
    THROW_EXCPTN(
        "Failed to save configuration. The update_config=1 configuration optionmust be used for configuration "
        "saving tobe permitted.");
}

std::string C_WpaInterface::GetIPAddress() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) THROW_MSGEXCPTN(WPAERR_Invalid, "Failed to retrieve network interfaces linked list");
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
  const std::string adapter = GetAdapter();
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    if (adapter != entry->ifa_name || entry->ifa_addr->sa_family != AF_INET) continue;
    char host[NI_MAXHOST];
    const int rc = getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof(host), nullptr, 0, NI_NUMERICHOST);
    if (rc != 0) THROW_MSGEXCPTN_STR(WPAERR_Invalid, std::string("getnameinfo() failed: ") + gai_strerror(rc));
    return host;
  }
  return std::string();
}

void C_WpaInterface::CallDHCP() {
  const std::string adapter = GetAdapter();
  if (adapter.empty()) THROW_MSGEXCPTN(WPAERR_Invalid, "No Wi-Fi adapter known for DHCP");
  if (!IsSafeAdapterName(adapter))
    THROW_MSGEXCPTN_STR(WPAERR_Invalid, "Adapter name unfit for the DHCP command: " + adapter);
  if (system("killall dhcpcd") == -1) InfoLog("killall dhcpcd could not run");
  if (system(("dhcpcd -d " + adapter).c_str()) == -1) InfoLog("dhcpcd could not run");
}

void C_WpaInterface::AutoScanOn() { C_WpaConnection::CheckResponse(Request("AP_SCAN 1"), true, ""); }

void C_WpaInterface::ScanStop() {
  C_WpaConnection::CheckResponse(Request("AP_SCAN 0"), true, "");
  InfoLog("Scan stoppped");
}

void C_WpaInterface::DoScan() {
  m_BSS_Infos.clear();
  C_WpaConnection::CheckResponse(Request("SCAN"), true, "Scan request failed");
  for (int n = 0; n < kMaxBssEntries; ++n) {
    const std::string reply = Request("BSS " + C_ValueConverter::ConvertTo(n, C_ValueConverter::NUMBASE_Dec));
    if (reply.empty() || IsFailure(reply)) break;
    C_BSS_Info info(reply);
    m_BSS_Infos[info.SSID()] = info;
  }
}

void C_WpaInterface::DoScanResults() {
  m_BSS_Infos.clear();
  const std::string reply = Request("SCAN_RESULTS");
  C_WpaConnection::CheckResponse(reply, true, "Scan request failed");
  ParseScanResults(reply, m_BSS_Infos);
}

void C_WpaInterface::ParseScanResults(const std::string& reply, T_BSS_Infos& infos) {
  for (const std::string& row : TableRows(reply)) {
    C_Tokenizer fields(row, "\t", 0);
    const std::string bssid = PopFront(fields);
    const std::string freq = PopFront(fields);
    const std::string level = PopFront(fields);
    const std::string flags = PopFront(fields);
    const std::string ssid = PopFront(fields);
    infos[ssid] = C_BSS_Info(bssid, freq, level, flags, ssid);
  }
}

void C_WpaInterface::DebugPrintBSSInfos() {
  for (const auto& entry : m_BSS_Infos) entry.second.DebugPrintAll();
}

std::string C_WpaInterface::AttributeOf(const std::string& ssid, const std::string& attribute) const {
  static const std::map<std::string, std::string> keys = {
      {"Quality", C_BSS_Info::KEY_QUAL},
      {"Level", C_BSS_Info::KEY_LEVEL},
      {"DeviceName", C_BSS_Info::KEY_DEVICE_NAME},
  };
  T_BSS_Infos::const_iterator entry = m_BSS_Infos.find(ssid);
  if (entry == m_BSS_Infos.end()) {
    C_ExceptionStreamed<C_ExceptionNoSuchNode>() << "No such SSID: " << ssid << " in BSS infos";
  }
  auto key = keys.find(attribute);
  if (key == keys.end()) {
    C_ExceptionStreamed<C_ExceptionNoSuchNode>() << "No such Attribute: " << attribute << " in BSS info";
  }
  return entry->second.Attribute(key->second);
}

void C_WpaInterface::UpdateNetworks() {
  m_Networks.clear();
  m_CurrentSSID.clear();
  m_CurrentSSID = ParseNetworkList(Request("LIST_NETWORKS"), m_Networks, m_Connection);
}

std::string C_WpaInterface::ParseNetworkList(const std::string& reply, T_Networks& networks,
                                             C_WpaConnection& connection) {
  std::string current;
  for (const std::string& row : TableRows(reply)) {
    C_NetworkConfig network(row, connection);
    if (networks.insert(network).second && network.IsCurrent()) current = network.SSID();
  }
  return current;
}

bool C_WpaInterface::NetworkExists(int id) const { return m_Networks.find(id) != m_Networks.end(); }

bool C_WpaInterface::NetworkExists(const std::string& ssid) const {
  for (const C_NetworkConfig& network : m_Networks) {
    if (network.SSID() == ssid) return true;
  }
  return false;
}

C_WpaInterface::T_Networks::const_iterator C_WpaInterface::IteratorID(int id) const {
  T_Networks::const_iterator it = m_Networks.find(id);
  if (it == m_Networks.end()) C_ExceptionStreamed<C_ExceptionNoSuchNode>() << "No such ID: " << id;
  return it;
}

C_WpaInterface::T_Networks::iterator C_WpaInterface::IteratorID(int id) {
  T_Networks::iterator it = m_Networks.find(id);
  if (it == m_Networks.end()) C_ExceptionStreamed<C_ExceptionNoSuchNode>() << "No such ID: " << id;
  return it;
}

const C_NetworkConfig& C_WpaInterface::NetworkGet(int id) const { return *IteratorID(id); }

const C_NetworkConfig& C_WpaInterface::NetworkGet(const std::string& ssid) const {
  T_Networks::const_iterator it = m_Networks.begin();
  while (it != m_Networks.end() && it->SSID() != ssid) ++it;
  if (it == m_Networks.end()) C_ExceptionStreamed<C_ExceptionNoSuchNode>() << "No such SSID: " << ssid;
  return *it;
}

const C_NetworkConfig& C_WpaInterface::CurrentNetwork() const {
  if (m_CurrentSSID.empty()) THROW_MSGEXCPTN(WPAERR_NoCurrentNetwork, "Current network SSID is empty");
  return NetworkGet(m_CurrentSSID);
}

int C_WpaInterface::NetworkAdd() {
  const int id = C_NetworkConfig(m_Connection).ID();
  UpdateNetworks();
  return id;
}

void C_WpaInterface::NetworkSetSSID(int id, const std::string& ssid) { ModifyNetwork<T_ChangeSSID>(id, ssid); }

void C_WpaInterface::NetworkSetPassphrase(int id, const std::string& psk) {
  ModifyNetwork<T_ChangePassphrase>(id, psk);
}

void C_WpaInterface::NetworkConnect(const C_NetworkConfig& network) {
  if (network.SSID() == m_CurrentSSID) return;
  const int id = network.ID();
  const std::string ssid = network.SSID();
  if (m_bConnected) {
    // A network selected earlier that is no longer current leaves nothing
    // to disconnect from.
    if (m_CurrentSSID.empty() || !NetworkExists(m_CurrentSSID))
      m_bConnected = false;
    else
      NetworkDisconnect();
  }
  C_NetworkConfig::Connect(id, m_Connection);
  m_bConnected = true;
  m_CurrentSSID = ssid;
  CallDHCP();
  UpdateNetworks();
}

void C_WpaInterface::NetworkConnect(int id) { NetworkConnect(NetworkGet(id)); }

void C_WpaInterface::NetworkConnect(const std::string& ssid) { NetworkConnect(NetworkGet(ssid)); }

void C_WpaInterface::NetworkDisconnect() {
  C_NetworkConfig::Disconnect(NetworkGet(m_CurrentSSID).ID(), m_Connection);
  m_bConnected = false;
  m_CurrentSSID.clear();
  UpdateNetworks();
}

void C_WpaInterface::RemoveListed(int id) {
  C_NetworkConfig::Remove(id, m_Connection);
  m_Networks.erase(id);
  UpdateNetworks();
}

void C_WpaInterface::NetworkRemove(const int& id) {
  service::C_LogStream() << "Removing ID" << id << "...";
  if (!NetworkExists(id)) C_ExceptionStreamed<C_ExceptionNoSuchNode>() << "No such ID: " << id;
  RemoveListed(id);
}

void C_WpaInterface::NetworkRemove(const std::string& ssid) {
  service::C_LogStream() << "Removing " << ssid << "...";
  if (!NetworkExists(ssid)) C_ExceptionStreamed<C_ExceptionNoSuchNode>() << "No such SSID: " << ssid;
  RemoveListed(NetworkGet(ssid).ID());
}

}  // namespace ostrel
