// Drives the syslog functions, the line logger and the diagnostic output so
// that an end-to-end test can read what reaches /dev/log, standard output
// and standard error. Each mode prints the return values it sees.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/debug.h"
#include "shared/global.h"
#include "shared/service/log-stream.h"

static int Library() {
  ostrel::InfoLog("hello %d", 5);
  ostrel::InfoLog(std::string("from a string %s"), "x");
  ostrel::InfoLog("%s", std::string(300, 'L').c_str());
  errno = ENOENT;
  ostrel::ErrorLog("open");
  { ostrel::service::C_LogStream() << "100%" << ' ' << 7; }
  return 0;
}

static int Debug() {
  std::printf("before-init printf=%d level=%d log=%d\n", Debug_Printf(0, "x\n"), Debug_SetDebugLevel(3),
              Debug_SetLogLevel(true, 3));
  std::printf("init=%d\n", Debug_Init("twenty-characters-xx"));
  std::printf("set=%d %d\n", Debug_SetDebugLevel(4), Debug_SetLogLevel(false, 4));
  std::printf("level6=%d\n", Debug_Printf(6, "quiet %d\n", 6));
  std::printf("level4=%d\n", Debug_Printf(4, "edge %d\n", 4));  // at both thresholds
  std::printf("level3=%d\n", Debug_Printf(3, "loud %d\n", 3));
  std::printf("clamp=%d\n", Debug_SetDebugLevel(9));
  std::printf("level7=%d\n", Debug_Printf(7, "stderr only\n"));
  std::printf("long=%d\n", Debug_Printf(3, "%s", std::string(1500, 'D').c_str()));
  std::printf("empty=%d\n", Debug_Printf(3, "%s", ""));
  std::fflush(stdout);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "library") == 0) return Library();
  if (argc == 2 && std::strcmp(argv[1], "debug") == 0) return Debug();
  std::fprintf(stderr, "usage: log_probe library|debug\n");
  return 2;
}
