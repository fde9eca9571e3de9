// Message catalogues checked before Boost.Locale's reader sees them: the
// layout check on damaged catalogues (each row one fault the reader would
// crash on, misread or refuse), the reader's own refusals, and locales made
// from a directory of catalogues, where a bad one is passed over and reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/locale/gnu_gettext.hpp>
#include <boost/locale/message.hpp>
#include <gtest/gtest.h>

#include "shared/message-catalogue.h"
#include "tests/lang/catalogue_layout.h"

namespace {

using ostrel::lang::CatalogueFault;
using ostrel::lang::CatalogueLayoutFault;

struct Message {
  std::string original, translation;
};

const char kHeader[] = "Content-Type: text/plain; charset=UTF-8\n";

// A catalogue laid out as msgfmt lays it out, to be damaged by the tests.
class C_Catalogue {
 public:
  explicit C_Catalogue(const std::vector<Message>& messages, uint32_t hashSize = 5, bool bigEndian = false)
      : m_BigEndian(bigEndian) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Message& m : messages) pairs.emplace_back(m.original, m.translation);
    m_Bytes = hx420test::LayOutCatalogue(pairs, hashSize, bigEndian);
  }

  uint32_t Get(uint32_t offset) const {
    uint32_t v;
    memcpy(&v, &m_Bytes[offset], 4);
    return m_BigEndian ? __builtin_bswap32(v) : v;
  }
  void Put(uint32_t offset, uint32_t value) {
    const uint32_t v = m_BigEndian ? __builtin_bswap32(value) : value;
    memcpy(&m_Bytes[offset], &v, 4);
  }
  // Offsets of the numbers of the header and of the table entries.
  static uint32_t Revision() { return 4; }
  static uint32_t Count() { return 8; }
  static uint32_t Originals() { return 12; }
  static uint32_t Translations() { return 16; }
  static uint32_t HashSize() { return 20; }
  static uint32_t Hashes() { return 24; }
  uint32_t Length(uint32_t table, uint32_t i) const { return Get(table) + 8 * i; }
  uint32_t Offset(uint32_t table, uint32_t i) const { return Get(table) + 8 * i + 4; }

  std::vector<char>& Bytes() { return m_Bytes; }

 private:
  bool m_BigEndian;
  std::vector<char> m_Bytes;
};

std::vector<Message> Messages() {
  return {{"", kHeader}, {"Function", "Control function"}, {"Servo", "Servo output"}};
}

std::string Fault(std::vector<char> bytes) { return CatalogueLayoutFault(bytes.data(), bytes.size()); }

