#include "shared_test/src/demo.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <iostream>

#include <json/json.h>

#include "shared/defines.h"
#include "shared/service/socket-class.h"

namespace ostrel {

namespace {

const char kSocketPath[] = SOCKET_PATH_XMLRQ;  // the daemon's JSON request socket
const size_t kMessageMax = 256;

sockaddr_un SocketAddress() {
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  static_assert(sizeof kSocketPath <= sizeof addr.sun_path, "the path fits");
  memcpy(addr.sun_path, kSocketPath, sizeof kSocketPath);
  return addr;
}

// Writes to a peer without the risk of SIGPIPE: a peer that has gone makes
// the write fail (EPIPE) instead of ending the process. A descriptor that is
// no socket is written as before.
ssize_t WriteToPeer(int fd, const void* data, size_t length) {
  const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) return write(fd, data, length);
  return n;
}

// Reads one message of at most kMessageMax bytes and terminates it; a failed
// or empty read is no message (an empty text).
void ReadMessage(int fd, char (&buf)[kMessageMax + 1]) {
  const ssize_t n = read(fd, buf, kMessageMax);
  buf[n > 0 ? n : 0] = '\0';
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const T_LastFrameData& data) {
  os << "SeqNum: " << data.m_SeqNum << ", Cmd: " << data.m_Cmd << " " << std::endl;
  return os;
}

void TestMultiIndex(std::string) {
  T_LastFrameDataContainer frames;
  const T_LastFrameData rows[] = {{2, 55}, {1, 77}, {5, 33}, {4, 33}, {3, 33}};
  for (const T_LastFrameData& row : rows) frames.insert(row);

  std::cout << std::endl << "SeqNum ordered: " << std::endl;
  for (const T_LastFrameData& f : frames.get<T_TagSeqNum>()) std::cout << f;
  std::cout << std::endl << "Cmd ordered: " << std::endl;
  for (const T_LastFrameData& f : frames.get<2>()) std::cout << f;
  std::cout << "End of MultiIndex test" << std::endl;
}

int connection_handler(int fd) {
  char buf[kMessageMax + 1];
  ReadMessage(fd, buf);
  printf("MESSAGE FROM CLIENT: %s\n", buf);
  const int n = snprintf(buf, kMessageMax, "hello from the server");
  if (WriteToPeer(fd, buf, static_cast<size_t>(n)) < 0) perror("write");
  return 0;
}

int server() {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) {
    perror("socket");
    return 1;
  }
  const sockaddr_un addr = SocketAddress();
  T_SocketFileId own;
  {
    // A socket file that nobody listens on any more is removed; a live
    // server's is kept, and the bind then fails.
    C_SocketDirLock lock(kSocketPath);
    RemoveStaleSocket(kSocketPath);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      perror("bind() failed\n");
      close(fd);
      return 1;
    }
    if (listen(fd, 5) != 0) {
      printf("listen() failed\n");
      close(fd);
      return 1;
    }
    own = SocketFileId(kSocketPath);
  }
  for (;;) {
    const int conn = accept(fd, nullptr, nullptr);
    if (conn < 0) break;
    connection_handler(conn);
    close(conn);
  }
  close(fd);
  RemoveOwnSocket(kSocketPath, own);  // unless another server has it now
  return 0;
}

int client() {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) {
    printf("socket() failed\n");
    return 1;
  }
  const sockaddr_un addr = SocketAddress();
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    printf("connect() failed\n");
    close(fd);
    return 1;
  }
  static const char kGreeting[] = "hello from a client";
  if (WriteToPeer(fd, kGreeting, sizeof kGreeting - 1) < 0) perror("write");
  char buf[kMessageMax + 1];
  ReadMessage(fd, buf);
  printf("MESSAGE FROM SERVER: %s\n", buf);
  close(fd);
  return 0;
}

void ClassServer() {
  C_SocketUnixServer server(kSocketPath, 50, SOCKET_UNLINK_STALE);
  for (;;) {
    if (!server.NextConnection()) {
      std::cout << "Error" << std::endl;
      continue;
    }
    std::string request;
    server.Recv(request, 0);
    std::cout << request << std::endl;
    server.Send(std::string("Answer"), 0);
    server.ConnectionClose();
  }
}

// JsonCpp 1.9 marks the compact writer deprecated; it is the form the daemons
// read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
int ClassClient() {
  C_SocketUnixClient client(kSocketPath, 0);
  Json::Value request;
  request["set"]["Function"]["Index"] = 1;
  request["set"]["Function"]["Setup"]["FlexRate"]["Center"] = "56%";
  request["get"]["Function"]["Setup"]["FlexRate"]["Center"] = "";
  request["get"]["Function"]["Control"] = 0;
  Json::FastWriter writer;
  const std::string line = writer.write(request);

  client.Connect();
  client.Send(line, 0);
  std::string answer;
  client.Recv(answer, 0);
  std::cout << answer << std::endl;
  client.Disconnect();
  return 0;
}
#pragma GCC diagnostic pop

}  // namespace ostrel
