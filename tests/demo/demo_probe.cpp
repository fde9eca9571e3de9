// Runs one demonstration of shared_test: demo_probe multi|server|client
// ("multi" through the test registry, as no command-line option names it).
// The server serves until a signal interrupts its accept (SIGUSR1 is caught
// without restarting calls, so accept fails as a daemon's would on a signal).
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "shared_test/src/demo.h"
#include "shared_test/src/test-registry.h"

static void Interrupt(int) {}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "server") == 0) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = Interrupt;  // no SA_RESTART
    sigaction(SIGUSR1, &sa, nullptr);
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
  std::fprintf(stderr, "usage: demo_probe multi|server|client\n");
  return 2;
}