TEST(CatalogueLayout, DamagedCataloguesAreRefusedWithTheReason) {
  typedef std::function<void(C_Catalogue&)> T_Damage;
  const uint32_t far = 0x7fff0000;
  const std::string plural = "Plural-Forms: nplurals=2; plural=";
  struct Case {
    const char* name;
    T_Damage damage;
    std::string fault;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"as msgfmt writes it", [](C_Catalogue&) {}, ""},
      {"without a hash table", [](C_Catalogue& c) { c.Put(c.HashSize(), 0); }, ""},
      {"hash table of one entry", [](C_Catalogue& c) { c.Put(c.HashSize(), 1); }, ""},
      {"revision 1.1", [](C_Catalogue& c) { c.Put(c.Revision(), 0x10001); }, ""},
      {"shorter than the header", [](C_Catalogue& c) { c.Bytes().resize(27); },
       "shorter than a catalogue header"},
      {"empty", [](C_Catalogue& c) { c.Bytes().clear(); }, "shorter than a catalogue header"},
      {"no magic number", [](C_Catalogue& c) { c.Put(0, 0x950412df); }, "no catalogue magic number"},
      {"revision 2", [](C_Catalogue& c) { c.Put(c.Revision(), 0x20000); }, "unknown revision 2"},
      {"no messages", [](C_Catalogue& c) { c.Put(c.Count(), 0); }, "holds no messages"},
      {"more messages than the file holds", [](C_Catalogue& c) { c.Put(c.Count(), 0x20000000); },
       "table of original texts lies outside the file"},
      {"originals far away", [far](C_Catalogue& c) { c.Put(c.Originals(), far); },
       "table of original texts lies outside the file"},
      {"originals at the end of 32 bits", [](C_Catalogue& c) { c.Put(c.Originals(), 0xfffffff8); },
       "table of original texts lies outside the file"},
      {"translations far away", [far](C_Catalogue& c) { c.Put(c.Translations(), far); },
       "table of translations lies outside the file"},
      // The reader divides by the hash size less 2.
      {"hash table of size 2", [](C_Catalogue& c) { c.Put(c.HashSize(), 2); }, "hash table of size 2"},
      {"hash table far away", [far](C_Catalogue& c) { c.Put(c.Hashes(), far); },
       "hash table lies outside the file"},
      {"hash table larger than the file", [](C_Catalogue& c) { c.Put(c.HashSize(), 0x40000000); },
       "hash table lies outside the file"},
      // The reader takes an original's offset as it is: a crash without the check.
      {"original far away", [far](C_Catalogue& c) { c.Put(c.Offset(c.Originals(), 1), far); },
       "original text 1 lies outside the file"},
      {"original far away, no hash table",
       [far](C_Catalogue& c) {
         c.Put(c.HashSize(), 0);
         c.Put(c.Offset(c.Originals(), 2), far);
       },
       "original text 2 lies outside the file"},
      {"original longer than the file", [](C_Catalogue& c) { c.Put(c.Length(c.Originals(), 1), 0x1000); },
       "original text 1 lies outside the file"},
      {"original's length wraps", [](C_Catalogue& c) { c.Put(c.Length(c.Originals(), 1), 0xffffffff); },
       "original text 1 lies outside the file"},
      {"translation far away", [far](C_Catalogue& c) { c.Put(c.Offset(c.Translations(), 2), far); },
       "translation 2 lies outside the file"},
      {"header's translation far away",
       [far](C_Catalogue& c) { c.Put(c.Offset(c.Translations(), 0), far); },
       "translation 0 lies outside the file"},
      {"text that ends at the file's end",
       [](C_Catalogue& c) { c.Bytes().pop_back(); }, "translation 2 lies outside the file"},
      {"text not ended by a zero byte",
       [](C_Catalogue& c) { c.Put(c.Length(c.Originals(), 1), c.Get(c.Length(c.Originals(), 1)) - 1); },
       "original text 1 is not ended by a zero byte"},
      {"hash entry beyond the messages",
       [](C_Catalogue& c) { c.Put(c.Get(c.Hashes()) + 4 * 4, 4); },
       "hash entry 4 names no message"},
      {"hash entry with the top bit", [](C_Catalogue& c) { c.Put(c.Get(c.Hashes()), 0x80000001); },
       "hash entry 0 names no message"},
  };
  for (const Case& c : cases) {
    C_Catalogue catalogue(Messages());
    c.damage(catalogue);
    EXPECT_EQ(Fault(catalogue.Bytes()), c.fault) << c.name;
  }
}

TEST(CatalogueLayout, BigEndianCatalogueIsCheckedInItsOwnOrder) {
  C_Catalogue catalogue(Messages(), 5, true);
  EXPECT_EQ(Fault(catalogue.Bytes()), "");
  catalogue.Put(C_Catalogue::HashSize(), 2);
  EXPECT_EQ(Fault(catalogue.Bytes()), "hash table of size 2");
}

