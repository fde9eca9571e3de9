// What the Wi-Fi tests that run inside the sandbox share: the check that they
// do, stand-ins for the DHCP commands, and small file helpers.
#ifndef HX420_TESTS_WIFI_WIFI_SANDBOX_H
#define HX420_TESTS_WIFI_WIFI_SANDBOX_H

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hx420test {

// The exception f throws, if it is an E.
template <typename E>
std::optional<E> Thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}

inline bool InSandbox() {
  const char* in = getenv("HX420_SANDBOXED");
  return in != nullptr && std::string(in) == "1";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char kStandIns[] = "/tmp/hx420-standins";
const char kDhcpCalls[] = "/tmp/hx420-standins/calls";

// Stand-ins for killall and dhcpcd, first on PATH: each call appends its
// command line to kDhcpCalls. Only in the sandbox's own /tmp and PID space.
inline void InstallDhcpStandIns() {
  mkdir(kStandIns, 0755);
  for (const char* name : {"killall", "dhcpcd"}) {
    const std::string path = std::string(kStandIns) + "/" + name;
    std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" >> " << kDhcpCalls << "\n";
    chmod(path.c_str(), 0755);
  }
  unlink(kDhcpCalls);
  const char* path = getenv("PATH");
  const std::string old = path ? path : "/usr/bin:/bin";
  if (old.rfind(kStandIns, 0) != 0) setenv("PATH", (std::string(kStandIns) + ":" + old).c_str(), 1);
}

inline std::vector<std::string> DhcpCalls() {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(kDhcpCalls));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The wpa_ctrl client sockets that this run made in /tmp. The sandbox's /tmp
// is an overlay over the host's, where other runs' clients come and go: what
// the run makes lies on the overlay's own layer, whose device number a file
// made now shows, while the host's files show another.
inline int ClientSockets() {
  char own[] = "/tmp/hx420-own-XXXXXX";
  const int fd = mkstemp(own);
  struct stat ownStat;
  const bool known = fd >= 0 && fstat(fd, &ownStat) == 0;
  if (fd >= 0) {
    close(fd);
    unlink(own);
  }
  int n = 0;
  if (DIR* d = opendir("/tmp")) {
    while (dirent* e = readdir(d)) {
      if (strncmp(e->d_name, "wpa_ctrl_", 9) != 0) continue;
      struct stat st;
      n += !known || (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == ownStat.st_dev);
    }
    closedir(d);
  }
  return n;
}

}  // namespace hx420test

#endif
