// The Unix-socket transport over real sockets: framed strings on a socket
// pair fed by a peer thread that splits its writes or closes early, and the
// server and client end points on socket files in a per-run directory.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "shared/exceptions.h"
#include "shared/service/socket-class.h"

// Faults for calls that a test cannot make fail otherwise (a limit of
// descriptors would hit the sanitizers too): while one of these holds an
// errno value, the call fails with it.
static int g_SocketFails = 0;
static int g_ListenFails = 0;
static int g_ChmodFails = 0;
// While set, listen first waits this long: a server that has bound its path
// but does not listen yet stays so for a while.
static int g_ListenDelayMs = 0;

extern "C" int socket(int domain, int type, int protocol) noexcept {
  if (g_SocketFails != 0) {
    errno = g_SocketFails;
    return -1;
  }
  return static_cast<int>(syscall(SYS_socket, domain, type, protocol));
}

extern "C" int listen(int fd, int backlog) noexcept {
  if (g_ListenDelayMs != 0) usleep(static_cast<useconds_t>(g_ListenDelayMs) * 1000);
  if (g_ListenFails != 0) {
    errno = g_ListenFails;
    return -1;
  }
  return static_cast<int>(syscall(SYS_listen, fd, backlog));
}

extern "C" int chmod(const char* path, mode_t mode) noexcept {
  if (g_ChmodFails != 0) {
    errno = g_ChmodFails;
    return -1;
  }
  return static_cast<int>(syscall(SYS_chmod, path, mode));
}

namespace {

using ostrel::C_SocketUnixClient;
using ostrel::C_SocketUnixServer;
using ostrel::I_SocketStringStreamComm;

// The client's descriptor operations are not reachable from outside.
static_assert(!std::is_convertible<C_SocketUnixClient*, ostrel::I_SocketCommunication*>::value,
              "client exposes its descriptor operations");
static_assert(std::is_convertible<C_SocketUnixServer*, I_SocketStringStreamComm*>::value,
              "server hides its descriptor operations");

// A directory of this run, removed with what is left in it.
class RunDir {
 public:
  RunDir() {
    char tmpl[] = "/tmp/hx420-sock-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    m_Path = tmpl;
  }
  ~RunDir() {
    for (const std::string& name : m_Names) unlink((m_Path + "/" + name).c_str());
    rmdir(m_Path.c_str());
  }
  std::string Path(const std::string& name) {
    m_Names.push_back(name);
    return m_Path + "/" + name;
  }

 private:
  std::string m_Path;
  std::vector<std::string> m_Names;
};

// Two connected stream sockets; a side is closed at most once.
struct Pair {
  int fd[2];
  Pair() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) throw std::runtime_error("socketpair");
  }
  ~Pair() { CloseAll(); }
  void Close(int side) {
    if (fd[side] >= 0) close(fd[side]);
    fd[side] = -1;
  }
  void CloseAll() {
    Close(0);
    Close(1);
  }
};

// Writes `data` on fd in pieces of `piece` bytes, pausing between them so
// that the reader sees them one by one; closes fd afterwards if asked.
std::thread Writer(int& fd, std::string data, size_t piece, bool closeAfter) {
  return std::thread([&fd, data, piece, closeAfter]() {
    for (size_t i = 0; i < data.size(); i += piece) {
      size_t n = std::min(piece, data.size() - i);
      if (write(fd, data.data() + i, n) != static_cast<ssize_t>(n)) break;
      usleep(50);
    }
    if (closeAfter) {
      close(fd);
      fd = -1;
    }
  });
}

// Everything that arrives on fd until the peer closes.
std::string ReadToEnd(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  return out;
}

// True when fd reports end of stream within two seconds (never hangs).
bool SeesEnd(int fd) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 2000) != 1) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

std::string Framed(const std::string& text) {
  char header[32];
  snprintf(header, sizeof header, "%016zu", text.size());
  return header + text;
}