TEST(CatalogueLayout, PluralExpressionIsCheckedAsTheReaderReadsIt) {
  // The reader takes the header's expression from its first "plural=" up to
  // a ';' or a line end, parses it by recursion, a level per bracket, and
  // evaluates it in int, where the smallest int divided by -1 traps.
  struct Case {
    std::string header;
    std::string fault;
  };
  const std::string deepest(std::string(127, '(') + "n=" + std::string(127, ')'));
  const std::string tooDeep("(" + deepest + ")");
  const std::string longer = "plural expression longer than 256 bytes";
  const std::string traps = "plural expression may divide the smallest integer by -1";
  const Case cases[] = {
      {"plural=(n != 1);\n", ""},
      {"plural=" + deepest + ";", ""},
      {"plural=" + tooDeep + ";", longer},
      {"plural=" + tooDeep, longer},
      {"plural=" + tooDeep + "\r\n", longer},
      {"plural=n;\n" + tooDeep, ""},            // after the end of the expression
      {"plural=n\n plural=" + tooDeep, ""},     // only the first is read
      {"Plural-Forms: nplurals=2; plural=" + tooDeep + ";\n", longer},
      {"nplurals=" + tooDeep + ";\n", ""},
      // Each traps for one n: 70000, 0, 5, the smallest int.
      {"Plural-Forms: nplurals=2; plural=(n-70000-2147483647-1)/-1;\n", traps},
      {"Plural-Forms: nplurals=2; plural=(n-70000-2147483647-1)%-1;\n", traps},
      {"plural=(n-2147483647-1)/-1;", traps},
      {"plural=(n-2147483647-1) % -1", traps},
      {"plural=(n-5-2147483647-1)/-1\r\n", traps},
      {"plural=n/-1;", traps},
      // -1 computed, or written as a number that the reader cuts to 32 bits
      {"plural=(n-5-2147483647-1)/(n-6);", traps},
      {"plural=(0-2147483647-1)/(0-1);", traps},
      {"plural=2147483648 / 4294967295;", traps},
      {"plural=0x80000000 % 0xffffffff;", traps},
      {"plural=-2147483648 / ~0;", traps},
      // nested: in a branch, in a divisor, the smallest int made by steps
      {"plural=n==1 ? 0 : n%10>=2 ? (n-5-2147483647-1)/-1 : 2;", traps},
      {"plural=n % ((n-2147483647-1)/-1 + 2);", traps},
      {"plural=((n-2147483647-1)/2*2)/-1;", traps},
      {"plural=(n != 1) + (n-70000-2147483647-1)/-1;", traps},
      // The expression ends before the division.
      {"plural=n%10;(n-2147483647-1)/-1", ""},
      {"plural=n%10\n(n-2147483647-1)/-1", ""},
      // The reader ignores what it cannot read; one with a division is not
      // taken, one without cannot divide.
      {"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\n", ""},
      {"plural=(n-2147483647-1)/-1 );", "unreadable plural expression with a division"},
  };
  for (const Case& c : cases) {
    C_Catalogue catalogue({{"", std::string(kHeader) + c.header}, {"Function", "F"}});
    EXPECT_EQ(Fault(catalogue.Bytes()), c.fault) << c.header;
  }
  // The header is read up to its first zero byte.
  C_Catalogue hidden({{"", std::string(kHeader) + "plural=n" + '\0' + tooDeep}, {"Function", "F"}});
  EXPECT_EQ(Fault(hidden.Bytes()), "");
  C_Catalogue hiddenTrap(
      {{"", std::string(kHeader) + "plural=n" + '\0' + "(n-2147483647-1)/-1"}, {"Function", "F"}});
  EXPECT_EQ(Fault(hiddenTrap.Bytes()), "");
}

