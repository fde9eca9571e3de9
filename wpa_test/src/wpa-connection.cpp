#include "wpa_test/src/wpa-connection.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>  // wpa_ctrl.h uses size_t without including its header
#include <cstring>

#include <wpa_ctrl.h>

#include "shared/defines.h"

namespace ostrel {

const char* const C_WpaConnection::SOCKET_DIR = "/var/run/wpa_supplicant";

namespace {
const int kTimedOut = -2;  // wpa_ctrl_request's result for a reply time-out
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// The watchdog goes off a little after the limit, so that the client
// library's own time-out, which leaves the connection usable, comes first
// when both would end the same wait.
const long kGraceMs = 250;

// Shared with the signal handlers, so lock-free.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers read and write these");
std::atomic<int> g_EndingSignal{0};  // the first ending signal received, or 0
std::atomic<int> g_WaitingFd{-1};    // the connection the client library waits on, or -1
std::atomic<int> g_LimitPassed{0};   // the watchdog has ended that wait
std::atomic<unsigned> g_LimitMs{C_WpaConnection::REPLY_LIMIT_MS};

// The client library waits on through interrupted selects and sleeps: only a
// connection shut both ways ends its wait. Its select then finds the socket
// readable, its receive fails once it has read what was already queued, and
// its send fails at once.
void EndWait() {
  const int fd = g_WaitingFd.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

// Records the signal and ends the wait in progress.
void OnEndingSignal(int signal) {
  const int saved = errno;
  int none = 0;
  g_EndingSignal.compare_exchange_strong(none, signal);
  EndWait();
  errno = saved;
}

// The watchdog: at the limit, ends the wait in progress.
void OnLimit(int) {
  const int saved = errno;
  if (g_WaitingFd >= 0) {
    g_LimitPassed = 1;
    EndWait();
  }
  errno = saved;
}

// One call of the client library that waits on a connection. While it lasts,
// an ending signal ends the wait, and so does the deadline: a timer sends
// SIGALRM to this thread then. Made before the call, which is left out unless
// MayCall(): a signal before the check finds no call made, one after it finds
// the connection registered.
class C_Wait {
 public:
  C_Wait(wpa_ctrl* ctrl, const CDeadline& deadline) : m_Armed(false) {
    static const bool handled = [] {
      struct sigaction action;
      std::memset(&action, 0, sizeof(action));
      action.sa_handler = OnLimit;
      sigemptyset(&action.sa_mask);
      return sigaction(SIGALRM, &action, nullptr) == 0;
    }();
    g_LimitPassed = 0;
    g_WaitingFd = wpa_ctrl_get_fd(ctrl);
    const UINT32 left = deadline.Remaining();
    if (!handled || left == 0) return;
    sigevent event;
    std::memset(&event, 0, sizeof(event));
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = gettid();  // glibc has no name of its own for this member
    if (timer_create(CLOCK_MONOTONIC, &event, &m_Timer) != 0) return;
    itimerspec when;
    std::memset(&when, 0, sizeof(when));
    const long ms = static_cast<long>(left) + kGraceMs;
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = (ms % 1000) * 1000000L;
    if (timer_settime(m_Timer, 0, &when, nullptr) != 0) {
      timer_delete(m_Timer);
      return;
    }
    m_Armed = true;
  }
  ~C_Wait() {
    g_WaitingFd = -1;  // a signal from now on ends nothing
    if (m_Armed) timer_delete(m_Timer);
  }
  C_Wait(const C_Wait&) = delete;
  C_Wait& operator=(const C_Wait&) = delete;

  // No ending signal has come and the limit is kept: the call may be made
  // (without a watchdog it could wait on unbounded).
  bool MayCall() const { return g_EndingSignal == 0 && m_Armed && g_LimitPassed == 0; }
  bool Ended() const { return g_EndingSignal != 0; }
  // The limit ended the wait, or left no time for it. Whatever the call
  // returned then, the connection is of no further use.
  bool LimitPassed() const { return !Ended() && (!m_Armed || g_LimitPassed != 0); }

 private:
  timer_t m_Timer;
  bool m_Armed;
};

[[noreturn]] void ThrowEnded() { throw C_ExceptionInterrupted(g_EndingSignal); }
}  // namespace

C_ExceptionInterrupted::C_ExceptionInterrupted(int signal)
    : C_MsgException(128 + signal, "Wait for wpa_supplicant ended by signal " + std::to_string(signal)) {}

std::ostream& operator<<(std::ostream& os, const C_ExceptionConnectionFailed& e) {
  return os << static_cast<const C_MsgException&>(e);
}

C_WpaConnection::C_WpaConnection(std::string path) : m_Path(std::move(path)), m_Ctrl(nullptr), m_Stale(false) {
  m_Reply[0] = '\0';
  OpenConnection();
}

C_WpaConnection::~C_WpaConnection() { CloseConnection(); }

bool C_WpaConnection::OpenConnection() { return Open(CDeadline(g_LimitMs)); }

bool C_WpaConnection::Open(const CDeadline& deadline) {
  if (m_Ctrl != nullptr) return true;
  if (g_EndingSignal != 0) return false;
  wpa_ctrl* ctrl = wpa_ctrl_open(m_Path.c_str());
  if (ctrl == nullptr) return false;
  bool attached = false;
  {
    C_Wait wait(ctrl, deadline);
    if (wait.MayCall()) attached = wpa_ctrl_attach(ctrl) == 0;
    if (wait.Ended() || wait.LimitPassed()) attached = false;
  }
  if (!attached) {
    wpa_ctrl_close(ctrl);
    return false;
  }
  m_Ctrl = ctrl;
  m_Stale = false;
  return true;
}

void C_WpaConnection::CloseConnection() {
  if (m_Ctrl == nullptr) return;
  wpa_ctrl_close(m_Ctrl);
  m_Ctrl = nullptr;
  m_Stale = false;
}

// A connection kept open after a failed request may hold the late reply to
// that request; it would be taken for the reply to the next one. Event
// messages may keep coming as fast as they are read: the drain ends with the
// request's limit. False when the limit or a signal ended it.
bool C_WpaConnection::DrainLateReplies(const CDeadline& deadline) {
  C_Wait wait(m_Ctrl, deadline);
  for (;;) {
    if (!wait.MayCall()) return false;
    if (wpa_ctrl_pending(m_Ctrl) <= 0) break;
    size_t len = sizeof(m_Reply) - 1;
    if (wpa_ctrl_recv(m_Ctrl, m_Reply, &len) != 0) break;  // the request will find the fault
  }
  return !wait.Ended() && !wait.LimitPassed();
}

std::string C_WpaConnection::Request(const std::string& command) {
  const CDeadline deadline(g_LimitMs);
  if (!Open(deadline)) {
    if (g_EndingSignal != 0) ThrowEnded();
    THROW_MSGEXCPTN(WPAERR_Connection, "Failed to attach to wpa_supplicant");
  }
  if (m_Stale && DrainLateReplies(deadline)) m_Stale = false;

  size_t len = sizeof(m_Reply) - 1;
  int rc = -1;
  bool limitPassed = false;
  if (!m_Stale) {
    C_Wait wait(m_Ctrl, deadline);
    if (wait.MayCall()) rc = wpa_ctrl_request(m_Ctrl, command.data(), command.size(), m_Reply, &len, nullptr);
    limitPassed = wait.LimitPassed();
  } else if (g_EndingSignal == 0) {
    limitPassed = true;  // the drain did not end in time
  }
  if (g_EndingSignal != 0 || limitPassed) {
    CloseConnection();  // it may be shut: of no further use
    if (g_EndingSignal != 0) ThrowEnded();
    THROW_MSGEXCPTN(WPAERR_TimedOut, "Request to wpa_supplicant timed out");
  }
  if (rc < 0) {
    m_Stale = true;
    if (rc == kTimedOut) THROW_MSGEXCPTN(WPAERR_TimedOut, "Request to wpa_supplicant timed out");
    THROW_MSGEXCPTN(WPAERR_Connection, "Failed to send request to wpa_supplicant");
  }

  const size_t capacity = sizeof(m_Reply) - 1;
  if (len > capacity) len = capacity;
  CloseConnection();
  return TakeReply(m_Reply, len, len == capacity);
}

std::string C_WpaConnection::TakeReply(const char* data, size_t length, bool cut) {
  std::string reply(data, length);
  if (cut) reply.erase(reply.rfind('\n') + 1);  // npos + 1 is 0: no row finished
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return reply.substr(0, reply.find('\0'));
}

void C_WpaConnection::SetLimitMs(unsigned limitMs) { g_LimitMs = limitMs; }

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
