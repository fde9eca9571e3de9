#include "wpa_test/src/network-config.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "shared/defines.h"
#include "wpa_test/src/string-list-tokenizer.h"
#include "shared/structs/xml/value-converter.h"

namespace ostrel {

const boost::regex g_RegexSSID("^(\\w|-)+$");

const C_NetworkConfig::T_AuthInfo C_NetworkConfig::AUTH_MAP[WPAAUTH_Count] = {
    {"NONE", ""},         {"NONE", ""},        {"NONE", ""},        {"IEEE8021X", ""},
    {"WPA-PSK", "WPA"},   {"WPA-EAP", "WPA"},  {"WPA-PSK", "WPA2"}, {"WPA-EAP", "WPA2"},
};

namespace {
const size_t kPskMin = 8;
const size_t kPskHex = 64;

// Sends one command and refuses a "FAIL" reply.
std::string Send(C_WpaConnection& connection, const std::string& command) {
  std::string reply = connection.Request(command);
  C_WpaConnection::CheckResponse(reply, true, "");
  return reply;
}

}  // namespace

int C_NetworkConfig::ParseNetworkID(const std::string& reply) {
  bool digits = !reply.empty() && reply.size() <= 9;
  for (char c : reply) digits = digits && isdigit(static_cast<unsigned char>(c));
  if (!digits) THROW_MSGEXCPTN_STR(WPAERR_Connection, "wpa_supplicant gave no network ID: " + reply);
  int id = 0;
  C_ValueConverter::ConvertFrom(id, reply, C_ValueConverter::NUMBASE_Dec);
  return id;
}

C_NetworkConfig::C_NetworkConfig(const std::string& line, C_WpaConnection& /*connection*/)
    : m_ID(0), m_Auth(WPAAUTH_None) {
  C_Tokenizer tokens(line, "\t", 0);
  C_ValueConverter::ConvertFrom(m_ID, PopFront(tokens), C_ValueConverter::NUMBASE_Dec);
  m_SSID = PopFront(tokens);
  m_BSSID = PopFront(tokens);
  m_Flags = PopFront(tokens);
}

C_NetworkConfig::C_NetworkConfig(C_WpaConnection& connection) : m_ID(0), m_Auth(WPAAUTH_Wpa2Psk) {
  Construct("", WPAAUTH_Wpa2Psk, "", connection);
}

C_NetworkConfig::C_NetworkConfig(const std::string& ssid, E_WpaAuthentication auth, const std::string& psk,
                                 C_WpaConnection& connection)
    : m_ID(0), m_Auth(auth) {
  Construct(ssid, auth, psk, connection);
}

void C_NetworkConfig::Construct(const std::string& ssid, E_WpaAuthentication auth, const std::string& psk,
                                C_WpaConnection& connection) {
  if (!ssid.empty() && !boost::regex_match(ssid, g_RegexSSID))
    C_ExceptionStreamed<C_ExceptionRegex>() << ssid << " is not a valid SSID";
  CheckPassphrase(psk);
  m_Auth = auth;
  m_ID = ParseNetworkID(Send(connection, "ADD_NETWORK"));
  try {
    SetSSID(ssid, connection);
    SetPassphrase(psk, connection);
  } catch (...) {
    try {
      Remove(m_ID, connection);
    } catch (...) {
    }
    throw;
  }
}

void C_NetworkConfig::SetNetworkParam(int id, const std::string& name, const std::string& value,
                                      C_WpaConnection& connection, bool quoted) {
  const std::string shown = quoted ? "\"" + value + "\"" : value;
  Send(connection, "SET_NETWORK " + std::to_string(id) + " " + name + " " + shown);
}

void C_NetworkConfig::SetSSID(const std::string& ssid, C_WpaConnection& connection) {
  if (ssid.empty()) return;
  m_SSID = ssid;
  SetNetworkParam("ssid", ssid, connection, true);
}

void C_NetworkConfig::CheckPassphrase(const std::string& psk) {
  if (psk.empty()) return;
  if (psk.size() < kPskMin || psk.size() > kPskHex)
    THROW_MSGEXCPTN(WPAERR_Invalid, "Given PSK length is invalid. Length must be 8 .. 64");
  if (psk.size() == kPskHex) {
    for (char c : psk) {
      if (!isxdigit(static_cast<unsigned char>(c)))
        THROW_MSGEXCPTN(WPAERR_Invalid, "Given PSK of 64 characters must be 64 hexadecimal digits");
    }
  }
}

void C_NetworkConfig::SetPassphrase(const std::string& psk, C_WpaConnection& connection) const {
  if (psk.empty()) {
    SetNetworkParam("key_mgmt", "NONE", connection, false);
    return;
  }
  CheckPassphrase(psk);
  SetNetworkParam("psk", psk, connection, psk.size() < kPskHex);
  SetNetworkParam("key_mgmt", "WPA-PSK", connection, false);
}

std::string C_NetworkConfig::GetNetworkParam(int id, const std::string& name, C_WpaConnection& connection) {
  return Send(connection, "GET_NETWORK " + std::to_string(id) + " " + name);
}

void C_NetworkConfig::Enable(bool enable, C_WpaConnection& connection) const {
  Send(connection, (enable ? "ENABLE_NETWORK " : "DISABLE_NETWORK ") + std::to_string(m_ID));
}

void C_NetworkConfig::Connect(int id, C_WpaConnection& connection) {
  Send(connection, "SELECT_NETWORK  " + std::to_string(id));
}

void C_NetworkConfig::Disconnect(int /*id*/, C_WpaConnection& connection) { Send(connection, "DISCONNECT"); }

void C_NetworkConfig::Remove(int id, C_WpaConnection& connection) {
  Send(connection, "REMOVE_NETWORK " + std::to_string(id));
}

const C_NetworkConfig::T_AuthInfo& C_NetworkConfig::GetAuthInfo(E_WpaAuthentication auth) {
  if (static_cast<unsigned int>(auth) >= WPAAUTH_Count) THROW_MSGEXCPTN(WPAERR_AuthIndex, "Auth index too big");
  return AUTH_MAP[auth];
}

std::ostream& operator<<(std::ostream& os, const C_NetworkConfig& network) {
  return os << "Network config: ID=" << network.ID() << ", SSID=" << network.SSID()
            << ", Flags=" << network.Flags();
}

std::ostream& operator<<(std::ostream& os, const C_NetworkConfig::T_AuthInfo& info) {
  return os << "Key management=" << info.KeyMgmt << ", Proto=" << info.Proto;
}

}  // namespace ostrel
