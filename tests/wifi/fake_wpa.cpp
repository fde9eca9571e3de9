#include "fake_wpa.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace hx420test {

FakeWpa::FakeWpa(std::string path) : m_Path(std::move(path)) {
  m_Fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (m_Fd < 0 || m_Path.size() >= sizeof(addr.sun_path)) throw std::runtime_error("fake socket");
  strcpy(addr.sun_path, m_Path.c_str());
  unlink(m_Path.c_str());
  if (bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    throw std::runtime_error("fake bind " + m_Path + ": " + strerror(errno));
  if (pipe2(m_Stop, O_CLOEXEC) != 0) throw std::runtime_error("fake pipe");
  m_Rules["ATTACH"] = {std::string("OK\n")};
  m_Thread = std::thread([this] { Serve(); });
}

FakeWpa::~FakeWpa() {
  Close();
  close(m_Stop[0]);
  close(m_Stop[1]);
}

void FakeWpa::On(const std::string& command, std::vector<std::optional<std::string>> replies) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Rules[command] = std::deque<std::optional<std::string>>(replies.begin(), replies.end());
}

void FakeWpa::Default(const std::string& reply) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Default = reply;
}

std::vector<std::string> FakeWpa::Commands() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Commands;
}

int FakeWpa::Attaches() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Attaches;
}

void FakeWpa::ClearCommands() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Commands.clear();
}

void FakeWpa::SendToLastClient(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  sendto(m_Fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&m_LastClient), m_LastClientLen);
}

void FakeWpa::StartFlood(std::chrono::milliseconds most) {
  StopFlood();
  sockaddr_un to;
  socklen_t toLen;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    to = m_LastClient;
    toLen = m_LastClientLen;
  }
  m_FloodStop = false;
  // A backlog of some 40,000 events, more than a client reads while the
  // flood waits for room: the client's queue is never found empty.
  const int backlog = 32 << 20;
  setsockopt(m_Fd, SOL_SOCKET, SO_SNDBUFFORCE, &backlog, sizeof(backlog));
  m_Flood = std::thread([this, to, toLen, most] {
    static const char kEvent[] = "<2>CTRL-EVENT-SCAN-RESULTS ";
    const auto end = std::chrono::steady_clock::now() + most;
    while (!m_FloodStop && std::chrono::steady_clock::now() < end) {
      if (sendto(m_Fd, kEvent, sizeof(kEvent) - 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), toLen) < 0)
        usleep(1000);  // no room, or the client has gone
    }
  });
}

void FakeWpa::StopFlood() {
  m_FloodStop = true;
  if (m_Flood.joinable()) m_Flood.join();
}

void FakeWpa::Close() {
  StopFlood();
  // The thread goes first: a socket that it still polls would live on.
  if (m_Thread.joinable()) {
    if (write(m_Stop[1], "x", 1) != 1) abort();
    m_Thread.join();
  }
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Fd < 0) return;
  close(m_Fd);
  m_Fd = -1;
  unlink(m_Path.c_str());
}

void FakeWpa::Serve() {
  for (;;) {
    pollfd fds[2] = {{m_Stop[0], POLLIN, 0}, {m_Fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) return;
    if (!(fds[1].revents & POLLIN)) continue;

    char buf[8192];
    sockaddr_un from{};
    socklen_t fromLen = sizeof(from);
    std::lock_guard<std::mutex> lock(m_Mutex);
    ssize_t n = recvfrom(m_Fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) continue;
    const std::string command(buf, static_cast<size_t>(n));
    m_LastClient = from;
    m_LastClientLen = fromLen;
    if (command == "ATTACH")
      ++m_Attaches;
    else
      m_Commands.push_back(command);
    std::optional<std::string> reply = m_Default;
    auto rule = m_Rules.find(command);
    if (rule != m_Rules.end() && !rule->second.empty()) {
      reply = rule->second.front();
      if (rule->second.size() > 1) rule->second.pop_front();
    }
    if (reply) sendto(m_Fd, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
  }
}

}  // namespace hx420test
