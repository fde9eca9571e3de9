// libFuzzer harness for the request files of the "time" and "mount" tests:
// the file read into a JSON document, the date and time formed from it (with
// a recorder in place of the clock setter), and the mount request read from
// a property tree (nothing is mounted). Checks that a clock setting matches
// the printed UTC line, that a test that ends without an error has set the
// clock, and that no flag beyond read-only and remount appears.
// Not part of CI. Build and run from the top of the tree:
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/console/fuzz_requests.cpp shared_test/src/test-date-time.cpp \
//     shared_test/src/test-json.cpp shared_test/src/test-mount.cpp shared_test/src/mount.cpp \
//     shared/exceptions.cpp shared/global.cpp shared/daemon-settings.cpp \
//     shared/service/socket-class.cpp shared/input-file.cpp \
//     -ljsoncpp -lboost_date_time -lboost_thread -lboost_system -o /tmp/fuzz_requests
//   /tmp/fuzz_requests -max_total_time=120 -max_len=512 CORPUS_DIR
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <json/json.h>

#include "shared/exceptions.h"
#include "shared_test/src/mount.h"
#include "shared_test/src/system-clock.h"
#include "shared_test/src/test-date-time.h"
#include "shared_test/src/test-registry.h"

namespace {
bool g_ClockSet;
time_t g_Seconds;
std::string g_Dir;
}  // namespace

namespace ostrel {
int SetSystemClock(time_t seconds) {
  if (g_ClockSet) abort();  // at most once per request
  g_ClockSet = true;
  g_Seconds = seconds;
  return 0;
}
}  // namespace ostrel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/hx420-fuzz-requests-XXXXXX";
  if (!mkdtemp(dir)) abort();
  g_Dir = dir;
  std::ifstream src("shared_test/data/date_time_zonespec.csv");
  if (!src) {
    std::fprintf(stderr, "run from the top of the tree\n");
    abort();
  }
  std::ofstream(g_Dir + "/tz.csv") << src.rdbuf();
  atexit([] {
    std::remove((g_Dir + "/tz.csv").c_str());
    std::remove((g_Dir + "/request.json").c_str());
    rmdir(g_Dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = g_Dir + "/request.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  // Time.
  Json::Value request;
  bool parsed = true;
  try {
    ostrel::C_TestRegistryHx420::ParseJson(request, file);
  } catch (const ostrel::C_MsgException& e) {
    if (e.err() != 0x701) abort();
    parsed = false;
  }
  if (parsed) {
    g_ClockSet = false;
    std::ostringstream out;
    const std::string tz = g_Dir + "/tz.csv";
    bool reported = false, noMoment = false;
    try {
      ostrel::DateTimeRequest(request, [&tz] { return tz; }, out);
    } catch (const ostrel::C_TestReported&) {
      reported = true;  // the error is printed, and the clock left alone
      if (g_ClockSet || out.str().rfind("In TestDateTime(): \n", 0) != 0) abort();
    } catch (const ostrel::C_Exception& e) {
      // The setter here never fails: only a time that names no moment.
      if (std::string(e.what()) != std::string("clock not set: ") + ostrel::kNoMoment) abort();
      noMoment = true;
    }
    const std::string printed = out.str();
    if (noMoment && (g_ClockSet || printed.find("not-a-date-time") == std::string::npos)) abort();
    if (!reported && !noMoment && !g_ClockSet) abort();  // success sets the clock
    if (g_ClockSet) {
      const boost::posix_time::ptime utc = boost::posix_time::from_time_t(g_Seconds);
      const std::string line = "\nutc " + boost::posix_time::to_simple_string(utc) + "\n";
      // to_simple_string writes the month as the default format does.
      if (printed.find(line) == std::string::npos) abort();
    } else if (printed.rfind("current ", 0) == 0 &&
               printed.find("not-a-date-time") == std::string::npos) {
      abort();  // a real moment printed, but the clock was not set
    }
  }

  // Mount: the request file as the test reads it, never the call.
  boost::property_tree::ptree tree;
  try {
    tree = ostrel::update::ReadMountRequest(file);
  } catch (const ostrel::C_MsgException& e) {
    if (e.err() != 0x701) abort();
    return 0;
  }
  try {
    const ostrel::update::T_MountRequest r = ostrel::update::C_Mount::Request(tree);
    if (r.Flags & ~static_cast<unsigned long>(MS_RDONLY | MS_REMOUNT)) abort();
  } catch (const boost::property_tree::ptree_error&) {
  }
  return 0;
}
