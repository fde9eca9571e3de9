// Unit conversions made before any converter exists: the conversion table
// is filled on first use, so they convert as later ones do.
#include <gtest/gtest.h>

#include "shared/structs/xml/value-converter.h"

namespace {

using ostrel::C_ValueConverter;

TEST(UnitsFirstUse, ConversionBeforeAnyConverterIsMade) {
  ASSERT_FALSE(C_ValueConverter::m_bLUTInited.load());
  EXPECT_DOUBLE_EQ(C_ValueConverter::ConvertValues(1500.0, MEASUNIT_Volt, MEASUNIT_Millivolt),
                   1.5);
  EXPECT_TRUE(C_ValueConverter::m_bLUTInited.load());

  ostrel::C_ValueHolder source(DATATYPE_Double, MEASUNIT_DegreeF);
  source.Ptr()->Double = 212.0;
  ostrel::C_ValueHolder dest(DATATYPE_Double, MEASUNIT_DegreeC);
  C_ValueConverter::ConvertValues(dest, source);
  EXPECT_DOUBLE_EQ(dest.PtrConst()->Double, 100.0);

  // A converter made afterwards leaves the table as it is.
  C_ValueConverter converter;
  EXPECT_DOUBLE_EQ(C_ValueConverter::ConvertValues(2.5, MEASUNIT_Millisecond, MEASUNIT_Second),
                   2500.0);
}

}  // namespace
