// libFuzzer harness of the telemetry log parser: any bytes as a log file.
// The parse must end, parsed or with an ostrel::C_MsgException, within the
// fuzzer's memory limit, and what it writes must stay within 64 cells or
// values a byte of the log (about 40 bytes each at most) plus the fixed texts
// of its records.
//
// Build and run by hand (not part of CI):
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/telemetry/fuzz_parse_log.cpp shared_test/src/telemetry-parser.cpp \
//     shared_test/src/log/*.cpp shared/crc.cpp shared/exceptions.cpp shared/debug.cpp \
//     shared/daemon-settings.cpp shared/global.cpp shared/input-file.cpp shared/structs/xml/*.cpp \
//     -lboost_filesystem -lboost_system -lboost_thread -lboost_date_time -ljsoncpp -lpthread \
//     -o /tmp/fuzz_parse_log
//   /tmp/fuzz_parse_log -rss_limit_mb=768 -max_len=120000 -max_total_time=300 CORPUS_DIR
// (the address sanitizer's quarantine alone holds some 300 MB here)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "shared/exceptions.h"
#include "shared_test/src/telemetry-parser.h"

namespace {
std::string Dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/hx420-fuzz-parse-log-XXXXXX";
    if (mkdtemp(name) == nullptr) abort();
    std::cout.setstate(std::ios::badbit);  // the interval summary goes nowhere
    return std::string(name);
  }();
  return dir;
}

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = Dir();
  const std::string log = dir + "/flight.log";
  FILE* f = fopen(log.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  try {
    ostrel::telemetry::C_TelemetryLogParser parser(dir + "/output.txt");
    parser.Parse(log);
  } catch (const ostrel::C_MsgException&) {
  }
  // Per record at most: its fixed texts (a rule line, a header's title and
  // description lines of some 120 bytes for 91 bytes of record, a config
  // block per 3 bytes) and 64 cells or values a byte, of at most 40 bytes.
  const off_t written = SizeOf(dir + "/res.txt") + SizeOf(dir + "/output.txt");
  const off_t bound = 200 + static_cast<off_t>(size) * (64 * 40 + 40);
  if (written > bound) {
    fprintf(stderr, "%lld bytes written for a log of %zu\n", static_cast<long long>(written), size);
    abort();
  }
  return 0;
}
