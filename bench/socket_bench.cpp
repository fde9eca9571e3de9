// Framed strings through the socket classes against plain socket-pair I/O of
// the same bytes: 10,000 round trips of 1 KiB, and one text of 16 MiB.
// Prints the median of several runs of each and the ratios; the floor of the
// 16 MiB case is a memcpy of the same bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/service/socket-class.h"

namespace {

const int kTrips = 10000;
const size_t kSmall = 1024;
const size_t kLarge = 16u << 20;
const int kRuns = 7;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t r = write(fd, p, n);
    if (r <= 0) abort();
    p += r;
    n -= r;
  }
}

void ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) abort();
    p += r;
    n -= r;
  }
}

std::string g_Dir;

std::string SocketPath() { return g_Dir + "/bench.sock"; }

// Round trips through a server that answers each framed text with itself.
double FramedTrips() {
  ostrel::C_SocketUnixServer server(SocketPath(), 1, 0);
  std::thread echo([&]() {
    if (!server.NextConnection()) abort();
    std::string text;
    while (server.Recv(text, 0) > 0) server.Send(text, 0);
    server.ConnectionClose();
  });
  ostrel::C_SocketUnixClient client(SocketPath(), 0);
  client.Connect();
  const std::string request(kSmall, 'r');
  std::string answer;
  double t0 = Now();
  for (int i = 0; i < kTrips; ++i) {
    client.Send(request, 0);
    if (client.Recv(answer, 0) != static_cast<long>(kSmall)) abort();
  }
  double t = Now() - t0;
  client.Disconnect();
  echo.join();
  return t;
}

double PlainTrips() {
  int fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) abort();
  std::thread echo([&]() {
    std::vector<char> buf(kSmall);
    for (int i = 0; i < kTrips; ++i) {
      ReadAll(fd[1], buf.data(), kSmall);
      WriteAll(fd[1], buf.data(), kSmall);
    }
  });
  std::vector<char> out(kSmall, 'r'), in(kSmall);
  double t0 = Now();
  for (int i = 0; i < kTrips; ++i) {
    WriteAll(fd[0], out.data(), kSmall);
    ReadAll(fd[0], in.data(), kSmall);
  }
  double t = Now() - t0;
  echo.join();
  close(fd[0]);
  close(fd[1]);
  return t;
}

// One large text from a client to a server, until all of it has arrived:
// into a new string, or into one that a server loop keeps from text to text.
std::string g_Kept;
double FramedLarge(std::string& received);
double FramedLargeFresh() {
  std::string received;
  return FramedLarge(received);
}
double FramedLargeKept() { return FramedLarge(g_Kept); }

double FramedLarge(std::string& received) {
  ostrel::C_SocketUnixServer server(SocketPath(), 1, 0);
  const std::string text(kLarge, 'L');
  ostrel::C_SocketUnixClient client(SocketPath(), 0);
  client.Connect();
  if (!server.NextConnection()) abort();
  double t0 = Now();
  std::thread sender([&]() { client.Send(text, 0); });
  if (server.Recv(received, 0) != static_cast<long>(kLarge)) abort();
  double t = Now() - t0;
  sender.join();
  return t;
}

double PlainLarge() {
  int fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) abort();
  const std::vector<char> text(kLarge, 'L');
  std::vector<char> received(kLarge);
  double t0 = Now();
  std::thread sender([&]() { WriteAll(fd[0], text.data(), kLarge); });
  ReadAll(fd[1], received.data(), kLarge);
  double t = Now() - t0;
  sender.join();
  close(fd[0]);
  close(fd[1]);
  return t;
}

// The same into memory fresh from the allocator, as a receiver that hands
// out a new text has to: the page faults of 16 MiB are part of the work.
double PlainLargeFresh() {
  int fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) abort();
  const std::vector<char> text(kLarge, 'L');
  double t0 = Now();
  std::unique_ptr<char[]> received(new char[kLarge]);
  std::thread sender([&]() { WriteAll(fd[0], text.data(), kLarge); });
  ReadAll(fd[1], received.get(), kLarge);
  double t = Now() - t0;
  sender.join();
  close(fd[0]);
  close(fd[1]);
  return t;
}

double CopyLarge() {
  const std::vector<char> text(kLarge, 'L');
  std::vector<char> copy(kLarge);
  double t0 = Now();
  memcpy(copy.data(), text.data(), kLarge);
  double t = Now() - t0;
  if (copy[kLarge - 1] != 'L') abort();
  return t;
}

double Median(double (*f)()) {
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) t.push_back(f());
  std::sort(t.begin(), t.end());
  return t[kRuns / 2];
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/hx420-bench-sock-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_Dir = tmpl;
  const double ft = Median(FramedTrips), pt = Median(PlainTrips);
  FramedLargeKept();  // the kept string has its pages from here on
  const double fk = Median(FramedLargeKept);
  const double fl = Median(FramedLargeFresh), pl = Median(PlainLarge), cl = Median(CopyLarge);
  const double pf = Median(PlainLargeFresh);
  rmdir(g_Dir.c_str());
  printf("10,000 round trips of 1 KiB (median of %d runs)\n", kRuns);
  printf("  framed, socket classes     %8.1f ms  %6.2f us/trip\n", ft * 1e3, ft * 1e6 / kTrips);
  printf("  plain socketpair ping-pong %8.1f ms  %6.2f us/trip\n", pt * 1e3, pt * 1e6 / kTrips);
  printf("  ratio framed/plain         %8.2f\n", ft / pt);
  printf("one text of 16 MiB (median of %d runs)\n", kRuns);
  printf("  into memory already in use (a kept string; a buffer used before)\n");
  printf("    framed, socket classes   %8.2f ms  %7.0f MiB/s\n", fk * 1e3, 16 / fk);
  printf("    plain socketpair copy    %8.2f ms  %7.0f MiB/s\n", pl * 1e3, 16 / pl);
  printf("    ratio framed/plain       %8.2f\n", fk / pl);
  printf("  into fresh memory (a new string; a new buffer)\n");
  printf("    framed, socket classes   %8.2f ms  %7.0f MiB/s\n", fl * 1e3, 16 / fl);
  printf("    plain socketpair copy    %8.2f ms  %7.0f MiB/s\n", pf * 1e3, 16 / pf);
  printf("    ratio framed/plain       %8.2f\n", fl / pf);
  printf("  memcpy floor (warm)        %8.2f ms  %7.0f MiB/s\n", cl * 1e3, 16 / cl);
  printf("    ratio framed kept/floor %8.2f, plain/floor %.2f\n", fk / cl, pl / cl);
  return 0;
}
