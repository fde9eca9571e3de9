#include "tools/serial/number.h"

namespace {
// The value of c as a digit of Base, or -1.
int Digit(char c, unsigned Base) {
  int d = -1;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  }
  return d >= 0 && static_cast<unsigned>(d) < Base ? d : -1;
}

// White space as "%i" and strtol skip it (the C locale's isspace).
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Steps over leading white space and one sign; true for a minus.
bool SkipBlanksAndSign(const char*& p) {
  while (IsBlank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  return negative;
}
}  // namespace

bool ScanNumber(const char* pText, bool& Negative, uint64_t& Magnitude, const char** ppEnd) {
  const char* p = pText;
  Negative = SkipBlanksAndSign(p);
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;  // the 0 itself is a digit of it
  }
  const char* digits = p;
  uint64_t value = 0;
  for (int d; (d = Digit(*p, base)) >= 0; ++p) {
    if (value > (UINT64_MAX - static_cast<unsigned>(d)) / base) return false;  // beyond 64 bits
    value = value * base + static_cast<unsigned>(d);
  }
  if (p == digits) return false;
  Magnitude = value;
  *ppEnd = p;
  return true;
}

bool ParseNumber(const char* pText, int64_t Min, int64_t Max, int64_t& Value, const char** ppEnd) {
  bool negative = false;
  uint64_t magnitude = 0;
  const char* end = nullptr;
  if (!ScanNumber(pText, negative, magnitude, &end)) return false;
  if (ppEnd == nullptr && *end != '\0') return false;
  int64_t value;
  if (negative) {
    // -2^63 is the one magnitude beyond INT64_MAX that fits.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    value = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  if (value < Min || value > Max) return false;
  Value = value;
  if (ppEnd != nullptr) *ppEnd = end;
  return true;
}

bool ParseField(const char*& pText, int64_t Min, int64_t Max, int64_t& Value, bool Comma, bool End) {
  const char* end = nullptr;
  if (!ParseNumber(pText, Min, Max, Value, &end)) return false;
  if (Comma && *end == ',') {
    pText = end + 1;
    return true;
  }
  pText = end;
  return End && *end == '\0';
}

bool ParseUnsignedNumber(const char* pText, uint64_t Max, uint64_t& Value, const char** ppEnd) {
  bool negative = false;
  uint64_t magnitude = 0;
  const char* end = nullptr;
  if (!ScanNumber(pText, negative, magnitude, &end) || negative) return false;
  if (ppEnd == nullptr && *end != '\0') return false;
  if (magnitude > Max) return false;
  Value = magnitude;
  if (ppEnd != nullptr) *ppEnd = end;
  return true;
}

bool ParseDecimalNumber(const char* pText, uint64_t Max, uint64_t& Value) {
  const char* digits = pText;
  if (SkipBlanksAndSign(digits)) return false;  // no minus
  const char* p = digits;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == digits || *p != '\0') return false;
  while (digits[0] == '0' && digits[1] != '\0') ++digits;  // no leading 0 is left to mean octal
  return ParseUnsignedNumber(digits, Max, Value);
}
