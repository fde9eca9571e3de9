// Runs one demonstration of shared_test:
//   demo_probe multi|server|client|class-server|class-client
// ("multi" through the test registry, as no command-line option names it).
// SIGUSR1 is caught without restarting calls, so that a signal makes the
// servers' accept fail as a daemon's would: the plain server then ends, the
// class-based one says "Error" and waits again (it ends only when killed).
// An exception that leaves a class-based routine is printed on standard error
// and the probe ends with 1.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "shared_test/src/demo.h"
#include "shared_test/src/test-registry.h"

static void Interrupt(int) {}

static void CatchUsr1() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = Interrupt;  // no SA_RESTART
  sigaction(SIGUSR1, &sa, nullptr);
}

int main(int argc, char** argv) {
  const bool class_server = argc == 2 && std::strcmp(argv[1], "class-server") == 0;
  if (class_server || (argc == 2 && std::strcmp(argv[1], "class-client") == 0)) {
    try {
      if (!class_server) return ostrel::ClassClient();
      CatchUsr1();
      ostrel::ClassServer();
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "server") == 0) {
    CatchUsr1();
    const int rc = ostrel::server();
    std::fflush(stdout);
    return rc;
  }
  if (argc == 2 && std::strcmp(argv[1], "client") == 0) return ostrel::client();
  if (argc == 2 && std::strcmp(argv[1], "multi") == 0) {
    ostrel::C_TestRegistryHx420 registry;
    registry.Register("multi", "");
    registry.Call();
    return 0;
  }
  std::fprintf(stderr, "usage: demo_probe multi|server|client|class-server|class-client\n");
  return 2;
}
