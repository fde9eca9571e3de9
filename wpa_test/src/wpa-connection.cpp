#include "wpa_test/src/wpa-connection.h"

#include <dirent.h>

#include <cstddef>  // wpa_ctrl.h uses size_t without including its header
#include <cstring>

#include <wpa_ctrl.h>

#include "shared/defines.h"

namespace ostrel {

const char* const C_WpaConnection::SOCKET_DIR = "/var/run/wpa_supplicant";

namespace {
const int kTimedOut = -2;  // wpa_ctrl_request's result for a reply time-out
}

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
  wpa_ctrl* ctrl = wpa_ctrl_open(m_Path.c_str());
  if (ctrl == nullptr) return false;
  if (wpa_ctrl_attach(ctrl) != 0) {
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
  if (!OpenConnection()) THROW_MSGEXCPTN(WPAERR_Connection, "Failed to attach to wpa_supplicant");
  if (reused) DrainLateReplies();

  size_t len = sizeof(m_Reply) - 1;
  const int rc = wpa_ctrl_request(m_Ctrl, command.data(), command.size(), m_Reply, &len, nullptr);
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
