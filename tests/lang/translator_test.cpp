// The translator's language table; translations themselves are tested
// end to end, since the translator reads the fixed daemon settings file.
#include <gtest/gtest.h>

#include "shared/translator.h"

namespace {

using ostrel::lang::C_Translator;

TEST(Translator, LocaleNameOfEachLanguage) {
  struct Case {
    int language;
    const char* name;
  };
  const Case cases[] = {{0, "en_US"}, {1, "de_DE"}, {2, "tr_TR"}, {3, "fr_FR"},
                        {4, "ru_RU"}, {5, "en_US"}, {7, "en_US"}, {255, "en_US"},
                        {-1, "en_US"}};
  for (const Case& c : cases) {
    EXPECT_EQ(C_Translator::GetLangString(static_cast<E_Languages>(c.language)), c.name)
        << c.language;
  }
  EXPECT_FALSE(C_Translator::Instance());  // nothing made before InitSingle
}

TEST(Translator, MarksLeaveTheCodeAlone) {
  EXPECT_STREQ(TRANSLATE_THIS("Function"), "Function");
  const char* marked[] = {TRANSLATE_THIS("Mixer") TRANSLATE_ID("Mixer", 12)};
  EXPECT_STREQ(marked[0], "Mixer");
}

}  // namespace
