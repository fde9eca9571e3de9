// Connection-ID increments for bench/connection-id.sh:
//   bench_connection_id library N   N calls of ConnectionId(true), the ID file
//                                   found through /etc/daemons/general.ini
//   bench_connection_id floor N ID  N increments of the ID file ID by hand,
//                                   with all the work a store must do: the
//                                   directory locked, the file read, a look
//                                   for a new file left beside it, a new file
//                                   made fresh with the old mode, written,
//                                   synced and renamed over the old one, the
//                                   directory synced, and the ID logged
// The time of the N increments alone, in ns, is the last line on standard error.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/global.h"

namespace {
void Fail(const char* what) {
  perror(what);
  exit(1);
}

void FloorIncrement(const std::string& id, const std::string& dir) {
  const int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) Fail("lock");
  char text[64];
  const int in = open(id.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open");
  const ssize_t n = read(in, text, sizeof text - 1);
  struct stat st;
  if (n < 0 || fstat(in, &st) != 0) Fail("read");
  close(in);
  text[n] = '\0';
  const std::string fresh = id + ".new";
  struct stat left;
  if (lstat(fresh.c_str(), &left) == 0) Fail("leftover");
  const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0 || fchmod(out, st.st_mode & 07777) != 0) Fail("create");
  const std::string next = std::to_string((strtol(text, nullptr, 0) + 1) & 0xFFFF);
  if (write(out, next.data(), next.size()) != static_cast<ssize_t>(next.size()) || fsync(out) != 0 ||
      close(out) != 0 || rename(fresh.c_str(), id.c_str()) != 0 || fsync(lock) != 0) {
    Fail("store");
  }
  close(lock);
  syslog(LOG_LOCAL0 | LOG_INFO, "Conn-id %s", next.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  const long count = argc > 2 ? atol(argv[2]) : 0;
  if ((mode != "library" || argc != 3) && (mode != "floor" || argc != 4)) {
    fprintf(stderr, "usage: bench_connection_id library N | floor N ID_FILE\n");
    return 2;
  }
  const std::string id = mode == "floor" ? argv[3] : "";
  const std::string dir = id.substr(0, id.rfind('/'));
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    if (mode == "library") {
      ostrel::ConnectionId(true);
    } else {
      FloorIncrement(id, dir);
    }
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  fprintf(stderr, "%lld\n", static_cast<long long>(ns.count()));
  return 0;
}
