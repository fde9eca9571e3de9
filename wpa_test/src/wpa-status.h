// The reply to "STATUS", and wpa_supplicant's connection states.
#ifndef HX420_WPA_TEST_WPA_STATUS_H
#define HX420_WPA_TEST_WPA_STATUS_H

#include <string>

#include "wpa_test/src/wpa-parameter-holder.h"

enum wpa_states : int {
  WPA_DISCONNECTED = 0,
  WPA_INTERFACE_DISABLED = 1,
  WPA_INACTIVE = 2,
  WPA_SCANNING = 3,
  WPA_AUTHENTICATING = 4,
  WPA_ASSOCIATING = 5,
  WPA_ASSOCIATED = 6,
  WPA_4WAY_HANDSHAKE = 7,
  WPA_GROUP_HANDSHAKE = 8,
  WPA_COMPLETED = 9,
};

namespace ostrel {

class C_WpaStatus : public C_WpaParameterHolder {
 public:
  static const int STATE_UNKNOWN = 0xFFFF;  // a state text outside the table

  explicit C_WpaStatus(const std::string& reply) : C_WpaParameterHolder(reply) {}
  C_WpaStatus(const C_WpaStatus& other) = default;
  C_WpaStatus& operator=(const C_WpaStatus& other) = default;
  virtual ~C_WpaStatus() {}

  int ID() const;
  std::string Address() const;
  std::string SSID() const;
  std::string BSSID() const;
  wpa_states State() const;

  // The state of a text (whole text, case-sensitive), else STATE_UNKNOWN.
  static wpa_states State(const std::string& text);
  // The text of a state, "UNKNOWN" outside the table.
  static std::string StateText(wpa_states state);

  virtual void DebugPrintAll() const;
};

}  // namespace ostrel

#endif
