// Measurement units of C_ValueConverter: the unit table, the conversion
// table with its formulas, and typed values converted between units.
#include <cstring>
#include <mutex>

#include "shared/defines.h"
#include "shared/exceptions.h"
#include "shared/structs/xml/value-converter.h"

namespace ostrel {

namespace {

// Error number of a conversion between different units of which one is unknown.
const int kErrorUnitIndex = 4;

// Conversion indexes. The metre (9) has no unit code.
enum : UINT32 {
  kFunction12Bit = 0,
  kServo12Bit = 1,
  kPercent = 2,
  kMillivolt = 3,
  kVolt = 4,
  kSecond = 5,
  kMillisecond = 6,
  kDegreeF = 7,
  kDegreeC = 8,
  kMeter = 9,
  kFoot = 10,
  kTenthSecond = 11,
  kAmpere = 12,
  kMilliampere = 13,
};

// The unit table in fill order.
C_ValueConverter::T_UnitMap MakeUnitMap() {
  const C_ValueConverter::T_UnitInfo rows[] = {
      {"", MEASUNIT_Function12Bit, kFunction12Bit},
      {"", MEASUNIT_Servo12Bit, kServo12Bit},
      {UNIT_STR_AMPERE, MEASUNIT_Ampere, kAmpere},
      {UNIT_STR_MAMPERE, MEASUNIT_Milliampere, kMilliampere},
      {UNIT_STR_DEGREE_F, MEASUNIT_DegreeF, kDegreeF},
      {UNIT_STR_DEGREE_C, MEASUNIT_DegreeC, kDegreeC},
      {"", MEASUNIT_Foot, kFoot},
      {UNIT_STR_MPS, MEASUNIT_MeterPerSecond, 14},
      {UNIT_STR_PERCENT, MEASUNIT_Percent, kPercent},
      {UNIT_STR_SEC, MEASUNIT_Second, kSecond},
      {UNIT_STR_SEC, MEASUNIT_TenthSecond, kTenthSecond},
      {UNIT_STR_MS, MEASUNIT_Millisecond, kMillisecond},
      {UNIT_STR_VOLT, MEASUNIT_Volt, kVolt},
      {UNIT_STR_MVOLT, MEASUNIT_Millivolt, kMillivolt},
  };
  C_ValueConverter::T_UnitMap map;
  for (const C_ValueConverter::T_UnitInfo& row : rows) map.insert(row);
  return map;
}

struct T_FunctionCell {
  UINT32 To;
  UINT32 From;
  C_ValueConverter::T_Function Function;
};
struct T_FactorCell {
  UINT32 To;
  UINT32 From;
  double Factor;
};

const T_FunctionCell kFunctionCells[] = {
    {kFunction12Bit, kPercent, &C_ValueConverter::Percent2Function12Bit},
    {kServo12Bit, kPercent, &C_ValueConverter::Percent2Servo12Bit},
    {kPercent, kFunction12Bit, &C_ValueConverter::Function12Bit2Percent},
    {kPercent, kServo12Bit, &C_ValueConverter::Servo12Bit2Percent},
    {kDegreeF, kDegreeC, &C_ValueConverter::Celsius2Fahrenheit},
    {kDegreeC, kDegreeF, &C_ValueConverter::Fahrenheit2Celsius},
    {kMeter, kFoot, &C_ValueConverter::Foot2Meter},
    {kFoot, kMeter, &C_ValueConverter::Meter2Foot},
};

const T_FactorCell kFactorCells[] = {
    {kMillivolt, kVolt, 1000.0},         {kVolt, kMillivolt, 0.001},
    {kSecond, kMillisecond, 0.001},      {kSecond, kTenthSecond, 0.1},
    {kMillisecond, kSecond, 1000.0},     {kTenthSecond, kSecond, 10.0},
    {kAmpere, kMilliampere, 0.001},      {kMilliampere, kAmpere, 1000.0},
};

std::once_flag g_LUTOnce;

// Limits a value made from percent to the 12-bit range; NaN passes.
double Force12Bit(double value) {
  if (value < MIN_12BIT_VALUE_F_FORCE) return MIN_12BIT_VALUE_F_FORCE;
  if (value > MAX_12BIT_VALUE_F_FORCE) return MAX_12BIT_VALUE_F_FORCE;
  return value;
}

// What the typed conversion treats alike.
enum class E_Kind { None, S8, U8, S16, U16, S32, U32, S64, U64, Double, ID, List, String, Other };

E_Kind KindOf(E_DataTypes type) {
  switch (type) {
    case DATATYPE_None:
    case DATATYPE_Invalid:
      return E_Kind::None;
    case DATATYPE_Int8A:
    case DATATYPE_Int8B:
      return E_Kind::S8;
    case DATATYPE_UInt8:
      return E_Kind::U8;
    case DATATYPE_Int16A:
    case DATATYPE_Int16B:
    case DATATYPE_Int16C:
    case DATATYPE_Int16D:
      return E_Kind::S16;
    case DATATYPE_UInt16:
      return E_Kind::U16;
    case DATATYPE_Int32A:
    case DATATYPE_Int32B:
      return E_Kind::S32;
    case DATATYPE_UInt32A:
    case DATATYPE_UInt32B:
    case DATATYPE_UInt32C:
      return E_Kind::U32;
    case DATATYPE_Int64A:
    case DATATYPE_Int64B:
      return E_Kind::S64;
    case DATATYPE_UInt64:
      return E_Kind::U64;
    case DATATYPE_Double:
      return E_Kind::Double;
    case DATATYPE_ID:
      return E_Kind::ID;
    case DATATYPE_NumberList:
      return E_Kind::List;
    case DATATYPE_String:
      return E_Kind::String;
  }
  return E_Kind::Other;
}

// A converted double written by the destination's type: through a 32-bit
// integer for destinations of up to 32 bits (keeping its low bits), through
// the 64-bit type for 64-bit destinations. False when the type takes none.
bool WriteDouble(C_ValueHolder::T_ValueHolder& v, E_Kind kind, double value) {
  switch (kind) {
    case E_Kind::S8:
      v.UInt8 = static_cast<UINT8>(TruncateDouble<int32_t>(value));
      return true;
    case E_Kind::U8:
      v.UInt8 = static_cast<UINT8>(TruncateDouble<UINT32>(value));
      return true;
    case E_Kind::S16:
      v.UInt16 = static_cast<UINT16>(TruncateDouble<int32_t>(value));
      return true;
    case E_Kind::U16:
      v.UInt16 = static_cast<UINT16>(TruncateDouble<UINT32>(value));
      return true;
    case E_Kind::S32:
      v.Int32 = TruncateDouble<int32_t>(value);
      return true;
    case E_Kind::U32:
    case E_Kind::ID:
      v.UInt32 = TruncateDouble<UINT32>(value);  // an ID keeps its table pointer
      return true;
    case E_Kind::S64:
      v.Int64 = TruncateDouble<int64_t>(value);
      return true;
    case E_Kind::U64:
      v.UInt64 = TruncateDouble<UINT64>(value);
      return true;
    case E_Kind::Double:
      v.Double = value;
      return true;
    default:
      return false;
  }
}

// The low bits of a 64-bit pattern into an integer destination; a double
// destination takes it as a signed or unsigned number.
void WriteBits(C_ValueHolder::T_ValueHolder& v, E_Kind kind, UINT64 bits, bool isSigned) {
  switch (kind) {
    case E_Kind::S8:
    case E_Kind::U8:
      v.UInt8 = static_cast<UINT8>(bits);
      break;
    case E_Kind::S16:
    case E_Kind::U16:
      v.UInt16 = static_cast<UINT16>(bits);
      break;
    case E_Kind::S32:
    case E_Kind::U32:
    case E_Kind::ID:
      v.UInt32 = static_cast<UINT32>(bits);
      break;
    case E_Kind::S64:
    case E_Kind::U64:
      v.UInt64 = bits;
      break;
    case E_Kind::Double:
      v.Double = isSigned ? static_cast<double>(static_cast<int64_t>(bits))
                          : static_cast<double>(bits);
      break;
    default:
      break;
  }
}

// A numeric source that carries a unit, read as a double; false for any
// other source.
bool ReadMeasured(const C_ValueHolder::T_ValueHolder& v, E_DataTypes type, double& value) {
  switch (type) {
    case DATATYPE_Int8A:
    case DATATYPE_Int8B:
      value = v.Int8;
      return true;
    case DATATYPE_UInt8:
      value = v.UInt8;
      return true;
    case DATATYPE_Int16A:
    case DATATYPE_Int16B:
    case DATATYPE_Int16C:
    case DATATYPE_Int16D:
      value = v.Int16;
      return true;
    case DATATYPE_UInt16:
      value = v.UInt16;
      return true;
    case DATATYPE_Int32A:
    case DATATYPE_Int32B:
      value = v.Int32;
      return true;
    case DATATYPE_UInt32A:
    case DATATYPE_UInt32B:
      value = v.UInt32;
      return true;
    case DATATYPE_Double:
      value = v.Double;
      return true;
    default:
      return false;
  }
}

}  // namespace

const C_ValueConverter::T_UnitMap C_ValueConverter::LUTConvertMap = MakeUnitMap();
C_ValueConverter::T_ConvertCell C_ValueConverter::LUTConvertWrap[LUT_SIZE][LUT_SIZE];
std::atomic<bool> C_ValueConverter::m_bLUTInited(false);
const char* const C_ValueConverter::UnitsStrings[7] = {
    UNIT_STR_DEGREE_C, UNIT_STR_DEGREE_F, UNIT_STR_MVOLT, UNIT_STR_VOLT,
    UNIT_STR_SEC,      UNIT_STR_MS,       UNIT_STR_PERCENT};

void C_ValueConverter::InitConvertTable() {
  // Once per process, whether a converter or a conversion comes first.
  std::call_once(g_LUTOnce, [] {
    for (auto& row : LUTConvertWrap) {
      for (T_ConvertCell& cell : row) {
        memset(&cell, 0, sizeof(cell));
        cell.Kind = CONVKIND_None;
      }
    }
    for (const T_FunctionCell& c : kFunctionCells) {
      T_ConvertCell& cell = LUTConvertWrap[c.To][c.From];
      cell.Kind = CONVKIND_Function;
      cell.Function = c.Function;
    }
    for (const T_FactorCell& c : kFactorCells) {
      T_ConvertCell& cell = LUTConvertWrap[c.To][c.From];
      cell.Kind = CONVKIND_Factor;
      cell.Factor = c.Factor;
      cell.FactorFunction = &C_ValueConverter::ValueByFactor;
    }
    m_bLUTInited.store(true);
  });
}

double C_ValueConverter::ValueByFactor(double value, double factor) { return value * factor; }

double C_ValueConverter::Celsius2Fahrenheit(double value) { return value * 1.8 + 32.0; }

double C_ValueConverter::Fahrenheit2Celsius(double value) { return (value - 32.0) * 5.0 / 9.0; }

double C_ValueConverter::Meter2Foot(double value) { return value * 3.2808; }

double C_ValueConverter::Foot2Meter(double value) { return value / 3.2808; }

double C_ValueConverter::Function12Bit2Percent(double value) {
  return value * MAX_PERCENT_FUNCTION_F * (1 / MAX_12BIT_VALUE_F);
}

double C_ValueConverter::Servo12Bit2Percent(double value) {
  return value * MAX_PERCENT_SERVO_F * (1 / MAX_12BIT_VALUE_F);
}

double C_ValueConverter::Percent2Function12Bit(double value) {
  return Force12Bit(value * MAX_12BIT_VALUE_F / MAX_PERCENT_FUNCTION_F);
}

double C_ValueConverter::Percent2Servo12Bit(double value) {
  return Force12Bit(value * MAX_12BIT_VALUE_F / MAX_PERCENT_SERVO_F);
}

UINT32 C_ValueConverter::UnitIndex(E_MEASUnitID unit) {
  const auto& byID = LUTConvertMap.get<T_ByID>();
  const auto it = byID.find(unit);
  return it == byID.end() ? INDEX_INVALID : it->LUTIndex;
}

std::string C_ValueConverter::GetUnit(E_MEASUnitID unit) {
  const auto& byID = LUTConvertMap.get<T_ByID>();
  const auto it = byID.find(unit);
  return it == byID.end() ? std::string() : it->UnitString;
}

E_MEASUnitID C_ValueConverter::GetUnit(std::string text) {
  // The first of equal texts is the first filled.
  const auto& byString = LUTConvertMap.get<T_ByString>();
  const auto it = byString.lower_bound(text);
  if (it == byString.end() || it->UnitString != text) return static_cast<E_MEASUnitID>(0);
  return it->UnitID;
}

bool C_ValueConverter::IsTimeUnit(E_MEASUnitID unit) {
  return unit == MEASUNIT_Second || unit == MEASUNIT_Millisecond ||
         unit == MEASUNIT_TenthSecond;
}

double C_ValueConverter::ConvertValues(double value, E_MEASUnitID to, E_MEASUnitID from) {
  if (to == from) return value;
  const UINT32 indexFrom = UnitIndex(from);
  const UINT32 indexTo = UnitIndex(to);
  if (indexFrom >= LUT_SIZE || indexTo >= LUT_SIZE) {
    THROW_MSGEXCPTN(kErrorUnitIndex, "Unit index too big");
  }
  InitConvertTable();
  const T_ConvertCell& cell = LUTConvertWrap[indexTo][indexFrom];
  if (cell.Kind == CONVKIND_Function && cell.Function != nullptr) return cell.Function(value);
  if (cell.Kind == CONVKIND_Factor && cell.FactorFunction != nullptr) {
    return cell.FactorFunction(value, cell.Factor);
  }
  return value;
}

C_ValueHolder C_ValueConverter::ConvertValues(C_ValueHolder& destination,
                                              const C_ValueHolder& source) {
  const C_ValueHolder::T_ValueHolder& src = *source.PtrConst();
  C_ValueHolder::T_ValueHolder& dst = *destination.Ptr();
  const E_Kind to = KindOf(destination.Type());
  double measured = 0.0;

  if (ReadMeasured(src, source.Type(), measured)) {
    WriteDouble(dst, to, ConvertValues(measured, destination.Unit(), source.Unit()));
  } else {
    switch (source.Type()) {
      case DATATYPE_UInt32C:
      case DATATYPE_ID:
        // A 32-bit value taken as signed, without its unit.
        WriteBits(dst, to, static_cast<UINT64>(static_cast<int64_t>(src.Int32)), true);
        break;
      case DATATYPE_Int64A:
      case DATATYPE_Int64B:
      case DATATYPE_UInt64:
        WriteBits(dst, to, src.UInt64, source.Type() != DATATYPE_UInt64);
        break;
      case DATATYPE_String:
        // Parsed in decimal for the destination's type, without units.
        FromString(destination, source.String(), NUMBASE_Dec);
        break;
      case DATATYPE_None:
      case DATATYPE_Invalid:
        break;
      default:
        if (to == E_Kind::List) {
          // Between two lists, a list copy; any other source would place
          // foreign bytes where the list's array is expected: nothing.
          if (source.Type() == DATATYPE_NumberList && &source != &destination) {
            C_ValueHolder::T_ListNumber list = src.ListNumber;
            destination.Copy(list);
          }
        } else if (&src != &dst) {
          memcpy(&dst, &src, sizeof(dst));
        }
        break;
    }
  }
  return C_ValueHolder(destination);
}

}  // namespace ostrel
