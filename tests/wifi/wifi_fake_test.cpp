// The Wi-Fi component against a control socket of the test's own that
// answers as scripted, wrongly or never. Runs in the sandbox (private /run,
// /tmp, PID and network namespaces, with a veth pair wl0/wl0p), where the
// fake takes wpa_supplicant's place at /var/run/wpa_supplicant/wl0 and
// stand-ins for killall and dhcpcd come first on PATH.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_wpa.h"
#include "wifi_sandbox.h"
#include "wpa_test/src/network-config.h"
#include "wpa_test/src/wpa-connection.h"
#include "wpa_test/src/wpa-interface.h"

namespace {

using hx420test::ClientSockets;
using hx420test::DhcpCalls;
using hx420test::FakeWpa;
using hx420test::Thrown;
using ostrel::C_Exception;
using ostrel::C_MsgException;
using ostrel::C_NetworkConfig;
using ostrel::C_WpaConnection;
using ostrel::C_WpaInterface;
using Strings = std::vector<std::string>;

const char kSocketDir[] = "/var/run/wpa_supplicant";
const char kSocket[] = "/var/run/wpa_supplicant/wl0";
const char kListHeader[] = "network id / ssid / bssid / flags\n";

// The error text without its " file:line" trailer, and the trailer's file.
std::string Head(const char* what) {
  std::string text = what;
  return text.substr(0, text.rfind(' '));
}
std::string TrailerFile(const char* what) {
  std::string text = what;
  text = text.substr(text.rfind(' ') + 1);
  return text.substr(0, text.find(':'));
}

// How long f takes, in seconds.
double Seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Sandboxed : public testing::Test {
 protected:
  void SetUp() override {
    if (!hx420test::InSandbox()) GTEST_SKIP() << "runs only inside tests/sandbox/sandbox.sh";
    mkdir(kSocketDir, 0750);
    hx420test::InstallDhcpStandIns();
  }
};

// ---------------------------------------------------------------- connection

class Connection : public Sandboxed {
 protected:
  void SetUp() override {
    Sandboxed::SetUp();
    if (IsSkipped()) return;
    char dir[] = "/tmp/hx420-wpa-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_Dir = dir;
    m_Path = m_Dir + "/ctrl";
  }
  std::string m_Dir, m_Path;
};

// Rows of `width` bytes each, line feed included, as many as fill `size`
// bytes; the last one is cut when `size` is not a multiple of `width`.
std::string Rows(size_t size, size_t width) {
  std::string text;
  for (int n = 0; text.size() < size; ++n) {
    std::string row = std::to_string(n) + "\t";
    row += std::string(width - 1 - row.size(), 'r') + "\n";
    text += row;
  }
  return text.substr(0, size);
}

TEST_F(Connection, RepliesLoseOneLastLineFeedAndEndAtANulOrAtTheirLastFinishedRowWhenCut) {
  FakeWpa fake(m_Path);
  // wpa_supplicant's longest reply is 4096 bytes; the buffer takes one more,
  // so that a longer reply shows as cut.
  const size_t longest = 4096, cut = longest + 1;
  const struct {
    std::string reply, result;
  } cases[] = {
      {"", ""},
      {"OK\n", "OK"},
      {"\n", ""},
      {"a\n\n", "a\n"},
      {std::string("ab\0cd\n", 6), "ab"},
      {"line 1\nline 2", "line 1\nline 2"},
      {std::string(3000, 'y'), std::string(3000, 'y')},
      {Rows(longest, 64), Rows(longest - 1, 64)},
      {Rows(longest, 50), Rows(longest, 50)},  // not cut: a last row without a line feed is the daemon's
      {Rows(cut, 241), Rows(cut - 1, 241)},    // cut just after a line feed: nothing is lost
      {Rows(cut, 64), Rows(longest - 1, 64)},  // one byte of the next row
      {Rows(cut, 50), Rows(4050 - 1, 50)},
      {Rows(9000, 50), Rows(4050 - 1, 50)},
      {std::string(5000, 'y'), ""},
  };
  C_WpaConnection connection(m_Path);
  for (const auto& c : cases) {
    fake.On("CMD", c.reply);
    const std::string reply = connection.Request("CMD");
    if (c.result.size() < 100) {
      EXPECT_EQ(reply, c.result) << testing::PrintToString(c.reply);
    } else {  // without pages of text
      EXPECT_EQ(reply.size(), c.result.size()) << c.reply.size() << " bytes";
      EXPECT_TRUE(reply == c.result) << c.reply.size() << " bytes";
    }
    EXPECT_FALSE(connection.IsConnected());
  }
  // Each request attached once; the first used the connection of the constructor.
  EXPECT_EQ(fake.Attaches(), static_cast<int>(sizeof(cases) / sizeof(cases[0])));
  EXPECT_EQ(ClientSockets(), 0);
}

TEST_F(Connection, NoDaemonOrARefusedAttachFailsAtTheRequestWithError17) {
  FakeWpa refusing(m_Dir + "/refusing");
  refusing.On("ATTACH", "FAIL\n");
  for (const std::string& path : {m_Path, m_Dir + "/refusing"}) {
    C_WpaConnection connection(path);
    EXPECT_FALSE(connection.IsConnected());
    auto e = Thrown<C_MsgException>([&] { connection.Request("PING"); });
    ASSERT_TRUE(e) << path;
    EXPECT_EQ(e->err(), 17);
    EXPECT_EQ(Head(e->what()), "Failed to attach to wpa_supplicant");
    EXPECT_EQ(TrailerFile(e->what()), "wpa-connection.cpp");
    EXPECT_EQ(ClientSockets(), 0) << path;
  }
  EXPECT_TRUE(refusing.Commands().empty());
}

TEST_F(Connection, ATimedOutRequestKeepsTheConnectionAndItsLateReplyIsDrained) {
  FakeWpa fake(m_Path);
  fake.On("PING", {std::nullopt, std::string("PONG\n")});
  C_WpaConnection connection(m_Path);
  std::optional<C_MsgException> e;
  const double took = Seconds([&] { e = Thrown<C_MsgException>([&] { connection.Request("PING"); }); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->err(), 7);
  EXPECT_EQ(Head(e->what()), "Request to wpa_supplicant timed out");
  EXPECT_TRUE(connection.IsConnected());
  EXPECT_GE(took, 9.99);  // the client library's own wait
  EXPECT_LT(took, 12.0);

  fake.SendToLastClient("LATE\n");
  EXPECT_EQ(connection.Request("PING"), "PONG");
  EXPECT_EQ(fake.Attaches(), 1);  // the second request reused the connection
  EXPECT_FALSE(connection.IsConnected());
}

// Sends an event message to the fake's last client every period, count
// times, then `last` when it is not empty; stops early when it goes.
class Events {
 public:
  Events(FakeWpa& fake, std::chrono::milliseconds period, int count, std::string last = "")
      : m_Thread([=, &fake] {
          for (int i = 0; i < count; ++i) {
            if (Stopped(period)) return;
            fake.SendToLastClient("<3>CTRL-EVENT-SCAN-STARTED ");
          }
          if (!last.empty()) fake.SendToLastClient(last);
        }) {}
  ~Events() {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Stop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
  }

 private:
  bool Stopped(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Wake.wait_for(lock, wait, [this] { return m_Stop; });
  }
  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  bool m_Stop = false;
  std::thread m_Thread;  // last: it uses the members above
};

TEST_F(Connection, EventMessagesAreDroppedAndHoldARequestNoLongerThanTenSecondsInAll) {
  using namespace std::chrono;
  FakeWpa fake(m_Path);
  fake.Silent("PING");
  C_WpaConnection connection(m_Path);
  auto start = steady_clock::now();
  {
    Events events(fake, milliseconds(500), 3, "PONG\n");
    EXPECT_EQ(connection.Request("PING"), "PONG");
  }
  // The reply was read when it came, after 1.5 s.
  const double replied = duration<double>(steady_clock::now() - start).count();
  EXPECT_GE(replied, 1.45);
  EXPECT_LT(replied, 3.0);

  // Every event would start the client library's 10 s wait again.
  start = steady_clock::now();
  std::optional<C_MsgException> e;
  {
    Events events(fake, seconds(3), 7);
    e = Thrown<C_MsgException>([&] { connection.Request("PING"); });
  }
  const double took = duration<double>(steady_clock::now() - start).count();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->err(), 7);
  EXPECT_EQ(Head(e->what()), "Request to wpa_supplicant timed out");
  EXPECT_GE(took, 9.99);
  EXPECT_LT(took, 12.0);
  // The connection was closed, and the next request opens a new one.
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_EQ(ClientSockets(), 0);
  fake.On("PING", "PONG\n");
  EXPECT_EQ(connection.Request("PING"), "PONG");
  EXPECT_EQ(fake.Attaches(), 3);
}

// Keeps the calling thread, and the threads that it starts from now on, on
// one core while it lasts.
class OneCore {
 public:
  OneCore() {
    sched_getaffinity(0, sizeof(m_Old), &m_Old);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &m_Old)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof(one), &one);
  }
  ~OneCore() { sched_setaffinity(0, sizeof(m_Old), &m_Old); }

 private:
  cpu_set_t m_Old;
};

