// Drives the daemon settings and the connection ID from the command line, so
// that a test can run them against the fixed settings file in the sandbox.
// Each argument is one step, run in order; errors are printed and the next
// step runs:
//   dump         the settings of the process, one "Accessor=value" line each
//   copy         whether copies of the settings hold the same texts
//   write:TEXT   writes TEXT to /etc/daemons/general.ini
//   get, inc     ConnectionId(false), ConnectionId(true): "id=N"
//   inc:N        N increments, one "id=N" line each
//   threads:T:N  N increments on each of T threads at once; their "id=N"
//                lines once all have ended
//   show         the connection-ID file: "file=TEXT" (line ends as \n) or "file missing"
//   ls           the names in the temporary directory
// With HX420_RANDOM_NOT_READY=1 in the environment the kernel's randomness
// (getrandom) behaves as early in a boot, before it is ready: a draw that may
// wait waits for good, one that may not fails with EAGAIN.
#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/property_tree/ini_parser.hpp>

#include "shared/daemon-settings.h"
#include "shared/global.h"

using ostrel::C_DaemonSettings;

static bool g_RandomNotReady = false;

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (g_RandomNotReady) {
    if (!(flags & GRND_NONBLOCK)) {
      for (;;) pause();
    }
    errno = EAGAIN;
    return -1;
  }
  return syscall(SYS_getrandom, buffer, length, flags);
}

namespace {

typedef std::string (C_DaemonSettings::*T_Accessor)() const;
const std::pair<const char*, T_Accessor> kAccessors[] = {
    {"DirConfig", &C_DaemonSettings::DirConfig},
    {"DirDaemon", &C_DaemonSettings::DirDaemon},
    {"DirFtok", &C_DaemonSettings::DirFtok},
    {"DirGui", &C_DaemonSettings::DirGui},
    {"DirSdCardInternal", &C_DaemonSettings::DirSdCardInternal},
    {"DirUserExternal", &C_DaemonSettings::DirUserExternal},
    {"DirVolatile", &C_DaemonSettings::DirVolatile},
    {"DirLocale", &C_DaemonSettings::DirLocale},
    {"DirTmp", &C_DaemonSettings::DirTmp},
    {"DirLogInternal", &C_DaemonSettings::DirLogInternal},
    {"DirUserInternal", &C_DaemonSettings::DirUserInternal},
    {"DirXml", &C_DaemonSettings::DirXml},
    {"FileConnectionId", &C_DaemonSettings::FileConnectionId},
    {"FileTelemetryLog", &C_DaemonSettings::FileTelemetryLog},
    {"FileTZDB", &C_DaemonSettings::FileTZDB},
    {"LangDomainName", &C_DaemonSettings::LangDomainName},
    {"FtokSetupData", &C_DaemonSettings::FtokSetupData},
    {"FtokSDTable", &C_DaemonSettings::FtokSDTable},
    {"FtokTelemetryData", &C_DaemonSettings::FtokTelemetryData},
    {"FtokTDTable", &C_DaemonSettings::FtokTDTable},
    {"FtokTDComputer", &C_DaemonSettings::FtokTDComputer},
    {"FtokGlobalStatus", &C_DaemonSettings::FtokGlobalStatus},
};

C_DaemonSettings& Settings() { return ostrel::C_Singleton<C_DaemonSettings>::Instance(); }

// "id=N" for each of count increments, or the error that ended them.
std::string Increments(long count) {
  std::string lines;
  try {
    for (long i = 0; i < count; ++i) lines += "id=" + std::to_string(ostrel::ConnectionId(true)) + "\n";
  } catch (const std::exception& e) {
    lines += std::string("error: ") + e.what() + "\n";
  }
  return lines;
}

bool Same(const C_DaemonSettings& a, const C_DaemonSettings& b) {
  for (const auto& accessor : kAccessors) {
    if ((a.*accessor.second)() != (b.*accessor.second)()) return false;
  }
  return true;
}

void Step(const std::string& step) {
  if (step == "dump") {
    const C_DaemonSettings& s = Settings();
    for (const auto& accessor : kAccessors) std::cout << accessor.first << "=" << (s.*accessor.second)() << "\n";
  } else if (step == "copy") {
    C_DaemonSettings& s = Settings();
    const C_DaemonSettings& cs = s;
    C_DaemonSettings from_mutable(s);
    C_DaemonSettings from_const(cs);
    std::cout << "copies=" << (Same(s, from_mutable) && Same(s, from_const) ? "same" : "differ") << "\n";
  } else if (step.compare(0, 6, "write:") == 0) {
    mkdir("/etc/daemons", 0755);
    std::ofstream("/etc/daemons/general.ini") << step.substr(6);
  } else if (step == "get" || step == "inc") {
    const UINT16 id = ostrel::ConnectionId(step == "inc");
    std::cout << "id=" << id << "\n";
  } else if (step.compare(0, 4, "inc:") == 0) {
    std::cout << Increments(std::atol(step.c_str() + 4)) << std::flush;
  } else if (step.compare(0, 8, "threads:") == 0) {
    const long threads = std::atol(step.c_str() + 8);
    const long count = std::atol(step.c_str() + step.rfind(':') + 1);
    std::vector<std::string> lines(static_cast<size_t>(threads));
    std::vector<std::thread> running;
    for (auto& out : lines) running.emplace_back([&out, count] { out = Increments(count); });
    for (auto& t : running) t.join();
    for (const auto& out : lines) std::cout << out;
  } else if (step == "show") {
    std::ifstream in(Settings().FileConnectionId().c_str());
    if (!in.is_open()) {
      std::cout << "file missing\n";
      return;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string shown;
    for (char c : text) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::cout << "file=" << shown << "\n";
  } else if (step == "ls") {
    std::vector<std::string> names;
    if (DIR* dir = opendir(Settings().DirTmp().c_str())) {
      while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::cout << "ls=";
    for (size_t i = 0; i < names.size(); ++i) std::cout << (i ? " " : "") << names[i];
    std::cout << "\n";
  } else {
    std::cout << "unknown step " << step << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_RandomNotReady = std::getenv("HX420_RANDOM_NOT_READY") != nullptr;
  for (int i = 1; i < argc; ++i) {
    try {
      Step(argv[i]);
    } catch (const boost::property_tree::ini_parser::ini_parser_error& e) {
      std::cout << "ini_parser_error: " << e.what() << "\n";
    } catch (const std::exception& e) {
      std::cout << "error: " << e.what() << "\n";
    }
  }
  return 0;
}
