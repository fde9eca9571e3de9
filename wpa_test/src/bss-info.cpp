#include "wpa_test/src/bss-info.h"

#include <iostream>

namespace ostrel {

const char* C_BSS_Info::KEY_ID = "id";
const char* C_BSS_Info::KEY_BSSID = "bssid";
const char* C_BSS_Info::KEY_FREQ = "freq";
const char* C_BSS_Info::KEY_QUAL = "qual";
const char* C_BSS_Info::KEY_LEVEL = "level";
const char* C_BSS_Info::KEY_FLAGS = "flags";
const char* C_BSS_Info::KEY_SSID = "ssid";
const char* C_BSS_Info::KEY_WPS_STATE = "wps_state";
const char* C_BSS_Info::KEY_DEVICE_NAME = "wps_device_name";
const char* C_BSS_Info::KEY_MAC = "mac";
const char* C_BSS_Info::KEY_WPA_STATE = "wpa_state";

C_BSS_Info::C_BSS_Info(const std::string& bssid, const std::string& freq, const std::string& level,
                       const std::string& flags, const std::string& ssid) {
  m_Params[KEY_BSSID] = bssid;
  m_Params[KEY_FREQ] = freq;
  m_Params[KEY_LEVEL] = level;
  m_Params[KEY_FLAGS] = flags;
  m_Params[KEY_SSID] = ssid;
}

void C_BSS_Info::DebugPrintAll() const {
  std::cout << "~~~~~~~~~~~~~~~~~~~~~~~~ BSS INFO ~~~~~~~~~~~~~~~~~~~~~~" << std::endl;
  C_WpaParameterHolder::DebugPrintAll();
}

}  // namespace ostrel