// The calling thread at the lowest priority (nice 19) while it lasts: a busy
// device.
class LowestPriority {
 public:
  LowestPriority() : m_Old(getpriority(PRIO_PROCESS, gettid())) { setpriority(PRIO_PROCESS, gettid(), 19); }
  ~LowestPriority() { setpriority(PRIO_PROCESS, gettid(), m_Old); }

 private:
  int m_Old;
};

// A control socket whose daemon reads nothing: its queue is full, and a
// client's send finds no room.
class FullSocket {
 public:
  explicit FullSocket(const std::string& path) : m_Path(path), m_Fd(socket(AF_UNIX, SOCK_DGRAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path.c_str());
    if (bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ADD_FAILURE() << strerror(errno);
    const int filler = socket(AF_UNIX, SOCK_DGRAM, 0);
    while (sendto(filler, "x", 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 1) {
    }
    close(filler);
  }
  ~FullSocket() {
    close(m_Fd);
    unlink(m_Path.c_str());
  }

 private:
  std::string m_Path;
  int m_Fd;
};

// Requests limited to 3 s instead of 10 s, so that the bounds show quickly.
class Limited : public Connection {
 protected:
  static constexpr double kLimit = 3.0;
  void SetUp() override {
    Connection::SetUp();
    C_WpaConnection::SetLimitMs(static_cast<unsigned>(kLimit * 1000));
  }
  void TearDown() override { C_WpaConnection::SetLimitMs(C_WpaConnection::REPLY_LIMIT_MS); }

  // A wait that the limit ended: not before it, and well before twice it.
  static void ExpectEndedByTheLimit(double took, const std::string& what) {
    EXPECT_GE(took, kLimit - 0.01) << what;
    EXPECT_LT(took, kLimit * 1.5) << what;
  }
};

TEST_F(Limited, EveryWaitForTheDaemonEndsByTheLimitWhateverTheDaemonSends) {
  using std::chrono::milliseconds;
  const auto expectError = [](const std::optional<C_MsgException>& e, int err, const std::string& text) {
    ASSERT_TRUE(e) << text;
    EXPECT_EQ(e->err(), err);
    EXPECT_EQ(Head(e->what()), text);
  };
  const std::string attachFailed = "Failed to attach to wpa_supplicant";
  const std::string timedOut = "Request to wpa_supplicant timed out";
  const struct {
    const char* what;
    std::function<void(const std::string& path)> run;
  } cases[] = {
      {"an attach answered only by events, one every 500 ms",
       [&](const std::string& path) {
         FakeWpa fake(path);
         fake.Silent("ATTACH");
         Events events(fake, milliseconds(500), 40);
         std::unique_ptr<C_WpaConnection> connection;
         ExpectEndedByTheLimit(Seconds([&] { connection = std::make_unique<C_WpaConnection>(path); }), "open");
         EXPECT_FALSE(connection->IsConnected());
         std::optional<C_MsgException> e;
         ExpectEndedByTheLimit(Seconds([&] { e = Thrown<C_MsgException>([&] { connection->Request("PING"); }); }),
                               "request");
         expectError(e, 17, attachFailed);
         EXPECT_EQ(fake.Attaches(), 2);
       }},
      {"a request answered only by events",
       [&](const std::string& path) {
         FakeWpa fake(path);
         fake.Silent("PING");
         C_WpaConnection connection(path);
         Events events(fake, milliseconds(500), 40);
         std::optional<C_MsgException> e;
         ExpectEndedByTheLimit(Seconds([&] { e = Thrown<C_MsgException>([&] { connection.Request("PING"); }); }),
                               "request");
         expectError(e, 7, timedOut);
         EXPECT_FALSE(connection.IsConnected());
       }},
      {"a request not answered at all",
       [&](const std::string& path) {
         FakeWpa fake(path);
         fake.Silent("PING");
         C_WpaConnection connection(path);
         std::optional<C_MsgException> e;
         ExpectEndedByTheLimit(Seconds([&] { e = Thrown<C_MsgException>([&] { connection.Request("PING"); }); }),
                               "request");
         expectError(e, 7, timedOut);
       }},
      {"an attach of 2.5 s counts against the request's limit",
       [&](const std::string& path) {
         FakeWpa fake(path);
         fake.On("ATTACH", {std::string("FAIL\n"), std::nullopt});
         fake.Silent("PING");
         C_WpaConnection connection(path);
         ASSERT_FALSE(connection.IsConnected());
         Events events(fake, milliseconds(500), 5, "OK\n");
         std::optional<C_MsgException> e;
         ExpectEndedByTheLimit(Seconds([&] { e = Thrown<C_MsgException>([&] { connection.Request("PING"); }); }),
                               "request");
         expectError(e, 7, timedOut);
         EXPECT_EQ(fake.Commands(), Strings{"PING"});
       }},
      {"a daemon that reads nothing, its queue full",
       [&](const std::string& path) {
         FullSocket full(path);
         std::unique_ptr<C_WpaConnection> connection;
         ExpectEndedByTheLimit(Seconds([&] { connection = std::make_unique<C_WpaConnection>(path); }), "open");
         EXPECT_FALSE(connection->IsConnected());
         std::optional<C_MsgException> e;
         ExpectEndedByTheLimit(Seconds([&] { e = Thrown<C_MsgException>([&] { connection->Request("PING"); }); }),
                               "request");
         expectError(e, 17, attachFailed);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.run(m_Dir + "/ctrl" + std::to_string(n++));
    EXPECT_EQ(ClientSockets(), 0);
  }
}

TEST_F(Limited, ADrainOfLateRepliesEndsByTheLimitWhileEventsKeepComing) {
  // One core, the program at the lowest priority: every event it reads is
  // replaced at once, and the queue is never found empty.
  OneCore oneCore;
  FakeWpa fake(m_Path);
  fake.Silent("PING");
  C_WpaConnection connection(m_Path);
  // The client library's own time-out (10 s) leaves the connection open, with
  // a reply that may still come.
  C_WpaConnection::SetLimitMs(C_WpaConnection::REPLY_LIMIT_MS + 2000);
  auto e = Thrown<C_MsgException>([&] { connection.Request("PING"); });
  ASSERT_TRUE(e);
  ASSERT_EQ(e->err(), 7);
  ASSERT_TRUE(connection.IsConnected());

  C_WpaConnection::SetLimitMs(static_cast<unsigned>(kLimit * 1000));
  fake.On("PING", "PONG\n");
  fake.StartFlood(std::chrono::seconds(15));
  usleep(200000);  // the flood is under way when the request comes
  double took;
  {
    LowestPriority busy;
    took = Seconds([&] { e = Thrown<C_MsgException>([&] { connection.Request("PING"); }); });
  }
  fake.StopFlood();
  ExpectEndedByTheLimit(took, "drain");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->err(), 7);
  EXPECT_EQ(Head(e->what()), "Request to wpa_supplicant timed out");
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_EQ(fake.Commands(), Strings{"PING"});  // the second one was never sent
  EXPECT_EQ(ClientSockets(), 0);
  EXPECT_EQ(connection.Request("PING"), "PONG");
}

// How a child process that ended its waits on a signal, as wpa_test does,
// ended: its exit status and the seconds from the signal to its end.
struct Ending {
  int status;
  double took;
};

// Runs `child` in a child process, which exits with the interrupted error's
// number (128 + the signal), with 0 when `child` returns or with 1 on another
// error. Once `ready()` holds, `during()` starts what the wait should meet
// (it returns what stops that), and a moment later the child gets the signal.
Ending EndBySignal(int signal, const std::function<void()>& child, const std::function<bool()>& ready,
                   const std::function<std::function<void()>()>& during) {
  const pid_t pid = fork();
  if (pid == 0) {
    C_WpaConnection::EndWaitsOnSignals();
    int status = 0;
    try {
      child();
    } catch (const ostrel::C_ExceptionInterrupted& e) {
      status = e.err();
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }
  for (int i = 0; i < 1000 && !ready(); ++i) usleep(10000);
  const std::function<void()> stop = during ? during() : std::function<void()>();
  usleep(300000);
  const auto start = std::chrono::steady_clock::now();
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (stop) stop();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, took};
}

TEST_F(Connection, AnEndingSignalEndsEveryWaitAtOnceAndLeavesNoClientSocket) {
  using std::chrono::milliseconds;
  std::unique_ptr<FakeWpa> fake;
  std::unique_ptr<FullSocket> full;
  std::unique_ptr<Events> events;
  const auto request = [&](const std::string& path) {
    C_WpaConnection connection(path);
    connection.Request("PING");
  };
  const auto attached = [&] { return fake->Attaches() > 0; };
  const auto asked = [&] { return !fake->Commands().empty(); };
  const struct {
    const char* what;
    int signal;
    std::function<void(const std::string&)> setUp;
    std::function<void(const std::string&)> child;
    std::function<bool()> ready;
    std::function<std::function<void()>()> during;
  } cases[] = {
      {"before the connection opens", SIGTERM, [&](const std::string& path) { fake = std::make_unique<FakeWpa>(path); },
       [&](const std::string& path) {
         raise(SIGTERM);
         request(path);
       },
       [] { return true; }, nullptr},
      {"in an attach not answered", SIGINT,
       [&](const std::string& path) {
         fake = std::make_unique<FakeWpa>(path);
         fake->Silent("ATTACH");
       },
       request, attached, nullptr},
      {"in an attach answered only by events", SIGHUP,
       [&](const std::string& path) {
         fake = std::make_unique<FakeWpa>(path);
         fake->Silent("ATTACH");
       },
       request, attached,
       [&] {
         events = std::make_unique<Events>(*fake, milliseconds(100), 1000);
         return [&] { events.reset(); };
       }},
      {"in a request not answered", SIGTERM,
       [&](const std::string& path) {
         fake = std::make_unique<FakeWpa>(path);
         fake->Silent("PING");
       },
       request, asked, nullptr},
      {"in a request under a flood of events", SIGTERM,
       [&](const std::string& path) {
         fake = std::make_unique<FakeWpa>(path);
         fake->Silent("PING");
       },
       request, asked,
       [&] {
         fake->StartFlood(std::chrono::seconds(20));
         return [&] { fake->StopFlood(); };
       }},
      {"in a send that finds the daemon's queue full", SIGTERM,
       [&](const std::string& path) {
         fake.reset();
         full = std::make_unique<FullSocket>(path);
       },
       request, [] { return true; }, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = m_Dir + "/ctrl" + std::to_string(n++);
    c.setUp(path);
    const Ending ending = EndBySignal(c.signal, [&] { c.child(path); }, c.ready, c.during);
    EXPECT_EQ(ending.status, 128 + c.signal);
    EXPECT_LT(ending.took, 1.0);
    EXPECT_EQ(ClientSockets(), 0);
    if (n == 1) {
      EXPECT_EQ(fake->Attaches(), 0);
    }
    full.reset();
    fake.reset();
  }
}

TEST_F(Connection, AnEndingSignalEndsADrainOfLateRepliesWhileEventsKeepComing) {
  OneCore oneCore;  // the flood and the child share it, the child at the lowest priority
  FakeWpa fake(m_Path);
  fake.Silent("PING");
  const Ending ending = EndBySignal(
      SIGTERM,
      [&] {
        C_WpaConnection connection(m_Path);
        LowestPriority busy;
        // The client library's own time-out leaves the connection open.
        if (!Thrown<C_MsgException>([&] { connection.Request("PING"); }) || !connection.IsConnected()) return;
        usleep(600000);  // the flood starts meanwhile
        connection.Request("PING");
      },
      [&] { return !fake.Commands().empty(); },
      [&] {
        // After the time-out of the first request; the signal comes a second
        // after the second request has begun to drain.
        usleep((C_WpaConnection::REPLY_LIMIT_MS + 300) * 1000);
        fake.StartFlood(std::chrono::seconds(20));
        usleep(1000000);
        return [&] { fake.StopFlood(); };
      });
  EXPECT_EQ(ending.status, 128 + SIGTERM);
  EXPECT_LT(ending.took, 1.0);
  EXPECT_EQ(fake.Commands(), Strings{"PING"});  // the signal came in the drain
  EXPECT_EQ(ClientSockets(), 0);
}

TEST_F(Connection, ASendFailureKeepsTheConnectionOpen) {
  auto fake = std::make_unique<FakeWpa>(m_Path);
  C_WpaConnection connection(m_Path);
  ASSERT_TRUE(connection.IsConnected());
  fake->Close();
  for (int i = 0; i < 2; ++i) {
    auto e = Thrown<C_MsgException>([&] { connection.Request("PING"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->err(), 17);
    EXPECT_EQ(Head(e->what()), "Failed to send request to wpa_supplicant");
    EXPECT_TRUE(connection.IsConnected());
  }
}

TEST_F(Connection, AConnectionClosesWhenItGoes) {
  FakeWpa fake(m_Path);
  {
    C_WpaConnection connection(m_Path);
    ASSERT_TRUE(connection.IsConnected());
    EXPECT_EQ(ClientSockets(), 1);
  }
  EXPECT_EQ(ClientSockets(), 0);
}

TEST_F(Connection, TheFirstSocketTheDirectoryListsIsUsed) {
  // Two sockets, a file and a directory; which socket comes first is the
  // directory's order, not the names'.
  std::vector<std::unique_ptr<FakeWpa>> fakes;
  for (const char* name : {"a", "z"}) fakes.push_back(std::make_unique<FakeWpa>(m_Dir + "/" + name));
  std::ofstream(m_Dir + "/0-file") << "x";
  mkdir((m_Dir + "/0-dir").c_str(), 0755);
  std::string first;
  DIR* d = opendir(m_Dir.c_str());
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (first.empty() && (name == "a" || name == "z")) first = name;
  }
  closedir(d);
  EXPECT_EQ(C_WpaConnection::FindPathToConnectionSocket(m_Dir), m_Dir + "/" + first);

  const std::string empty = m_Dir + "/0-dir";
  EXPECT_EQ(C_WpaConnection::FindPathToConnectionSocket(empty), empty + "/");
  EXPECT_EQ(C_WpaConnection::FindPathToConnectionSocket(m_Dir + "/none"), m_Dir + "/none/");
  rmdir(kSocketDir);
  EXPECT_EQ(C_WpaConnection::FindPathToConnectionSocket(), "/var/run/wpa_supplicant/");
}

// ------------------------------------------------------------- configuration

class Config : public Connection {
 protected:
  void SetUp() override {
    Connection::SetUp();
    if (IsSkipped()) return;
    m_Fake = std::make_unique<FakeWpa>(m_Path);
    m_Fake->Default("OK\n");
    m_Fake->On("ADD_NETWORK", "4\n");
    m_Connection = std::make_unique<C_WpaConnection>(m_Path);
  }
  std::unique_ptr<FakeWpa> m_Fake;
  std::unique_ptr<C_WpaConnection> m_Connection;
};

TEST_F(Config, CreatingANetworkSendsItsCommandsByteForByte) {
  const std::string hex64 = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123";
  const struct {
    std::string ssid;
    ostrel::E_WpaAuthentication auth;
    std::string psk;
    Strings commands;
  } cases[] = {
      {"HomeNet_2-G", ostrel::WPAAUTH_Wpa2Psk, "0123456789",
       {"ADD_NETWORK", "SET_NETWORK 4 ssid \"HomeNet_2-G\"", "SET_NETWORK 4 psk \"0123456789\"",
        "SET_NETWORK 4 key_mgmt WPA-PSK"}},
      {"", ostrel::WPAAUTH_Wpa2Psk, "", {"ADD_NETWORK", "SET_NETWORK 4 key_mgmt NONE"}},
      {"-", ostrel::WPAAUTH_None, "12345678",
       {"ADD_NETWORK", "SET_NETWORK 4 ssid \"-\"", "SET_NETWORK 4 psk \"12345678\"", "SET_NETWORK 4 key_mgmt WPA-PSK"}},
      {"N", ostrel::WPAAUTH_WpaPsk, std::string(63, 'k'),
       {"ADD_NETWORK", "SET_NETWORK 4 ssid \"N\"", "SET_NETWORK 4 psk \"" + std::string(63, 'k') + "\"",
        "SET_NETWORK 4 key_mgmt WPA-PSK"}},
      {"N", ostrel::WPAAUTH_WpaPsk, hex64,
       {"ADD_NETWORK", "SET_NETWORK 4 ssid \"N\"", "SET_NETWORK 4 psk " + hex64, "SET_NETWORK 4 key_mgmt WPA-PSK"}},
  };
  for (const auto& c : cases) {
    m_Fake->ClearCommands();
    const C_NetworkConfig network(c.ssid, c.auth, c.psk, *m_Connection);
    EXPECT_EQ(m_Fake->Commands(), c.commands) << c.ssid << " " << c.psk;
    EXPECT_EQ(network.ID(), 4);
    EXPECT_EQ(network.SSID(), c.ssid);
    EXPECT_EQ(network.Auth(), c.auth);
    EXPECT_EQ(network.Passphrase(), "");
  }
  m_Fake->ClearCommands();
  const C_NetworkConfig bare(*m_Connection);
  EXPECT_EQ(m_Fake->Commands(), (Strings{"ADD_NETWORK", "SET_NETWORK 4 key_mgmt NONE"}));
  EXPECT_EQ(bare.Auth(), ostrel::WPAAUTH_Wpa2Psk);
}

TEST_F(Config, ABadSsidOrKeyIsRefusedBeforeAnythingIsSent) {
  const struct {
    std::string ssid, psk;
    int err;
    std::string text;
  } cases[] = {
      {"My Net", "", 256, "My Net is not a valid SSID"},
      {"a.b", "", 256, "a.b is not a valid SSID"},
      {"Caf\xc3\xa9", "", 256, "Caf\xc3\xa9 is not a valid SSID"},
      {"x\" psk \"y", "", 256, "x\" psk \"y is not a valid SSID"},
      {"Home", "1234567", 16, "Given PSK length is invalid. Length must be 8 .. 64"},
      {"Home", std::string(65, 'a'), 16, "Given PSK length is invalid. Length must be 8 .. 64"},
      {"Home", std::string(63, 'a') + "g", 16, "Given PSK of 64 characters must be 64 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    auto e = Thrown<C_MsgException>([&] { C_NetworkConfig(c.ssid, ostrel::WPAAUTH_Wpa2Psk, c.psk, *m_Connection); });
    ASSERT_TRUE(e) << c.ssid;
    EXPECT_EQ(e->err(), c.err) << c.ssid;
    EXPECT_EQ(c.err == 256 ? std::string(e->what()) : Head(e->what()), c.text);
    EXPECT_TRUE(m_Fake->Commands().empty()) << c.ssid << " " << c.psk;
  }
  EXPECT_TRUE(Thrown<ostrel::C_ExceptionRegex>(
      [&] { C_NetworkConfig("a b", ostrel::WPAAUTH_None, "", *m_Connection); }));
}

TEST_F(Config, ANetworkWhoseSetupFailsAfterItWasAddedIsRemovedAgain) {
  const struct {
    std::string refused;
    Strings commands;
  } cases[] = {
      {"SET_NETWORK 4 ssid \"Net\"", {"ADD_NETWORK", "SET_NETWORK 4 ssid \"Net\"", "REMOVE_NETWORK 4"}},
      {"SET_NETWORK 4 psk \"password\"",
       {"ADD_NETWORK", "SET_NETWORK 4 ssid \"Net\"", "SET_NETWORK 4 psk \"password\"", "REMOVE_NETWORK 4"}},
      {"SET_NETWORK 4 key_mgmt WPA-PSK",
       {"ADD_NETWORK", "SET_NETWORK 4 ssid \"Net\"", "SET_NETWORK 4 psk \"password\"",
        "SET_NETWORK 4 key_mgmt WPA-PSK", "REMOVE_NETWORK 4"}},
  };
  for (const auto& c : cases) {
    m_Fake->ClearCommands();
    m_Fake->On(c.refused, "FAIL\n");
    auto e = Thrown<ostrel::C_ExceptionConnectionFailed>(
        [&] { C_NetworkConfig("Net", ostrel::WPAAUTH_Wpa2Psk, "password", *m_Connection); });
    m_Fake->On(c.refused, "OK\n");
    ASSERT_TRUE(e) << c.refused;
    EXPECT_EQ(std::string(e->what()).rfind("Request failed. In file: wpa-connection.cpp, line:", 0), 0u);
    EXPECT_EQ(m_Fake->Commands(), c.commands);
  }
}

TEST_F(Config, TheReplyToAddNetworkMustBeANetworkId) {
  for (const char* reply : {"FAIL\n", "FAIL-BUSY\n", "abc\n", "\n", "12x\n", "-1\n", "99999999999\n"}) {
    m_Fake->ClearCommands();
    m_Fake->On("ADD_NETWORK", reply);
    auto e = Thrown<C_MsgException>([&] { C_NetworkConfig("Net", ostrel::WPAAUTH_Wpa2Psk, "", *m_Connection); });
    ASSERT_TRUE(e) << reply;
    EXPECT_EQ(e->err(), 17) << reply;
    EXPECT_EQ(m_Fake->Commands(), Strings{"ADD_NETWORK"}) << reply;
  }
  m_Fake->On("ADD_NETWORK", "abc\n");
  auto e = Thrown<C_MsgException>([&] { C_NetworkConfig bare(*m_Connection); });
  ASSERT_TRUE(e);
  EXPECT_EQ(Head(e->what()), "wpa_supplicant gave no network ID: abc");
}

TEST_F(Config, NetworkCommands) {
  const C_NetworkConfig network("7\tHome\tany\t", *m_Connection);
  const struct {
    std::function<void()> call;
    std::string command;
  } cases[] = {
      {[&] { C_NetworkConfig::Connect(3, *m_Connection); }, "SELECT_NETWORK  3"},
      {[&] { network.Connect(*m_Connection); }, "SELECT_NETWORK  7"},
      {[&] { C_NetworkConfig::Disconnect(9, *m_Connection); }, "DISCONNECT"},
      {[&] { network.Disconnect(*m_Connection); }, "DISCONNECT"},
      {[&] { C_NetworkConfig::Remove(2, *m_Connection); }, "REMOVE_NETWORK 2"},
      {[&] { network.Enable(true, *m_Connection); }, "ENABLE_NETWORK 7"},
      {[&] { network.Enable(false, *m_Connection); }, "DISABLE_NETWORK 7"},
      {[&] { C_NetworkConfig::SetNetworkParam(1, "priority", "5", *m_Connection, false); }, "SET_NETWORK 1 priority 5"},
      {[&] { network.SetNetworkParam("id_str", "a b", *m_Connection, true); }, "SET_NETWORK 7 id_str \"a b\""},
      {[&] { C_NetworkConfig::GetNetworkParam(7, "ssid", *m_Connection); }, "GET_NETWORK 7 ssid"},
  };
  for (const auto& c : cases) {
    m_Fake->ClearCommands();
    c.call();
    EXPECT_EQ(m_Fake->Commands(), Strings{c.command});
    m_Fake->On(c.command, "FAIL\n");
    EXPECT_TRUE(Thrown<ostrel::C_ExceptionConnectionFailed>(c.call)) << c.command;
    m_Fake->On(c.command, "OK\n");
  }
  m_Fake->On("GET_NETWORK 7 key_mgmt", "WPA-PSK\n");
  EXPECT_EQ(C_NetworkConfig::GetNetworkParam(7, "key_mgmt", *m_Connection), "WPA-PSK");
}

// ----------------------------------------------------------------- interface

class Interface : public Sandboxed {
 protected:
  void SetUp() override {
    Sandboxed::SetUp();
    if (IsSkipped()) return;
    m_Fake = std::make_unique<FakeWpa>(kSocket);
    m_Fake->Default("OK\n");
    m_Fake->On("PING", "PONG\n");
    m_Fake->On("INTERFACES", "wl0\n");
    m_Fake->On("GET_CAPABILITY eap", "MD5 TLS PEAP\n");
    List({"0\tHome\tany\t[CURRENT]", "1\tGarden\tany\t"});
  }
  void TearDown() override { m_Fake.reset(); }

  void List(const Strings& rows) { m_Fake->On("LIST_NETWORKS", ListReply(rows)); }
  static std::string ListReply(const Strings& rows) {
    std::string reply = kListHeader;
    for (const std::string& row : rows) reply += row + "\n";
    return reply;
  }
  static std::vector<int> Ids(const C_WpaInterface& wifi) {
    std::vector<int> ids;
    for (const C_NetworkConfig& n : wifi.Networks()) ids.push_back(n.ID());
    return ids;
  }

  std::unique_ptr<FakeWpa> m_Fake;
};

TEST_F(Interface, StartUpChecksTheLinkAndReadsAdaptersCapabilitiesAndNetworks) {
  {
    C_WpaInterface wifi;
    EXPECT_EQ(m_Fake->Commands(), (Strings{"PING", "INTERFACES", "GET_CAPABILITY eap", "LIST_NETWORKS"}));
    EXPECT_EQ(m_Fake->Attaches(), 5);  // two connections at the start, then one per request after the first
    EXPECT_EQ(wifi.GetAdapter(), "wl0");
    EXPECT_EQ(Ids(wifi), (std::vector<int>{0, 1}));
    EXPECT_EQ(wifi.CurrentSSID(), "Home");
    EXPECT_EQ(wifi.CurrentNetwork().ID(), 0);
    EXPECT_FALSE(wifi.IsConnected());
    EXPECT_FALSE(wifi.IsConnectedToWpaSupplicant());
    EXPECT_EQ(ClientSockets(), 1);  // the second connection, attached and idle

    wifi.ConnectToDaemon();
    EXPECT_TRUE(wifi.IsConnectedToWpaSupplicant());
    EXPECT_EQ(ClientSockets(), 2);
    wifi.DisconnectFromDaemon();
    EXPECT_FALSE(wifi.IsConnectedToWpaSupplicant());
    EXPECT_EQ(ClientSockets(), 0);
    wifi.ConnectToDaemon();
  }
  EXPECT_EQ(ClientSockets(), 0);
}

TEST_F(Interface, ADaemonThatAnswersNotPongIsRefused) {
  for (const char* reply : {"PANG\n", "PONG \n", "\n", "FAIL\n"}) {
    m_Fake->ClearCommands();
    m_Fake->On("PING", reply);
    auto e = Thrown<C_Exception>([] { C_WpaInterface wifi; });
    ASSERT_TRUE(e) << reply;
    EXPECT_TRUE(std::regex_match(e->what(), std::regex("wpa_supplicant answered not PONG wpa-interface\\.cpp:[0-9]+,")))
        << e->what();
    EXPECT_EQ(m_Fake->Commands(), Strings{"PING"});
  }
  EXPECT_EQ(ClientSockets(), 0);
}

TEST_F(Interface, WithoutADaemonOnlyTheFirstRequestFails) {
  m_Fake.reset();
  C_WpaInterface wifi;
  EXPECT_TRUE(wifi.Networks().empty());
  EXPECT_EQ(wifi.GetAdapter(), "");
  auto e = Thrown<C_MsgException>([&] { wifi.UpdateNetworks(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->err(), 17);
  EXPECT_EQ(Head(e->what()), "Failed to attach to wpa_supplicant");
  EXPECT_EQ(ClientSockets(), 0);
}

TEST_F(Interface, TheNetworkListIsRebuiltFromEveryLineAfterTheHeader) {
  C_WpaInterface wifi;
  List({"2\tMy Net\tany\t[CURRENT]", "0\tFirst\tany\t", "2\tDouble\tany\t", "", "5\tShort", "7\tLast\tany\t[CURRENT]"});
  wifi.UpdateNetworks();
  EXPECT_EQ(Ids(wifi), (std::vector<int>{0, 2, 5, 7}));
  EXPECT_EQ(wifi.NetworkGet(2).SSID(), "MyNet");
  EXPECT_EQ(wifi.NetworkGet(5).SSID(), "Short");
  EXPECT_EQ(wifi.NetworkGet(5).Flags(), "");
  EXPECT_EQ(wifi.CurrentSSID(), "Last");
  EXPECT_EQ(wifi.NetworkGet("Last").ID(), 7);

  m_Fake->On("LIST_NETWORKS", kListHeader);
  wifi.UpdateNetworks();
  EXPECT_TRUE(wifi.Networks().empty());
  EXPECT_EQ(wifi.CurrentSSID(), "");
  auto e = Thrown<C_MsgException>([&] { wifi.CurrentNetwork(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->err(), 10);
  EXPECT_EQ(Head(e->what()), "Current network SSID is empty");
}

TEST_F(Interface, LookupsOfMissingNetworksThrowNoSuchNode) {
  C_WpaInterface wifi;
  EXPECT_FALSE(wifi.NetworkExists(7));
  EXPECT_TRUE(wifi.NetworkExists(1));
  EXPECT_TRUE(wifi.NetworkExists("Garden"));
  EXPECT_FALSE(wifi.NetworkExists("garden"));
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { wifi.NetworkGet(7); }, "No such ID: 7"},
      {[&] { wifi.NetworkGet("Nope"); }, "No such SSID: Nope"},
      {[&] { wifi.NetworkConnect(7); }, "No such ID: 7"},
      {[&] { wifi.NetworkSetSSID(7, "X"); }, "No such ID: 7"},
      {[&] { wifi.NetworkRemove(7); }, "No such ID: 7"},
      {[&] { wifi.NetworkRemove(std::string("Nope")); }, "No such SSID: Nope"},
      {[&] { wifi.NetworkDisconnect(); }, "No such SSID: "},
  };
  // No network is current: there is nothing to disconnect from.
  List({"0\tHome\tany\t", "1\tGarden\tany\t"});
  wifi.UpdateNetworks();
  m_Fake->ClearCommands();
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    auto e = Thrown<ostrel::C_ExceptionNoSuchNode>(c.call);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->err(), 256);
    EXPECT_STREQ(e->what(), c.text.c_str());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Removing ID7...\nRemoving Nope...\n");
  EXPECT_TRUE(m_Fake->Commands().empty());
}

TEST_F(Interface, ConnectingSelectsStartsDhcpAndDisconnectsOnlyWhatItSelected) {
  C_WpaInterface wifi;
  m_Fake->ClearCommands();
  // Home was current at the start: it is not disconnected first.
  List({"0\tHome\tany\t", "1\tGarden\tany\t[CURRENT]"});
  wifi.NetworkConnect("Garden");
  EXPECT_EQ(m_Fake->Commands(), (Strings{"SELECT_NETWORK  1", "LIST_NETWORKS"}));
  EXPECT_EQ(DhcpCalls(), (Strings{"killall dhcpcd", "dhcpcd -d wl0"}));
  EXPECT_TRUE(wifi.IsConnected());
  EXPECT_EQ(wifi.CurrentSSID(), "Garden");

  // The current network again: nothing is sent, DHCP is not restarted.
  m_Fake->ClearCommands();
  wifi.NetworkConnect(1);
  wifi.NetworkConnect(wifi.NetworkGet("Garden"));
  EXPECT_TRUE(m_Fake->Commands().empty());
  EXPECT_EQ(DhcpCalls().size(), 2u);

  // Another one: what this object selected is disconnected first.
  List({"0\tHome\tany\t[CURRENT]", "1\tGarden\tany\t"});
  wifi.NetworkConnect(0);
  EXPECT_EQ(m_Fake->Commands(), (Strings{"DISCONNECT", "LIST_NETWORKS", "SELECT_NETWORK  0", "LIST_NETWORKS"}));
  EXPECT_EQ(DhcpCalls().size(), 4u);

  m_Fake->ClearCommands();
  wifi.NetworkDisconnect();
  EXPECT_EQ(m_Fake->Commands(), (Strings{"DISCONNECT", "LIST_NETWORKS"}));
  EXPECT_FALSE(wifi.IsConnected());

  m_Fake->On("SELECT_NETWORK  1", "FAIL\n");
  EXPECT_TRUE(Thrown<ostrel::C_ExceptionConnectionFailed>([&] { wifi.NetworkConnect(1); }));
  EXPECT_FALSE(wifi.IsConnected());
}

TEST_F(Interface, ASelectedNetworkThatIsNoLongerCurrentIsNotDisconnectedFrom) {
  C_WpaInterface wifi;
  List({"0\tHome\tany\t", "1\tGarden\tany\t"});  // the selection has not taken hold
  wifi.NetworkConnect(1);
  EXPECT_TRUE(wifi.IsConnected());
  EXPECT_EQ(wifi.CurrentSSID(), "");
  m_Fake->ClearCommands();
  wifi.NetworkConnect(0);
  EXPECT_EQ(m_Fake->Commands(), (Strings{"SELECT_NETWORK  0", "LIST_NETWORKS"}));
  EXPECT_TRUE(wifi.IsConnected());
}

TEST_F(Interface, OnlyAPlainAdapterNameReachesTheShell) {
  const struct {
    std::string interfaces;
    bool runs;
    std::string error;
  } cases[] = {
      {"wl0\n", true, ""},
      {"wlan0.1_a-B\nwl1\n", true, ""},
      {"abcdefghijklmno\n", true, ""},
      {"abcdefghijklmnop\n", false, "Adapter name unfit for the DHCP command: abcdefghijklmnop"},
      {"wl0;touch /tmp/hx420-pwned\n", false, "Adapter name unfit for the DHCP command: wl0;touch/tmp/hx420-pwned"},
      {"$(reboot)\n", false, "Adapter name unfit for the DHCP command: $(reboot)"},
      {"wl0\twl1\n", false, "Adapter name unfit for the DHCP command: wl0\twl1"},
      {"-k\n", false, "Adapter name unfit for the DHCP command: -k"},  // an option of dhcpcd
      {"--release\n", false, "Adapter name unfit for the DHCP command: --release"},
      {"wl-0\n", true, ""},
      {"\n", false, "No Wi-Fi adapter known for DHCP"},
  };
  for (const auto& c : cases) {
    m_Fake->On("INTERFACES", c.interfaces);
    C_WpaInterface wifi;
    unlink(hx420test::kDhcpCalls);
    auto e = Thrown<C_MsgException>([&] { wifi.CallDHCP(); });
    if (c.runs) {
      EXPECT_FALSE(e) << c.interfaces;
      EXPECT_EQ(DhcpCalls(), (Strings{"killall dhcpcd", "dhcpcd -d " + wifi.GetAdapter()}));
    } else {
      ASSERT_TRUE(e) << c.interfaces;
      EXPECT_EQ(e->err(), 16);
      EXPECT_EQ(Head(e->what()), c.error);
      EXPECT_TRUE(DhcpCalls().empty()) << c.interfaces;
    }
  }
  EXPECT_NE(access("/tmp/hx420-pwned", F_OK), 0);
}

TEST_F(Interface, TheBssTableIsReadUntilAnEmptyOrFailedEntry) {
  C_WpaInterface wifi;
  m_Fake->On("BSS 0", "id=0\nbssid=00:11:22:33:44:55\nssid=Cafe\nlevel=-40\nqual=30\n");
  m_Fake->On("BSS 1", "id=1\nbssid=00:11:22:33:44:66\nssid=Cafe\nlevel=-60\n");
  m_Fake->On("BSS 2", "id=2\nssid=FAILOVER\nwps_device_name=Printer\n");
  for (const char* end : {"", "FAIL", "FAIL-BUSY"}) {
    m_Fake->On("BSS 3", std::string(end) + "\n");
    m_Fake->ClearCommands();
    wifi.Scan();
    EXPECT_EQ(m_Fake->Commands(), (Strings{"SCAN", "BSS 0", "BSS 1", "BSS 2", "BSS 3"}));
    ASSERT_EQ(wifi.GetBSS_Infos().size(), 2u);
    EXPECT_EQ(wifi.GetBSS_Infos().at("Cafe").BSS_ID(), "00:11:22:33:44:66");
    EXPECT_EQ(wifi.AttributeOf("Cafe", "Level"), "-60");
    EXPECT_EQ(wifi.AttributeOf("FAILOVER", "DeviceName"), "Printer");
  }
  // An entry without an SSID ends the scan with error 1536; what came before stays.
  m_Fake->On("BSS 1", "id=1\nbssid=00:11:22:33:44:66\n");
  auto e = Thrown<C_MsgException>([&] { wifi.DoScan(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->err(), 1536);
  EXPECT_EQ(Head(e->what()), "Key ssid not found in BSS Info");
  EXPECT_EQ(wifi.GetBSS_Infos().size(), 1u);

  m_Fake->On("SCAN", "FAIL-BUSY\n");
  auto refused = Thrown<ostrel::C_ExceptionConnectionFailed>([&] { wifi.DoScan(); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(std::string(refused->what()).rfind("Scan request failed. In file: wpa-connection.cpp, line:", 0), 0u);
  EXPECT_TRUE(wifi.GetBSS_Infos().empty());
}

TEST_F(Interface, ABssTableThatNeverEndsIsReadOnlyTo10000Entries) {
  C_WpaInterface wifi;
  m_Fake->Default("id=1\nssid=Same\n");
  m_Fake->ClearCommands();
  wifi.DoScan();
  const Strings commands = m_Fake->Commands();
  ASSERT_EQ(commands.size(), 10001u);
  EXPECT_EQ(commands.back(), "BSS 9999");
  EXPECT_EQ(wifi.GetBSS_Infos().size(), 1u);
}

TEST_F(Interface, ScanResultsAreReadLineByLineKeyedBySsid) {
  C_WpaInterface wifi;
  m_Fake->On("SCAN_RESULTS",
             "bssid / frequency / signal level / flags / ssid\n"
             "00:11:22:33:44:55\t2412\t-40\t[WPA2-PSK-CCMP][ESS]\tFAILOVER\n"
             "00:11:22:33:44:66\t2437\t-70\t[ESS]\tCafe\n"
             "00:11:22:33:44:77\t5180\t-50\t[ESS]\tCafe\n"
             "\n"
             "00:11:22:33:44:88\t2462\n");
  wifi.DoScanResults();
  const auto& infos = wifi.GetBSS_Infos();
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos.at("FAILOVER").Flags(), "[WPA2-PSK-CCMP][ESS]");
  EXPECT_EQ(infos.at("Cafe").Frequency(), 5180);
  EXPECT_EQ(infos.at("").BSS_ID(), "00:11:22:33:44:88");  // a cut-off line: missing fields are empty
  EXPECT_EQ(infos.at("").Flags(), "");

  const struct {
    std::string ssid, attribute, result;
    int err;
  } cases[] = {
      {"Cafe", "Level", "-50", 0},
      {"Cafe", "quality", "No such Attribute: quality in BSS info", 256},
      {"Cafe", "Quality", "Key qual not found in BSS Info", 1536},
      {"Nope", "Level", "No such SSID: Nope in BSS infos", 256},
  };
  for (const auto& c : cases) {
    if (c.err == 0) {
      EXPECT_EQ(wifi.AttributeOf(c.ssid, c.attribute), c.result);
      continue;
    }
    auto e = Thrown<C_MsgException>([&] { wifi.AttributeOf(c.ssid, c.attribute); });
    ASSERT_TRUE(e) << c.attribute;
    EXPECT_EQ(e->err(), c.err);
    EXPECT_EQ(c.err == 1536 ? Head(e->what()) : std::string(e->what()), c.result);
  }

  m_Fake->On("SCAN_RESULTS", "FAIL\n");
  EXPECT_TRUE(Thrown<ostrel::C_ExceptionConnectionFailed>([&] { wifi.DoScanResults(); }));
}

TEST_F(Interface, EachScanReadReplacesThePreviousOne) {
  C_WpaInterface wifi;
  const auto ssids = [&] {
    Strings keys;
    for (const auto& entry : wifi.GetBSS_Infos()) keys.push_back(entry.first);
    return keys;
  };
  const std::string header = "bssid / frequency / signal level / flags / ssid\n";
  m_Fake->On("SCAN_RESULTS", header + "00:11:22:33:44:55\t2412\t-40\t[ESS]\tHome\n"
                                      "00:11:22:33:44:66\t2437\t-70\t[ESS]\tCafe\n");
  wifi.DoScanResults();
  EXPECT_EQ(ssids(), (Strings{"Cafe", "Home"}));
  testing::internal::CaptureStdout();
  wifi.DebugPrintBSSInfos();
  const std::string banner = std::string(24, '~') + " BSS INFO " + std::string(22, '~') + "\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            banner + "bssid = 00:11:22:33:44:66\nflags = [ESS]\nfreq = 2437\nlevel = -70\nssid = Cafe\n" +
                banner + "bssid = 00:11:22:33:44:55\nflags = [ESS]\nfreq = 2412\nlevel = -40\nssid = Home\n");

  // The access points of the last read only, header left out.
  m_Fake->On("SCAN_RESULTS", header + "00:11:22:33:44:77\t5180\t-50\t[ESS]\tGarden\n");
  wifi.DoScanResults();
  EXPECT_EQ(ssids(), Strings{"Garden"});
  m_Fake->On("SCAN_RESULTS", header);
  wifi.DoScanResults();
  EXPECT_TRUE(ssids().empty());

  // A refused read leaves nothing of the one before.
  m_Fake->On("SCAN_RESULTS", header + "00:11:22:33:44:77\t5180\t-50\t[ESS]\tGarden\n");
  wifi.DoScanResults();
  m_Fake->On("SCAN_RESULTS", "FAIL-BUSY\n");
  auto refused = Thrown<ostrel::C_ExceptionConnectionFailed>([&] { wifi.DoScanResults(); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(std::string(refused->what()).rfind("Scan request failed. In file: wpa-connection.cpp, line:", 0), 0u)
      << refused->what();
  EXPECT_TRUE(ssids().empty());
}

TEST_F(Interface, ARefreshThatFailsLeavesNoStaleNetworksOrAccessPoints) {
  C_WpaInterface wifi;
  m_Fake->On("SCAN_RESULTS", "bssid / frequency / signal level / flags / ssid\n"
                             "00:11:22:33:44:55\t2412\t-40\t[ESS]\tHome\n");
  wifi.DoScanResults();
  ASSERT_EQ(wifi.GetBSS_Infos().size(), 1u);
  ASSERT_EQ(wifi.CurrentSSID(), "Home");
  m_Fake.reset();  // the daemon has gone
  for (const std::function<void()>& refresh :
       {std::function<void()>([&] { wifi.UpdateNetworks(); }), std::function<void()>([&] { wifi.DoScanResults(); })}) {
    auto e = Thrown<C_MsgException>(refresh);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->err(), 17);
  }
  EXPECT_TRUE(wifi.Networks().empty());
  EXPECT_EQ(wifi.CurrentSSID(), "");
  EXPECT_TRUE(wifi.GetBSS_Infos().empty());
}

TEST_F(Interface, AnSsidNamedTwiceStandsForItsLowestId) {
  // Listed out of order: the lowest ID counts, not the first line or the last.
  List({"3\tTwin\tany\t", "1\tTwin\tany\t", "2\tOther\tany\t", "5\tTwin\tany\t"});
  C_WpaInterface wifi;
  EXPECT_EQ(wifi.NetworkGet("Twin").ID(), 1);
  m_Fake->ClearCommands();
  wifi.NetworkConnect("Twin");
  testing::internal::CaptureStdout();
  wifi.NetworkRemove(std::string("Twin"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Removing Twin...\n");
  EXPECT_EQ(m_Fake->Commands(),
            (Strings{"SELECT_NETWORK  1", "LIST_NETWORKS", "REMOVE_NETWORK 1", "LIST_NETWORKS"}));
}

TEST_F(Interface, LongRepliesAreReadWholeAndACutRowIsNeverTakenForANetworkOrAnAccessPoint) {
  C_WpaInterface wifi;
  const auto ssidOf = [](int id) { return "Network_" + std::to_string(id) + "_abcdefghijkl"; };
  const auto networks = [&](int count) {
    Strings rows;
    for (int id = 0; id < count; ++id) rows.push_back(std::to_string(id) + "\t" + ssidOf(id) + "\tany\t[DISABLED]");
    return rows;
  };
  const auto bssidOf = [](int n) { return "00:11:22:33:" + std::to_string(10 + n / 90) + ":" + std::to_string(10 + n % 90); };
  const auto accessPoints = [&](int count) {
    std::string reply = "bssid / frequency / signal level / flags / ssid\n";
    for (int n = 0; n < count; ++n)
      reply += bssidOf(n) + "\t2412\t-" + std::to_string(40 + n % 50) + "\t[WPA2-PSK-CCMP][ESS]\tAccessPoint_" +
               std::to_string(n) + "\n";
    return reply;
  };
  // The rows of a reply that end within the 4,097 bytes that a reply keeps.
  const auto finishedRows = [](const std::string& reply) {
    const std::string kept = reply.substr(0, 4097);
    return static_cast<size_t>(std::count(kept.begin(), kept.end(), '\n')) - 1;  // less the header
  };

  // A long network list (some 3,000 bytes) is read whole.
  List(networks(70));
  wifi.UpdateNetworks();
  ASSERT_EQ(wifi.Networks().size(), 70u);
  EXPECT_EQ(wifi.NetworkGet(69).SSID(), ssidOf(69));

  // One longer than wpa_supplicant sends is cut: only its finished rows count.
  const std::string list = ListReply(networks(150));
  m_Fake->On("LIST_NETWORKS", list);
  wifi.UpdateNetworks();
  EXPECT_EQ(wifi.Networks().size(), finishedRows(list));
  for (const C_NetworkConfig& network : wifi.Networks()) EXPECT_EQ(network.SSID(), ssidOf(network.ID()));

  // The scan results of a crowded place, and more than fit.
  for (int count : {40, 80}) {
    const std::string reply = accessPoints(count);
    ASSERT_GT(reply.size(), 2500u);
    m_Fake->On("SCAN_RESULTS", reply);
    wifi.DoScanResults();
    const size_t expected = count == 40 ? 40u : finishedRows(reply);
    EXPECT_EQ(wifi.GetBSS_Infos().size(), expected) << count;
    for (size_t n = 0; n < expected; ++n) {
      const auto entry = wifi.GetBSS_Infos().find("AccessPoint_" + std::to_string(n));
      ASSERT_NE(entry, wifi.GetBSS_Infos().end()) << n;
      EXPECT_EQ(entry->second.BSS_ID(), bssidOf(static_cast<int>(n)));
    }
  }

  // A BSS entry whose information elements run long keeps its SSID after them.
  m_Fake->On("BSS 0", "id=0\nbssid=00:11:22:33:44:55\nfreq=2412\nie=" + std::string(3000, 'a') +
                          "\nflags=[ESS]\nssid=Cafe\n");
  m_Fake->On("BSS 1", "\n");
  wifi.DoScan();
  ASSERT_EQ(wifi.GetBSS_Infos().size(), 1u);
  EXPECT_EQ(wifi.GetBSS_Infos().begin()->first, "Cafe");
  EXPECT_EQ(wifi.GetBSS_Infos().begin()->second.Attribute("ie"), std::string(3000, 'a'));
}

TEST_F(Interface, ScanModesAndInterfaceListing) {
  C_WpaInterface wifi;
  m_Fake->ClearCommands();
  m_Fake->On("INTERFACE_LIST", "wl0\n");
  testing::internal::CaptureStdout();
  wifi.AutoScanOn();
  wifi.ScanStop();
  wifi.UpdateInterfaces();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Interfaces wl0\n");
  EXPECT_EQ(m_Fake->Commands(), (Strings{"AP_SCAN 1", "AP_SCAN 0", "INTERFACE_LIST"}));
  m_Fake->On("AP_SCAN 1", "FAIL\n");
  m_Fake->On("AP_SCAN 0", "FAIL\n");
  EXPECT_TRUE(Thrown<ostrel::C_ExceptionConnectionFailed>([&] { wifi.AutoScanOn(); }));
  EXPECT_TRUE(Thrown<ostrel::C_ExceptionConnectionFailed>([&] { wifi.ScanStop(); }));
}

TEST_F(Interface, StoppingTheScanIsLogged) {
  C_WpaInterface wifi;
  // The sandbox's /dev is its own: a datagram socket there takes the syslog lines.
  const int log = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(log, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, "/dev/log");
  unlink(addr.sun_path);
  ASSERT_EQ(bind(log, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << strerror(errno);
  const timeval wait{5, 0};
  setsockopt(log, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  wifi.ScanStop();
  char line[512];
  const ssize_t n = recv(log, line, sizeof(line), 0);
  close(log);
  unlink(addr.sun_path);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::regex_match(std::string(line, n), std::regex("<134>.*: Scan stoppped")))
      << std::string(line, n);
}

TEST_F(Interface, SavingFailsOnlyOnARefusal) {
  C_WpaInterface wifi;
  const struct {
    std::string reply;
    bool fails;
  } cases[] = {{"OK\n", false}, {"\n", false}, {"UNKNOWN COMMAND\n", false}, {"FAIL\n", true}, {"FAIL-BUSY\n", true}};
  for (const auto& c : cases) {
    m_Fake->On("SAVE_CONFIG", c.reply);
    auto e = Thrown<C_Exception>([&] { wifi.SaveConfig(); });
    EXPECT_EQ(static_cast<bool>(e), c.fails) << c.reply;
    if (e) {
      EXPECT_TRUE(std::regex_match(
          e->what(), std::regex("Failed to save configuration\\. The update_config=1 configuration optionmust be used "
                                "for configuration saving tobe permitted\\. wpa-interface\\.cpp:[0-9]+,")))
          << e->what();
    }
  }
}

TEST_F(Interface, AddingAndChangingNetworks) {
  C_WpaInterface wifi;
  m_Fake->ClearCommands();
  m_Fake->On("ADD_NETWORK", "2\n");
  List({"0\tHome\tany\t[CURRENT]", "1\tGarden\tany\t", "2\t\tany\t[DISABLED]"});
  EXPECT_EQ(wifi.NetworkAdd(), 2);
  EXPECT_EQ(m_Fake->Commands(), (Strings{"ADD_NETWORK", "SET_NETWORK 2 key_mgmt NONE", "LIST_NETWORKS"}));
  EXPECT_EQ(Ids(wifi), (std::vector<int>{0, 1, 2}));

  // A refused change leaves the listed network as it was.
  m_Fake->On("SET_NETWORK 1 ssid \"New\"", "FAIL\n");
  EXPECT_TRUE(Thrown<ostrel::C_ExceptionConnectionFailed>([&] { wifi.NetworkSetSSID(1, "New"); }));
  EXPECT_TRUE(Thrown<C_MsgException>([&] { wifi.NetworkSetPassphrase(1, "short"); }));
  EXPECT_EQ(Ids(wifi), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(wifi.NetworkGet(1).SSID(), "Garden");

  m_Fake->ClearCommands();
  wifi.NetworkSetSSID(1, "Newer");
  wifi.NetworkSetPassphrase(1, "password");
  wifi.NetworkSetSSID(1, "");
  EXPECT_EQ(wifi.NetworkGet(1).SSID(), "Newer");
  EXPECT_EQ(m_Fake->Commands(), (Strings{"SET_NETWORK 1 ssid \"Newer\"", "SET_NETWORK 1 psk \"password\"",
                                         "SET_NETWORK 1 key_mgmt WPA-PSK"}));

  m_Fake->ClearCommands();
  testing::internal::CaptureStdout();
  List({"0\tHome\tany\t[CURRENT]", "2\t\tany\t[DISABLED]"});
  wifi.NetworkRemove(1);
  List({"0\tHome\tany\t[CURRENT]"});
  wifi.NetworkRemove(std::string(""));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Removing ID1...\nRemoving ...\n");
  EXPECT_EQ(m_Fake->Commands(), (Strings{"REMOVE_NETWORK 1", "LIST_NETWORKS", "REMOVE_NETWORK 2", "LIST_NETWORKS"}));
  EXPECT_EQ(Ids(wifi), std::vector<int>{0});
}

TEST_F(Interface, TheAddressIsTheAdaptersFirstIPv4Address) {
  ASSERT_EQ(system("ip addr add 10.9.8.7/24 dev wl0 && ip addr add 10.9.8.8/24 dev wl0"), 0);
  ASSERT_EQ(system("ip -6 addr add fd00::1/64 dev wl0p nodad 2>/dev/null; ip link set wl0p up"), 0);
  const struct {
    std::string adapter, address;
  } cases[] = {{"lo", "127.0.0.1"}, {"wl0", "10.9.8.7"}, {"wl0p", ""}, {"none", ""}, {"", ""}};
  for (const auto& c : cases) {
    m_Fake->On("INTERFACES", c.adapter + "\n");
    C_WpaInterface wifi;
    EXPECT_EQ(wifi.GetIPAddress(), c.address) << c.adapter;
  }
}

}  // namespace
