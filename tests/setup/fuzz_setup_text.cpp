// libFuzzer harness for the text helpers that take outside text: JSON text
// parsed into a value (a failure is 0x701 and a null value, never a throw),
// texts cut into 1024-byte units and joined back unchanged, one unit's text
// read within its bytes, and token lists filled from any start.
// Not part of CI. Build and run from the top of the tree:
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/setup/fuzz_setup_text.cpp shared/global.cpp shared/exceptions.cpp \
//     shared/daemon-settings.cpp shared/input-file.cpp -ljsoncpp -lboost_thread -lboost_system -o /tmp/fuzz_setup_text
//   /tmp/fuzz_setup_text -max_total_time=60 -max_len=4096 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include <json/json.h>

#include "shared/global.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  Json::Value value;
  const long r = ostrel::Convert(value, text, 0);
  if (r == ERROR_JSON_Invalid && !value.isNull()) abort();
  if (r != ERROR_JSON_Invalid && r != static_cast<long>(value.size())) abort();

  // Units hold texts without zero bytes; cut and joined they come back whole.
  const std::string plain = text.substr(0, text.find('\0'));
  std::vector<T_PhpMsg> units(size % 3);
  const long last = ostrel::Convert(units, plain, size % (units.size() + 1));
  if (last != static_cast<long>(units.size()) - 1) abort();
  std::vector<T_PhpMsg> only;
  ostrel::Convert(only, plain, 0);
  std::string joined;
  ostrel::Convert(joined, only, 0);
  if (joined != plain) abort();

  T_PhpMsg unit;
  memset(&unit, 0, sizeof unit);
  memcpy(unit.Text, data, size < sizeof unit.Text ? size : sizeof unit.Text);
  std::string target = "ab";
  ostrel::Convert(target, unit, 1);
  if (target.size() > 2 + sizeof unit.Text) abort();

  T_TokenIDStaticList list;
  std::vector<unsigned long> ids(data, data + size);
  const unsigned long start = size ? data[0] * 2u : 0;
  const unsigned long next = ostrel::Convert(list, ids, start);
  if (list.Count > MAX_COUNT_TOKENID_STATLIST || next > ids.size()) abort();
  std::list<unsigned long> as_list(ids.begin(), ids.end());
  if (ostrel::Convert(list, as_list, start) != list.Count) abort();
  ostrel::PrintTokenStaticList(list);
  return 0;
}
