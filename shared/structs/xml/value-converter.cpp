#include "shared/structs/xml/value-converter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace ostrel {

namespace {

const size_t kNumberBuffer = 64;    // integers, doubles, indexes
const size_t kConnectorBuffer = 32;
const size_t kGroupBuffer = 32;
// Rows of an ID/name table that are looked at before giving up: the rows
// are numbered by 16 bits, the end row must lie within them.
const unsigned int kMaxTableRows = 0x10000;
const char kSumSignal[] = "\xCE\xA3";  // "Σ" in UTF-8

// Writes a signed value (int or long) with the format of a base; the length
// modifier for long goes in front of the conversion character. Unsigned
// conversions get the value's bits as the unsigned type of the same width.
template <typename S>
std::string FormatInteger(S value, C_ValueConverter::NUMBASE base, bool isSigned) {
  std::string format = C_ValueConverter::FormatByBase(base, isSigned);
  if (std::is_same<S, long>::value) format.insert(format.size() - 1, "l");
  char buffer[kNumberBuffer] = {0};
  if (format.back() == 'd') {
    snprintf(buffer, sizeof(buffer), format.c_str(), value);
  } else {
    snprintf(buffer, sizeof(buffer), format.c_str(), static_cast<std::make_unsigned_t<S>>(value));
  }
  return buffer;
}

// strtol and its siblings take the three number bases; any other value reads decimal.
int ParseBase(C_ValueConverter::NUMBASE base) {
  switch (base) {
    case C_ValueConverter::NUMBASE_Oct:
    case C_ValueConverter::NUMBASE_Dec:
    case C_ValueConverter::NUMBASE_Hex:
      return base;
  }
  return 10;
}

// A row's name, never read beyond its field.
std::string RowName(const T_IDLkupTableElement& row) {
  return std::string(row.Name, strnlen(row.Name, sizeof(row.Name)));
}

}  // namespace

C_ValueConverter::C_ValueConverter() { InitConvertTable(); }

C_ValueConverter::~C_ValueConverter() {}

std::string C_ValueConverter::FormatByBase(NUMBASE base, bool isSigned) {
  switch (base) {
    case NUMBASE_Dec:
      return isSigned ? "%d" : "%u";
    case NUMBASE_Hex:
      return "0x%X";
    case NUMBASE_Oct:
      return "0%o";
  }
  return "%d";
}

std::string C_ValueConverter::OutputResolutionFormat(E_OUTPUTResolution resolution) {
  return resolution == OUTPUTRES_NoDecimal ? "%+.0F" : "%+.1F";
}

std::string C_ValueConverter::ConvertTo(int value, NUMBASE base) {
  return FormatInteger(value, base, true);
}

std::string C_ValueConverter::ConvertTo(long value, NUMBASE base) {
  return FormatInteger(value, base, true);
}

std::string C_ValueConverter::ConvertTo(short value, NUMBASE base) {
  return FormatInteger(static_cast<int>(value), base, true);
}

std::string C_ValueConverter::ConvertTo(signed char value, NUMBASE base) {
  return FormatInteger(static_cast<int>(value), base, true);
}

std::string C_ValueConverter::ConvertTo(unsigned char value, NUMBASE base) {
  return FormatInteger(static_cast<int>(value), base, true);
}

std::string C_ValueConverter::ConvertTo(unsigned short value, NUMBASE base) {
  return FormatInteger(static_cast<int>(value), base, true);
}

std::string C_ValueConverter::ConvertTo(unsigned long value, NUMBASE base) {
  return FormatInteger(static_cast<long>(value), base, false);
}

std::string C_ValueConverter::ConvertTo(int value, E_MEASDataSize, NUMBASE base) {
  return FormatInteger(value, base, true);
}

std::string C_ValueConverter::ConvertTo(unsigned int value, E_MEASDataSize, NUMBASE base) {
  return FormatInteger(static_cast<int>(value), base, false);
}

