// libFuzzer harness for the text of the connection-ID file: any bytes are
// read within their size (no terminator needed), only the first line and
// only the first CONNECTIONID_TEXT_MAX bytes count, and every ID the writer
// stores reads back as itself whatever follows its line.
// Not part of CI. Build and run from the top of the tree:
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/settings/fuzz_connection_id.cpp shared/global.cpp shared/exceptions.cpp \
//     shared/daemon-settings.cpp shared/input-file.cpp -ljsoncpp -lboost_thread -lboost_system \
//     -o /tmp/fuzz_connection_id
//   /tmp/fuzz_connection_id -max_total_time=300 -max_len=256 CORPUS_DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/global.h"

namespace {
void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

// The text in a buffer of exactly its size, so that a read beyond it shows.
UINT16 Parse(const std::string& text) {
  std::vector<char> exact(text.begin(), text.end());
  return ostrel::ConnectionIdFromText(exact.empty() ? nullptr : exact.data(), exact.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const UINT16 id = Parse(text);

  // What follows the first line, or the bound, changes nothing.
  const size_t end = text.find('\n');
  if (end != std::string::npos) Check(Parse(text.substr(0, end)) == id, "the rest of the file counted");
  if (size >= ostrel::CONNECTIONID_TEXT_MAX) {
    Check(Parse(text.substr(0, ostrel::CONNECTIONID_TEXT_MAX)) == id, "bytes beyond the bound counted");
  }

  // An ID as the writer stores it (decimal, no line end), then anything.
  if (size >= 2) {
    const UINT16 stored = static_cast<UINT16>(data[0] | data[1] << 8);
    const std::string written = std::to_string(stored);
    Check(Parse(written) == stored, "a stored ID read back differently");
    Check(Parse(written + "\n" + text.substr(2)) == stored, "a stored ID with lines after it");
  }
  return 0;
}
