#include "shared/debug.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
const unsigned int kMaxLevel = DEBUGLEVEL_DEBUG;
const size_t kNameLen = 16;

// syslog keeps pointing at the name after openlog: it lives as long as the process.
char AppName[kNameLen + 1];
unsigned int DebugLevel = DEBUGLEVEL_DEFAULT;
unsigned int DebugLogLevel = DEBUGLEVEL_DEFAULT;
bool IsCopy2Log = false;
bool IsInitialised = false;

unsigned int Clamp(unsigned int level) { return level > kMaxLevel ? kMaxLevel : level; }
}  // namespace

int Debug_Init(const char* ApplicationName) {
  std::memset(AppName, 0, sizeof AppName);
  if (ApplicationName != nullptr) std::strncpy(AppName, ApplicationName, kNameLen);
  DebugLevel = DEBUGLEVEL_DEFAULT;
  DebugLogLevel = DEBUGLEVEL_DEFAULT;
  IsCopy2Log = false;
  openlog(AppName, LOG_PID, LOG_USER);
  IsInitialised = true;
  return static_cast<int>(DebugLevel);
}

int Debug_SetDebugLevel(unsigned int Level) {
  if (!IsInitialised) return -1;
  DebugLevel = Clamp(Level);
  return static_cast<int>(DebugLevel);
}

int Debug_SetLogLevel(bool OnOff, unsigned int Level) {
  if (!IsInitialised) return -1;
  DebugLogLevel = Clamp(Level);
  IsCopy2Log = OnOff;
  return static_cast<int>(DebugLogLevel);
}

int Debug_Printf(unsigned int Level, const char* format, ...) {
  if (!IsInitialised) return -1;
  if (Level > DebugLevel && Level > DebugLogLevel) return 0;

  // One byte beyond the formatter's limit stays free for the syslog line feed.
  char buf[BUFFERSIZE];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(buf, BUFFERSIZE - 2, format, ap);
  va_end(ap);
  if (n <= 0) return n;
  const size_t stored = static_cast<size_t>(n) < BUFFERSIZE - 3 ? static_cast<size_t>(n) : BUFFERSIZE - 3;

  if (Level <= DebugLevel) {
    fwrite(buf, 1, stored, stderr);
  }
  if (Level <= DebugLogLevel) {
    buf[stored] = '\n';
    buf[stored + 1] = '\0';
    syslog(static_cast<int>(Level), "%s", buf);
  }
  return n;
}