// ---- framed strings ----

TEST(FramedSend, WritesSixteenDigitsThenTheText) {
  const std::string big(5000, 'x');
  struct Case {
    std::string text;
    std::string wire;
  } cases[] = {
      {"abc", "0000000000000003abc"},
      {"", "0000000000000000"},
      {big, "0000000000005000" + big},
      {std::string("a\0b", 3), std::string("0000000000000003a\0b", 19)},
  };
  for (const Case& c : cases) {
    Pair p;
    I_SocketStringStreamComm io;
    std::string wire;
    std::thread reader([&]() { wire = ReadToEnd(p.fd[1]); });
    EXPECT_EQ(io.Send(p.fd[0], c.text, 0), static_cast<long>(c.text.size()));
    p.Close(0);
    reader.join();
    EXPECT_EQ(wire, c.wire);
  }
}

TEST(FramedSend, PeerGoneIsAnErrorNotSigpipe) {
  // Without MSG_NOSIGNAL the first send kills this test program.
  for (const char* text : {"", "abc"}) {
    Pair p;
    p.Close(1);
    I_SocketStringStreamComm io;
    errno = 0;
    EXPECT_LT(io.Send(p.fd[0], text, 0), 0) << "text \"" << text << "\"";
    EXPECT_EQ(errno, EPIPE);
    const unsigned char byte = 'x';
    EXPECT_LT(io.Send(p.fd[0], &byte, 1, 0), 0);
    EXPECT_LT(io.SendAll(p.fd[0], &byte, 1, 0), 0);
  }
}

