// Conversions between numbers and text: integers in a number base,
// measurement values, IDs and their names, servo plugs and groups, and
// typed values read from text. Conversions between measurement units: the
// unit table (text and conversion index of each unit code), the conversion
// table, and typed values converted into another data type and unit.
#ifndef HX420_SHARED_STRUCTS_XML_VALUE_CONVERTER_H
#define HX420_SHARED_STRUCTS_XML_VALUE_CONVERTER_H

#include <atomic>
#include <string>

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include "shared/structs/xml/list-int.h"
#include "shared/structs/xml/value-holder.h"
#include "shared/types.h"

namespace ostrel {

class C_ValueConverter {
 public:
  // The base of a number's text. Any other value reads and writes signed
  // decimal.
  enum NUMBASE : int { NUMBASE_Oct = 8, NUMBASE_Dec = 10, NUMBASE_Hex = 16 };

  C_ValueConverter();
  virtual ~C_ValueConverter();

  // printf format of an int in a base: "%d" or "%u" (decimal, by sign),
  // "0x%X", "0%o"; any other base "%d".
  static std::string FormatByBase(NUMBASE base, bool isSigned);
  // "%+.0F" for no decimal, "%+.1F" for anything else.
  static std::string OutputResolutionFormat(E_OUTPUTResolution resolution);

  // Integers to text. Values narrower than 32 bits are written as an int,
  // so a negative one shows its 32-bit two's complement in hex and octal.
  static std::string ConvertTo(int value, NUMBASE base);
  static std::string ConvertTo(long value, NUMBASE base);
  static std::string ConvertTo(short value, NUMBASE base);
  static std::string ConvertTo(signed char value, NUMBASE base);
  static std::string ConvertTo(unsigned char value, NUMBASE base);
  static std::string ConvertTo(unsigned short value, NUMBASE base);
  static std::string ConvertTo(unsigned long value, NUMBASE base);
  static std::string ConvertTo(int value, E_MEASDataSize size, NUMBASE base);
  static std::string ConvertTo(unsigned int value, E_MEASDataSize size, NUMBASE base);
  static std::string ConvertTo(int value, E_MEASDataSize size, bool isSigned, NUMBASE base);
  // Always decimal, whatever the base.
  static std::string ConvertTo(long long value, NUMBASE base);
  static std::string ConvertTo(unsigned long long value, NUMBASE base);

  static std::string ConvertTo(const char* text);
  static std::string ConvertTo(std::string text);

  // A measurement value with its sign: one decimal, or none for function,
  // servo, second and percent values when the resolution asks for none.
  static std::string ConvertTo(double value, E_MEASUnitID unit, E_OUTPUTResolution resolution);

  // The name of an ID in an ID/name table, or "INVALID".
  static std::string ConvertTo(int id, T_IDLkupTableElement* table);
  // A servo plug: "1-" or "2-" for a sub receiver, "Σ" for the sum signal,
  // then the connector counted from 1.
  static std::string ConvertTo(const T_Plug& plug);
  // A servo group: "--" outside any group, else "M-" (master) or "S-" and the letter.
  static std::string ConvertServoGroupTo(unsigned char group);
  // An index in decimal, with a leading 0 below 10 unless noLeadingZero.
  static std::string IndexToString(unsigned short index, bool noLeadingZero);

  // Text to integers, read as strtol and its siblings read: leading white
  // space skipped, parsing up to the first character that is no digit,
  // 0 without digits. Narrower results keep the low bits.
  static int ConvertFrom(int& out, std::string text, NUMBASE base);
  static unsigned int ConvertFrom(unsigned int& out, std::string text, NUMBASE base);
  static void ConvertFrom(long& out, std::string text, NUMBASE base);
  static void ConvertFrom(short& out, std::string text, NUMBASE base);
  static void ConvertFrom(signed char& out, std::string text, NUMBASE base);
  static void ConvertFrom(unsigned long& out, std::string text, NUMBASE base);
  static void ConvertFrom(unsigned short& out, std::string text, NUMBASE base);
  static void ConvertFrom(unsigned char& out, std::string text, NUMBASE base);
  static void ConvertFrom(long long& out, std::string text, NUMBASE base);
  static void ConvertFrom(unsigned long long& out, std::string text, NUMBASE base);
  // Read at single precision, then widened.
  static void ConvertFrom(double& out, std::string text);

