#include "wpa_test/src/wpa-connection.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstddef>  // wpa_ctrl.h uses size_t without including its header
#include <cstring>

#include <wpa_ctrl.h>

#include "shared/defines.h"
#include "tools/serial/deadline.h"

namespace ostrel {

const char* const C_WpaConnection::SOCKET_DIR = "/var/run/wpa_supplicant";

namespace {
const int kTimedOut = -2;  // wpa_ctrl_request's result for a reply time-out
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the signal handler, so lock-free.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads and writes these");
std::atomic<int> g_EndingSignal{0};  // the first ending signal received, or 0
std::atomic<int> g_WaitingFd{-1};    // the connection the client library waits on, or -1

// Records the signal and shuts the receiving side of the connection waited
// on: the client library's receive then returns at once with an error (it
// would wait on through an interrupted select).
void OnEndingSignal(int signal) {
  const int saved = errno;
  int none = 0;
  g_EndingSignal.compare_exchange_strong(none, signal);
  const int fd = g_WaitingFd.load();
  if (fd >= 0) shutdown(fd, SHUT_RD);
  errno = saved;
}

// One call of the client library that waits on a connection. While it lasts,
// an ending signal ends the wait; a request's event messages come to OnEvent.
// Made before the call, which is left out when Ended(): a signal before the
// check finds no call made, one after it finds the connection registered.
class C_Wait {
 public:
  C_Wait(wpa_ctrl* ctrl, UINT32 limitMs) : m_Fd(wpa_ctrl_get_fd(ctrl)), m_Deadline(limitMs), m_Expired(false) {
    s_Current = this;
    g_WaitingFd = m_Fd;
  }
  ~C_Wait() {
    g_WaitingFd = -1;
    s_Current = nullptr;
  }
  C_Wait(const C_Wait&) = delete;
  C_Wait& operator=(const C_Wait&) = delete;

  bool Ended() const { return g_EndingSignal != 0; }
  // The deadline passed while event messages kept the library waiting.
  bool Expired() const { return m_Expired; }

  // The client library's callback for each event message; the message is
  // dropped. The library would wait its full limit again after every
  // message, so the wait for the next one is done here, up to the deadline:
  // a message that arrives returns to the library, which reads it; at the
  // deadline the receiving side is shut, and the library's receive fails.
  static void OnEvent(char*, size_t) {
    C_Wait* wait = s_Current;
    if (wait == nullptr || wait->m_Expired) return;
    for (;;) {
      if (g_EndingSignal != 0) return;  // the handler has shut the connection
      const UINT32 left = wait->m_Deadline.Remaining();
      if (left == 0) break;
      pollfd next = {wait->m_Fd, POLLIN, 0};
      const int n = poll(&next, 1, static_cast<int>(left));
      if (n > 0 || (n < 0 && errno != EINTR)) return;
    }
    wait->m_Expired = true;
    shutdown(wait->m_Fd, SHUT_RD);
  }