// The caller's flags reach send and recv: with MSG_DONTWAIT a full socket
// and an empty one answer at once, where a call without the flag would wait
// (here up to the socket's own limit of 4 s).
TEST(RawIo, TheCallersFlagsArePassedOn) {
  Pair p;
  const timeval limit = {4, 0};
  ASSERT_EQ(setsockopt(p.fd[0], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit), 0);
  ASSERT_EQ(setsockopt(p.fd[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  std::vector<unsigned char> fill(65536, 'f');
  while (send(p.fd[0], fill.data(), fill.size(), MSG_DONTWAIT) > 0) {
  }
  I_SocketStringStreamComm io;
  const unsigned char byte = 'x';
  unsigned char buf[16];
  std::string text = "(untouched)";
  struct Case {
    const char* call;
    std::function<long()> run;
  } cases[] = {
      {"Send", [&] { return io.Send(p.fd[0], &byte, 1, MSG_DONTWAIT); }},
      {"SendAll", [&] { return io.SendAll(p.fd[0], &byte, 1, MSG_DONTWAIT); }},
      {"framed Send", [&] { return io.Send(p.fd[0], std::string("abc"), MSG_DONTWAIT); }},
      {"Recv", [&] { return io.Recv(p.fd[0], buf, sizeof buf, MSG_DONTWAIT); }},
      {"RecvAll", [&] { return io.RecvAll(p.fd[0], buf, 4, sizeof buf, MSG_DONTWAIT); }},
      {"framed Recv", [&] { return io.Recv(p.fd[0], text, MSG_DONTWAIT); }},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(c.run(), -1) << c.call;
    EXPECT_EQ(errno, EAGAIN) << c.call;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.call << " waited";
  }
  EXPECT_EQ(text, "(untouched)");
}

const char* const kUntouched = "(untouched)";

struct RecvCase {
  const char* name;
  std::string wire;  // what the peer writes
  size_t piece;      // in writes of this many bytes
  bool closeAfter;   // then closes its end
  long result;
  std::string text;  // the string afterwards
};

void PrintTo(const RecvCase& c, std::ostream* os) { *os << c.name; }

class FramedRecv : public ::testing::TestWithParam<RecvCase> {};

TEST_P(FramedRecv, EndsOnEveryPeer) {
  const RecvCase& c = GetParam();
  Pair p;
  std::thread writer = Writer(p.fd[1], c.wire, c.piece, c.closeAfter);
  I_SocketStringStreamComm io;
  std::string text = kUntouched;
  EXPECT_EQ(io.Recv(p.fd[0], text, 0), c.result);
  EXPECT_EQ(text, c.text);
  writer.join();
}

const std::string k5000 = [] {
  std::string s(5000, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, FramedRecv,
    ::testing::Values(
        RecvCase{"Text", Framed("abc"), 1, true, 3, "abc"},
        RecvCase{"InPieces", Framed(k5000), 7, false, 5000, k5000},
        RecvCase{"Whole", Framed(k5000), 1 << 20, false, 5000, k5000},
        RecvCase{"BinaryText", Framed(std::string("\0\n\xff", 3)), 2, false, 3,
                 std::string("\0\n\xff", 3)},
        RecvCase{"EmptyText", "0000000000000000", 3, false, 0, kUntouched},
        RecvCase{"ClosedBeforeHeader", "", 1, true, 0, kUntouched},
        RecvCase{"ShortHeader", "00000003", 1, true, -1, kUntouched},
        RecvCase{"NotDigits", "abcdefghijklmnop", 16, false, -1, kUntouched},
        RecvCase{"Plus", "+000000000000003abc", 19, false, -1, kUntouched},
        RecvCase{"Space", " 000000000000003abc", 19, false, -1, kUntouched},
        RecvCase{"Minus", "-000000000000001x", 17, false, -1, kUntouched},
        RecvCase{"DigitsThenGarbage", "00000000000003zzabc", 19, false, -1, kUntouched},
        RecvCase{"ClosedInText", "0000000000000010abc", 5, true, -1, "abc"},
        // More than any answer (16 MiB) is refused before a byte of the text
        // is read or room is taken for it; up to that it is read.
        RecvCase{"HugeCountRefused", "9999999999999999xy", 18, true, -1, kUntouched},
        RecvCase{"AboveTheBoundRefused", "0000000016777217xy", 18, true, -1, kUntouched},
        RecvCase{"AtTheBoundClosedInText", "0000000016777216xy", 18, true, -1, "xy"},
        RecvCase{"ClosedLateInText", Framed(k5000).substr(0, 16 + 4000), 100, true, -1,
                 k5000.substr(0, 4000)}),
    [](const ::testing::TestParamInfo<RecvCase>& info) { return std::string(info.param.name); });

TEST(FramedRecv, NeverReadsBeyondTheAnnouncedEnd) {
  Pair p;
  const std::string wire = Framed(k5000) + Framed("hi") + Framed("");
  std::thread writer = Writer(p.fd[1], wire, 11, false);
  I_SocketStringStreamComm io;
  std::string text;
  EXPECT_EQ(io.Recv(p.fd[0], text, 0), 5000);
  EXPECT_EQ(text, k5000);
  EXPECT_EQ(io.Recv(p.fd[0], text, 0), 2);
  EXPECT_EQ(text, "hi");
  EXPECT_EQ(io.Recv(p.fd[0], text, 0), 0);
  EXPECT_EQ(text, "hi");
  writer.join();
}

TEST(FrameHeader, ParsesOnlySixteenDigits) {
  struct Case {
    std::string header;
    long count;
  } cases[] = {
      {"0000000000000000", 0},       {"0000000000000003", 3},
      {"9999999999999999", 9999999999999999L}, {"000000000000003", -1},
      {"00000000000000003", -1},     {"000000000000000x", -1},
      {"0x00000000000003", -1},      {std::string("000000000000000\0", 16), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ostrel::FrameHeaderCount(reinterpret_cast<const unsigned char*>(c.header.data()),
                                       c.header.size()),
              c.count)
        << c.header;
  }
  unsigned char header[16];
  EXPECT_TRUE(ostrel::FrameHeaderFormat(9999999999999999ULL, header));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 16), "9999999999999999");
  EXPECT_FALSE(ostrel::FrameHeaderFormat(10000000000000000ULL, header));
}

// ---- raw byte I/O ----

TEST(RecvAll, StopsAtLengthBufferSizeOrClose) {
  struct Case {
    unsigned long length, bufferSize;
    long result;
  } cases[] = {
      {20, 64, 10},  // the peer closed after 10 bytes: what came, no endless loop
      {6, 64, 6},    // the length
      {20, 4, 4},    // the buffer size
      {0, 64, 0},
      {20, 0, 0},
  };
  for (const Case& c : cases) {
    Pair p;
    std::thread writer = Writer(p.fd[1], "0123456789", 3, true);
    I_SocketStringStreamComm io;
    unsigned char buf[64] = {0};
    EXPECT_EQ(io.RecvAll(p.fd[0], buf, c.length, c.bufferSize, 0), c.result);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), std::string("0123456789", c.result));
    writer.join();
  }
}

