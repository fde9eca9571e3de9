// Framed strings through the socket classes against plain socket-pair I/O of
// the same bytes (the peer: one write and one read of header and text), and
// against the floor of the framed protocol (the same bytes in the calls the
// protocol makes: header and text sent apart, the header read before the
// text), bare on a socket pair: 10,000 round trips of 1 KiB, and one text of
// 16 MiB, whose floor is also shown as a memcpy of the bytes. The runs of all
// sides alternate, the order turned by one each round; prints the medians and
// the ratios.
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
const size_t kHeader = 16;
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

// Round trips of header and text on a socket pair: in one write and one read
// each way (the peer), or as the framed protocol sends and reads them, header
// and text apart (the floor).
double BareTrips(bool framed) {
  int fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) abort();
  const size_t n = kHeader + kSmall;
  std::thread echo([&]() {
    std::vector<char> buf(n);
    for (int i = 0; i < kTrips; ++i) {
      if (framed) {
        ReadAll(fd[1], buf.data(), kHeader);
        ReadAll(fd[1], buf.data() + kHeader, kSmall);
        WriteAll(fd[1], buf.data(), kHeader);
        WriteAll(fd[1], buf.data() + kHeader, kSmall);
      } else {
        ReadAll(fd[1], buf.data(), n);
        WriteAll(fd[1], buf.data(), n);
      }
    }
  });
  std::vector<char> out(n, 'r'), in(n);
  memcpy(out.data(), "0000000000001024", kHeader);
  double t0 = Now();
  for (int i = 0; i < kTrips; ++i) {
    if (framed) {
      WriteAll(fd[0], out.data(), kHeader);
      WriteAll(fd[0], out.data() + kHeader, kSmall);
      ReadAll(fd[0], in.data(), kHeader);
      ReadAll(fd[0], in.data() + kHeader, kSmall);
    } else {
      WriteAll(fd[0], out.data(), n);
      ReadAll(fd[0], in.data(), n);
    }
  }
  double t = Now() - t0;
  echo.join();
  close(fd[0]);
  close(fd[1]);
  return t;
}
double PlainTrips() { return BareTrips(false); }
double FloorTrips() { return BareTrips(true); }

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

struct T_Side {
  const char* name;
  double (*run)();
  std::vector<double> times;
  double median = 0;
};

// kRuns rounds over all sides, the order turned by one each round.
void Alternate(std::vector<T_Side>& sides) {
  for (int r = 0; r < kRuns; ++r) {
    for (size_t i = 0; i < sides.size(); ++i) {
      T_Side& side = sides[(i + r) % sides.size()];
      side.times.push_back(side.run());
    }
  }
  for (T_Side& side : sides) {
    std::sort(side.times.begin(), side.times.end());
    side.median = side.times[side.times.size() / 2];
  }
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/hx420-bench-sock-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_Dir = tmpl;
  FramedLargeKept();  // the kept string has its pages from here on
  std::vector<T_Side> sides = {
      {"framed trips", FramedTrips, {}}, {"plain trips", PlainTrips, {}},
      {"floor trips", FloorTrips, {}}, {"framed kept", FramedLargeKept, {}},
      {"framed fresh", FramedLargeFresh, {}}, {"plain", PlainLarge, {}},
      {"plain fresh", PlainLargeFresh, {}}, {"memcpy", CopyLarge, {}}};
  Alternate(sides);
  rmdir(g_Dir.c_str());
  const double ft = sides[0].median, pt = sides[1].median, ot = sides[2].median;
  const double fk = sides[3].median, fl = sides[4].median, pl = sides[5].median;
  const double pf = sides[6].median, cl = sides[7].median;
  printf("10,000 round trips of 1 KiB (median of %d runs, sides alternating)\n", kRuns);
  printf("  framed, socket classes     %8.1f ms  %6.2f us/trip\n", ft * 1e3, ft * 1e6 / kTrips);
  printf("  peer: one write, one read  %8.1f ms  %6.2f us/trip\n", pt * 1e3, pt * 1e6 / kTrips);
  printf("  floor: header, text apart  %8.1f ms  %6.2f us/trip\n", ot * 1e3, ot * 1e6 / kTrips);
  printf("  ratio framed/peer %.2f, framed/floor %.2f\n", ft / pt, ft / ot);
  printf("one text of 16 MiB (median of %d runs, sides alternating)\n", kRuns);
  printf("  into memory already in use (a kept string; a buffer used before)\n");
  printf("    framed, socket classes   %8.2f ms  %7.0f MiB/s\n", fk * 1e3, 16 / fk);
  printf("    plain socketpair copy    %8.2f ms  %7.0f MiB/s\n", pl * 1e3, 16 / pl);
  printf("    ratio framed/plain       %8.2f\n", fk / pl);
  printf("  into fresh memory (a new string; a new buffer)\n");
  printf("    framed, socket classes   %8.2f ms  %7.0f MiB/s\n", fl * 1e3, 16 / fl);
  printf("    plain socketpair copy    %8.2f ms  %7.0f MiB/s\n", pf * 1e3, 16 / pf);
  printf("    ratio framed/plain       %8.2f\n", fl / pf);
  printf("  memcpy floor (warm)        %8.2f ms  %7.0f MiB/s\n", cl * 1e3, 16 / cl);
  printf("    ratio framed kept/floor %.2f, plain/floor %.2f\n", fk / cl, pl / cl);
  return 0;
}
