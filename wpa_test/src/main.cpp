// wpa_test: lists wpa_supplicant's networks, reads its status and saves its
// configuration. Prints nothing on success; an error is printed on standard
// output and the exit status is 1.
#include <exception>
#include <iostream>

#include "wpa_test/src/wpa-interface.h"

int main() {
  try {
    ostrel::C_WpaInterface wifi;
    wifi.UpdateNetworks();
    wifi.GetStatus();
    wifi.SaveConfig();
  } catch (const ostrel::C_MsgException& e) {
    std::cout << e << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout << e.what() << "\n";
    return 1;
  }
  return 0;
}