TEST(RawIo, NullPointersAndEmptyLengths) {
  Pair p;
  I_SocketStringStreamComm io;
  unsigned char buf[4];
  EXPECT_EQ(io.Send(p.fd[0], nullptr, 1, 0), -1);
  EXPECT_EQ(io.Recv(p.fd[0], nullptr, 1, 0), -1);
  EXPECT_EQ(io.SendAll(p.fd[0], buf, 0, 0), 0);
  EXPECT_EQ(io.RecvAll(p.fd[0], nullptr, 1, 1, 0), -1);
}

// ---- end points ----

TEST(EndPoints, RequestAndAnswerOverASocketFile) {
  RunDir dir;
  const std::string path = dir.Path("xmlrq.sock");
  {
    C_SocketUnixServer server(path, 5, 0);
    EXPECT_EQ(server.Path(), path);
    EXPECT_EQ(server.QueueSize(), 5u);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0777u);

    std::thread serve([&]() {
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(server.NextConnection());
        std::string request;
        long n = server.Recv(request, 0);
        std::string answer = "re:" + request + ":" + std::to_string(n);
        server.Send(answer, 0);
        server.ConnectionClose();
      }
    });
    for (const std::string& request : {std::string("abc"), k5000}) {
      C_SocketUnixClient client(path, 0);
      EXPECT_TRUE(client.Connect());
      EXPECT_EQ(client.Send(request, 0), static_cast<long>(request.size()));
      std::string answer;
      const std::string expect = "re:" + request + ":" + std::to_string(request.size());
      EXPECT_EQ(client.Recv(answer, 0), static_cast<long>(expect.size()));
      EXPECT_EQ(answer, expect);
      client.Disconnect();
      EXPECT_EQ(client.SocketFD(), -1);
    }
    serve.join();
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "socket file left behind";
}

TEST(EndPoints, RawSendAndRecvOnTheConnection) {
  RunDir dir;
  const std::string path = dir.Path("raw.sock");
  C_SocketUnixServer server(path, 1, 0);
  C_SocketUnixClient client(path, 0);
  client.Connect();
  ASSERT_TRUE(server.NextConnection());
  const unsigned char out[] = "ping";
  EXPECT_EQ(client.Send(out, 4, 0), 4);
  unsigned char in[8] = {0};
  EXPECT_EQ(server.Recv(in, sizeof in, 0), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in)), "ping");
  EXPECT_EQ(server.Send(out, 2, 0), 2);
  EXPECT_EQ(client.Recv(in, sizeof in, 0), 2);
  server.ConnectionClose();
  server.ConnectionClose();  // closing twice does nothing
  EXPECT_EQ(client.Recv(in, sizeof in, 0), 0);
}

