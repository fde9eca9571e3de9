// One scanned network: the reply to "BSS <n>" or one line of "SCAN_RESULTS".
#ifndef HX420_WPA_TEST_BSS_INFO_H
#define HX420_WPA_TEST_BSS_INFO_H

#include <string>

#include "wpa_test/src/wpa-parameter-holder.h"

namespace ostrel {

class C_BSS_Info : public C_WpaParameterHolder {
 public:
  static const char* KEY_ID;
  static const char* KEY_BSSID;
  static const char* KEY_FREQ;
  static const char* KEY_QUAL;
  static const char* KEY_LEVEL;
  static const char* KEY_FLAGS;
  static const char* KEY_SSID;
  static const char* KEY_WPS_STATE;
  static const char* KEY_DEVICE_NAME;
  static const char* KEY_MAC;
  static const char* KEY_WPA_STATE;

  C_BSS_Info() {}
  explicit C_BSS_Info(const std::string& reply) : C_WpaParameterHolder(reply) {}
  C_BSS_Info(const C_BSS_Info& other) = default;
  C_BSS_Info& operator=(const C_BSS_Info& other) = default;
  // The columns of a scan-result line, in their order.
  C_BSS_Info(const std::string& bssid, const std::string& freq, const std::string& level,
             const std::string& flags, const std::string& ssid);
  virtual ~C_BSS_Info() {}

  // Each throws C_MsgException 1536 when the entry lacks the key.
  int ID() const { return Get<int>(KEY_ID); }
  std::string BSS_ID() const { return Get<std::string>(KEY_BSSID); }
  int Frequency() const { return Get<int>(KEY_FREQ); }
  int Quality() const { return Get<int>(KEY_QUAL); }
  int Noise() const { return Get<int>("noise"); }
  int Level() const { return Get<int>(KEY_LEVEL); }
  std::string Flags() const { return Get<std::string>(KEY_FLAGS); }
  std::string SSID() const { return Get<std::string>(KEY_SSID); }
  std::string WPS_State() const { return Get<std::string>(KEY_WPS_STATE); }
  std::string WPS_DeviceName() const { return Get<std::string>(KEY_DEVICE_NAME); }

  virtual void DebugPrintAll() const;
};

}  // namespace ostrel

#endif
