// The dump's buffers and the threads that decode records and write the dump
// and the CSV view, when storage runs out: an error of a thread reaches the
// parser's thread instead of ending the process, and nothing handed after it
// is written.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "shared_test/src/log/dump-file.h"
#include "shared_test/src/log/telemetry-log-view.h"
#include "shared_test/src/log/telemetry-view-worker.h"
#include "telemetry_builder.h"

// Allocations of at least this many bytes fail while it is not 0: how the
// dump's storage runs out in the middle of a parse.
static std::atomic<size_t> g_FailFrom{0};
// While not 0, the allocation that brings it to 0 fails: the n-th from now.
static std::atomic<int> g_FailAt{0};

// Clang's sanitizer runtimes are linked in statically with operator new and
// delete of their own: there the tests below cannot replace them and skip.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define OWN_OPERATOR_NEW 0
#endif
#endif
#ifndef OWN_OPERATOR_NEW
#define OWN_OPERATOR_NEW 1
#endif

#if OWN_OPERATOR_NEW
// The replacements pair malloc with free; the compiler, seeing them inlined
// into library code, takes them for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
  const size_t from = g_FailFrom.load();
  if (from != 0 && size >= from) throw std::bad_alloc();
  if (g_FailAt.load() > 0 && --g_FailAt == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

using namespace ostrel::telemetry;
using namespace telemetry_test;

namespace {

class ViewWorker : public TempDir {
 protected:
  void SetUp() override {
    if (!OWN_OPERATOR_NEW) GTEST_SKIP() << "operator new belongs to the sanitizer";
    TempDir::SetUp();
  }
  std::string Read(const std::string& name) {
    std::ifstream file(Path(name));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void StorageRunsOut(unsigned int threads);
};

}  // namespace

TEST_F(ViewWorker, ADumpBufferThatCannotGrowLosesNoTextAndRepeatsNone) {
  C_DumpFile dump;
  ASSERT_TRUE(dump.Open(Path("res.txt")));
  std::ostream out(&dump);
  out << "first\n";
  g_FailFrom = 2 << 20;
  EXPECT_THROW(dump.Reserve(3 << 20), std::bad_alloc);
  g_FailFrom = 0;
  out << "second\n";
  EXPECT_TRUE(dump.Close());
  EXPECT_EQ(Read("res.txt"), "first\nsecond\n");
}

int OpenDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
  return count;
}

TEST_F(ViewWorker, ADumpWhoseWriterCannotStartLeavesNothingOpen) {
  const int before = OpenDescriptors();
  {
    C_DumpFile dump;
    const std::string path = Path("res.txt");
    bool opened = false, threw = false;
    g_FailFrom = 1;  // the writer thread's state cannot be made
    try {
      opened = dump.Open(path);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    g_FailFrom = 0;
    EXPECT_TRUE(threw);
    EXPECT_FALSE(opened);
    EXPECT_EQ(OpenDescriptors(), before);
  }  // ending it must not wait for, or join, a writer that never started
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ViewWorker, StorageThatRunsOutReachesTheParserAndEndsTheDumpThere) {
  // With decoding threads, and with none (the text then grows the dump's
  // own buffer, on the parser's thread).
  for (unsigned int threads : {2u, 0u}) {
    SCOPED_TRACE(threads);
    StorageRunsOut(threads);
  }
}

void ViewWorker::StorageRunsOut(unsigned int threads) {
  const std::string big(3 << 20, 'x');  // longer than a worker's text buffer may grow
  C_DumpFile dump;
  ASSERT_TRUE(dump.Open(Path("res.txt")));
  C_TelemetryParseView view(Path("output.txt"));
  bool failed = false;
  {
    C_RecordWorkers workers(view, dump, threads);
    workers.Job().Text = "first\n";
    workers.Submit();
    workers.Finish();
    workers.Job().Text = big;
    g_FailFrom = 2 << 20;  // the worker's buffer cannot grow to take the text
    workers.Submit();
    workers.Job().Text = "after\n";
    try {
      workers.Submit();
      workers.Finish();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    g_FailFrom = 0;
    // The workers go on with a later parse.
    workers.Job().Text = "again\n";
    workers.Submit();
    EXPECT_NO_THROW(workers.Finish());
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(dump.Close());
  EXPECT_EQ(Read("res.txt"), "first\nagain\n");
}

TEST_F(ViewWorker, NoRoomToHandTextOverFailsTheRecordInsteadOfEndingTheProcess) {
  C_DumpFile dump;
  ASSERT_TRUE(dump.Open(Path("res.txt")));
  C_TelemetryParseView view(Path("output.txt"));
  std::string want;
  int failed = 0;
  {
    C_RecordWorkers workers(view, dump, 1);
    // Two jobs make the worker's text buffer and a spare one: later jobs
    // need no new text buffers, only room in the lists that hand text over.
    for (int k = 0; k < 2; ++k) {
      workers.Job().Text = "warm\n";
      workers.Submit();
      workers.Finish();
      want += "warm\n";
    }
    want.reserve(8192);  // the test's own text needs no room meanwhile
    g_FailFrom = 256;
    // Until a job's list needs a new block: each job of the ring comes
    // round once in as many jobs as the ring holds.
    for (int k = 0; k < 2000 && failed == 0; ++k) {
      workers.Job().Text = "x\n";
      workers.Submit();
      try {
        workers.Finish();
        want += "x\n";
      } catch (const std::bad_alloc&) {
        ++failed;
      }
    }
    g_FailFrom = 0;
    workers.Job().Text = "again\n";
    workers.Submit();
    EXPECT_NO_THROW(workers.Finish());
    want += "again\n";
  }
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(dump.Close());
  EXPECT_EQ(Read("res.txt"), want);
}

TEST_F(ViewWorker, ThreadsThatCannotAllStartLeaveNoneAndStartWithTheNextJob) {
  C_DumpFile dump;
  ASSERT_TRUE(dump.Open(Path("res.txt")));
  C_TelemetryParseView view(Path("output.txt"));
  std::string want;
  // The first, second, ... allocation fails while the threads are started,
  // until they all start: each time the job stays at hand, and handing it
  // over again starts them all.
  int n = 1;
  for (; n < 100; ++n) {
    C_RecordWorkers workers(view, dump, 3);
    const std::string text = "job " + std::to_string(n) + "\n";
    workers.Job().Text = text;
    g_FailAt = n;
    bool threw = false;
    try {
      workers.Submit();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    g_FailAt = 0;
    if (threw) workers.Submit();
    try {
      workers.Finish();
      want += text;
    } catch (const std::bad_alloc&) {  // the threads started, and one of them met the failure
      EXPECT_FALSE(threw);
    }
    if (!threw) break;
  }
  EXPECT_GT(n, 5);  // one failure at least for each thread
  EXPECT_LT(n, 100);
  EXPECT_TRUE(dump.Close());
  EXPECT_EQ(Read("res.txt"), want);
}
