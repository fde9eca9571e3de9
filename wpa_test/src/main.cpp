// wpa_test: lists wpa_supplicant's networks, reads its status and saves its
// configuration. Prints nothing on success; an error is printed on standard
// output and the exit status is 1. SIGTERM, SIGINT, SIGHUP or SIGQUIT end a wait for
// wpa_supplicant: the connections are closed and the exit status is 128 and
// the signal, with nothing printed.
#include <exception>
#include <iostream>

#include "wpa_test/src/wpa-interface.h"

int main() {
  ostrel::C_WpaConnection::EndWaitsOnSignals();
  int status = 0;
  try {
    ostrel::C_WpaInterface wifi;
    wifi.UpdateNetworks();
    wifi.GetStatus();
    wifi.SaveConfig();
  } catch (const ostrel::C_ExceptionInterrupted&) {
    // The connections closed on the way out.
  } catch (const ostrel::C_MsgException& e) {
    std::cout << e << "\n";
    status = 1;
  } catch (const std::exception& e) {
    std::cout << e.what() << "\n";
    status = 1;
  }
  if (const int signal = ostrel::C_WpaConnection::EndingSignal()) return 128 + signal;
  return status;
}