TEST(CatalogueLayout, PluralFormsOfRealLanguagesAreTaken) {
  struct Language {
    const char* names;
    const char* forms;
  };
  const Language languages[] = {
      {"Japanese, Chinese, Korean, Vietnamese", "nplurals=1; plural=0;"},
      {"English, German, Spanish", "nplurals=2; plural=(n != 1);"},
      {"English, no brackets", "nplurals=2; plural=n != 1;"},
      {"French, Brazilian Portuguese", "nplurals=2; plural=(n > 1);"},
      {"Icelandic", "nplurals=2; plural=(n%10!=1 || n%100==11);"},
      {"Macedonian", "nplurals=2; plural= n==1 || n%10==1 ? 0 : 1;"},
      {"Latvian", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2);"},
      {"Polish",
       "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"},
      {"Russian, Ukrainian, Belarusian, Serbian, Croatian",
       "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : "
       "n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"},
      {"Czech, Slovak", "nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;"},
      {"Lithuanian",
       "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && (n%100<10 || n%100>=20) ? 1 : 2);"},
      {"Romanian", "nplurals=3; plural=(n==1 ? 0 : (n==0 || (n%100 > 0 && n%100 < 20)) ? 1 : 2);"},
      {"Slovenian", "nplurals=4; plural=(n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3);"},
      {"Welsh", "nplurals=4; plural=(n==1) ? 0 : (n==2) ? 1 : (n != 8 && n != 11) ? 2 : 3;"},
      {"Scottish Gaelic",
       "nplurals=4; plural=(n==1 || n==11) ? 0 : (n==2 || n==12) ? 1 : (n > 2 && n < 20) ? 2 : 3;"},
      {"Maltese",
       "nplurals=4; plural=(n==1 ? 0 : n==0 || ( n%100>1 && n%100<11) ? 1 : "
       "(n%100>10 && n%100<20 ) ? 2 : 3);"},
      {"Hebrew",
       "nplurals=4; plural=(n==1 && n%1==0) ? 0 : (n==2 && n%1==0) ? 1 : "
       "(n%10==0 && n%1==0 && n>10) ? 2 : 3;"},
      {"Irish", "nplurals=5; plural=n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 :(n>6 && n<11) ? 3 : 4;"},
      {"Arabic",
       "nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : "
       "n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;"},
      {"Breton",
       "nplurals=5; plural=n%10==1 && n%100!=11 && n%100!=71 && n%100!=91 ? 0 : n%10==2 && n%100!=12 && "
       "n%100!=72 && n%100!=92 ? 1 : (n%10==3 || n%10==4 || n%10==9) && (n%100<10 || n%100>19) && "
       "(n%100<70 || n%100>79) && (n%100<90 || n%100>99) ? 2 : n!=0 && n%1000000==0 ? 3 : 4;"},
      {"quotients too", "nplurals=3; plural=n/10%10==1 ? 0 : n/100 > 5 ? 1 : 2;"},
  };
  for (const Language& l : languages) {
    C_Catalogue catalogue(
        {{"", std::string(kHeader) + "Plural-Forms: " + l.forms + "\n"}, {"Function", "F"}});
    EXPECT_EQ(Fault(catalogue.Bytes()), "") << l.names;
    // read and bounded, not taken as unreadable
    const std::string expression = strstr(l.forms, "plural=") + 7;
    ostrel::lang::S_PluralNode tree;
    EXPECT_TRUE(ostrel::lang::ReadPluralExpression(expression.substr(0, expression.find(';')), tree))
        << l.names;
  }
}

// Expressions as the reader reads them: each operation bracketed, or empty
// when the reader ignores the expression. Each row tells two readings apart
// (a level, a direction, a way of taking a number).
struct S_Reading {
  std::string expression, read;
};
const S_Reading kReadings[] = {
    {"n", "n"},
    {"n%10==1 && n%100!=11", "(((n % 10) == 1) && ((n % 100) != 11))"},
    {"1 || 1 && 0", "(1 || (1 && 0))"},
    {"0 && 0 | 1", "(0 && (0 | 1))"},
    {"1 ^ 1 | 1", "((1 ^ 1) | 1)"},
    {"1 ^ 1 & 0", "(1 ^ (1 & 0))"},
    {"2 & 1 == 1", "(2 & (1 == 1))"},
    {"3 == 3 < 4", "(3 == (3 < 4))"},
    {"1 < 1 << 1", "(1 < (1 << 1))"},
    {"1 << 1 + 1", "(1 << (1 + 1))"},
    {"1 + 2 * 3 - 4 % 3", "((1 + (2 * 3)) - (4 % 3))"},
    {"8-4-2", "((8 - 4) - 2)"},
    {"16/4/2 + 7%4%2", "(((16 / 4) / 2) + ((7 % 4) % 2))"},
    {"3 < 2 < 1", "((3 < 2) < 1)"},
    {"2 == 2 == 1", "((2 == 2) == 1)"},
    {"1 ? 0 : 1 ? 1 : 1", "(1 ? 0 : (1 ? 1 : 1))"},
    {"1 ? 0 ? 1 : 2 : 3", "(1 ? (0 ? 1 : 2) : 3)"},
    {"0 || 1 ? 2 : 3", "((0 || 1) ? 2 : 3)"},
    {"-1 + 1", "(-1 + 1)"},
    {"!0 * 2 + ~0 * 2", "((!0 * 2) + (~0 * 2))"},
    {"!n == 2", "(!n == 2)"},
    {"- -!~n", "--!~n"},
    {"-(n + 1)", "-(n + 1)"},
    {"\t( n )\t", "n"},
    {"n<=1>=0!=!n", "(((n <= 1) >= 0) != !n)"},
    // numbers as strtol with base 0 takes them, cut to 32 bits
    {"0x10 + 0X1f + 010 + 00", "(((16 + 31) + 8) + 0)"},
    {"2147483648", "-2147483648"},
    {"4294967295 + 0xffffffff + 4294967296", "((-1 + -1) + 0)"},
    {"99999999999999999999", "-1"},  // beyond LONG_MAX: LONG_MAX
    {"0x8000000000000000", "-1"},
    {"-99999999999999999999", "--1"},  // the minus is an operator
    {"", ""},
    {" ", ""},
    {"+1", ""},
    {"1e2", ""},
    {"08", ""},
    {"0x", ""},
    {"0b1", ""},
    {"N", ""},
    {"nn", ""},
    {"2n", ""},
    {"1 2", ""},
    {"(n", ""},
    {"n)", ""},
    {"()", ""},
    {"1 ? 2", ""},
    {"1 ? 2 : 3 : 4", ""},
    {"1 = 1", ""},
    {"1 <> 1", ""},
    {"1, 0", ""},
    {"n\v", ""},
    {"n\xc2\xa0", ""},
};

