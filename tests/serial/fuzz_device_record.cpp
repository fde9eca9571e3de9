// libFuzzer harness for the judgement of an answered device record: the
// input is the answer's data, copied into a record the way the commands copy
// it (its own Length, at most 38 bytes, only what arrived). A record judged
// valid must give a Length from 22 to 38 that arrived whole.
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/serial/fuzz_device_record.cpp tools/hx420_cmd/executions.cpp \
//     tools/serial/comm.cpp tools/serial/frame_codec.cpp tools/serial/fw_comm.cpp \
//     tools/serial/fw_comm_commands.cpp shared/crc.cpp shared/debug.cpp -o /tmp/fuzz_device_record
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/hx420_cmd/executions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 20) return 0;  // the commands refuse an answer without a Length field
  T_DeviceID d;
  std::memset(&d, 0, sizeof d);
  UINT32 length;
  std::memcpy(&length, data + 16, sizeof length);
  UINT32 arrived = length < sizeof d ? length : sizeof d;
  if (arrived > size) arrived = static_cast<UINT32>(size);
  std::memcpy(&d, data, arrived);
  d.Length = length;
  if (DeviceIDIsValid(d, arrived) && (length < 22 || length > sizeof d || length > arrived)) std::abort();
  return 0;
}
