#include "wpa_test/src/wpa-status.h"

#include <iostream>
#include <map>

#include "wpa_test/src/bss-info.h"

namespace ostrel {

namespace {
const char* const kStateTexts[] = {
    "DISCONNECTED",   "INTERFACE_DISABLED", "INACTIVE", "SCANNING",        "AUTHENTICATING",
    "ASSOCIATING",    "ASSOCIATED",         "4WAY_HANDSHAKE", "GROUP_HANDSHAKE", "COMPLETED",
};
const int kStateCount = sizeof(kStateTexts) / sizeof(kStateTexts[0]);

const std::map<std::string, wpa_states>& StateTable() {
  static const std::map<std::string, wpa_states> table = [] {
    std::map<std::string, wpa_states> t;
    for (int i = 0; i < kStateCount; ++i) t[kStateTexts[i]] = static_cast<wpa_states>(i);
    return t;
  }();
  return table;
}
}  // namespace

int C_WpaStatus::ID() const { return Get<int>(C_BSS_Info::KEY_ID); }
std::string C_WpaStatus::Address() const { return Get<std::string>("address"); }
std::string C_WpaStatus::SSID() const { return Get<std::string>(C_BSS_Info::KEY_SSID); }
std::string C_WpaStatus::BSSID() const { return Get<std::string>(C_BSS_Info::KEY_BSSID); }
wpa_states C_WpaStatus::State() const { return State(Get<std::string>(C_BSS_Info::KEY_WPA_STATE)); }

wpa_states C_WpaStatus::State(const std::string& text) {
  const auto& table = StateTable();
  auto it = table.find(text);
  return it == table.end() ? static_cast<wpa_states>(STATE_UNKNOWN) : it->second;
}

std::string C_WpaStatus::StateText(wpa_states state) {
  const int value = static_cast<int>(state);
  return value >= 0 && value < kStateCount ? kStateTexts[value] : "UNKNOWN";
}

void C_WpaStatus::DebugPrintAll() const {
  std::cout << "~~~~~~~~~~~~~~~~~~~~~ WPA-STATUS ~~~~~~~~~~~~~~~~~~~~~~~~" << std::endl;
  C_WpaParameterHolder::DebugPrintAll();
}

}  // namespace ostrel
