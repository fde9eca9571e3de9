// Measurement units: the unit table, conversions of numbers between units,
// and typed values converted into another data type and unit.
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "shared/defines.h"
#include "shared/exceptions.h"
#include "shared/structs/xml/value-converter.h"

namespace {

using ostrel::C_ValueConverter;
using ostrel::C_ValueHolder;
using T_ValueHolder = C_ValueHolder::T_ValueHolder;

const E_MEASUnitID kNoRow = static_cast<E_MEASUnitID>(0xD0);  // a code the table lacks
const E_MEASUnitID kNoUnit = static_cast<E_MEASUnitID>(0);

class Units : public ::testing::Test {
 protected:
  C_ValueConverter converter;  // the first one fills the conversion table
};

TEST_F(Units, NumbersBetweenUnits) {
  struct Case {
    double value;
    E_MEASUnitID to;
    E_MEASUnitID from;
    double expected;
  };
  const Case cases[] = {
      {1500.0, MEASUNIT_Volt, MEASUNIT_Millivolt, 1.5},
      {1.5, MEASUNIT_Millivolt, MEASUNIT_Volt, 1500.0},
      {2.5, MEASUNIT_Millisecond, MEASUNIT_Second, 2500.0},
      {250.0, MEASUNIT_Second, MEASUNIT_Millisecond, 0.25},
      {7.0, MEASUNIT_Second, MEASUNIT_TenthSecond, 0.7},
      {0.7, MEASUNIT_TenthSecond, MEASUNIT_Second, 7.0},
      {2.0, MEASUNIT_Milliampere, MEASUNIT_Ampere, 2000.0},
      {250.0, MEASUNIT_Ampere, MEASUNIT_Milliampere, 0.25},
      {37.0, MEASUNIT_DegreeF, MEASUNIT_DegreeC, 98.6},
      {212.0, MEASUNIT_DegreeC, MEASUNIT_DegreeF, 100.0},
      {-40.0, MEASUNIT_DegreeC, MEASUNIT_DegreeF, -40.0},
      // percent to 12-bit values, limited to +-2047
      {100.0, MEASUNIT_Function12Bit, MEASUNIT_Percent, 2047.0},
      {-100.0, MEASUNIT_Function12Bit, MEASUNIT_Percent, -2047.0},
      {-50.0, MEASUNIT_Function12Bit, MEASUNIT_Percent, -1024.0},
      {99.6, MEASUNIT_Function12Bit, MEASUNIT_Percent, 2039.808},
      {-100.0, MEASUNIT_Servo12Bit, MEASUNIT_Percent, -1024.0},
      {300.0, MEASUNIT_Servo12Bit, MEASUNIT_Percent, 2047.0},
      {-200.0, MEASUNIT_Servo12Bit, MEASUNIT_Percent, -2047.0},
      {2048.0, MEASUNIT_Percent, MEASUNIT_Servo12Bit, 200.0},
      {-1024.0, MEASUNIT_Percent, MEASUNIT_Function12Bit, -50.0},
      // no direct cell, or the same unit: the value itself
      {5.0, MEASUNIT_TenthSecond, MEASUNIT_Millisecond, 5.0},
      {5.0, MEASUNIT_Milliampere, MEASUNIT_Volt, 5.0},
      {5.0, MEASUNIT_Percent, MEASUNIT_MeterPerSecond, 5.0},
      {5.0, MEASUNIT_Function12Bit, MEASUNIT_Servo12Bit, 5.0},
      {5.0, MEASUNIT_Volt, MEASUNIT_Volt, 5.0},
      {5.0, kNoRow, kNoRow, 5.0},
      {3.0, MEASUNIT_Foot, MEASUNIT_Foot, 3.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(C_ValueConverter::ConvertValues(c.value, c.to, c.from), c.expected, 1e-9)
        << c.value << " from 0x" << std::hex << c.from << " to 0x" << c.to;
  }
}

TEST_F(Units, NaNPassesTheLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(
      C_ValueConverter::ConvertValues(nan, MEASUNIT_Function12Bit, MEASUNIT_Percent)));
}

TEST_F(Units, DifferentUnitsOfWhichOneIsUnknownThrow4) {
  const E_MEASUnitID pairs[][2] = {
      {MEASUNIT_Volt, kNoRow}, {kNoRow, MEASUNIT_Volt}, {kNoUnit, MEASUNIT_Percent}};
  for (const auto& p : pairs) {
    try {
      C_ValueConverter::ConvertValues(1.0, p[0], p[1]);
      ADD_FAILURE() << "no error from 0x" << std::hex << p[1] << " to 0x" << p[0];
    } catch (ostrel::C_MsgException& e) {
      EXPECT_EQ(e.err(), 4);
      EXPECT_TRUE(std::regex_match(e.what(),
                                   std::regex("Unit index too big unit-converter\\.cpp:[0-9]+")))
          << e.what();
    }
  }
}

TEST_F(Units, ConversionTableHoldsExactlyTheDirectConversions) {
  using Cell = C_ValueConverter::T_ConvertCell;
  struct Case {
    unsigned int to;
    unsigned int from;
    C_ValueConverter::T_Function function;  // or null for a factor cell
    double factor;
  };
  const Case cases[] = {
      {0, 2, &C_ValueConverter::Percent2Function12Bit, 0},
      {1, 2, &C_ValueConverter::Percent2Servo12Bit, 0},
      {2, 0, &C_ValueConverter::Function12Bit2Percent, 0},
      {2, 1, &C_ValueConverter::Servo12Bit2Percent, 0},
      {3, 4, nullptr, 1000.0},
      {4, 3, nullptr, 0.001},
      {5, 6, nullptr, 0.001},
      {5, 11, nullptr, 0.1},
      {6, 5, nullptr, 1000.0},
      {11, 5, nullptr, 10.0},
      {7, 8, &C_ValueConverter::Celsius2Fahrenheit, 0},
      {8, 7, &C_ValueConverter::Fahrenheit2Celsius, 0},
      {9, 10, &C_ValueConverter::Foot2Meter, 0},  // the metre has no code
      {10, 9, &C_ValueConverter::Meter2Foot, 0},
      {12, 13, nullptr, 0.001},
      {13, 12, nullptr, 1000.0},
  };
  bool filled[C_ValueConverter::LUT_SIZE][C_ValueConverter::LUT_SIZE] = {};
  for (const Case& c : cases) {
    const Cell& cell = C_ValueConverter::LUTConvertWrap[c.to][c.from];
    filled[c.to][c.from] = true;
    if (c.function != nullptr) {
      EXPECT_EQ(cell.Kind, C_ValueConverter::CONVKIND_Function) << c.to << "<-" << c.from;
      EXPECT_EQ(cell.Function, c.function) << c.to << "<-" << c.from;
    } else {
      EXPECT_EQ(cell.Kind, C_ValueConverter::CONVKIND_Factor) << c.to << "<-" << c.from;
      EXPECT_EQ(cell.Factor, c.factor) << c.to << "<-" << c.from;
      EXPECT_EQ(cell.FactorFunction, &C_ValueConverter::ValueByFactor) << c.to << "<-" << c.from;
    }
  }
  for (unsigned int to = 0; to < C_ValueConverter::LUT_SIZE; ++to) {
    for (unsigned int from = 0; from < C_ValueConverter::LUT_SIZE; ++from) {
      if (filled[to][from]) continue;
      const Cell& cell = C_ValueConverter::LUTConvertWrap[to][from];
      EXPECT_EQ(cell.Kind, C_ValueConverter::CONVKIND_None) << to << "<-" << from;
      EXPECT_EQ(cell.Factor, 0.0) << to << "<-" << from;
      EXPECT_TRUE(cell.FactorFunction == nullptr) << to << "<-" << from;
    }
  }
  EXPECT_TRUE(C_ValueConverter::m_bLUTInited.load());
}

TEST(UnitFormulas, EachMemberComputesItsFormula) {
  struct Case {
    const char* what;
    double got;
    double expected;
  };
  const Case cases[] = {
      {"ValueByFactor", C_ValueConverter::ValueByFactor(3.0, 0.5), 1.5},
      {"Celsius2Fahrenheit", C_ValueConverter::Celsius2Fahrenheit(100.0), 212.0},
      {"Fahrenheit2Celsius", C_ValueConverter::Fahrenheit2Celsius(98.6), 37.0},
      {"Meter2Foot", C_ValueConverter::Meter2Foot(10.0), 32.808},
      {"Foot2Meter", C_ValueConverter::Foot2Meter(32.808), 10.0},
      {"Function12Bit2Percent", C_ValueConverter::Function12Bit2Percent(2048.0), 100.0},
      {"Servo12Bit2Percent", C_ValueConverter::Servo12Bit2Percent(-512.0), -50.0},
      {"Percent2Function12Bit", C_ValueConverter::Percent2Function12Bit(25.0), 512.0},
      {"Percent2Function12Bit below", C_ValueConverter::Percent2Function12Bit(-100.01), -2047.0},
      {"Percent2Servo12Bit", C_ValueConverter::Percent2Servo12Bit(50.0), 512.0},
      {"Percent2Servo12Bit above", C_ValueConverter::Percent2Servo12Bit(200.0), 2047.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-9) << c.what;
  EXPECT_TRUE(std::isnan(C_ValueConverter::Percent2Servo12Bit(std::nan(""))));

  const char* texts[] = {"\xC2\xB0" "C", "\xC2\xB0" "F", "mV", "V", "s", "ms", "%"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(C_ValueConverter::UnitsStrings[i], texts[i]) << i;
  EXPECT_STREQ(UNIT_STR_DEGREE, "deg");
}

// Inputs where a reordered formula rounds differently in the last bit:
// (v - 32) * (5 / 9) or (v - 32) / 1.8, v * 9 / 5 + 32, v * 20.48, v * 10.24,
// a multiplication by 1 / 3.2808 in place of the division and back, and a
// factor cell that divides by 1000.
TEST_F(Units, FormulasKeepTheirOrderToTheLastBit) {
  struct Case {
    const char* what;
    double got;
    double expected;
  };
  const Case cases[] = {
      {"Fahrenheit2Celsius", C_ValueConverter::Fahrenheit2Celsius(-196.3), -126.83333333333333},
      {"Fahrenheit2Celsius 98.6", C_ValueConverter::Fahrenheit2Celsius(98.6), 37.0},
      {"Celsius2Fahrenheit", C_ValueConverter::Celsius2Fahrenheit(3.9), 39.019999999999996},
      {"37 degC in degF",
       C_ValueConverter::ConvertValues(37.0, MEASUNIT_DegreeF, MEASUNIT_DegreeC),
       98.60000000000001},
      {"Percent2Function12Bit", C_ValueConverter::Percent2Function12Bit(-99.2), -2031.616},
      {"Percent2Servo12Bit", C_ValueConverter::Percent2Servo12Bit(-198.4), -2031.616},
      {"Meter2Foot", C_ValueConverter::Meter2Foot(1.5), 4.921200000000001},
      {"Foot2Meter", C_ValueConverter::Foot2Meter(0.1), 0.030480370641306997},
      {"ValueByFactor", C_ValueConverter::ValueByFactor(0.9, 0.001), 0.0009000000000000001},
      {"0.9 mV in V", C_ValueConverter::ConvertValues(0.9, MEASUNIT_Volt, MEASUNIT_Millivolt),
       0.0009000000000000001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.what << std::setprecision(17) << ": " << c.got;
  }
}

TEST(UnitTable, IndexesTextsAndCodes) {
  struct Case {
    E_MEASUnitID unit;
    unsigned int index;
    const char* text;
  };
  const Case cases[] = {
      {MEASUNIT_Function12Bit, 0, ""},        {MEASUNIT_Servo12Bit, 1, ""},
      {MEASUNIT_Percent, 2, "%"},             {MEASUNIT_Millivolt, 3, "mV"},
      {MEASUNIT_Volt, 4, "V"},                {MEASUNIT_Second, 5, "s"},
      {MEASUNIT_Millisecond, 6, "ms"},        {MEASUNIT_DegreeF, 7, "\xC2\xB0" "F"},
      {MEASUNIT_DegreeC, 8, "\xC2\xB0" "C"},  {MEASUNIT_Foot, 10, ""},
      {MEASUNIT_TenthSecond, 11, "s"},        {MEASUNIT_Ampere, 12, "A"},
      {MEASUNIT_Milliampere, 13, "mA"},       {MEASUNIT_MeterPerSecond, 14, "m/s"},
      {kNoRow, 0xFFFF, ""},                   {kNoUnit, 0xFFFF, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::UnitIndex(c.unit), c.index) << std::hex << c.unit;
    EXPECT_EQ(C_ValueConverter::GetUnit(c.unit), c.text) << std::hex << c.unit;
  }
  EXPECT_EQ(C_ValueConverter::LUTConvertMap.size(), 14u);
}

TEST(UnitTable, CodeOfATextIsTheFirstFilled) {
  struct Case {
    const char* text;
    E_MEASUnitID unit;
  };
  const Case cases[] = {
      {"s", MEASUNIT_Second},           {"", MEASUNIT_Function12Bit},
      {"ms", MEASUNIT_Millisecond},     {"mV", MEASUNIT_Millivolt},
      {"\xC2\xB0" "C", MEASUNIT_DegreeC}, {"km", kNoUnit},
      {"S", kNoUnit},                   {"deg", kNoUnit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::GetUnit(std::string(c.text)), c.unit) << c.text;
  }
}

TEST(UnitTable, TimeUnits) {
  for (UINT32 code = 0; code < 0x200; ++code) {
    const bool time = code == 0x0E0 || code == 0x0E1 || code == 0x0E2;
    EXPECT_EQ(C_ValueConverter::IsTimeUnit(static_cast<E_MEASUnitID>(code)), time) << code;
  }
}

// ---- typed values ----

struct Raw {
  static T_ValueHolder Int(int64_t v) {
    T_ValueHolder h;
    memset(&h, 0, sizeof(h));
    h.Int64 = v;
    return h;
  }
  static T_ValueHolder Dbl(double v) {
    T_ValueHolder h;
    memset(&h, 0, sizeof(h));
    h.Double = v;
    return h;
  }
};

TEST_F(Units, TypedValuesConvertedByTypeAndUnit) {
  struct Case {
    const char* what;
    E_DataTypes srcType;
    E_MEASUnitID srcUnit;
    T_ValueHolder src;
    E_DataTypes dstType;
    E_MEASUnitID dstUnit;
    uint64_t bits;  // the destination's storage, read at its width
    double dbl;     // for double destinations
  };
  const uint64_t kAll32 = 0xFFFFFFFFu;
  const Case cases[] = {
      {"mV s16 to V u16", DATATYPE_Int16A, MEASUNIT_Millivolt, Raw::Int(1500), DATATYPE_UInt16,
       MEASUNIT_Volt, 1, 0},
      {"-mV s16 to V s16", DATATYPE_Int16C, MEASUNIT_Millivolt, Raw::Int(-1500), DATATYPE_Int16B,
       MEASUNIT_Volt, 0xFFFF, 0},
      {"% double to function s16", DATATYPE_Double, MEASUNIT_Percent, Raw::Dbl(99.6),
       DATATYPE_Int16A, MEASUNIT_Function12Bit, 2039, 0},
      {"% double clamped", DATATYPE_Double, MEASUNIT_Percent, Raw::Dbl(150.0), DATATYPE_Int16A,
       MEASUNIT_Function12Bit, 2047, 0},
      {"degF u8 to degC double", DATATYPE_UInt8, MEASUNIT_DegreeF, Raw::Int(212), DATATYPE_Double,
       MEASUNIT_DegreeC, 0, 100.0},
      {"s u32 to ms s64", DATATYPE_UInt32A, MEASUNIT_Second, Raw::Int(3), DATATYPE_Int64A,
       MEASUNIT_Millisecond, 3000, 0},
      {"s8 A to mA s32", DATATYPE_Int8A, MEASUNIT_Ampere, Raw::Int(-5), DATATYPE_Int32A,
       MEASUNIT_Milliampere, 0xFFFFEC78u, 0},
      {"u32 all bits, same unit, to double", DATATYPE_UInt32A, MEASUNIT_Volt, Raw::Int(kAll32),
       DATATYPE_Double, MEASUNIT_Volt, 0, 4294967295.0},
      {"type 8 all bits to double: signed", DATATYPE_UInt32C, MEASUNIT_Volt, Raw::Int(kAll32),
       DATATYPE_Double, MEASUNIT_Volt, 0, -1.0},
      {"type 8 is not converted between units", DATATYPE_UInt32C, MEASUNIT_Millivolt,
       Raw::Int(1500), DATATYPE_UInt16, MEASUNIT_Volt, 1500, 0},
      {"ID to s64: sign-extended", DATATYPE_ID, kNoUnit, Raw::Int(kAll32), DATATYPE_Int64B,
       kNoRow, UINT64_MAX, 0},
      {"s64 low bits into u16", DATATYPE_Int64A, MEASUNIT_Millivolt, Raw::Int(0x123456789),
       DATATYPE_UInt16, MEASUNIT_Volt, 0x6789, 0},
      {"u64 to double: unsigned", DATATYPE_UInt64, kNoUnit, Raw::Int(-1), DATATYPE_Double, kNoUnit,
       0, 18446744073709551616.0},
      {"s64 to double: signed", DATATYPE_Int64B, kNoUnit, Raw::Int(-5), DATATYPE_Double, kNoUnit,
       0, -5.0},
      {"no direct cell: value kept", DATATYPE_Int32B, MEASUNIT_Millisecond, Raw::Int(5),
       DATATYPE_Int32B, MEASUNIT_TenthSecond, 5, 0},
      // Each destination is written through the integer type of its group:
      // -300.9 through a signed 32-bit integer is -300, low byte 0xD4.
      {"s32 mV to s8 V: signed 32-bit, low 8 bits", DATATYPE_Int32B, MEASUNIT_Millivolt,
       Raw::Int(-300900), DATATYPE_Int8B, MEASUNIT_Volt, 0xD4, 0},
      {"54 s to u8 ms: unsigned 32-bit, low 8 bits", DATATYPE_UInt32B, MEASUNIT_Second,
       Raw::Int(3000123), DATATYPE_UInt8, MEASUNIT_Millisecond, 3000123000u & 0xFF, 0},
      {"s32 s to s16 ms: signed 32-bit, low 16 bits", DATATYPE_Int32A, MEASUNIT_Second,
       Raw::Int(70), DATATYPE_Int16D, MEASUNIT_Millisecond, 70000 & 0xFFFF, 0},
      {"double to u16: unsigned 32-bit, low 16 bits", DATATYPE_Double, MEASUNIT_Volt,
       Raw::Dbl(3000000000.0), DATATYPE_UInt16, MEASUNIT_Volt, 0x5E00, 0},
      {"double to u32 above the signed range", DATATYPE_Double, MEASUNIT_Volt,
       Raw::Dbl(3000000000.9), DATATYPE_UInt32A, MEASUNIT_Volt, 3000000000u, 0},
      {"54 s to 54 ms", DATATYPE_UInt32B, MEASUNIT_Second, Raw::Int(4000000), DATATYPE_UInt32B,
       MEASUNIT_Millisecond, 4000000000u, 0},
      {"double to ID: the number", DATATYPE_Double, kNoUnit, Raw::Dbl(7.9), DATATYPE_ID, kNoUnit,
       7, 0},
      {"double to s64: toward zero", DATATYPE_Double, MEASUNIT_Volt, Raw::Dbl(-5.5),
       DATATYPE_Int64A, MEASUNIT_Volt, static_cast<uint64_t>(-5), 0},
      {"double to u64 above the signed range", DATATYPE_Double, kNoUnit, Raw::Dbl(1e19),
       DATATYPE_UInt64, kNoUnit, 10000000000000000000u, 0},
      {"u16 mV read without sign", DATATYPE_UInt16, MEASUNIT_Millivolt, Raw::Int(0xFFFF),
       DATATYPE_Double, MEASUNIT_Volt, 0, 65.535},
      // Sources without units: their bits, low ones first.
      {"s64 into s8: low 8 bits", DATATYPE_Int64B, kNoUnit, Raw::Int(0x1FF), DATATYPE_Int8A,
       kNoRow, 0xFF, 0},
      {"type 8 into s32: its bits, no units", DATATYPE_UInt32C, MEASUNIT_Second,
       Raw::Int(0xFFFFFFFE), DATATYPE_Int32A, MEASUNIT_Millisecond, 0xFFFFFFFE, 0},
      {"type 0xFFFF: nothing", DATATYPE_Invalid, kNoUnit, Raw::Int(5), DATATYPE_Int16A, kNoUnit, 0,
       0},
  };
  for (const Case& c : cases) {
    T_ValueHolder raw = c.src;
    C_ValueHolder source(c.srcType, c.srcUnit, &raw);
    C_ValueHolder dest(c.dstType, c.dstUnit);
    const C_ValueHolder copy = C_ValueConverter::ConvertValues(dest, source);
    const T_ValueHolder& d = *dest.PtrConst();
    if (c.dstType == DATATYPE_Double) {
      EXPECT_NEAR(d.Double, c.dbl, 1e-9) << c.what;
    } else {
      uint64_t got = d.UInt64;
      switch (c.dstType) {
        case DATATYPE_UInt16:
        case DATATYPE_Int16A:
        case DATATYPE_Int16B:
          got = d.UInt16;
          break;
        case DATATYPE_Int32A:
        case DATATYPE_UInt32A:
          got = d.UInt32;
          break;
        default:
          break;
      }
      EXPECT_EQ(got, c.bits) << c.what;
      // Nothing beyond the destination's width was written.
      if (c.dstType == DATATYPE_UInt16 || c.dstType == DATATYPE_Int16A ||
          c.dstType == DATATYPE_Int16B) {
        EXPECT_EQ(d.UInt64 >> 16, 0u) << c.what;
      }
    }
    EXPECT_EQ(dest.Type(), c.dstType) << c.what;
    EXPECT_EQ(dest.Unit(), c.dstUnit) << c.what;
    EXPECT_EQ(memcmp(copy.PtrConst(), dest.PtrConst(), sizeof(T_ValueHolder)), 0) << c.what;
  }
}

TEST_F(Units, UnknownUnitLeavesTheDestinationAsItWas) {
  C_ValueHolder source(DATATYPE_Int16A, kNoRow);
  source.Ptr()->Int16 = 10;
  C_ValueHolder dest(DATATYPE_Int16A, MEASUNIT_Volt);
  dest.Ptr()->Int16 = 77;
  EXPECT_THROW(C_ValueConverter::ConvertValues(dest, source), ostrel::C_MsgException);
  EXPECT_EQ(dest.PtrConst()->Int16, 77);
}

TEST_F(Units, StringSources) {
  struct Case {
    const char* text;
    E_DataTypes dstType;
    uint64_t bits;
  };
  const Case cases[] = {
      {"12", DATATYPE_Int8A, 12},      {"-3", DATATYPE_UInt8, 253},
      {"-2", DATATYPE_Int16D, 0xFFFE}, {"70000", DATATYPE_UInt16, 70000 & 0xFFFF},
      {"x", DATATYPE_Int32A, 0},       {"-1", DATATYPE_UInt64, UINT64_MAX},
      {"010", DATATYPE_Int32B, 10},  // decimal, whatever the prefix
  };
  for (const Case& c : cases) {
    C_ValueHolder source(DATATYPE_String, MEASUNIT_Millivolt);
    source.StrCpy(std::string(c.text));
    C_ValueHolder dest(c.dstType, MEASUNIT_Volt);  // no unit conversion for text
    C_ValueConverter::ConvertValues(dest, source);
    uint64_t got = dest.PtrConst()->UInt64;
    if (c.dstType == DATATYPE_Int8A || c.dstType == DATATYPE_UInt8) got &= 0xFF;
    if (c.dstType == DATATYPE_Int16D || c.dstType == DATATYPE_UInt16) got &= 0xFFFF;
    EXPECT_EQ(got, c.bits) << c.text;
  }

  C_ValueHolder text(DATATYPE_String, kNoUnit);
  text.StrCpy(std::string("1, 2, 3"));
  C_ValueHolder list(DATATYPE_NumberList, kNoUnit);
  list.Copy(nullptr, 0, 2);
  C_ValueConverter::ConvertValues(list, text);
  ASSERT_EQ(list.PtrConst()->ListNumber.Count, 2u);
  EXPECT_EQ(list.PtrConst()->ListNumber.List[0], 1);
  EXPECT_EQ(list.PtrConst()->ListNumber.List[1], 2);

  C_ValueHolder words(DATATYPE_String, kNoUnit);
  C_ValueConverter::ConvertValues(words, text);
  EXPECT_EQ(words.String(), "1, 2, 3");

  T_IDLkupTableElement table[] = {{7, "Aileron"}, {9, "Rudder"}, {INVALID_ID, ""}};
  C_ValueHolder id(DATATYPE_ID, kNoUnit);
  id.Ptr()->IDValue.Table = table;
  C_ValueHolder name(DATATYPE_String, kNoUnit);
  name.StrCpy(std::string("Rudder"));
  C_ValueConverter::ConvertValues(id, name);
  EXPECT_EQ(id.PtrConst()->IDValue.ID, 9u);
  name.StrCpy(std::string("Flap"));
  C_ValueConverter::ConvertValues(id, name);
  EXPECT_EQ(id.PtrConst()->IDValue.ID, 0xFFFFu);
}

TEST_F(Units, NumbersIntoTextAndListsIntoNumbers) {
  // A numeric source leaves a string destination's text alone.
  C_ValueHolder number(DATATYPE_Int16A, MEASUNIT_Volt);
  number.Ptr()->Int16 = 5;
  C_ValueHolder text(DATATYPE_String, MEASUNIT_Volt);
  text.StrCpy(std::string("keep"));
  C_ValueConverter::ConvertValues(text, number);
  EXPECT_EQ(text.String(), "keep");

  // Lists: a list copy of its own between lists, nothing from another source.
  long values[] = {4, 5, 6};
  C_ValueHolder source(DATATYPE_NumberList, kNoUnit);
  source.Copy(values, 3, 4);
  C_ValueHolder dest(DATATYPE_NumberList, kNoUnit);
  {
    const C_ValueHolder copy = C_ValueConverter::ConvertValues(dest, source);
    EXPECT_NE(copy.PtrConst()->ListNumber.List, dest.PtrConst()->ListNumber.List);
  }
  ASSERT_EQ(dest.PtrConst()->ListNumber.Count, 3u);
  EXPECT_NE(dest.PtrConst()->ListNumber.List, source.PtrConst()->ListNumber.List);
  EXPECT_EQ(dest.PtrConst()->ListNumber.List[2], 6);
  C_ValueHolder other(DATATYPE_Int64A, kNoUnit);
  other.Ptr()->Int64 = 0x1234;
  C_ValueConverter::ConvertValues(dest, other);
  EXPECT_EQ(dest.PtrConst()->ListNumber.List[2], 6);

  // A type without a rule takes all bytes; type None gives nothing.
  C_ValueHolder odd(static_cast<E_DataTypes>(99), kNoUnit);
  memset(odd.Ptr(), 0xAB, sizeof(T_ValueHolder));
  C_ValueHolder target(static_cast<E_DataTypes>(98), kNoUnit);
  C_ValueConverter::ConvertValues(target, odd);
  EXPECT_EQ(memcmp(target.PtrConst(), odd.PtrConst(), sizeof(T_ValueHolder)), 0);
  C_ValueHolder none(DATATYPE_None, kNoUnit);
  C_ValueHolder s16(DATATYPE_Int16A, kNoUnit);
  s16.Ptr()->Int16 = 3;
  C_ValueConverter::ConvertValues(s16, none);
  EXPECT_EQ(s16.PtrConst()->Int16, 3);
}

}  // namespace
