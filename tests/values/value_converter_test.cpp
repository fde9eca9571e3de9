// Numbers to text and back: bases, measurement values, ID/name tables,
// servo plugs and groups, typed values and number lists read from text.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/structs/xml/value-converter.h"

namespace {

using ostrel::C_ListInt;
using ostrel::C_ValueConverter;
using ostrel::C_ValueHolder;
using NUMBASE = C_ValueConverter::NUMBASE;
using T_ValueHolder = C_ValueHolder::T_ValueHolder;

const NUMBASE kOct = C_ValueConverter::NUMBASE_Oct;
const NUMBASE kDec = C_ValueConverter::NUMBASE_Dec;
const NUMBASE kHex = C_ValueConverter::NUMBASE_Hex;
const NUMBASE kBase2 = static_cast<NUMBASE>(2);  // not a number base of ours
const E_MEASUnitID kNoUnit = static_cast<E_MEASUnitID>(0);

// ---- integers to text ----

TEST(IntegerText, FormatByBase) {
  struct Case {
    NUMBASE base;
    bool isSigned;
    const char* format;
  };
  const Case cases[] = {
      {kDec, true, "%d"},    {kDec, false, "%u"},     {kHex, true, "0x%X"}, {kHex, false, "0x%X"},
      {kOct, false, "0%o"},  {kBase2, false, "%d"},   {static_cast<NUMBASE>(-3), true, "%d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::FormatByBase(c.base, c.isSigned), c.format)
        << c.base << " " << c.isSigned;
  }
}

TEST(IntegerText, IntInEachBase) {
  struct Case {
    int value;
    NUMBASE base;
    const char* text;
  };
  const Case cases[] = {
      {255, kHex, "0xFF"},         {8, kOct, "010"},   {0, kOct, "00"},
      {-5, kDec, "-5"},            {-5, kHex, "0xFFFFFFFB"},
      {-1, kOct, "037777777777"},  {42, kBase2, "42"}, {-42, kBase2, "-42"},
      {INT_MIN, kDec, "-2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::ConvertTo(c.value, c.base), c.text) << c.value << " " << c.base;
  }
}

TEST(IntegerText, NarrowTypesAreWrittenAsInt) {
  using C = C_ValueConverter;
  EXPECT_EQ(C::ConvertTo(static_cast<signed char>(-1), kHex), "0xFFFFFFFF");
  EXPECT_EQ(C::ConvertTo(static_cast<short>(-1), kHex), "0xFFFFFFFF");
  EXPECT_EQ(C::ConvertTo(static_cast<signed char>(-128), kDec), "-128");
  EXPECT_EQ(C::ConvertTo(static_cast<unsigned char>(255), kDec), "255");
  EXPECT_EQ(C::ConvertTo(static_cast<unsigned char>(255), kHex), "0xFF");
  EXPECT_EQ(C::ConvertTo(static_cast<unsigned short>(65535), kDec), "65535");
  EXPECT_EQ(C::ConvertTo(static_cast<unsigned short>(8), kOct), "010");
}

// long has 8 bytes here (4 on the device): the results below are the 8-byte
// equivalents, e.g. the bits of ULONG_MAX print as -1 through the long overload.
TEST(IntegerText, LongUsesItsFullWidth) {
  using C = C_ValueConverter;
  EXPECT_EQ(C::ConvertTo(4294967295UL, kDec), "4294967295");
  EXPECT_EQ(C::ConvertTo(ULONG_MAX, kDec), "18446744073709551615");
  EXPECT_EQ(C::ConvertTo(static_cast<long>(ULONG_MAX), kDec), "-1");
  EXPECT_EQ(C::ConvertTo(-1L, kHex), "0xFFFFFFFFFFFFFFFF");
  EXPECT_EQ(C::ConvertTo(0x100000000L, kHex), "0x100000000");
  EXPECT_EQ(C::ConvertTo(LONG_MIN, kDec), "-9223372036854775808");
  EXPECT_EQ(C::ConvertTo(ULONG_MAX, kBase2), "-1");
  EXPECT_EQ(C::ConvertTo(8UL, kOct), "010");
}

TEST(IntegerText, DataSizeAndSignVariants) {
  using C = C_ValueConverter;
  EXPECT_EQ(C::ConvertTo(-1, MEASDataSize_SINT32, kDec), "-1");
  EXPECT_EQ(C::ConvertTo(4294967295U, MEASDataSize_UINT32, kDec), "4294967295");
  EXPECT_EQ(C::ConvertTo(4294967295U, MEASDataSize_UINT32, kBase2), "-1");
  EXPECT_EQ(C::ConvertTo(-1, MEASDataSize_UINT32, false, kDec), "4294967295");
  EXPECT_EQ(C::ConvertTo(-1, MEASDataSize_SINT8, true, kDec), "-1");
  EXPECT_EQ(C::ConvertTo(26, MEASDataSize_UINT8, false, kHex), "0x1A");
}

TEST(IntegerText, LongLongIsAlwaysDecimal) {
  using C = C_ValueConverter;
  EXPECT_EQ(C::ConvertTo(255LL, kHex), "255");
  EXPECT_EQ(C::ConvertTo(LLONG_MIN, kOct), "-9223372036854775808");
  EXPECT_EQ(C::ConvertTo(ULLONG_MAX, kHex), "18446744073709551615");
}

TEST(IntegerText, TextIsCopied) {
  EXPECT_EQ(C_ValueConverter::ConvertTo("abc"), "abc");
  EXPECT_EQ(C_ValueConverter::ConvertTo(std::string("x\0y", 3)), std::string("x\0y", 3));
  EXPECT_EQ(C_ValueConverter::ConvertTo(static_cast<const char*>(nullptr)), "");
}

// ---- measurement values ----

TEST(MeasurementText, SignAndResolutionByUnit) {
  const E_OUTPUTResolution kOne = OUTPUTRES_OneDecimal;
  const E_OUTPUTResolution kNone = OUTPUTRES_NoDecimal;
  struct Case {
    double value;
    E_MEASUnitID unit;
    E_OUTPUTResolution resolution;
    const char* text;
  };
  const Case cases[] = {
      {12.34, MEASUNIT_Volt, kOne, "+12.3"},
      {-0.04, MEASUNIT_Volt, kOne, "-0.0"},
      {12.34, MEASUNIT_Volt, kNone, "+12.3"},  // volts always show one decimal
      {99.6, MEASUNIT_Percent, kNone, "+100"},
      {99.6, MEASUNIT_Percent, kOne, "+99.6"},
      {2047.0, MEASUNIT_Function12Bit, kNone, "+2047"},
      {-1024.4, MEASUNIT_Servo12Bit, kNone, "-1024"},
      {2.5, MEASUNIT_Second, kNone, "+2"},  // rounds half to even
      {5.0, MEASUNIT_Millisecond, kNone, "+5.0"},
      {1.25, MEASUNIT_Percent, static_cast<E_OUTPUTResolution>(7), "+1.2"},
      {0.0, kNoUnit, kOne, "+0.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::ConvertTo(c.value, c.unit, c.resolution), c.text)
        << c.value << " unit " << c.unit << " resolution " << c.resolution;
  }
  EXPECT_EQ(C_ValueConverter::OutputResolutionFormat(OUTPUTRES_OneDecimal), "%+.1F");
  EXPECT_EQ(C_ValueConverter::OutputResolutionFormat(OUTPUTRES_NoDecimal), "%+.0F");
  EXPECT_EQ(C_ValueConverter::OutputResolutionFormat(static_cast<E_OUTPUTResolution>(0)), "%+.1F");
}

TEST(MeasurementText, HugeValuesAreCutTo63Characters) {
  const std::string text = C_ValueConverter::ConvertTo(1e70, MEASUNIT_Volt, OUTPUTRES_OneDecimal);
  EXPECT_EQ(text.size(), 63u);
  EXPECT_EQ(text.substr(0, 3), "+10");
}

// ---- ID/name tables ----

class IdTable : public ::testing::Test {
 protected:
  T_IDLkupTableElement table[3] = {{1, "Throttle"}, {7, "Gear"}, {INVALID_ID, "End"}};
  T_IDLkupTableElement empty[1] = {{INVALID_ID, "Throttle"}};
};

TEST_F(IdTable, IdToName) {
  struct Case {
    int id;
    const char* name;
  };
  const Case cases[] = {
      {7, "Gear"}, {1, "Throttle"}, {2, "INVALID"}, {0xFFFF, "INVALID"}, {-1, "INVALID"},
      {0x10007, "INVALID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::ConvertTo(c.id, table), c.name) << c.id;
  }
  EXPECT_EQ(C_ValueConverter::ConvertTo(7, static_cast<T_IDLkupTableElement*>(nullptr)), "INVALID");
  EXPECT_EQ(C_ValueConverter::ConvertTo(0xFFFF, empty), "INVALID");
}

TEST_F(IdTable, NameToId) {
  struct Case {
    const char* name;
    UINT16 id;
  };
  const Case cases[] = {
      {"Gear", 7}, {"Throttle", 1}, {"gear", 0xFFFF}, {"Gear ", 0xFFFF}, {"", 0xFFFF},
      {"End", 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::ConvertFrom(table, c.name), c.id) << c.name;
  }
  EXPECT_EQ(C_ValueConverter::ConvertFrom(nullptr, "Gear"), 0xFFFF);
  EXPECT_EQ(C_ValueConverter::ConvertFrom(empty, "Throttle"), 0xFFFF);
}

TEST_F(IdTable, NamesAreReadWithinTheirField) {
  // A name that fills its whole field has no terminator; the next row's ID
  // must not be read as part of it.
  memset(table[1].Name, 'n', sizeof(table[1].Name));
  const std::string full(sizeof(table[1].Name), 'n');
  EXPECT_EQ(C_ValueConverter::ConvertTo(7, table), full);
  EXPECT_EQ(C_ValueConverter::ConvertFrom(table, full), 7);
}

TEST(IdTableBounds, SearchStopsAfter65536Rows) {
  // Rows are numbered by 16 bits. A table whose end row is missing from
  // them is searched up to its last numbered row and no further: no wrap to
  // row 0 (a search that never ends), no read past the array.
  std::vector<T_IDLkupTableElement> rows(0x10000);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = static_cast<UINT16>(i % 0x8000);
    snprintf(rows[i].Name, sizeof(rows[i].Name), "row%zu", i);
  }
  rows.back().ID = 0xABCD;
  EXPECT_EQ(C_ValueConverter::ConvertTo(0xABCD, rows.data()), "row65535");
  EXPECT_EQ(C_ValueConverter::ConvertFrom(rows.data(), "row65535"), 0xABCD);
  EXPECT_EQ(C_ValueConverter::ConvertTo(0xFFFE, rows.data()), "INVALID");
  EXPECT_EQ(C_ValueConverter::ConvertFrom(rows.data(), "none"), INVALID_ID);
}

// ---- servo plugs and groups, indexes ----

TEST(ServoText, Plugs) {
  struct Case {
    T_Plug plug;
    const char* text;
  };
  const Case cases[] = {
      {{0, 3}, "4"},    {{1, 0x85}, "1-\xCE\xA3" "6"}, {{2, 0}, "2-1"},
      {{7, 0x80}, "\xCE\xA3" "1"}, {{0, 0x7F}, "128"}, {{3, 1}, "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::ConvertTo(c.plug), c.text)
        << static_cast<int>(c.plug.RxRole) << " " << static_cast<int>(c.plug.Connector);
  }
}

TEST(ServoText, Groups) {
  struct Case {
    unsigned char group;
    const char* text;
  };
  const Case cases[] = {
      {0x81, "M-A"}, {0x02, "S-B"}, {0x80, "--"}, {0x1F, "S-_"}, {0x00, "--"},
      {0x60, "--"},  {0x9A, "M-Z"}, {0x7A, "S-Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::ConvertServoGroupTo(c.group), c.text) << int(c.group);
  }
}

TEST(ServoText, Indexes) {
  struct Case {
    unsigned short index;
    bool noLeadingZero;
    const char* text;
  };
  const Case cases[] = {
      {5, false, "05"}, {12, false, "12"}, {5, true, "5"},
      {0, false, "00"}, {9, false, "09"},  {10, false, "10"}, {65535, false, "65535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C_ValueConverter::IndexToString(c.index, c.noLeadingZero), c.text)
        << c.index << " " << c.noLeadingZero;
  }
}

// ---- text to numbers ----

TEST(TextNumbers, Int) {
  struct Case {
    const char* text;
    NUMBASE base;
    int value;
  };
  const Case cases[] = {
      {"12abc", kDec, 12}, {"abc", kDec, 0},  {" -7", kDec, -7},   {"1F", kHex, 31},
      {"0x1F", kHex, 31},  {"017", kOct, 15}, {"19", kOct, 1},     {"", kDec, 0},
      {"101", kBase2, 101},  // other bases read decimal
      // strtol reads 64 bits here; the int keeps the low 32 of them
      {"4294967295", kDec, -1},
  };
  for (const Case& c : cases) {
    int out = 99;
    EXPECT_EQ(C_ValueConverter::ConvertFrom(out, c.text, c.base), c.value) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(TextNumbers, OtherWidths) {
  using C = C_ValueConverter;
  unsigned int u = 0;
  EXPECT_EQ(C::ConvertFrom(u, "-1", kDec), 4294967295U);
  EXPECT_EQ(C::ConvertFrom(u, "ff", kHex), 255U);
  short s = 0;
  C::ConvertFrom(s, "65537", kDec);
  EXPECT_EQ(s, 1);
  signed char sc = 0;
  C::ConvertFrom(sc, "200", kDec);
  EXPECT_EQ(sc, -56);
  unsigned char uc = 0;
  C::ConvertFrom(uc, "-1", kDec);
  EXPECT_EQ(uc, 255);
  unsigned short us = 0;
  C::ConvertFrom(us, "70000", kDec);
  EXPECT_EQ(us, 4464);
  long l = 0;
  C::ConvertFrom(l, "99999999999999999999", kDec);
  EXPECT_EQ(l, LONG_MAX);  // clamped by strtol
  C::ConvertFrom(l, "-10", kOct);
  EXPECT_EQ(l, -8);
  unsigned long ul = 0;
  C::ConvertFrom(ul, "FFFFFFFFFFFFFFFF", kHex);
  EXPECT_EQ(ul, ULONG_MAX);
  long long ll = 0;
  C::ConvertFrom(ll, "-9223372036854775809", kDec);
  EXPECT_EQ(ll, LLONG_MIN);
  unsigned long long ull = 0;
  C::ConvertFrom(ull, "18446744073709551615", kDec);
  EXPECT_EQ(ull, ULLONG_MAX);
}

TEST(TextNumbers, DoubleAtSinglePrecision) {
  double d = 0;
  C_ValueConverter::ConvertFrom(d, "0.1");
  EXPECT_EQ(d, static_cast<double>(0.1f));
  EXPECT_NE(d, 0.1);
  C_ValueConverter::ConvertFrom(d, " -2.5V");
  EXPECT_EQ(d, -2.5);
  C_ValueConverter::ConvertFrom(d, "x");
  EXPECT_EQ(d, 0.0);
}

// ---- typed values from text ----

TEST(FromString, ByDataType) {
  struct Case {
    E_DataTypes type;
    const char* text;
    NUMBASE base;
    UINT64 bits;  // first 8 bytes of the storage, which starts zeroed
  };
  const Case cases[] = {
      {DATATYPE_Int8A, "12", kDec, 12},
      {DATATYPE_Int8B, "-1", kDec, 0xFF},
      {DATATYPE_UInt8, "-1", kDec, 255},
      {DATATYPE_UInt8, "-3", kDec, 253},
      {DATATYPE_Int16A, "65537", kDec, 1},  // needs 17 bits: the low 16 are kept
      {DATATYPE_Int16C, "-2", kDec, 0xFFFE},
      {DATATYPE_UInt16, "70000", kDec, 4464},
      {DATATYPE_Int32A, "10", kHex, 10},  // integers are always read in decimal
      {DATATYPE_Int32B, " -1x", kDec, 0xFFFFFFFF},
      {DATATYPE_UInt32C, "4294967295", kDec, 0xFFFFFFFF},
      {DATATYPE_UInt32A, "0x10", kHex, 0},
      {DATATYPE_Int64A, "-9000000000", kDec, static_cast<UINT64>(-9000000000LL)},
      {DATATYPE_UInt64, "18446744073709551615", kDec, ~UINT64(0)},
      {DATATYPE_None, "5", kDec, 0},
      {DATATYPE_Invalid, "5", kDec, 0},
      {static_cast<E_DataTypes>(99), "5", kDec, 0},
  };
  for (const Case& c : cases) {
    C_ValueHolder h(c.type, kNoUnit);
    EXPECT_EQ(C_ValueConverter::FromString(h, c.text, c.base), 0);
    EXPECT_EQ(h.PtrConst()->UInt64, c.bits) << c.type << " " << c.text;
    EXPECT_EQ(h.Type(), c.type);
  }

  C_ValueHolder d(DATATYPE_Double, kNoUnit);
  C_ValueConverter::FromString(d, "0.1", kDec);
  EXPECT_EQ(d.PtrConst()->Double, static_cast<double>(0.1f));

  C_ValueHolder s(DATATYPE_String, kNoUnit);
  C_ValueConverter::FromString(s, "1, 2", kDec);
  EXPECT_EQ(s.String(), "1, 2");
}

TEST(FromString, IntoSharedStorageAndIds) {
  T_IDLkupTableElement table[3] = {{1, "Throttle"}, {7, "Gear"}, {INVALID_ID, ""}};
  T_ValueHolder record;
  memset(&record, 0, sizeof(record));
  record.IDValue.Table = table;
  C_ValueHolder id(DATATYPE_ID, kNoUnit, &record);
  C_ValueConverter::FromString(id, "Gear", kDec);
  EXPECT_EQ(record.IDValue.ID, 7u);
  EXPECT_EQ(record.IDValue.Table, table);
  C_ValueConverter::FromString(id, "gear", kDec);
  EXPECT_EQ(record.IDValue.ID, 0xFFFFu);
  record.IDValue.Table = nullptr;
  record.IDValue.ID = 1;
  C_ValueConverter::FromString(id, "Gear", kDec);
  EXPECT_EQ(record.IDValue.ID, 0xFFFFu);

  C_ValueHolder number(DATATYPE_Int16D, kNoUnit, &record);
  C_ValueConverter::FromString(number, "-300", kDec);
  EXPECT_EQ(record.Int16, -300);
}

class ListFromString : public ::testing::Test {
 protected:
  // A list holder of the given capacity, filled with -1 so that untouched
  // elements show.
  std::vector<long> Read(unsigned int capacity, const std::string& text) {
    std::vector<long> filler(capacity, -1);
    C_ValueHolder h(DATATYPE_NumberList, kNoUnit);
    h.Copy(filler.data(), capacity, capacity);
    EXPECT_EQ(C_ValueConverter::FromString(h, text, kDec), 0);
    const C_ValueHolder::T_ListNumber& l = h.PtrConst()->ListNumber;
    EXPECT_EQ(l.Max, capacity);
    for (unsigned int i = l.Count; i < capacity; ++i) EXPECT_EQ(l.List[i], -1) << i;
    return std::vector<long>(l.List, l.List + l.Count);
  }
};

TEST_F(ListFromString, ValuesUpToTheCapacity) {
  struct Case {
    unsigned int capacity;
    const char* text;
    std::vector<long> values;
  };
  const Case cases[] = {
      {3, "1, 2, 3, 4", {1, 2, 3}},
      {3, "10, 20, 30", {10, 20, 30}},
      {3, "", {}},
      {3, "5", {5}},
      {3, "7, ", {7, 0}},        // a trailing separator gives an empty piece: 0
      {3, "10,20", {10}},        // no separator: one piece, read up to its digits
      {3, " 8,  9, x", {8, 9, 0}},
      {3, "-1, +2", {-1, 2}},
      {2, "1, 2, 3", {1, 2}},
      {0, "1, 2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" capacity " + std::to_string(c.capacity));
    EXPECT_EQ(Read(c.capacity, c.text), c.values);
  }
}

TEST_F(ListFromString, SharedListIsTheCallersArray) {
  long values[4] = {0, 0, 0, 0};
  T_ValueHolder record;
  memset(&record, 0, sizeof(record));
  record.ListNumber = {values, 0, 4};
  C_ValueHolder h(DATATYPE_NumberList, kNoUnit, &record);
  C_ValueConverter::FromString(h, "4, 3", kDec);
  EXPECT_EQ(record.ListNumber.Count, 2u);
  EXPECT_EQ(values[0], 4);
  EXPECT_EQ(values[1], 3);
}

TEST(ListInt, MissingListOrDelimiter) {
  unsigned int count = 9;
  C_ListInt<long>::StringToInt(nullptr, count, 3, "1, 2", DELIMITER_INDEX_LIST);
  EXPECT_EQ(count, 0u);
  long values[3] = {0, 0, 0};
  C_ListInt<long>::StringToInt(values, count, 3, "1; 2;3", "; ");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(values[1], 2);
  // An empty delimiter makes the whole text one piece.
  C_ListInt<long>::StringToInt(values, count, 3, "6, 7", "");
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(values[0], 6);
}

}  // namespace
