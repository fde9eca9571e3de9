// libFuzzer harness: any message another sender may put on a daemon queue
// (any type, any length), followed by one MSG of the library, taken by
// Receive. Checks that a message that fits reads as its bytes followed by
// zeros, that one too long for a transfer is dropped and the MSG behind it
// received in its place where the type allows, that anything else leaves the
// caller's message untouched, and what stays on the queue. Built by hand, and
// run in the sandbox so that its queue and semaphore go with it however the
// run ends:
//   clang++-14 -std=c++17 -g -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/ipc/fuzz_receive.cpp shared/msg.cpp shared/global.cpp shared/exceptions.cpp \
//     shared/daemon-settings.cpp shared/input-file.cpp -lpthread -lboost_thread -ljsoncpp \
//     -o fuzz_receive
//   tests/sandbox/sandbox.sh -- ./fuzz_receive -max_total_time=40 -max_len=2000 CORPUS_DIR
// Seed CORPUS_DIR with a few inputs of 1566 bytes and more (messages too long
// for a transfer): mutation seldom grows a short input that far.
#include <stdlib.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/msg.h"

namespace {
struct Queue {
  Queue() {
    char dir[] = "/tmp/hx420-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    dirName = dir;
    key = dirName + "/key";
    FILE* f = std::fopen(key.c_str(), "w");
    std::fclose(f);
    end = new ostrel::C_LinuxDaemonMsg(key, '1', TRXD_PRIOR, "/hx420-fuzz-" + std::to_string(getpid()),
                                       CREATE_EXCL);
  }
  ~Queue() {
    delete end;
    unlink(key.c_str());
    rmdir(dirName.c_str());
  }
  std::string dirName, key;
  ostrel::C_LinuxDaemonMsg* end;
};
Queue& Q() {
  static Queue q;
  return q;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static struct {
    long mtype;
    unsigned char text[4096];
  } raw;
  raw.mtype = 1 + data[0];
  const size_t n = std::min(size - 1, sizeof raw.text);
  std::memcpy(raw.text, data + 1, n);
  if (msgsnd(Q().end->QueueId(), &raw, n, IPC_NOWAIT) != 0) return 0;
  MSG behind;  // of the end point's own type, 2
  std::memset(&behind, 0x3C, sizeof behind);
  if (!Q().end->Send(behind, 0, 0)) abort();
  MSG got;
  std::memset(&got, 0xA5, sizeof got);
  const long type = static_cast<long>(data[0] % 3) - 1;  // -1, 0 or 1
  const bool ok = Q().end->Receive(got, type, 0, 0);
  const bool fits = n <= sizeof(MSG) + ostrel::MSG_SPARE_BYTES;
  const bool matches = type == 0 || (type == 1 && raw.mtype == 1) || (type == -1 && raw.mtype == 1);
  // Type 0 takes the MSG behind one too long; types 1 and -1 never take it.
  if (ok != ((fits && matches) || type == 0)) abort();
  unsigned char expect[sizeof(MSG)];
  if (ok && fits) {
    std::memset(expect, 0, sizeof expect);
    std::memcpy(expect, raw.text, std::min(n, sizeof expect));
  } else if (ok) {
    std::memcpy(expect, &behind, sizeof expect);
  } else {
    std::memset(expect, 0xA5, sizeof expect);
  }
  if (std::memcmp(&got, expect, sizeof got) != 0) abort();
  // Left: the MSG unless taken, the message unless taken or dropped.
  const unsigned long left = (ok && !fits ? 0 : 1) + (matches ? 0 : 1);
  struct msqid_ds ds;
  if (msgctl(Q().end->QueueId(), IPC_STAT, &ds) != 0 || ds.msg_qnum != left) abort();
  while (msgrcv(Q().end->QueueId(), &raw, sizeof raw.text, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
  }
  return 0;
}