TEST(EndPoints, StaleSocketFileIsReplacedOtherFilesAreKept) {
  RunDir dir;
  const std::string stale = dir.Path("stale.sock");
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);  // the file stays, nobody listens
  }
  {
    C_SocketUnixClient client(stale, 0);
    try {
      client.Connect();
      ADD_FAILURE() << "connected to a stale file";
    } catch (const ostrel::C_Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Connection failed " + stale + ": Connection refused");
    }
  }
  {
    C_SocketUnixServer server(stale, 1, 0);
    C_SocketUnixClient client(stale, 0);
    EXPECT_TRUE(client.Connect());
  }
  EXPECT_NE(access(stale.c_str(), F_OK), 0);

  // A file that is no socket is not the server's to remove.
  const std::string data = dir.Path("data.txt");
  std::ofstream(data) << "keep me";
  try {
    C_SocketUnixServer server(data, 1, 0);
    ADD_FAILURE() << "bound over a regular file";
  } catch (const ostrel::C_MsgException& e) {
    EXPECT_EQ(e.err(), 33);
    EXPECT_EQ(std::string(e.what()).rfind("Could not get socket. socket-class.cpp:", 0), 0u)
        << e.what();
  }
  std::string kept;
  std::getline(std::ifstream(data), kept);
  EXPECT_EQ(kept, "keep me");
}

// One framed exchange with the server listening at path: the client's text
// comes back from the server object given. Connections that end without a
// text (a server's look at the path) are passed over.
void ExpectServes(C_SocketUnixServer& server, const std::string& path, const std::string& text) {
  C_SocketUnixClient client(path, 0);
  ASSERT_TRUE(client.Connect());
  ASSERT_EQ(client.Send(text, 0), static_cast<long>(text.size()));
  std::string got;
  for (int i = 0; i < 4 && got.empty(); ++i) {
    ASSERT_TRUE(server.NextConnection());
    server.Recv(got, 0);
  }
  EXPECT_EQ(got, text);
  server.Send(got, 0);
  std::string echo;
  EXPECT_EQ(client.Recv(echo, 0), static_cast<long>(text.size()));
  server.ConnectionClose();
}

void ExpectBindRefused(const std::string& path) {
  try {
    C_SocketUnixServer second(path, 1, 0);
    ADD_FAILURE() << "a second server took the path";
  } catch (const ostrel::C_MsgException& e) {
    EXPECT_EQ(e.err(), 33);
    EXPECT_EQ(std::string(e.what()).rfind("Could not get socket. socket-class.cpp:", 0), 0u) << e.what();
  }
}

