#include "shared_test/src/log/telemetry-log-record-adapter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/format.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "shared_test/src/log/csv.h"
#include "shared_test/src/log/telemetry-log-record.h"
#include "shared_test/src/log/telemetry_constants.h"

namespace ostrel {
namespace telemetry {

namespace {
// Six fields at columns 0, 20, 40, 60, 80 and 100, or right after the one
// before when that reaches past the column.
const char* const TABLE_FORMAT = "%1%%|20t|%2%%|40t|%3%%|60t|%4%%|80t|%5%%|100t|%6%";

typedef unsigned __int128 T_Wide;

// A number in decimal, or a float as printf's %g gives it (six significant
// digits, the shorter of fixed and scientific notation): the texts of a
// stream in its default state, without a stream's cost. Each writes the
// text at p, which has room for T_ValueText::CAPACITY characters, and
// returns its end.
//
// An integer's digits are put together in registers from tables of pairs
// and triples, in steps that do not wait for each other: its leading zeros
// are shifted out and the rest stored in moves of fixed size. Values over
// their full range change their number of digits from one to the next,
// which branches on it would mostly guess wrong; and a wide load of digits
// just stored in pieces would wait for those stores.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first character in the lowest byte");

// The two digits of pair, below 100, as the low two bytes.
inline T_Wide DigitPair(UINT32 pair) {
  UINT16 text;
  std::memcpy(&text, DIGIT_PAIRS + 2 * pair, 2);
  return text;
}

// "000" to "999", the first digit in the lowest byte.
constexpr std::array<UINT32, 1000> MakeTriples() {
  std::array<UINT32, 1000> triples{};
  for (UINT32 i = 0; i < 1000; ++i)
    triples[i] = ('0' + i / 100) | ('0' + i / 10 % 10) << 8 | ('0' + i % 10) << 16;
  return triples;
}
constexpr std::array<UINT32, 1000> TRIPLES = MakeTriples();

// The six digits of value, below 10^6, leading zeros included, the first in
// the lowest byte: two triples, which one division by a constant and a
// multiplication find, and whose loads do not wait for each other.
inline UINT64 SixDigits(UINT32 value) {
  const UINT32 high = value / 1000;
  return TRIPLES[high] | static_cast<UINT64>(TRIPLES[value - high * 1000]) << 24;
}

// The last six digits, and the four above them (of value / 10^6, at most
// 4294) as two pairs; the leading zeros go by shifts, not by a branch.
inline __attribute__((always_inline)) char* PutNumber(char* p, UINT32 value) {
  static const UINT32 TENS[] = {0,        10,        100,        1000,       10000,
                                100000,   1000000,   10000000,   100000000,  1000000000};
  // The digits: floor(bits log10 2) (1233 / 4096 is log10 2), or one more.
  const int bits = 32 - __builtin_clz(value | 1);
  const int low = (bits * 1233) >> 12;
  const int digits = low + 1 - (value < TENS[low]);
  if (value < 1000000) {  // all values of 8 and 16 bits
    const UINT64 text = SixDigits(value) >> (8 * (6 - digits));
    std::memcpy(p, &text, sizeof text);
    return p + digits;
  }
  const UINT32 high = value / 1000000;
  const UINT32 top = static_cast<UINT32>(DigitPair(high / 100) | DigitPair(high % 100) << 16) >>
                     (8 * (10 - digits));
  std::memcpy(p, &top, sizeof top);  // the digits above the six, then the six over the rest
  const UINT64 text = SixDigits(value - high * 1000000);
  std::memcpy(p + digits - 6, &text, sizeof text);
  return p + digits;
}

// The sign is written whatever the value, and overwritten by the digits of
// one that is not negative: no branch on it, which values over their full
// range would guess wrong half of the time.
inline __attribute__((always_inline)) char* PutNumber(char* p, int32_t value) {
  const UINT32 negative = value < 0;
  const UINT32 mask = 0u - negative;
  *p = '-';
  return PutNumber(p + negative, (static_cast<UINT32>(value) ^ mask) - mask);
}

// A normal float's text with six significant digits, as %g gives it, made
// with integer arithmetic: the float is m 2^e2 with a 24-bit m, and
// m 2^e2 10^s, rounded half to even as printf rounds the exact value, is
// its six digits. Many times the speed of the library's conversion, which
// makes the other floats (zeros, subnormals, infinities and NaNs).
//
// 10^s is kept as a 64-bit g with g 2^b within one unit of g of it, and
// m g, 88 bits, is the scaled value with its fraction: off the exact one by
// less than 2^-42 (the scaled value is below 2^20), which decides the
// rounding but where the fraction lies within 2^-32 of a half; there the
// exact value decides, from the powers of five. Only exact halves come that
// near (values from 10^5 to about 3.4 10^7): the nearest of the others, over
// all floats, lies 2^-30.7 from a half.
const int MIN_SCALE = -33;  // 10^38 is the largest float's decimal exponent
const int SCALES = 77;      // to 43, of 10^-38 the smallest normal float's

struct T_Powers {
  T_Wide Five[45];  // 5^s for every scale a normal float needs
  struct T_Ten {
    UINT64 G;  // 2^63 <= G < 2^64
    int B;
  } Ten[SCALES];  // 10^s = G 2^B, G rounded down, at Ten[s - MIN_SCALE]
  // For each biased exponent of a normal float: the decimal exponent of the
  // binade's lowest value, and the least m whose six digits at that
  // exponent reach 1000000, whose exponent is one more (2^24 where none).
  struct T_Binade {
    UINT32 Carry;
    int Exponent;
  } Binade[255];
};

UINT64 ExactDigits(const T_Wide* five, UINT32 m, int e2, int s);

const T_Powers& Powers() {
  static const T_Powers powers = [] {
    T_Powers table{};
    table.Five[0] = 1;
    for (size_t s = 1; s < 45; ++s) table.Five[s] = table.Five[s - 1] * 5;
    auto width = [](T_Wide n) {
      int bits = 0;
      for (; n != 0; n >>= 1) ++bits;
      return bits;
    };
    for (int s = MIN_SCALE; s < MIN_SCALE + SCALES; ++s) {
      T_Powers::T_Ten& ten = table.Ten[s - MIN_SCALE];
      if (s >= 0) {  // 5^s 2^s
        const T_Wide five = table.Five[s];
        const int bits = width(five);
        ten.G = static_cast<UINT64>(bits <= 64 ? five << (64 - bits) : five >> (bits - 64));
        ten.B = s + bits - 64;
      } else {  // 2^n / 5^k 2^-(n+k), with n such that the quotient has 64 bits
        const int k = -s;
        const T_Wide five = table.Five[k];
        const int n = 63 + width(five);
        T_Wide quotient = 0, rest = 1;
        for (int i = 0; i < n; ++i) {
          rest <<= 1;
          quotient <<= 1;
          if (rest >= five) {
            rest -= five;
            quotient |= 1;
          }
        }
        ten.G = static_cast<UINT64>(quotient);
        ten.B = -(n + k);
      }
    }
    table.Binade[0] = {1u << 24, 0};  // not normal: not used
    for (int biased = 1; biased < 255; ++biased) {
      const int e2 = biased - 150;
      // 2^(e2+23) <= value < 2^(e2+24): its decimal exponent is
      // floor((e2+23) log10 2) (1292913986 / 2^32 is log10 2), or one more.
      const int exponent = static_cast<int>((static_cast<long long>(e2 + 23) * 1292913986LL) >> 32);
      auto reaches = [&](UINT32 m) { return ExactDigits(table.Five, m, e2, 5 - exponent) >= 1000000; };
      // Near 999999.5 10^(exponent-5) / 2^e2, then exactly.
      const long double guess = std::ceil(999999.5L * std::pow(10.0L, exponent - 5) / std::ldexp(1.0L, e2));
      UINT32 carry = static_cast<UINT32>(std::min(std::max(guess, 8388608.0L), 16777216.0L));
      while (carry > (1u << 23) && reaches(carry - 1)) --carry;
      while (carry < (1u << 24) && !reaches(carry)) ++carry;
      table.Binade[biased] = {carry, exponent};
    }
    return table;
  }();
  return powers;
}

// n / d rounded half to even.
template <typename T>
UINT64 RoundedQuotient(T n, T d) {
  const T q = n / d, rem = n - q * d;
  return static_cast<UINT64>(q + (rem > d - rem || (rem == d - rem && (q & 1))));
}

// n / 2^k rounded half to even, for 0 < k < 128: as RoundedQuotient, with
// shifts instead of a division.
UINT64 RoundedShift(T_Wide n, int k) {
  const T_Wide q = n >> k, rem = n & ((static_cast<T_Wide>(1) << k) - 1);
  const T_Wide half = static_cast<T_Wide>(1) << (k - 1);
  return static_cast<UINT64>(q + (rem > half || (rem == half && (q & 1))));
}

// m 2^e2 10^s rounded half to even, exactly, for the scales that give six
// digits, with five the powers of five.
UINT64 ExactDigits(const T_Wide* five, UINT32 m, int e2, int s) {
  if (s >= 0) {  // m 5^s 2^(e2+s); m 5^s stays below 2^127
    const T_Wide n = m * five[s];
    const int t = e2 + s;
    if (t >= 0) return static_cast<UINT64>(n << t);
    return RoundedShift(n, -t);  // -t <= 106: the smallest normal float has e2 -149, s 43
  }
  // m 2^(e2-k) / 5^k with k = -s
  const int t = e2 + s;
  T_Wide n = m, d = five[-s];
  if (t >= 0) {
    n <<= t;
  } else {
    d <<= -t;
  }
  if ((n >> 64) == 0 && (d >> 64) == 0) return RoundedQuotient<UINT64>(static_cast<UINT64>(n), static_cast<UINT64>(d));
  return RoundedQuotient<T_Wide>(n, d);
}

UINT64 ScaledDigits(UINT32 m, int e2, int s) { return ExactDigits(Powers().Five, m, e2, s); }

// Writes the text at p and returns its end; nullptr for a float that is
// not normal.
char* FormatNormalFloat(char* p, float value) {
  UINT32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  const UINT32 biased = (bits >> 23) & 0xFF;
  if (biased == 0 || biased == 0xFF) return nullptr;
  const UINT32 m = (bits & 0x7FFFFF) | 0x800000;
  const int e2 = static_cast<int>(biased) - 150;
  const T_Powers& powers = Powers();
  const T_Powers::T_Binade& binade = powers.Binade[biased];
  const int exponent = binade.Exponent + (m >= binade.Carry);
  const int s = 5 - exponent;
  const T_Powers::T_Ten& ten = powers.Ten[s - MIN_SCALE];
  // m g is below 2^88 and the scaled value from 10^5 to 10^6: the point
  // lies 3 to 7 bits into the high half.
  const int point = -(e2 + ten.B) - 64;
  const T_Wide scaled = static_cast<T_Wide>(m) * ten.G;
  const UINT64 high = static_cast<UINT64>(scaled >> 64), low = static_cast<UINT64>(scaled);
  UINT64 q = high >> point;
  const UINT64 fraction = high << (64 - point) | low >> point;  // in units of 2^-64
  const UINT64 NEAR = 1ull << 32, HALF = 1ull << 63;
  if (__builtin_expect(fraction - (HALF - NEAR) < 2 * NEAR, 0)) {
    q = ScaledDigits(m, e2, s);
  } else {
    q += fraction >> 63;
  }
  // The sign as for integers: written always, kept for a negative value.
  *p = '-';
  p += bits >> 31;
  // The six digits in a register, the first in the lowest byte, stored in
  // moves of eight bytes (which p has room for) and the text's end set after
  // them: no load of digits just stored in pieces, which would wait.
  const UINT32 six = static_cast<UINT32>(q);  // 100000 to 999999
  const UINT64 digits = SixDigits(six);
  // Without trailing zeros: the bytes that are '0' from the sixth down.
  const UINT64 zeros = (digits ^ 0x303030303030ull) << 16;  // the first digit is never 0
  const int n = 6 - __builtin_clzll(zeros) / 8;
  auto put = [](char* at, UINT64 text) { std::memcpy(at, &text, sizeof text); };
  if (exponent < -4 || exponent >= 6) {  // d.ddddde+XX
    *p++ = static_cast<char>(digits);
    if (n > 1) {
      *p++ = '.';
      put(p, digits >> 8);
      p += n - 1;
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int x = exponent < 0 ? -exponent : exponent;
    *p++ = static_cast<char>('0' + x / 10);
    *p++ = static_cast<char>('0' + x % 10);
    return p;
  }
  if (exponent < 0) {  // 0.000ddd
    std::memcpy(p, "0.000000", 8);
    p += 1 - exponent;
    put(p, digits);
    return p + n;
  }
  const int whole = exponent + 1;
  put(p, digits);  // the zeros up to the point are digits of the six
  p += whole;
  if (n <= whole) return p;
  *p++ = '.';
  put(p, digits >> (8 * whole));
  return p + n - whole;
}

char* PutNumber(char* p, float value) {
  char* end = FormatNormalFloat(p, value);
  if (end == nullptr)
    end = std::to_chars(p, p + T_ValueText::CAPACITY, value, std::chars_format::general, 6).ptr;
  return end;
}

// "ID: ", the ID in decimal and ", Value = ": the start of each value of a
// data section's line, made once for each ID when first met. One table for
// the whole process, of fixed size whatever the log holds, for any number of
// threads: the first to meet an ID makes its text, and any other that meets
// it meanwhile waits for the text.
const size_t PREFIX_BYTES = 24;  // "ID: 65535, Value = " has 19
const UINT8 PREFIX_MAKING = 0xFF;
struct T_Prefix {
  char Text[PREFIX_BYTES - 1];
  std::atomic<UINT8> Length;  // 0 until made
};
static_assert(sizeof(T_Prefix) == PREFIX_BYTES, "one fixed block a prefix");

const T_Prefix& PrefixOf(E_MEASValueID id) {
  static T_Prefix table[0x10000];  // zero pages until met
  T_Prefix& prefix = table[static_cast<UINT16>(id)];
  UINT8 length = prefix.Length.load(std::memory_order_acquire);
  if (length == 0 || length == PREFIX_MAKING) {
    UINT8 none = 0;
    if (prefix.Length.compare_exchange_strong(none, PREFIX_MAKING, std::memory_order_acquire)) {
      char text[PREFIX_BYTES];
      const int n = snprintf(text, sizeof text, "ID: %u, Value = ", static_cast<unsigned int>(id));
      std::memcpy(prefix.Text, text, sizeof prefix.Text);
      prefix.Length.store(static_cast<UINT8>(n), std::memory_order_release);
    } else {
      while (prefix.Length.load(std::memory_order_acquire) == PREFIX_MAKING) std::this_thread::yield();
    }
  }
  return prefix;
}
}  // namespace

const char* const LOG_DUMP_RULE =
    "--------------------------------------- New Record "
    "----------------------------------------------- ";

namespace {
// PutValue, made in the loop of each caller that writes many values.
inline __attribute__((always_inline)) char* PutValueInline(char* p, const UINT8* data,
                                                         E_MEASDataSize code) {
  switch (code) {
    case MEASDataSize_SINT8:
      return PutNumber(p, static_cast<int32_t>(static_cast<SINT8>(data[0])));
    case MEASDataSize_UINT8:
      return PutNumber(p, static_cast<UINT32>(data[0]));
    case MEASDataSize_SINT16:
      return PutNumber(p, static_cast<int32_t>(static_cast<SINT16>(ReadLE16(data))));
    case MEASDataSize_UINT16:
      return PutNumber(p, static_cast<UINT32>(ReadLE16(data)));
    case MEASDataSize_SINT32:
      return PutNumber(p, static_cast<int32_t>(ReadLE32(data)));
    case MEASDataSize_UINT32:
      return PutNumber(p, ReadLE32(data));
    case MEASDataSize_Float: {
      const UINT32 bits = ReadLE32(data);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return PutNumber(p, value);
    }
    default:
      return p;  // blocks and reserved codes have no text
  }
}

}  // namespace

char* PutValue(char* p, const UINT8* data, E_MEASDataSize code) { return PutValueInline(p, data, code); }

void GetValue(T_ValueText& text, const void* data, E_MEASDataSize code) {
  char* start = text.Buffer();
  text.Resize(static_cast<size_t>(PutValue(start, static_cast<const UINT8*>(data), code) - start));
}

void GetValue(std::string& text, const void* data, E_MEASDataSize code) {
  T_ValueText value;
  GetValue(value, data, code);
  text.assign(value.data(), value.size());
}

std::ostream& PrintHeader(std::ostream& os, const T_RecordHeaderRaw& header) {
  os << boost::format(TABLE_FORMAT) % "Name" % "ID" % "Type" % "FactorA" % "FactorM" % "Unit"
     << '\n';
  const unsigned int count = header.Count;
  for (unsigned int i = 0; i < count; ++i) os << header.Record(i);
  return os;
}

std::ostream& operator<<(std::ostream& os, const T_RecordHeaderRaw::T_Record& record) {
  const unsigned int id = record.ID;
  const unsigned int type = record.Type;
  const double factorA = record.FactorA;
  const double factorM = record.FactorM;
  return os << boost::format(TABLE_FORMAT) % FieldText(record.Name, sizeof record.Name) % id %
                   type % factorA % factorM % FieldText(record.Unit, sizeof record.Unit)
            << '\n';
}

std::ostream& operator<<(std::ostream& os, const T_AdaptorConfigSection& section) {
  // Made in a buffer and written in a few large pieces: a config section
  // comes with every data record, and a stream's formatting of each number
  // would cost more than the rest of the record's own lines.
  char text[1024];
  char* p = text;
  auto put = [&p](const char* s, size_t n) {
    std::memcpy(p, s, n);
    p += n;
  };
  auto number = [&p](unsigned long value) { p = std::to_chars(p, p + 20, value).ptr; };
  const unsigned int interval = section.Interval;
  put("--- Config interval ", 20);
  number(interval);
  put(" ---\nCount: ", 12);
  number(section.IDs.size());
  put("\nInterval: ", 11);
  number(interval);
  put("\nIDs: ", 6);
  for (E_MEASValueID id : section.IDs) {
    if (p - text > static_cast<std::ptrdiff_t>(sizeof text - 8)) {  // "65535, " has 7
      os.write(text, p - text);
      p = text;
    }
    number(static_cast<unsigned int>(id));
    put(", ", 2);
  }
  *p++ = '\n';
  return os.write(text, p - text);
}

namespace {
const char DATA_HEAD[] = "--- Data section. Interval ";
const char DATA_TAIL[] = " ---\n";
const char VALUE_END[] = "; ";
const size_t INTERVAL_DIGITS = 10;  // of any UINT32 at most
}  // namespace

size_t DataSectionTextBound(const T_AdaptorDataSection& section) {
  return sizeof DATA_HEAD + INTERVAL_DIGITS + sizeof DATA_TAIL + 1 +
         section.Values.size() * (PREFIX_BYTES + T_ValueText::CAPACITY + sizeof VALUE_END);
}

char* FormatDataSection(char* p, const T_AdaptorDataSection& section) {
  std::memcpy(p, DATA_HEAD, sizeof DATA_HEAD - 1);
  p += sizeof DATA_HEAD - 1;
  p = std::to_chars(p, p + INTERVAL_DIGITS, static_cast<unsigned int>(section.Interval)).ptr;
  std::memcpy(p, DATA_TAIL, sizeof DATA_TAIL - 1);
  p += sizeof DATA_TAIL - 1;
  for (const auto& pair : section.Values) {
    const T_Prefix& prefix = PrefixOf(pair.first);
    // A fixed block of the text, which the bound leaves room for; its length
    // is read atomically only, as other threads may still test it.
    std::memcpy(p, prefix.Text, sizeof prefix.Text);
    p += prefix.Length.load(std::memory_order_relaxed);
    p = pair.second.CopyTo(p);
    p[0] = VALUE_END[0];
    p[1] = VALUE_END[1];
    p += 2;
  }
  *p++ = '\n';
  return p;
}

void C_SectionFormat::Make(E_MeasInterval interval, const std::vector<E_MEASValueID>* ids) {
  static const std::vector<E_MEASValueID> none;
  if (ids == nullptr) ids = &none;
  if (ids->size() > MAX_VALUES) throw std::length_error("too many values for a section format");
  m_Made = false;  // none while it is made
  m_Interval = interval;
  m_IDs = *ids;
  m_Values.resize(ids->size());
  m_Count = ids->size();
  char* head = m_Head;
  std::memcpy(head, DATA_HEAD, sizeof DATA_HEAD - 1);
  head += sizeof DATA_HEAD - 1;
  head = std::to_chars(head, m_Head + sizeof m_Head, static_cast<unsigned int>(interval)).ptr;
  std::memcpy(head, DATA_TAIL, sizeof DATA_TAIL - 1);
  m_HeadSize = static_cast<size_t>(head - m_Head) + sizeof DATA_TAIL - 1;
  UINT32 offset = 0;
  for (size_t i = 0; i < ids->size(); ++i) {
    const E_MEASValueID id = (*ids)[i];
    T_Value& value = m_Values[i];
    const int n = snprintf(value.Lead, sizeof value.Lead, "%sID: %u, Value = ", i == 0 ? "" : VALUE_END,
                           static_cast<unsigned int>(id));
    value.LeadSize = static_cast<UINT8>(n);
    value.Offset = offset;
    value.Code = static_cast<UINT8>(MEASDataSizeOf(id));
    offset += Telemetry_DataSize[value.Code];
  }
  m_Needed = LOGRECORD_DATA_SECTION_HEADER + offset;
  const int n = snprintf(m_Tail, sizeof m_Tail, "%s\n", ids->empty() ? "" : VALUE_END);
  m_TailSize = static_cast<size_t>(n);
  m_Made = true;
}

bool C_SectionFormat::MadeFor(E_MeasInterval interval,
                              const std::vector<E_MEASValueID>* ids) const {
  if (!m_Made || interval != m_Interval) return false;
  if (ids == nullptr) return m_IDs.empty();
  return *ids == m_IDs;
}

char* C_SectionFormat::Format(char* p, const UINT8* values, T_TextRef* texts) const {
  // Fixed blocks of text, which the bound leaves room for, each overwritten
  // from its end on by what follows.
  std::memcpy(p, m_Head, HEAD_BYTES);
  p += m_HeadSize;
  for (const T_Value& value : m_Values) {
    std::memcpy(p, value.Lead, LEAD_BYTES);
    p += value.LeadSize;
    texts->Text = p;
    p = PutValueInline(p, values + value.Offset, static_cast<E_MEASDataSize>(value.Code));
    texts->Size = static_cast<size_t>(p - texts->Text);
    ++texts;
  }
  std::memcpy(p, m_Tail, TAIL_BYTES);
  return p + m_TailSize;
}

std::ostream& operator<<(std::ostream& os, const T_AdaptorDataSection& section) {
  std::vector<char> block(DataSectionTextBound(section));
  const char* end = FormatDataSection(block.data(), section);
  return os.write(block.data(), static_cast<std::streamsize>(end - block.data()));
}

}  // namespace telemetry
}  // namespace ostrel
