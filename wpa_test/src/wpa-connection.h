// The Wi-Fi program's only path to wpa_supplicant: one control connection
// that is opened and attached for each request and closed when the reply has
// arrived, and the Wi-Fi error types.
#ifndef HX420_WPA_TEST_WPA_CONNECTION_H
#define HX420_WPA_TEST_WPA_CONNECTION_H

#include <exception>
#include <ostream>
#include <sstream>
#include <string>

#include "shared/exceptions.h"
#include "tools/serial/deadline.h"

struct wpa_ctrl;

namespace ostrel {

// Error numbers of the Wi-Fi program.
enum E_WpaErrors : int {
  WPAERR_AuthIndex = 4,         // authentication index outside the table
  WPAERR_TimedOut = 7,          // no reply within the client library's limit
  WPAERR_NoCurrentNetwork = 10, // no current network known
  WPAERR_Invalid = 16,          // bad key, no interface list, address lookup failed
  WPAERR_Connection = 17,       // no connection, send failure, refused command
  WPAERR_NoSuchNode = 256,      // lookups and the SSID rule
  WPAERR_NoSuchKey = 1536,      // a key missing from a reply
};

// A refused command.
class C_ExceptionConnectionFailed : public C_MsgException {
 public:
  explicit C_ExceptionConnectionFailed(const std::string& text) : C_MsgException(WPAERR_Connection, text) {}
  virtual ~C_ExceptionConnectionFailed() noexcept {}
};

// A network, SSID, BSS entry or attribute that is not there.
class C_ExceptionNoSuchNode : public C_MsgException {
 public:
  explicit C_ExceptionNoSuchNode(const std::string& text) : C_MsgException(WPAERR_NoSuchNode, text) {}
  virtual ~C_ExceptionNoSuchNode() noexcept {}
};

// An SSID that breaks the SSID rule.
class C_ExceptionRegex : public C_MsgException {
 public:
  explicit C_ExceptionRegex(const std::string& text) : C_MsgException(WPAERR_NoSuchNode, text) {}
  virtual ~C_ExceptionRegex() noexcept {}
};

// Writes "ErrNo: <n>, Msg: <text>" as for every C_MsgException.
std::ostream& operator<<(std::ostream& os, const C_ExceptionConnectionFailed& e);

// A wait for wpa_supplicant that a signal ended (C_WpaConnection::EndWaitsOnSignals).
// Its number is 128 and the signal: the exit status that a shell shows for a
// program that the signal ended.
class C_ExceptionInterrupted : public C_MsgException {
 public:
  explicit C_ExceptionInterrupted(int signal);
  virtual ~C_ExceptionInterrupted() noexcept {}
  int Signal() const { return err() - 128; }
};

// Collects a message with << and throws it as T when it goes:
//   C_ExceptionStreamed<C_ExceptionNoSuchNode>() << "No such ID: " << id;
// Create it only as the last thing before leaving the throwing scope. While
// another exception is already on its way out, it throws nothing.
template <typename T>
class C_ExceptionStreamed {
 public:
  C_ExceptionStreamed() : m_Stream(std::ios::in | std::ios::out), m_Uncaught(std::uncaught_exceptions()) {}
  C_ExceptionStreamed(const C_ExceptionStreamed&) = delete;
  C_ExceptionStreamed& operator=(const C_ExceptionStreamed&) = delete;
  ~C_ExceptionStreamed() noexcept(false) {
    if (std::uncaught_exceptions() > m_Uncaught) return;
    throw T(m_Stream.str());
  }

  template <typename V>
  C_ExceptionStreamed& operator<<(const V& value) {
    m_Stream << value;
    return *this;
  }

 private:
  std::stringstream m_Stream;
  int m_Uncaught;
};

class C_WpaConnection {
 public:
  static const char* const SOCKET_DIR;  // "/var/run/wpa_supplicant"
  // wpa_supplicant builds a reply in at most REPLY_MAX bytes. The buffer
  // holds one byte more, so that a longer reply (which the client library
  // cuts to what fits) shows as filling it, and the terminator.
  static const size_t REPLY_MAX = 4096;
  static const size_t REPLY_SIZE = REPLY_MAX + 2;
  static const unsigned REPLY_LIMIT_MS = 10000;  // what a request may take in all

  // Stores the path and tries once to open and attach (within
  // REPLY_LIMIT_MS); never fails.
  explicit C_WpaConnection(std::string path);
  // Closes a connection that is still open.
  ~C_WpaConnection();
  C_WpaConnection(const C_WpaConnection&) = delete;
  C_WpaConnection& operator=(const C_WpaConnection&) = delete;

  // Opens and attaches; false when that fails or has not ended within
  // REPLY_LIMIT_MS (whatever the daemon sends meanwhile).
  bool OpenConnection();
  void CloseConnection();
  bool IsConnected() const { return m_Ctrl != nullptr; }

  // Sends one command and returns the reply without its last line feed.
  // Throws C_MsgException 17 (no connection, send failure) or 7 (time-out).
  // The request ends within REPLY_LIMIT_MS in all, its opening, attaching
  // and reading included, whatever arrives meanwhile; event messages are
  // dropped. After the client library's own time-out or a send failure the
  // connection stays open for the next request, which first drops any late
  // reply; when the limit itself ended the request, its connection is closed.
  std::string Request(const std::string& command);

  // The reply in the first `length` bytes of data: up to its first NUL, one
  // last line feed removed. A reply that was cut (`cut`) loses its unfinished
  // last row: it ends at its last line feed, and is empty without one.
  static std::string TakeReply(const char* data, size_t length, bool cut);

  // True unless the reply begins with "FAIL" (every refusal of
  // wpa_supplicant does). A refusal throws C_ExceptionConnectionFailed with
  // the context ("Request failed" when empty) when doThrow is set.
  static bool CheckResponse(const std::string& reply, bool doThrow, const std::string& context);

  // The first socket in SOCKET_DIR (in directory order), or SOCKET_DIR and
  // "/" when there is none.
  static std::string FindPathToConnectionSocket();
  static std::string FindPathToConnectionSocket(const std::string& dir);

  // From now on SIGTERM, SIGINT, SIGHUP and SIGQUIT (those not ignored) end the wait
  // for wpa_supplicant in progress at once instead of the process: that
  // request and every later one close their connection and throw
  // C_ExceptionInterrupted, and no connection opens any more. The caller
  // then closes the connections that are still open and ends. Meant for a
  // program with one thread.
  static void EndWaitsOnSignals();
  // The first of those signals received, or 0.
  static int EndingSignal();

  // The limit of each request and of each opening: REPLY_LIMIT_MS unless a
  // test makes it shorter. It is kept with SIGALRM, sent to the waiting
  // thread: a program that uses this class leaves that signal to it.
  static void SetLimitMs(unsigned limitMs);

  const std::string& Path() const { return m_Path; }

 private:
  bool Open(const CDeadline& deadline);
  bool DrainLateReplies(const CDeadline& deadline);

  std::string m_Path;
  wpa_ctrl* m_Ctrl;
  bool m_Stale;  // a late reply may still come on the open connection
  char m_Reply[REPLY_SIZE];
};

}  // namespace ostrel

#endif
