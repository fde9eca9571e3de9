// libFuzzer harness for the lines of an ISP memory read: the input's first
// byte is the count of bytes the transfer still needs (0 to 255), the rest is
// one line as it arrived (cut at a zero byte). A line taken as data must carry
// exactly what the transfer needs next, and decodes into that many bytes and
// no more; a line taken as a block sum must be plain decimal digits.
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -DHX420_FLASHER -I. \
//     tests/isp/fuzz_uu_line.cpp tools/hx420_isp/isp.cpp tools/hx420_isp/image_file.cpp \
//     tools/serial/comm.cpp tools/serial/frame_codec.cpp tools/serial/fw_comm.cpp \
//     tools/serial/fw_comm_route.cpp tools/serial/fw_comm_boot.cpp tools/serial/number.cpp \
//     shared/crc.cpp shared/debug.cpp -o /tmp/fuzz_uu_line
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/hx420_isp/isp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned int remaining = data[0];
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  line = line.c_str();  // as the line reader hands it on: up to a zero byte

  const int count = CLPCISP::UUCheckLine(line.c_str(), remaining);
  if (count >= 0) {
    const unsigned int wanted = remaining < 45 ? remaining : 45;
    if (count == 0 || static_cast<unsigned int>(count) != wanted) std::abort();
    // Decoded into a buffer of exactly its count: the sanitizer sees any byte beyond.
    std::vector<unsigned char> out(static_cast<size_t>(count));
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    if (CLPCISP::UUDecodeLine(text.data(), out.data()) != count) std::abort();
    // The bytes encode to a line of the same count that decodes to them again.
    char again[80];
    if (CLPCISP::UUEncodeLine(again, out.data(), count) != count) std::abort();
    if (CLPCISP::UUCheckLine(again, static_cast<unsigned int>(count)) != count) std::abort();
    std::vector<unsigned char> back(static_cast<size_t>(count));
    CLPCISP::UUDecodeLine(again, back.data());
    if (back != out) std::abort();
  }

  UINT64 sum = 0;
  if (CLPCISP::UUCheckSumLine(line.c_str(), sum)) {
    const size_t digits = line.find_first_not_of("0123456789");
    if (digits == 0 || (digits != std::string::npos && line.substr(digits) != "\n")) std::abort();
    if (std::strtoull(line.c_str(), nullptr, 10) != sum) std::abort();
  }
  return 0;
}