TEST(PluralExpression, ReadAsTheReaderReadsIt) {
  for (const S_Reading& r : kReadings) {
    ostrel::lang::S_PluralNode tree;
    const bool read = ostrel::lang::ReadPluralExpression(r.expression, tree);
    EXPECT_EQ(read ? ostrel::lang::PluralExpressionText(tree) : "", r.read) << r.expression;
  }
}

// The translation of a plural message (forms "t0" to "t3") from a catalogue
// with this plural expression, at n.
std::string PluralForm(const std::string& expression, int n) {
  const std::vector<char> bytes = hx420test::LayOutCatalogue(
      {{"", std::string(kHeader) + "plural=" + expression + ";"},
       {std::string("one\0many", 8), std::string("t0\0t1\0t2\0t3", 11)}},
      0);
  boost::locale::gnu_gettext::messages_info info;
  info.language = "xx";
  info.encoding = "utf-8";
  info.domains.push_back(boost::locale::gnu_gettext::messages_info::domain("base"));
  info.paths.push_back(".");
  info.callback = [&bytes](const std::string&, const std::string&) { return bytes; };
  const std::locale locale(std::locale::classic(),
                           boost::locale::gnu_gettext::create_messages_facet<char>(info));
  return boost::locale::translate("one", "many", n).str(locale);
}

TEST(PluralExpression, TheReaderAgrees) {
  // What is read, the reader evaluates as its bracketed text; what is not,
  // it ignores for n != 1.
  const int ns[] = {0, 1, 2, 5, 11, 100, -1, INT32_MIN, INT32_MAX};
  for (const S_Reading& r : kReadings) {
    for (const int n : ns) {
      if (r.read.empty()) {
        EXPECT_EQ(PluralForm(r.expression, n), n == 1 ? "t0" : "t1") << r.expression << " at " << n;
      } else {
        EXPECT_EQ(PluralForm("(" + r.expression + ") == " + r.read + " ? 2 : 3", n), "t2")
            << r.expression << " at " << n;
      }
    }
  }
}

TEST(PluralExpression, EveryDivisionIsBoundedOverEveryN) {
  // Edges of the bounds: a dividend that stops short of the smallest int, a
  // divisor that stops short of -1, and what wraps or is not narrowed.
  struct Case {
    const char* expression;
    bool traps;
  };
  const Case cases[] = {
      {"n / -1", true},
      {"n % -1", true},
      {"n / -2 + n % 2 + n / 0 + n % 0", false},  // x / 0 and x % 0 give 0
      {"n % 10 / -1", false},
      {"n / 2 / -1", false},
      {"(n >> 1) / -1", false},
      {"(n & 7) % -1", false},
      {"(n < 0) / -1", false},
      {"n / (n % 2 + 2)", false},  // 1 to 3
      {"n / (n % 2 - 3)", false},  // -4 to -2
      {"n / (n % 2 - 1)", true},   // -2 to 0
      {"(n % 10 + 9 - 2147483647 - 1) / -1", true},    // from the smallest int
      {"(n % 10 + 10 - 2147483647 - 1) / -1", false},  // from one above it
      {"(n % 10 - 2147483647) / -1", true},            // wraps
      {"~n / -1", true},
      {"-n / -1", true},
      {"n * 1 / -1", true},
      {"(n ? 1 : 2) / -1", false},
      {"(n < 0 ? n : 1) / -1", true},  // either branch
      {"(n >= 0 ? 1 : n) / -1", true},
      {"(n | 1) / -1", true},  // not narrowed for a negative n
      {"(n << 1) / -1", true},
      {"n != n ? n / -1 : 0", true},  // a branch counts as if it ran
      {"0 && n / -1", true},
      {"n % 100 % -1", false},
      {"n / 100 / (n % 2 - 1)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ostrel::lang::PluralExpressionFault(c.expression),
              c.traps ? "plural expression may divide the smallest integer by -1" : "")
        << c.expression;
  }
}

