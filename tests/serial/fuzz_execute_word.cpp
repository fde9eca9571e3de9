// libFuzzer harness for the --execute arguments of hx420_cmd: the input is one
// argument (cut at a zero byte). Reading it must stay inside it, and a word
// taken with numbers must have taken them whole and within their fields.
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/serial/fuzz_execute_word.cpp tools/hx420_cmd/executions.cpp \
//     tools/serial/comm.cpp tools/serial/frame_codec.cpp tools/serial/fw_comm.cpp \
//     tools/serial/fw_comm_commands.cpp tools/serial/number.cpp shared/crc.cpp shared/debug.cpp \
//     -o /tmp/fuzz_execute_word
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/hx420_cmd/executions.h"
#include "tools/serial/number.h"

namespace {
// The number after Prefix, to the end of the argument.
bool Tail(const std::string& Arg, const char* Prefix, int64_t Min, int64_t Max, int64_t& Value) {
  const size_t n = std::strlen(Prefix);
  return Arg.compare(0, n, Prefix) == 0 && ParseNumber(Arg.c_str() + n, Min, Max, Value);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string arg = std::string(reinterpret_cast<const char*>(data), size).c_str();
  // Exactly as long as the argument: the sanitizer sees a read beyond it.
  std::vector<char> text(arg.begin(), arg.end());
  text.push_back('\0');
  T_Execution e;
  std::memset(&e, 0x5A, sizeof e);
  if (ParseExecution(text.data(), e) != PARSE_Ok) return 0;
  if (e.Cmd < 0 || e.Cmd >= EXECUTIONVALUE_Count) std::abort();
  int64_t v = 0;
  switch (e.Cmd) {
    case EXECUTIONVALUE_SetPPMMUX:
      if (!Tail(arg, "ppmmux,", 0, 0xFF, v) || v != e.Param.PPMMUXAddress) std::abort();
      break;
    case EXECUTIONVALUE_Calibrate:
      if (!Tail(arg, "calibrate,", INT32_MIN, INT32_MAX, v) || (v != 0) != (e.Param.OnOff != 0)) std::abort();
      break;
    case EXECUTIONVALUE_SetDevInfo: {
      const UINT32 id = e.Param.DevInfo.DeviceID;
      if (id != DEVICEID_HSEXT && id != DEVICEID_HSINT && id != DEVICEID_TRXCONTROLLER &&
          id != DEVICEID_SWITCHCONTROLLER && id != DEVICEID_HOUSEKEEPER) {
        std::abort();
      }
      break;
    }
    default:
      break;
  }
  return 0;
}