// A server that listens keeps its path: a second server there is refused,
// and a client made with the flag that removes stale files removes nothing.
// A socket of another type that is bound there is no stale stream socket
// either.
TEST(EndPoints, ALiveSocketIsNeverTakenForStale) {
  RunDir dir;
  const std::string path = dir.Path("live.sock");
  {
    C_SocketUnixServer first(path, 4, 0);
    struct stat before, after;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    ExpectBindRefused(path);
    C_SocketUnixClient flagged(path, ostrel::SOCKET_UNLINK_STALE);
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the live server's file was replaced";
    ExpectServes(first, path, "still here");
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);

  const int datagram = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  strcpy(a.sun_path, path.c_str());
  ASSERT_EQ(bind(datagram, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ExpectBindRefused(path);
  const int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
  EXPECT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 1)
      << "the datagram socket's file is gone";
  close(sender);
  close(datagram);
}

// Two servers that start on one stale path at once: the first binds and,
// while it has not listened yet, the second looks at the path. The second
// must wait for the first to listen and then find it live, instead of
// taking its file for stale.
TEST(EndPoints, TwoServersStartingAtOnceOneGetsThePath) {
  RunDir dir;
  const std::string path = dir.Path("race.sock");
  g_ListenDelayMs = 300;
  std::unique_ptr<C_SocketUnixServer> first;
  std::thread starting([&]() { first.reset(new C_SocketUnixServer(path, 4, 0)); });
  for (int i = 0; i < 2000 && access(path.c_str(), F_OK) != 0; ++i) usleep(1000);
  ExpectBindRefused(path);
  starting.join();
  g_ListenDelayMs = 0;
  ASSERT_TRUE(first);
  ExpectServes(*first, path, "first");
}

// Anyone may lock the directory: a lock kept by another process delays a
// server's start and end by about a second, and holds neither for ever.
TEST(EndPoints, ALockKeptOnTheDirectoryHoldsNoServer) {
  RunDir dir;
  const std::string path = dir.Path("held.sock");
  const int held = open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // a lock of its own open, as a stranger's would be
  const auto start = std::chrono::steady_clock::now();
  {
    C_SocketUnixServer server(path, 4, 0);
    ExpectServes(server, path, "held");
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  close(held);
  EXPECT_GE(ms, 1900);  // it was waited for, at the start and at the end
  EXPECT_LT(ms, 5000);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// A server removes its socket file when it goes, but not a file that
// another server has bound at the path since its own was removed.
TEST(EndPoints, AServerRemovesOnlyItsOwnFile) {
  RunDir dir;
  const std::string path = dir.Path("own.sock");
  std::unique_ptr<C_SocketUnixServer> old(new C_SocketUnixServer(path, 4, 0));
  ASSERT_EQ(unlink(path.c_str()), 0);
  C_SocketUnixServer next(path, 4, 0);
  old.reset();
  ExpectServes(next, path, "next");
}

// A server that cannot be made throws its number and text and leaves no
// socket file; the path and the system's text enter the text as they are.
TEST(EndPoints, FailedConstructionThrowsAndLeavesNoFile) {
  RunDir dir;
  const std::string path = dir.Path("fail%s%n.sock");
  struct Case {
    int* fault;
    int error;
    int err;  // -1: a plain C_Exception
    std::string text;
  } cases[] = {
      {&g_SocketFails, EMFILE, 32, "Could not get socket socket-class\\.cpp:[0-9]+"},
      {&g_ListenFails, EADDRINUSE, -1, "listen socket-class\\.cpp:[0-9]+,"},
      {&g_ChmodFails, EPERM, 33,
       "Couldn't chmod of socket " + path + " : Operation not permitted socket-class\\.cpp:[0-9]+"},
  };
  for (const Case& c : cases) {
    int err = 0;
    std::string text;
    *c.fault = c.error;
    try {
      C_SocketUnixServer server(path, 1, 0);
    } catch (const ostrel::C_MsgException& e) {
      err = e.err();
      text = e.what();
    } catch (const ostrel::C_Exception& e) {
      err = -1;
      text = e.what();
    }
    *c.fault = 0;
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_TRUE(::testing::internal::RE::FullMatch(text, c.text)) << text;
    EXPECT_NE(access(path.c_str(), F_OK), 0) << c.text << ": socket file left";
  }
}

TEST(EndPoints, PathsThatDoNotFitAreRefusedNeverCut) {
  RunDir dir;
  const std::string base = dir.Path("");  // ends in '/'
  const std::string fits = base + std::string(107 - base.size(), 'f');
  const std::string tooLong = base + std::string(108 - base.size(), 'l');
  dir.Path(fits.substr(base.size()));
  dir.Path(tooLong.substr(base.size()));
  dir.Path(tooLong.substr(base.size(), 107 - base.size()));  // what a cut would make
  {
    C_SocketUnixServer server(fits, 1, 0);
    struct stat st;
    EXPECT_EQ(lstat(fits.c_str(), &st), 0);
    C_SocketUnixClient client(fits, 0);
    EXPECT_TRUE(client.Connect());
  }
  for (int side = 0; side < 2; ++side) {
    try {
      if (side == 0) {
        C_SocketUnixServer server(tooLong, 1, 0);
      } else {
        C_SocketUnixClient client(tooLong, 0);
      }
      ADD_FAILURE() << "took a path of 108 bytes";
    } catch (const ostrel::C_MsgException& e) {
      EXPECT_EQ(e.err(), 32);
      EXPECT_EQ(std::string(e.what()).rfind("Socket path too long (108 bytes, at most 107): " +
                                                tooLong + " socket-class.cpp:",
                                            0),
                0u)
          << e.what();
    }
  }
  EXPECT_NE(access(tooLong.substr(0, 107).c_str(), F_OK), 0) << "a cut path was bound";
}

TEST(EndPoints, ConnectFailures) {
  RunDir dir;
  const std::string nobody = dir.Path("nobody.sock");
  C_SocketUnixClient client(nobody, 0);
  try {
    client.Connect();
    ADD_FAILURE();
  } catch (const ostrel::C_Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Connection failed " + nobody + ": No such file or directory");
  }
  // After Disconnect the end point has no socket to connect with.
  C_SocketUnixServer server(nobody, 1, 0);
  client.Disconnect();
  client.Disconnect();
  try {
    client.Connect();
    ADD_FAILURE();
  } catch (const ostrel::C_Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Connection failed " + nobody + ": Bad file descriptor");
  }
  std::string text = kUntouched;
  EXPECT_LT(client.Recv(text, 0), 0);
  EXPECT_EQ(text, kUntouched);
  EXPECT_LT(client.Send("abc", 0), 0);
}

TEST(EndPoints, ServerWithoutConnection) {
  RunDir dir;
  C_SocketUnixServer server(dir.Path("idle.sock"), 3, 0);
  server.ConnectionClose();
  std::string text = kUntouched;
  EXPECT_LT(server.Recv(text, 0), 0);
  EXPECT_EQ(text, kUntouched);
  EXPECT_LT(server.Send("abc", 0), 0);
}

// The listen queue holds the connections the server was given (the kernel
// lets one more wait); a client beyond them is refused at once.
TEST(EndPoints, TheListenQueueHasTheGivenSize) {
  RunDir dir;
  const std::string path = dir.Path("queue.sock");
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  strcpy(a.sun_path, path.c_str());
  for (unsigned int size : {1u, 3u}) {
    C_SocketUnixServer server(path, size, 0);
    std::vector<int> clients;
    int waiting = 0;
    for (; waiting < 64; ++waiting) {
      clients.push_back(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
      if (connect(clients.back(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        EXPECT_EQ(errno, EAGAIN);
        break;
      }
    }
    for (int fd : clients) close(fd);
    EXPECT_EQ(waiting, static_cast<int>(size) + 1) << size;
  }
}

TEST(EndPoints, DescriptorZeroIsClosedLikeAnyOther) {
  RunDir dir;
  const std::string path = dir.Path("zero.sock");
  C_SocketUnixServer server(path, 1, 0);
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  int fd;
  {
    C_SocketUnixClient client(path, 0);
    fd = client.SocketFD();
  }
  const bool closedOnDestruction = fcntl(0, F_GETFD) == -1 && errno == EBADF;
  close(0);
  bool closedOnDisconnect = false;
  {
    C_SocketUnixClient client(path, 0);
    client.Disconnect();
    closedOnDisconnect = fcntl(0, F_GETFD) == -1 && errno == EBADF;
    close(0);
  }
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(fd, 0);
  EXPECT_TRUE(closedOnDestruction);
  EXPECT_TRUE(closedOnDisconnect);
}

TEST(EndPoints, ConnectionsAreNotLeft) {
  RunDir dir;
  const std::string path = dir.Path("leak.sock");
  C_SocketUnixClient first(path, 0), second(path, 0);
  {
    C_SocketUnixServer server(path, 2, 0);
    first.Connect();
    second.Connect();
    ASSERT_TRUE(server.NextConnection());
    ASSERT_TRUE(server.NextConnection());  // the first connection ends here
    EXPECT_TRUE(SeesEnd(first.SocketFD()));
  }  // and the second with the server
  EXPECT_TRUE(SeesEnd(second.SocketFD()));
}

}  // namespace
