// libFuzzer harness for the zone database of the "time" test: any bytes as
// the database file, read for a summer and a winter request (with a recorder
// in place of the clock setter). Each run ends in one of the test's ways: the
// lines printed and the clock set once, the error printed and the clock left
// alone (C_TestReported), or a time that names no moment.
// Not part of CI. Build and run from the top of the tree:
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/console/fuzz_zone_database.cpp shared_test/src/test-date-time.cpp \
//     shared_test/src/test-json.cpp shared/exceptions.cpp shared/global.cpp \
//     shared/daemon-settings.cpp shared/service/socket-class.cpp shared/input-file.cpp \
//     -ljsoncpp -lboost_date_time -lboost_thread -lboost_system -o /tmp/fuzz_zone_database
//   /tmp/fuzz_zone_database -max_total_time=300 -max_len=2048 CORPUS_DIR
// Seeds: a few lines of shared_test/data/date_time_zonespec.csv.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>

#include "shared/exceptions.h"
#include "shared_test/src/system-clock.h"
#include "shared_test/src/test-date-time.h"
#include "shared_test/src/test-registry.h"

namespace {
int g_ClockCalls;
std::string g_File;
}  // namespace

namespace ostrel {
int SetSystemClock(time_t) {
  ++g_ClockCalls;
  return 0;
}
}  // namespace ostrel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/hx420-fuzz-zones-XXXXXX";
  if (!mkdtemp(dir)) abort();
  static std::string path = std::string(dir);
  g_File = path + "/zones.csv";
  atexit([] {
    std::remove(g_File.c_str());
    rmdir(path.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(g_File, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), size);
  for (const char* text : {R"({"year":2026,"month":7,"day":15,"hour":12})",
                           R"({"year":2026,"month":1,"day":15,"hour":12})"}) {
    Json::Value request;
    std::istringstream(text) >> request;
    g_ClockCalls = 0;
    std::ostringstream out;
    try {
      ostrel::DateTimeRequest(request, [] { return g_File; }, out);
      if (g_ClockCalls != 1 || out.str().rfind("current ", 0) != 0) abort();
    } catch (const ostrel::C_TestReported&) {
      if (g_ClockCalls != 0 || out.str().rfind("In TestDateTime(): \n", 0) != 0) abort();
    } catch (const ostrel::C_Exception& e) {
      if (std::string(e.what()) != std::string("clock not set: ") + ostrel::kNoMoment) abort();
      if (g_ClockCalls != 0) abort();
    }
  }
  return 0;
}
