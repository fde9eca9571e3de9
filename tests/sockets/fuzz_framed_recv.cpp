// libFuzzer harness for the framed-string receive: the input is what a peer
// sends before it closes. Every text received must be the next frame of the
// input, byte for byte; a receive must end (no hang), never read past the
// announced end, and refuse a count above INPUT_SIZE_MAX with the string
// untouched. Built by hand, not in CI:
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/sockets/fuzz_framed_recv.cpp shared/service/socket-class.cpp \
//     shared/exceptions.cpp shared/input-file.cpp -o /tmp/fuzz_framed_recv
//   /tmp/fuzz_framed_recv -max_len=4096 -max_total_time=300
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/service/socket-class.h"

namespace ostrel {
// Syslog is of no interest here.
bool InfoLog(const char*, ...) { return true; }
}  // namespace ostrel

namespace {
void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

// The count a 16-byte header announces, by the book: -1 unless all digits.
long Reference(const uint8_t* p, size_t n) {
  if (n != 16) return -1;
  long v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // stays within the socket pair's buffer
  for (size_t n = 0; n <= 17 && n <= size; ++n) {
    Check(ostrel::FrameHeaderCount(data, n) == Reference(data, n), "header parse");
  }

  int fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) return 0;
  if (size > 0 && write(fd[1], data, size) != static_cast<ssize_t>(size)) abort();
  shutdown(fd[1], SHUT_WR);

  ostrel::I_SocketStringStreamComm io;
  size_t pos = 0;  // where the next frame starts in the input
  for (;;) {
    std::string text = "sentinel";
    long r = io.Recv(fd[0], text, 0);
    const long count = size - pos >= 16 ? Reference(data + pos, 16) : -1;
    if (r > 0) {
      Check(count == r, "result is not the announced count");
      Check(text.size() == static_cast<size_t>(r), "text size");
      Check(pos + 16 + r <= size, "text beyond the input");
      Check(memcmp(text.data(), data + pos + 16, r) == 0, "text bytes");
      pos += 16 + r;
      continue;
    }
    if (r == 0) {
      Check(text == "sentinel", "string touched without a text");
      Check(pos == size || count == 0, "0 without end or empty text");
      if (pos == size) break;
      pos += 16;
      continue;
    }
    // A failure: a bad or short header, a count above the bound, or the
    // input ended within the text.
    if (count < 0 || static_cast<unsigned long>(count) > ostrel::INPUT_SIZE_MAX) {
      Check(text == "sentinel", "string touched by a bad header");
    } else {
      Check(pos + 16 + count > size, "failure with the whole text there");
      Check(text == std::string(reinterpret_cast<const char*>(data) + pos + 16, size - pos - 16),
            "received part of the text");
    }
    break;
  }
  close(fd[0]);
  close(fd[1]);
  return 0;
}
