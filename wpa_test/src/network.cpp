#include "wpa_test/src/network.h"

#include "shared/structs/xml/value-converter.h"
#include "wpa_test/src/string-list-tokenizer.h"

namespace ostrel {

C_Network::C_Network(int id, std::string ssid, std::string bssid, std::string flags)
    : m_ID(id), m_SSID(std::move(ssid)), m_BSSID(std::move(bssid)), m_Flags(std::move(flags)) {}

C_Network::C_Network(const std::string& line) : m_ID(0) {
  C_Tokenizer tokens(line, "\t", 0);
  C_ValueConverter::ConvertFrom(m_ID, PopFront(tokens), C_ValueConverter::NUMBASE_Dec);
  m_SSID = PopFront(tokens);
  m_BSSID = PopFront(tokens);
  m_Flags = PopFront(tokens);
}

std::ostream& operator<<(std::ostream& os, const C_Network& network) {
  return os << "Network: ID=" << network.ID() << ", SSID=" << network.SSID() << ", Flags=" << network.Flags()
            << ", BSSID=" << network.BSSID();
}

}  // namespace ostrel
