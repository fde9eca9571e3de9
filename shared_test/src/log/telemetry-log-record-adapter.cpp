#include "shared_test/src/log/telemetry-log-record-adapter.h"

#include <array>
#include <boost/format.hpp>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "shared_test/src/log/csv.h"
#include "shared_test/src/log/telemetry_constants.h"

namespace ostrel {
namespace telemetry {

namespace {
// Six fields at columns 0, 20, 40, 60, 80 and 100, or right after the one
// before when that reaches past the column.
const char* const TABLE_FORMAT = "%1%%|20t|%2%%|40t|%3%%|60t|%4%%|80t|%5%%|100t|%6%";

// Appends a number in decimal, or a float as printf's %g gives it (six
// significant digits, the shorter of fixed and scientific notation): the
// texts of a stream in its default state, without a stream's cost.
template <typename T>
void AppendNumber(std::string& text, T value) {
  char digits[32];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, static_cast<size_t>(end - digits));
}

void AppendNumber(std::string& text, float value) {
  char digits[32];
  const char* end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6).ptr;
  text.append(digits, static_cast<size_t>(end - digits));
}

// "ID: ", the ID in decimal and ", Value = ": the start of each value of a
// data section's line, made once for the IDs of each interval's sections,
// which mostly repeat them. Not for two threads at once.
const size_t PREFIX_BYTES = 24;  // "ID: 65535, Value = " has 19
struct T_Prefixes {
  std::vector<E_MEASValueID> IDs;
  std::vector<std::array<char, PREFIX_BYTES>> Texts;
  std::vector<UINT8> Lengths;
};

const T_Prefixes& PrefixesOf(const T_AdaptorDataSection& section) {
  static std::vector<T_Prefixes> byInterval(MEASInterval_Invalid + 1);
  T_Prefixes& known = byInterval[section.Interval];
  const auto& values = section.Values;
  bool same = known.IDs.size() == values.size();
  for (size_t i = 0; same && i < values.size(); ++i) same = known.IDs[i] == values[i].first;
  if (same) return known;
  known.IDs.resize(values.size());
  known.Texts.resize(values.size());
  known.Lengths.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    known.IDs[i] = values[i].first;
    const int length = snprintf(known.Texts[i].data(), PREFIX_BYTES, "ID: %u, Value = ",
                                static_cast<unsigned int>(values[i].first));
    known.Lengths[i] = static_cast<UINT8>(length);
  }
  return known;
}
}  // namespace

const char* const LOG_DUMP_RULE =
    "--------------------------------------- New Record "
    "----------------------------------------------- ";

void GetValue(std::string& text, const void* data, E_MEASDataSize code) {
  const UINT8* p = static_cast<const UINT8*>(data);
  text.clear();
  switch (code) {
    case MEASDataSize_SINT8:
      AppendNumber(text, static_cast<int>(static_cast<SINT8>(p[0])));
      break;
    case MEASDataSize_UINT8:
      AppendNumber(text, static_cast<unsigned int>(p[0]));
      break;
    case MEASDataSize_SINT16:
      AppendNumber(text, static_cast<int>(static_cast<SINT16>(ReadLE16(p))));
      break;
    case MEASDataSize_UINT16:
      AppendNumber(text, static_cast<unsigned int>(ReadLE16(p)));
      break;
    case MEASDataSize_SINT32:
      AppendNumber(text, static_cast<int32_t>(ReadLE32(p)));
      break;
    case MEASDataSize_UINT32:
      AppendNumber(text, ReadLE32(p));
      break;
    case MEASDataSize_Float: {
      const UINT32 bits = ReadLE32(p);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      AppendNumber(text, value);
      break;
    }
    default:
      break;  // blocks and reserved codes have no text
  }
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
  const unsigned int interval = section.Interval;
  os << "--- Config interval " << interval << " ---\n"
     << "Count: " << section.IDs.size() << '\n'
     << "Interval: " << interval << '\n'
     << "IDs: ";
  for (E_MEASValueID id : section.IDs) os << static_cast<unsigned int>(id) << ", ";
  return os << '\n';
}

std::ostream& operator<<(std::ostream& os, const T_AdaptorDataSection& section) {
  // The dump holds several lines per data section, so each is made in one
  // buffer, sized first, and written at once.
  static const char head[] = "--- Data section. Interval ";
  static const char tail[] = " ---\n";
  static const char end[] = "; ";
  const size_t number = 10;  // the digits of any UINT32 at most
  size_t size = sizeof head + number + sizeof tail + 1;
  for (const auto& pair : section.Values) size += PREFIX_BYTES + pair.second.size() + sizeof end;
  static std::string block;
  if (block.size() < size) block.resize(size);
  char* p = &block[0];
  auto put = [&p](const char* text, size_t length) {
    std::memcpy(p, text, length);
    p += length;
  };
  put(head, sizeof head - 1);
  p = std::to_chars(p, p + number, static_cast<unsigned int>(section.Interval)).ptr;
  put(tail, sizeof tail - 1);
  const T_Prefixes& prefixes = PrefixesOf(section);
  for (size_t i = 0; i < section.Values.size(); ++i) {
    std::memcpy(p, prefixes.Texts[i].data(), PREFIX_BYTES);  // one fixed block
    p += prefixes.Lengths[i];
    p = CopyText(p, section.Values[i].second);
    put(end, sizeof end - 1);
  }
  *p++ = '\n';
  return os.write(block.data(), static_cast<std::streamsize>(p - block.data()));
}

}  // namespace telemetry
}  // namespace ostrel