TEST(CatalogueReader, WhatTheReaderRefusesIsAFaultToo) {
  struct Case {
    const char* name;
    std::vector<Message> messages;
    bool refused;
  };
  const Case cases[] = {
      {"UTF-8", Messages(), false},
      {"Latin-1, converted", {{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"Mixer", "M\xe9langeur"}}, false},
      {"no character set", {{"", "Content-Type: text/plain\n"}, {"Function", "F"}}, true},
      {"unknown character set", {{"", "Content-Type: text/plain; charset=NO-SUCH-SET\n"}, {"Function", "F"}}, true},
      {"translation that is not UTF-8", {{"", kHeader}, {"Function", "F\xff"}}, true},
      {"original that is not UTF-8", {{"", kHeader}, {"F\xff", "F"}}, true},
  };
  for (const Case& c : cases) {
    C_Catalogue catalogue(c.messages);
    ASSERT_EQ(Fault(catalogue.Bytes()), "") << c.name;
    const std::string fault = CatalogueFault(catalogue.Bytes(), "utf-8", "base");
    if (c.refused) {
      EXPECT_EQ(fault.rfind("refused by the reader: ", 0), 0u) << c.name << ": " << fault;
    } else {
      EXPECT_EQ(fault, "") << c.name;
    }
  }
  // The layout comes first: the reader never sees a damaged catalogue.
  C_Catalogue damaged(Messages());
  damaged.Put(C_Catalogue::HashSize(), 2);
  EXPECT_EQ(CatalogueFault(damaged.Bytes(), "utf-8", "base"), "hash table of size 2");
}

// A directory of catalogues in the layout <dir>/<locale>/LC_MESSAGES/base.mo.
class C_LocaleDir {
 public:
  C_LocaleDir() : m_Path("/tmp/hx420-catalogue-XXXXXX") {
    if (!mkdtemp(&m_Path[0])) throw std::runtime_error("mkdtemp");
  }
  ~C_LocaleDir() {
    for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it) remove(it->c_str());
    rmdir(m_Path.c_str());
  }
  const std::string& Path() const { return m_Path; }

  // The path of the catalogue of locale, its directories made.
  std::string File(const std::string& locale) {
    std::string dir = m_Path + "/" + locale;
    Made(dir, mkdir(dir.c_str(), 0700));
    dir += "/LC_MESSAGES";
    Made(dir, mkdir(dir.c_str(), 0700));
    m_Made.push_back(dir + "/base.mo");
    return dir + "/base.mo";
  }
  std::string Write(const std::string& locale, const std::vector<char>& bytes) {
    const std::string path = File(locale);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
      throw std::runtime_error("write " + path);
    }
    return path;
  }

 private:
  void Made(const std::string& dir, int result) {
    if (result == 0) m_Made.push_back(dir);
  }
  std::string m_Path;
  std::vector<std::string> m_Made;
};

struct S_Generated {
  std::string narrow;
  std::wstring wide;
  std::vector<std::pair<std::string, std::string>> reports;
};

S_Generated Generate(const C_LocaleDir& dir, const std::string& name) {
  S_Generated g;
  boost::locale::generator generator;
  const std::locale locale = ostrel::lang::GenerateLocale(
      generator, name, dir.Path(), "base",
      [&g](const std::string& file, const std::string& reason) { g.reports.emplace_back(file, reason); });
  g.narrow = boost::locale::translate("Function").str(locale);
  g.wide = boost::locale::translate(L"Function").str(locale);
  return g;
}

typedef std::vector<std::pair<std::string, std::string>> T_Reports;

