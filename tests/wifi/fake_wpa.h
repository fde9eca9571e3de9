// A control socket of the test's own that answers like wpa_supplicant, or
// wrongly, or never: a Unix datagram socket served by a thread.
#ifndef HX420_TESTS_WIFI_FAKE_WPA_H
#define HX420_TESTS_WIFI_FAKE_WPA_H

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hx420test {

class FakeWpa {
 public:
  // Binds path (its directory must exist) and starts answering: "ATTACH"
  // with "OK\n", every command without a rule with "UNKNOWN COMMAND\n".
  explicit FakeWpa(std::string path);
  ~FakeWpa();

  // Replies to a command, taken in turn; the last one stays. std::nullopt
  // means no reply at all.
  void On(const std::string& command, std::vector<std::optional<std::string>> replies);
  void On(const std::string& command, const std::string& reply) {
    On(command, std::vector<std::optional<std::string>>{reply});
  }
  // No reply to the command.
  void Silent(const std::string& command) { On(command, {std::nullopt}); }
  // The reply to every command without a rule ("UNKNOWN COMMAND\n" at first).
  void Default(const std::string& reply);

  // The commands received in order, "ATTACH" left out.
  std::vector<std::string> Commands();
  int Attaches();
  void ClearCommands();

  // Sends text to the client that sent the last command.
  void SendToLastClient(const std::string& text);
  // Sends event messages to the client that sent the last command, as fast
  // as they go and as long as there is room, until StopFlood or until `most`
  // has passed.
  void StartFlood(std::chrono::milliseconds most);
  void StopFlood();
  // Stops answering, closes and removes the socket: later sends fail.
  void Close();

 private:
  void Serve();

  std::string m_Path;
  int m_Fd;
  int m_Stop[2];
  std::thread m_Thread;
  std::thread m_Flood;
  std::atomic<bool> m_FloodStop{false};
  std::mutex m_Mutex;
  std::map<std::string, std::deque<std::optional<std::string>>> m_Rules;
  std::vector<std::string> m_Commands;
  int m_Attaches = 0;
  std::string m_Default = "UNKNOWN COMMAND\n";
  sockaddr_un m_LastClient{};
  socklen_t m_LastClientLen = 0;
};

}  // namespace hx420test

#endif