  // The ID of a name in an ID/name table, or INVALID_ID.
  static UINT16 ConvertFrom(T_IDLkupTableElement* table, std::string name);

  // Fills a typed value from text by its data type, into the storage its
  // Ptr() designates. Integers are always read in decimal. Returns 0.
  static int FromString(C_ValueHolder& value, std::string text, NUMBASE base);

  // ---- units ----

  // One row of the unit table.
  struct T_UnitInfo {
    std::string UnitString;
    E_MEASUnitID UnitID;
    UINT32 LUTIndex;  // row and column of the unit in the conversion table
  };
  struct T_ByString {};
  struct T_ByID {};
  // By text (rows with equal texts in fill order), and by code (unique).
  typedef boost::multi_index_container<
      T_UnitInfo,
      boost::multi_index::indexed_by<
          boost::multi_index::ordered_non_unique<
              boost::multi_index::tag<T_ByString>,
              boost::multi_index::member<T_UnitInfo, std::string, &T_UnitInfo::UnitString>>,
          boost::multi_index::ordered_unique<
              boost::multi_index::tag<T_ByID>,
              boost::multi_index::member<T_UnitInfo, E_MEASUnitID, &T_UnitInfo::UnitID>>>>
      T_UnitMap;

  enum E_ConvKind : UINT32 { CONVKIND_None = 0, CONVKIND_Function = 1, CONVKIND_Factor = 2 };
  typedef double (*T_Function)(double);
  typedef double (*T_FactorFunction)(double, double);
  // One cell of the conversion table.
  struct T_ConvertCell {
    E_ConvKind Kind;
    union {
      T_Function Function;
      struct {
        double Factor;
        T_FactorFunction FactorFunction;
      };
    };
  };
  static const unsigned int LUT_SIZE = 15;  // conversion indexes 0 to 14

  // The unit table; filled before main runs, never changed.
  static const T_UnitMap LUTConvertMap;
  // [destination index][source index]; filled once, on first use.
  static T_ConvertCell LUTConvertWrap[LUT_SIZE][LUT_SIZE];
  static std::atomic<bool> m_bLUTInited;
  static const char* const UnitsStrings[7];

  // value in unit from, converted to unit to. Equal units give the value;
  // a pair without a direct conversion gives the value unchanged. Two
  // different units of which one has no row throw C_MsgException 4.
  static double ConvertValues(double value, E_MEASUnitID to, E_MEASUnitID from);
  // Writes source's value into destination's storage, converted to
  // destination's data type and, for numeric sources, to its unit; returns a
  // copy of destination. Type and unit of destination stay.
  static C_ValueHolder ConvertValues(C_ValueHolder& destination, const C_ValueHolder& source);
  // The unit's conversion index, or INDEX_INVALID.
  static UINT32 UnitIndex(E_MEASUnitID unit);
  // The unit's text, or the empty text.
  static std::string GetUnit(E_MEASUnitID unit);
  // The code of the first unit (in fill order) with this text, or 0.
  static E_MEASUnitID GetUnit(std::string text);
  static bool IsTimeUnit(E_MEASUnitID unit);

  static double ValueByFactor(double value, double factor);
  static double Celsius2Fahrenheit(double value);
  static double Fahrenheit2Celsius(double value);
  static double Meter2Foot(double value);
  static double Foot2Meter(double value);
  static double Function12Bit2Percent(double value);
  static double Servo12Bit2Percent(double value);
  static double Percent2Function12Bit(double value);
  static double Percent2Servo12Bit(double value);

 private:
  // Fills the conversion table the first time it runs.
  static void InitConvertTable();
};

}  // namespace ostrel

#endif
