// libFuzzer harness: typed values of any data type, unit and content
// converted into another. Built by hand:
//   clang++-14 -std=c++17 -g -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/values/fuzz_unit_convert.cpp shared/structs/xml/*.cpp shared/exceptions.cpp \
//     shared/global.cpp shared/daemon-settings.cpp shared/input-file.cpp -o /tmp/fuzz_unit_convert \
//     -lboost_date_time -lboost_thread -ljsoncpp
#include <cstdint>
#include <cstring>
#include <string>

#include "shared/exceptions.h"
#include "shared/structs/xml/value-converter.h"

namespace {

const E_DataTypes kTypes[] = {
    DATATYPE_None,    DATATYPE_Int16A,  DATATYPE_Int16B,  DATATYPE_UInt32C, DATATYPE_Double,
    DATATYPE_ID,      DATATYPE_UInt32A, DATATYPE_Int8A,   DATATYPE_Int16C,  DATATYPE_Int32A,
    DATATYPE_Int64A,  DATATYPE_NumberList, DATATYPE_Int8B, DATATYPE_Int16D, DATATYPE_Int32B,
    DATATYPE_Int64B,  DATATYPE_String,  DATATYPE_UInt8,   DATATYPE_UInt16,  DATATYPE_UInt32B,
    DATATYPE_UInt64,  DATATYPE_Invalid, static_cast<E_DataTypes>(99)};
const E_MEASUnitID kUnits[] = {
    MEASUNIT_Function12Bit, MEASUNIT_Servo12Bit, MEASUNIT_Ampere,      MEASUNIT_DegreeC,
    MEASUNIT_DegreeF,       MEASUNIT_Foot,       MEASUNIT_MeterPerSecond, MEASUNIT_Second,
    MEASUNIT_Millisecond,   MEASUNIT_TenthSecond, MEASUNIT_Percent,    MEASUNIT_Volt,
    MEASUNIT_Millivolt,     MEASUNIT_Milliampere, static_cast<E_MEASUnitID>(0xD0)};

T_IDLkupTableElement g_Table[] = {{1, "One"}, {2, "Two"}, {INVALID_ID, ""}};

// A holder of a type with content from the input; pointers are made here,
// never taken from the input.
void Fill(ostrel::C_ValueHolder& h, const uint8_t* data, size_t size, const std::string& text) {
  switch (h.Type()) {
    case DATATYPE_String:
      h.StrCpy(text);
      break;
    case DATATYPE_NumberList: {
      long values[4] = {0};
      memcpy(values, data, size < sizeof(values) ? size : sizeof(values));
      h.Copy(values, size % 5, 4);
      break;
    }
    case DATATYPE_ID:
      memcpy(&h.Ptr()->IDValue.ID, data, size < 4 ? size : 4);
      h.Ptr()->IDValue.Table = (size & 1) ? g_Table : nullptr;
      break;
    default:
      memcpy(h.Ptr(), data, size < 16 ? size : 16);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t nTypes = sizeof(kTypes) / sizeof(kTypes[0]);
  const size_t nUnits = sizeof(kUnits) / sizeof(kUnits[0]);
  ostrel::C_ValueHolder source(kTypes[data[0] % nTypes], kUnits[data[1] % nUnits]);
  ostrel::C_ValueHolder dest(kTypes[data[2] % nTypes], kUnits[data[3] % nUnits]);
  const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  Fill(source, data + 4, size - 4, text);
  Fill(dest, data + 4, size - 4, text);
  try {
    ostrel::C_ValueHolder copy = ostrel::C_ValueConverter::ConvertValues(dest, source);
    (void)copy;
  } catch (ostrel::C_MsgException&) {
  }
  return 0;
}
