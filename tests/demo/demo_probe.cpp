// Runs one demonstration of shared_test:
//   demo_probe multi|server|client|class-server|class-client
// ("multi" through the test registry, as no command-line option names it).
// SIGUSR1 is caught without restarting calls and leaves the plain server no
// descriptors, so that its accept fails as a daemon's would: it then ends. The
// class-based server ends only when killed; SIGUSR2 lowers its limit of
// descriptors to none, so that its accept fails from then on (it says "Error"
// and waits again). The limit is lowered by a signal rather than from the
// start, as the sanitizers' own checks need a few while the server starts
// (and at the plain server's end, when the limit is given back).
// An exception that leaves a class-based routine is printed on standard error
// and the probe ends with 1.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "shared/exceptions.h"
#include "shared_test/src/demo.h"
#include "shared_test/src/test-registry.h"

// No new descriptor from now on, so that every accept fails, also when the
// signal comes while the server still holds a connection that it closes
// afterwards.
static rlimit g_Files;

static void TakeAllDescriptors(int) {
  const rlimit none = {0, g_Files.rlim_max};
  setrlimit(RLIMIT_NOFILE, &none);
}

static void CatchUsr1() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = TakeAllDescriptors;  // no SA_RESTART: a waiting accept fails at once
  sigaction(SIGUSR1, &sa, nullptr);
}

int main(int argc, char** argv) {
  getrlimit(RLIMIT_NOFILE, &g_Files);
  const bool class_server = argc == 2 && std::strcmp(argv[1], "class-server") == 0;
  if (class_server || (argc == 2 && std::strcmp(argv[1], "class-client") == 0)) {
    try {
      if (!class_server) return ostrel::ClassClient();
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = TakeAllDescriptors;
      sigaction(SIGUSR2, &sa, nullptr);
      ostrel::ClassServer();
    } catch (const ostrel::C_MsgException& e) {  // not a std::exception
      std::cerr << e.what() << std::endl;
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "server") == 0) {
    CatchUsr1();
    const int rc = ostrel::server();
    setrlimit(RLIMIT_NOFILE, &g_Files);  // the sanitizers' checks at exit need a few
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
