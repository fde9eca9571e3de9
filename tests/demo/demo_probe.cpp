// Runs one demonstration of shared_test:
//   demo_probe multi|server|client|class-server|class-client
// ("multi" through the test registry, as no command-line option names it).
// SIGUSR1 is caught without restarting calls, so that a signal makes the
// plain server's accept fail as a daemon's would: it then ends. The
// class-based server ends only when killed; SIGUSR2 lowers its limit of
// descriptors to none, so that its accept fails from then on (it says "Error"
// and waits again). The limit is lowered by a signal rather than from the
// start, as the sanitizers' own checks need a few while the server starts.
// An exception that leaves a class-based routine is printed on standard error
// and the probe ends with 1.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "shared_test/src/demo.h"
#include "shared_test/src/test-registry.h"

static void Interrupt(int) {}

// No new descriptor from now on, even after the server closes the
// connection it may still hold when the signal comes.
static void TakeAllDescriptors(int) {
  const rlimit none = {0, 0};
  setrlimit(RLIMIT_NOFILE, &none);
}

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
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = TakeAllDescriptors;
      sigaction(SIGUSR2, &sa, nullptr);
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
