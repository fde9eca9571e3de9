// One line of the "LIST_NETWORKS" reply as a plain record.
#ifndef HX420_WPA_TEST_NETWORK_H
#define HX420_WPA_TEST_NETWORK_H

#include <ostream>
#include <string>

namespace ostrel {

class C_Network {
 public:
  C_Network(int id, std::string ssid, std::string bssid, std::string flags);
  // ID, SSID, BSSID and flags, tab-separated; missing fields stay empty.
  explicit C_Network(const std::string& line);
  C_Network(const C_Network& other) = default;
  C_Network& operator=(const C_Network& other) = default;

  int ID() const { return m_ID; }
  std::string SSID() const { return m_SSID; }
  std::string BSSID() const { return m_BSSID; }
  std::string Flags() const { return m_Flags; }
  bool IsCurrent() const { return m_Flags.find("[CURRENT]") != std::string::npos; }

 private:
  int m_ID;
  std::string m_SSID;
  std::string m_BSSID;
  std::string m_Flags;
};

// "Network: ID=<id>, SSID=<ssid>, Flags=<flags>, BSSID=<bssid>"
std::ostream& operator<<(std::ostream& os, const C_Network& network);

}  // namespace ostrel

#endif