TEST(CatalogueLocale, EachLocaleTriedInTurnIsChecked) {
  C_LocaleDir dir;
  C_Catalogue damaged(Messages());
  damaged.Put(C_Catalogue::HashSize(), 2);
  const std::string de_DE = dir.Write("de_DE", damaged.Bytes());
  // big-endian, with its hash table
  dir.Write("de", C_Catalogue({{"", kHeader}, {"Function", "Funktion"}}, 5, true).Bytes());

  // The damaged de_DE is passed over, once for both character types, and
  // the language alone is taken.
  const S_Generated g = Generate(dir, "de_DE.UTF-8");
  EXPECT_EQ(g.narrow, "Funktion");
  EXPECT_EQ(g.wide, L"Funktion");
  EXPECT_EQ(g.reports, (T_Reports{{de_DE, "hash table of size 2"}}));

  // A good de_DE is taken first; nothing is reported.
  dir.Write("de_DE", C_Catalogue({{"", kHeader}, {"Function", "Funktion (DE)"}}).Bytes());
  const S_Generated good = Generate(dir, "de_DE.UTF-8");
  EXPECT_EQ(good.narrow, "Funktion (DE)");
  EXPECT_EQ(good.reports, T_Reports());
}

TEST(CatalogueLocale, CatalogueWhosePluralMayTrapIsPassedOver) {
  // A plural lookup at n = 5 would divide the smallest int by -1.
  C_LocaleDir dir;
  const std::vector<Message> messages = {
      {"", std::string(kHeader) + "Plural-Forms: nplurals=2; plural=(n-5-2147483647-1)/-1;\n"},
      {std::string("Function\0Functions", 18), std::string("Control function\0Control functions", 34)}};
  const std::string en_US = dir.Write("en_US", C_Catalogue(messages).Bytes());
  dir.Write("en", C_Catalogue({{"", std::string(kHeader) + "Plural-Forms: nplurals=2; plural=n != 1;\n"},
                               messages[1]}).Bytes());
  T_Reports reports;
  boost::locale::generator generator;
  const std::locale locale = ostrel::lang::GenerateLocale(
      generator, "en_US.UTF-8", dir.Path(), "base",
      [&reports](const std::string& file, const std::string& reason) { reports.emplace_back(file, reason); });
  EXPECT_EQ(boost::locale::translate("Function", "Functions", 5).str(locale), "Control functions");
  EXPECT_EQ(boost::locale::translate("Function", "Functions", 1).str(locale), "Control function");
  EXPECT_EQ(reports, (T_Reports{{en_US, "plural expression may divide the smallest integer by -1"}}));
}

TEST(CatalogueLocale, OnlyARegularFileWithinTheBoundIsRead) {
  C_LocaleDir dir;
  const std::string file = dir.File("en_US");
  struct Case {
    const char* name;
    std::function<void()> make;
    T_Reports reports;
  };
  int writer = -1;
  const Case cases[] = {
      {"missing", [] {}, {}},
      {"a directory", [&file] { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); }, {}},
      // Neither a FIFO without a writer nor one whose writer never ends
      // holds the generation.
      {"a FIFO", [&file] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
       {{file, "not a regular file"}}},
      {"a FIFO with a writer",
       [&file, &writer] {
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
         writer = open(file.c_str(), O_RDWR);
         ASSERT_GE(writer, 0);
       },
       {{file, "not a regular file"}}},
      {"a device", [&file] { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); },
       {{file, "not a regular file"}}},
      {"larger than the bound",
       [&file] {
         const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(ftruncate(fd, (16 << 20) + 1), 0);
         close(fd);
       },
       {{file, "larger than the limit of 16 MiB"}}},
      {"empty", [&file] { close(open(file.c_str(), O_WRONLY | O_CREAT, 0600)); },
       {{file, "shorter than a catalogue header"}}},
  };
  for (const Case& c : cases) {
    c.make();
    const S_Generated g = Generate(dir, "en_US.UTF-8");
    EXPECT_EQ(g.narrow, "Function") << c.name;
    EXPECT_EQ(g.wide, L"Function") << c.name;
    EXPECT_EQ(g.reports, c.reports) << c.name;
    if (writer >= 0) close(writer);
    writer = -1;
    if (remove(file.c_str()) != 0) rmdir(file.c_str());
  }
}

}  // namespace
