// libFuzzer harness for the command-line number reader of the serial tools:
// the input is one option value (cut at a zero byte). Whatever it takes must
// be a whole number in one of the forms "%i" reads (white space and a sign
// may lead), with the value strtoll and strtoull give it; whatever such a
// number within range it refuses is a fault; a number followed by more text
// hands that text back untouched.
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/serial/fuzz_number.cpp tools/serial/number.cpp -o /tmp/fuzz_number
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/serial/number.h"

namespace {
// The text is space* [+-]? (0[xX]hex+ | 0 oct* | [1-9] dec*) and nothing
// else, space being what isspace takes in the C locale.
bool WellFormed(const std::string& t, bool& Negative) {
  size_t i = 0;
  while (i < t.size() && std::strchr(" \t\n\v\f\r", t[i]) != nullptr) ++i;
  Negative = i < t.size() && t[i] == '-';
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  if (i >= t.size()) return false;
  const char* digits = "0123456789";
  if (t[i] == '0' && i + 1 < t.size() && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    i += 2;
    digits = "0123456789abcdefABCDEF";
    if (i >= t.size()) return false;
  } else if (t[i] == '0') {
    digits = "01234567";
  }
  for (; i < t.size(); ++i) {
    if (std::strchr(digits, t[i]) == nullptr || t[i] == '\0') return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = std::string(reinterpret_cast<const char*>(data), size).c_str();
  bool negative = false;
  const bool wellFormed = WellFormed(text, negative);

  errno = 0;
  char* end = nullptr;
  const long long s = std::strtoll(text.c_str(), &end, 0);
  const bool fitsSigned = wellFormed && errno == 0;
  errno = 0;
  const unsigned long long u = std::strtoull(text.c_str(), &end, 0);
  const bool fitsUnsigned = wellFormed && !negative && errno == 0;

  int64_t v = 0;
  if (ParseNumber(text.c_str(), INT64_MIN, INT64_MAX, v) != fitsSigned) std::abort();
  if (fitsSigned && v != s) std::abort();
  // A range refuses what lies outside it and nothing else.
  if (ParseNumber(text.c_str(), 0, 0xFFFF, v) != (fitsSigned && s >= 0 && s <= 0xFFFF)) std::abort();

  uint64_t w = 0;
  if (ParseUnsignedNumber(text.c_str(), UINT64_MAX, w) != fitsUnsigned) std::abort();
  if (fitsUnsigned && w != u) std::abort();

  // Followed by more text: the number ends where it can go no further.
  const char* rest = nullptr;
  if (ParseNumber(text.c_str(), INT64_MIN, INT64_MAX, v, &rest)) {
    if (rest < text.c_str() || rest > text.c_str() + text.size()) std::abort();
    bool n2 = false;
    const std::string head(text.c_str(), rest);
    if (!WellFormed(head, n2)) std::abort();
    errno = 0;
    if (std::strtoll(head.c_str(), nullptr, 0) != v || errno != 0) std::abort();
  }
  return 0;
}