std::string C_ValueConverter::ConvertTo(int value, E_MEASDataSize, bool isSigned, NUMBASE base) {
  return FormatInteger(value, base, isSigned);
}

std::string C_ValueConverter::ConvertTo(long long value, NUMBASE) {
  char buffer[kNumberBuffer] = {0};
  snprintf(buffer, sizeof(buffer), "%lld", value);
  return buffer;
}

std::string C_ValueConverter::ConvertTo(unsigned long long value, NUMBASE) {
  char buffer[kNumberBuffer] = {0};
  snprintf(buffer, sizeof(buffer), "%llu", value);
  return buffer;
}

std::string C_ValueConverter::ConvertTo(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

std::string C_ValueConverter::ConvertTo(std::string text) { return text; }

std::string C_ValueConverter::ConvertTo(double value, E_MEASUnitID unit,
                                        E_OUTPUTResolution resolution) {
  std::string format = "%+.1F";
  switch (unit) {
    case MEASUNIT_Function12Bit:
    case MEASUNIT_Servo12Bit:
    case MEASUNIT_Second:
    case MEASUNIT_Percent:
      format = OutputResolutionFormat(resolution);
      break;
    default:
      break;
  }
  char buffer[kNumberBuffer] = {0};
  snprintf(buffer, sizeof(buffer), format.c_str(), value);
  return buffer;
}

std::string C_ValueConverter::ConvertTo(int id, T_IDLkupTableElement* table) {
  if (table != nullptr) {
    for (unsigned int row = 0; row < kMaxTableRows && table[row].ID != INVALID_ID; ++row) {
      if (table[row].ID == id) return RowName(table[row]);
    }
  }
  return INVALID_ID_STR;
}

UINT16 C_ValueConverter::ConvertFrom(T_IDLkupTableElement* table, std::string name) {
  if (table != nullptr) {
    for (unsigned int row = 0; row < kMaxTableRows && table[row].ID != INVALID_ID; ++row) {
      if (RowName(table[row]) == name) return table[row].ID;
    }
  }
  return INVALID_ID;
}

std::string C_ValueConverter::ConvertTo(const T_Plug& plug) {
  std::string text;
  if (plug.RxRole == 1) {
    text = "1-";
  } else if (plug.RxRole == 2) {
    text = "2-";
  }
  if (IS_SERVOSUMSIGNAL(plug.Connector)) text += kSumSignal;
  char buffer[kConnectorBuffer] = {0};
  snprintf(buffer, sizeof(buffer), "%d", GET_SERVOPLUGCONNECTOR(plug.Connector) + 1);
  return text + buffer;
}

std::string C_ValueConverter::ConvertServoGroupTo(unsigned char group) {
  if ((group & SERVO_GROUP_MASK) == 0) return "--";
  char buffer[kGroupBuffer] = {0};
  snprintf(buffer, sizeof(buffer) - 1, (group & SERVO_GROUP_MASTER) ? "M-%c" : "S-%c",
           GET_SERVOGROUPLETTER(group));
  return buffer;
}

std::string C_ValueConverter::IndexToString(unsigned short index, bool noLeadingZero) {
  char buffer[kNumberBuffer] = {0};
  snprintf(buffer, sizeof(buffer), FormatByBase(NUMBASE_Dec, true).c_str(), index);
  std::string text(buffer);
  if (!noLeadingZero && index <= 9) text.insert(0, "0");
  return text;
}

int C_ValueConverter::ConvertFrom(int& out, std::string text, NUMBASE base) {
  out = static_cast<int>(strtol(text.c_str(), nullptr, ParseBase(base)));
  return out;
}

unsigned int C_ValueConverter::ConvertFrom(unsigned int& out, std::string text, NUMBASE base) {
  out = static_cast<unsigned int>(strtoul(text.c_str(), nullptr, ParseBase(base)));
  return out;
}

void C_ValueConverter::ConvertFrom(long& out, std::string text, NUMBASE base) {
  out = strtol(text.c_str(), nullptr, ParseBase(base));
}

void C_ValueConverter::ConvertFrom(short& out, std::string text, NUMBASE base) {
  out = static_cast<short>(strtol(text.c_str(), nullptr, ParseBase(base)));
}

void C_ValueConverter::ConvertFrom(signed char& out, std::string text, NUMBASE base) {
  out = static_cast<signed char>(strtol(text.c_str(), nullptr, ParseBase(base)));
}

void C_ValueConverter::ConvertFrom(unsigned long& out, std::string text, NUMBASE base) {
  out = strtoul(text.c_str(), nullptr, ParseBase(base));
}

void C_ValueConverter::ConvertFrom(unsigned short& out, std::string text, NUMBASE base) {
  out = static_cast<unsigned short>(strtoul(text.c_str(), nullptr, ParseBase(base)));
}

void C_ValueConverter::ConvertFrom(unsigned char& out, std::string text, NUMBASE base) {
  out = static_cast<unsigned char>(strtoul(text.c_str(), nullptr, ParseBase(base)));
}

void C_ValueConverter::ConvertFrom(long long& out, std::string text, NUMBASE base) {
  out = strtoll(text.c_str(), nullptr, ParseBase(base));
}

void C_ValueConverter::ConvertFrom(unsigned long long& out, std::string text, NUMBASE base) {
  out = strtoull(text.c_str(), nullptr, ParseBase(base));
}

void C_ValueConverter::ConvertFrom(double& out, std::string text) {
  out = static_cast<double>(strtof(text.c_str(), nullptr));
}

int C_ValueConverter::FromString(C_ValueHolder& value, std::string text, NUMBASE) {
  C_ValueHolder::T_ValueHolder& v = *value.Ptr();
  const char* digits = text.c_str();
  switch (value.Type()) {
    case DATATYPE_Int8A:
    case DATATYPE_Int8B:
      v.UInt8 = static_cast<UINT8>(strtol(digits, nullptr, 10));
      break;
    case DATATYPE_UInt8:
      v.UInt8 = static_cast<UINT8>(strtoul(digits, nullptr, 10));
      break;
    case DATATYPE_Int16A:
    case DATATYPE_Int16B:
    case DATATYPE_Int16C:
    case DATATYPE_Int16D:
      v.UInt16 = static_cast<UINT16>(strtol(digits, nullptr, 10));
      break;
    case DATATYPE_UInt16:
      v.UInt16 = static_cast<UINT16>(strtoul(digits, nullptr, 10));
      break;
    case DATATYPE_Int32A:
    case DATATYPE_Int32B:
      v.UInt32 = static_cast<UINT32>(strtol(digits, nullptr, 10));
      break;
    case DATATYPE_UInt32A:
    case DATATYPE_UInt32B:
    case DATATYPE_UInt32C:
      v.UInt32 = static_cast<UINT32>(strtoul(digits, nullptr, 10));
      break;
    case DATATYPE_Int64A:
    case DATATYPE_Int64B:
      v.Int64 = strtoll(digits, nullptr, 10);
      break;
    case DATATYPE_UInt64:
      v.UInt64 = strtoull(digits, nullptr, 10);
      break;
    case DATATYPE_Double:
      v.Double = static_cast<double>(strtof(digits, nullptr));
      break;
    case DATATYPE_ID:
      v.IDValue.ID = ConvertFrom(v.IDValue.Table, text);
      break;
    case DATATYPE_NumberList: {
      unsigned int count = 0;
      C_ListInt<long>::StringToInt(v.ListNumber.List, count, v.ListNumber.Max, text,
                                   DELIMITER_INDEX_LIST);
      v.ListNumber.Count = count;
      break;
    }
    case DATATYPE_String:
      value.StrCpy(text);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace ostrel