 private:
  static C_Wait* s_Current;  // the library's callback has no argument of its own
  int m_Fd;
  CDeadline m_Deadline;
  bool m_Expired;
};

C_Wait* C_Wait::s_Current = nullptr;

[[noreturn]] void ThrowEnded() { throw C_ExceptionInterrupted(g_EndingSignal); }
}  // namespace

C_ExceptionInterrupted::C_ExceptionInterrupted(int signal)
    : C_MsgException(128 + signal, "Wait for wpa_supplicant ended by signal " + std::to_string(signal)) {}

std::ostream& operator<<(std::ostream& os, const C_ExceptionConnectionFailed& e) {
  return os << static_cast<const C_MsgException&>(e);
}

C_WpaConnection::C_WpaConnection(std::string path) : m_Path(std::move(path)), m_Ctrl(nullptr) {
  m_Reply[0] = '\0';
  OpenConnection();
}

C_WpaConnection::~C_WpaConnection() { CloseConnection(); }

bool C_WpaConnection::OpenConnection() {
  if (m_Ctrl != nullptr) return true;
  if (g_EndingSignal != 0) return false;
  wpa_ctrl* ctrl = wpa_ctrl_open(m_Path.c_str());
  if (ctrl == nullptr) return false;
  int rc = -1;
  {
    C_Wait wait(ctrl, REPLY_LIMIT_MS);
    if (!wait.Ended()) rc = wpa_ctrl_attach(ctrl);
  }
  if (rc != 0) {
    wpa_ctrl_close(ctrl);
    return false;
  }
  m_Ctrl = ctrl;
  return true;
}

void C_WpaConnection::CloseConnection() {
  if (m_Ctrl == nullptr) return;
  wpa_ctrl_close(m_Ctrl);
  m_Ctrl = nullptr;
}

// A connection kept open after a time-out may hold the late reply to that
// request; it would be taken for the reply to the next one.
void C_WpaConnection::DrainLateReplies() {
  while (wpa_ctrl_pending(m_Ctrl) > 0) {
    size_t len = sizeof(m_Reply) - 1;
    if (wpa_ctrl_recv(m_Ctrl, m_Reply, &len) != 0) break;
  }
}

std::string C_WpaConnection::Request(const std::string& command) {
  const bool reused = m_Ctrl != nullptr;
  if (!OpenConnection()) {
    if (g_EndingSignal != 0) ThrowEnded();
    THROW_MSGEXCPTN(WPAERR_Connection, "Failed to attach to wpa_supplicant");
  }
  if (reused) DrainLateReplies();

  size_t len = sizeof(m_Reply) - 1;
  int rc = -1;
  bool expired = false;
  {
    C_Wait wait(m_Ctrl, REPLY_LIMIT_MS);
    if (!wait.Ended())
      rc = wpa_ctrl_request(m_Ctrl, command.data(), command.size(), m_Reply, &len, C_Wait::OnEvent);
    expired = wait.Expired();
  }
  if (g_EndingSignal != 0 || (expired && rc != 0)) {
    CloseConnection();  // its receiving side may be shut: of no further use
    if (g_EndingSignal != 0) ThrowEnded();
    THROW_MSGEXCPTN(WPAERR_TimedOut, "Request to wpa_supplicant timed out");
  }
  if (rc == kTimedOut) THROW_MSGEXCPTN(WPAERR_TimedOut, "Request to wpa_supplicant timed out");
  if (rc < 0) THROW_MSGEXCPTN(WPAERR_Connection, "Failed to send request to wpa_supplicant");

  if (len > sizeof(m_Reply) - 1) len = sizeof(m_Reply) - 1;
  m_Reply[len] = '\0';
  if (len > 0 && m_Reply[len - 1] == '\n') m_Reply[len - 1] = '\0';
  CloseConnection();
  return std::string(m_Reply);
}

bool C_WpaConnection::CheckResponse(const std::string& reply, bool doThrow, const std::string& context) {
  if (reply.compare(0, 4, "FAIL") != 0) return true;
  if (!doThrow) return false;
  C_ExceptionStreamed<C_ExceptionConnectionFailed>()
      << (context.empty() ? std::string("Request failed") : context) << HANG_STREAM_FILE_LINE;
  return false;
}

void C_WpaConnection::EndWaitsOnSignals() {
  for (const int signal : kEndingSignals) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // e.g. under nohup
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

int C_WpaConnection::EndingSignal() { return g_EndingSignal; }

std::string C_WpaConnection::FindPathToConnectionSocket() { return FindPathToConnectionSocket(SOCKET_DIR); }

std::string C_WpaConnection::FindPathToConnectionSocket(const std::string& dir) {
  std::string name;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      if (entry->d_type != DT_SOCK && entry->d_type != DT_UNKNOWN) continue;
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      name = entry->d_name;
      break;
    }
    closedir(d);
  }
  return dir + "/" + name;
}

}  // namespace ostrel
