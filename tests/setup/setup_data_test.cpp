// Setup-data and text-conversion helpers of the daemon library.
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "shared/global.h"

namespace {

using namespace ostrel;
typedef std::vector<unsigned long> Addresses;

TEST(SetupAddresses, BitsAddressesAndRolesMapBothWays) {
  const struct {
    E_SetupDataAddessBit bit;
    unsigned long address;
  } rows[] = {{SETUPADDRESS_Transceiver, 0x60}, {SETUPADDRESS_Housekeeper, 0x61},
              {SETUPADDRESS_RxMain, 0x20},      {SETUPADDRESS_RxSub1, 0x21},
              {SETUPADDRESS_RxSub2, 0x22}};
  for (const auto& r : rows) {
    EXPECT_EQ(GetAddressByBit(r.bit), r.address);
    EXPECT_EQ(GetAddressMaskBit(r.address), static_cast<unsigned long>(r.bit));
  }
  EXPECT_EQ(GetAddressByBit(static_cast<E_SetupDataAddessBit>(0x03)), 0u);
  EXPECT_EQ(GetAddressByBit(SETUPADDRESS_Linux), 0u);
  EXPECT_EQ(GetAddressMaskBit(0x62), 0u);

  EXPECT_EQ(SETUPADDRESS_RxALL, 0x70);
  EXPECT_EQ(SETUPADDRESS_TRxRx, 0x71);
  EXPECT_EQ(SETUPADDRESS_ALL, 0x73 | SETUPADDRESS_Linux);

  Addresses a{1, 2, 3};
  GetAddressesByMask(0x73, a);
  EXPECT_EQ(a, (Addresses{0x60, 0x61, 0x20, 0x21, 0x22}));
  GetAddressesByMask(0x0C, a);
  EXPECT_TRUE(a.empty());
  GetAddressesByMask(0x40 | 0x02, a);  // order fixed, whatever the bit order
  EXPECT_EQ(a, (Addresses{0x61, 0x22}));

  EXPECT_EQ(GetRxAddress(RXROLE_Main), 0x20u);
  EXPECT_EQ(GetRxAddress(RXROLE_Sub2), 0x22u);
  EXPECT_EQ(GetRxAddress(RXROLE_Count), 0u);
  EXPECT_EQ(GetRxAddress(ROLE_Invalid), 0u);
  EXPECT_EQ(GetRxRole(0x21), RXROLE_Sub1);
  EXPECT_EQ(GetRxRole(0x23), ROLE_Invalid);
  EXPECT_EQ(GetRxRole(0x60), ROLE_Invalid);
}

TEST(SetupReceivers, SumSignalChannelsByOptionAndType) {
  const struct {
    int option, type;
    unsigned long channels;
  } rows[] = {{2, 0xC221, 8}, {2, 0xC220, 0}, {1, 0x1234, 6}, {3, 0x1234, 12}, {4, 0x1234, 16},
              {5, 0x1234, 0}, {0, 0x1234, 0}, {4, 0, 0},      {4, 0xF043, 0},  {-1, 0x1234, 0}};
  for (const auto& r : rows) {
    EXPECT_EQ(SumSignalOptCount(static_cast<E_SUMSIG_OUTPUT>(r.option), static_cast<E_RX_TYPES>(r.type)),
              r.channels)
        << "option " << r.option << " type 0x" << std::hex << r.type;
  }
  for (int t : {0, 0xC020, 0xC025, 0xC220, 0xC320, 0xC321, 0xC325, 0xC331, 0xF020, 0xF030, 0xF031,
                0xF033, 0xF040, 0xF041, 0xF043}) {
    EXPECT_FALSE(RxHasSumSignalServos(static_cast<E_RX_TYPES>(t))) << std::hex << t;
  }
  EXPECT_TRUE(RxHasSumSignalServos(static_cast<E_RX_TYPES>(0xF042)));
}

TEST(SetupLookupTable, LengthCountsTheTerminatorRowAndRowsPrint) {
  S_LookupTableElement table[4];
  memset(table, 0, sizeof table);
  table[0].ID = 7;
  table[1].ID = 9;
  table[2].ID = 0xFFFF;
  table[3].ID = 0xFFFF;
  EXPECT_EQ(GetLookupTableLength(table, 0xFFFF), 3u);
  EXPECT_EQ(GetLookupTableLength(table, 7), 1u);

  strcpy(table[1].XmlPath, "Setup/Model/Name");
  table[1].Offset = 12;
  table[1].DataNode = nullptr;
  std::ostringstream os;
  os << table[1];
  std::ostringstream null_pointer;
  null_pointer << static_cast<void*>(nullptr);
  EXPECT_EQ(os.str(), "ID: 9, XML_Path: Setup/Model/Name, Offset: 12, DataNode: " + null_pointer.str() + ", ");
}

std::vector<UINT32> Ids(const T_TokenIDStaticList& l) {
  std::vector<UINT32> ids;
  for (int i = 0; i < 128; ++i) ids.push_back(l.IDs[i]);
  return ids;
}

TEST(SetupTokenLists, LongListsTravelIn128IdChunks) {
  std::vector<unsigned long> ids;
  for (unsigned long i = 0; i < 200; ++i) ids.push_back(1000 + i);
  T_TokenIDStaticList l;
  memset(&l, 0, sizeof l);
  l.Reserved = 0xABCD;

  EXPECT_EQ(Convert(l, ids, 0), 128u);
  EXPECT_EQ(l.Count, 128u);
  EXPECT_EQ(l.IDs[0], 1000u);
  EXPECT_EQ(l.IDs[127], 1127u);

  EXPECT_EQ(Convert(l, ids, 128), 200u);
  EXPECT_EQ(l.Count, 72u);
  EXPECT_EQ(l.IDs[0], 1128u);
  EXPECT_EQ(l.IDs[71], 1199u);
  for (int i = 72; i < 128; ++i) EXPECT_EQ(l.IDs[i], 0xFFFFFFFFu) << i;
  EXPECT_EQ(l.Reserved, 0xABCDu);

  // A start beyond the end copies nothing and continues at the end.
  EXPECT_EQ(Convert(l, ids, 500), 200u);
  EXPECT_EQ(l.Count, 0u);
  EXPECT_EQ(Ids(l), std::vector<UINT32>(128, 0xFFFFFFFFu));

  std::list<unsigned long> as_list(ids.begin(), ids.end());
  EXPECT_EQ(Convert(l, as_list, 128), 72u);
  EXPECT_EQ(l.IDs[0], 1128u);
  EXPECT_EQ(Convert(l, as_list, 0), 128u);
  EXPECT_EQ(Convert(l, as_list, 999), 0u);
  EXPECT_EQ(l.Count, 0u);
}

TEST(SetupTokenLists, PrintsHexWithSeparators) {
  T_TokenIDStaticList l;
  memset(&l, 0, sizeof l);
  EXPECT_EQ(PrintTokenStaticList(l), "");
  Convert(l, std::vector<unsigned long>{0x1A, 0x200}, 0);
  EXPECT_EQ(PrintTokenStaticList(l), "0x1a, 0x200; ");
  Convert(l, std::vector<unsigned long>{0xFFFFFFFE}, 0);
  EXPECT_EQ(PrintTokenStaticList(l), "0xfffffffe; ");
  // A count from a foreign record beyond the list reads only the list.
  for (int i = 0; i < 128; ++i) l.IDs[i] = 1;
  l.Count = 0xFFFFFFFF;
  std::string all;
  for (int i = 0; i < 127; ++i) all += "0x1, ";
  EXPECT_EQ(PrintTokenStaticList(l), all + "0x1; ");
}

TEST(SetupTextUnits, LongTextsSplitIntoUnitsAndJoinBack) {
  std::string text;
  for (int i = 0; i < 2500; ++i) text += static_cast<char>('a' + i % 26);
  std::vector<T_PhpMsg> units;
  EXPECT_EQ(Convert(units, text, 0), 2);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(memcmp(units[0].Text, text.data(), 1024), 0);
  EXPECT_EQ(memcmp(units[1].Text, text.data() + 1024, 1024), 0);
  EXPECT_EQ(strlen(units[2].Text), 452u);
  std::string back = "";
  EXPECT_EQ(Convert(back, units, 0), 2499);
  EXPECT_EQ(back, text);

  // Exactly one unit: no terminator, and reading it stays within its bytes.
  std::vector<T_PhpMsg> one;
  EXPECT_EQ(Convert(one, text.substr(0, 1024), 0), 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NE(one[0].Text[1023], '\0');
  std::string joined;
  EXPECT_EQ(Convert(joined, one, 0), 1023);
  EXPECT_EQ(joined, text.substr(0, 1024));

  // Inserted before the unit at the index; an empty text is one empty unit.
  EXPECT_EQ(Convert(one, "", 0), 1);
  EXPECT_EQ(one[0].Text[0], '\0');
  EXPECT_EQ(Convert(one, "tail", 2), 2);
  EXPECT_STREQ(one[2].Text, "tail");
  EXPECT_THROW(Convert(one, "x", 4), std::out_of_range);
  EXPECT_EQ(one.size(), 3u);
}

TEST(SetupTextUnits, SingleUnitConversions) {
  T_PhpMsg unit;
  memset(&unit, 'x', sizeof unit);
  EXPECT_EQ(Convert(unit, std::string("hello"), 0), 4);
  EXPECT_STREQ(unit.Text, "hello");
  for (size_t i = 5; i < sizeof unit.Text; ++i) ASSERT_EQ(unit.Text[i], '\0') << i;
  EXPECT_EQ(Convert(unit, std::string(3000, 'z'), 0), 1023);
  EXPECT_EQ(Convert(unit, std::string(), 0), -1);

  Convert(unit, std::string("mid"), 0);
  std::string target = "ab";
  EXPECT_EQ(Convert(target, unit, 1), 4);
  EXPECT_EQ(target, "amidb");
  EXPECT_THROW(Convert(target, unit, 6), std::out_of_range);

  memset(&unit, 'q', sizeof unit);  // a full unit without terminator
  std::string full;
  EXPECT_EQ(Convert(full, unit, 0), 1023);
  EXPECT_EQ(full, std::string(1024, 'q'));

  std::string s = "x";
  EXPECT_EQ(Convert(s, std::string("abcdef"), 3), 3);
  EXPECT_EQ(s, "xabc");
  EXPECT_EQ(Convert(s, std::string("ab"), 10), 5);  // at most the whole text
  EXPECT_EQ(s, "xabcab");
}

TEST(SetupJson, CompactTextAndParsing) {
  Json::Value v;
  v["Name"] = "Glider";
  std::string text = "old";
  EXPECT_EQ(Convert(text, v, 0), static_cast<long>(std::string("{\"Name\":\"Glider\"}\n").size()) - 1);
  EXPECT_EQ(text, "{\"Name\":\"Glider\"}\n");

  Json::Value parsed;
  EXPECT_EQ(Convert(parsed, text, 0), 1);
  EXPECT_EQ(parsed["Name"].asString(), "Glider");
  EXPECT_EQ(Convert(parsed, std::string("[1, 2, 3] // three"), 0), 3);
  for (const std::string& bad : {std::string("{ \"a\": "), std::string(5000, '[')}) {
    parsed = Json::Value(7);
    EXPECT_EQ(Convert(parsed, bad, 0), 0x701) << bad.substr(0, 10);
    EXPECT_TRUE(parsed.isNull());
  }
}

TEST(SetupJson, CommentsAreKeptWithTheValues) {
  Json::Value parsed;
  EXPECT_EQ(Convert(parsed, std::string("// the model\n{\"Name\": \"Glider\" // its name\n}"), 0), 1);
  EXPECT_EQ(parsed.getComment(Json::commentBefore), "// the model");
  EXPECT_EQ(parsed["Name"].getComment(Json::commentAfterOnSameLine), "// its name");
}

TEST(SetupUtilities, ItoaInEveryRadixAndAtTheLimits) {
  const struct {
    int value, radix;
    const char* text;
  } rows[] = {{-255, 16, "-ff"},  {0, 2, "0"},       {255, 2, "11111111"},  {35, 36, "z"},
              {-7, 10, "-7"},     {INT_MAX, 16, "7fffffff"},
              {INT_MIN, 10, "-2147483648"},
              {INT_MIN, 2, "-10000000000000000000000000000000"},
              {12, 1, ""},        {12, 37, ""},      {12, 0, ""},           {12, -16, ""}};
  for (const auto& r : rows) {
    char buf[34];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(itoa(r.value, buf, r.radix), buf);
    EXPECT_STREQ(buf, r.text) << r.value << " radix " << r.radix;
  }
  char odd[] = "abc";
  reverse(odd);
  EXPECT_STREQ(odd, "cba");
  char empty[] = "";
  reverse(empty);
  EXPECT_STREQ(empty, "");
  char wide[] = "abc";  // the wide-character forms are placeholders
  wcsreverse(wide);
  itowc(5, wide, 10);
  EXPECT_STREQ(wide, "abc");
  EXPECT_TRUE(Global_Init());
}

class Rmkdir : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/hx420-rmkdir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_Dir = dir;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + m_Dir + "'").c_str()), 0); }
  static bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string m_Dir;
};

TEST_F(Rmkdir, MakesMissingParentsThenReportsAnExistingDirectory) {
  const std::string path = m_Dir + "/a/b/c/";
  EXPECT_EQ(rmkdir(path.c_str(), 0755), 0);
  EXPECT_TRUE(IsDir(m_Dir + "/a/b/c"));
  EXPECT_EQ(rmkdir(path.c_str(), 0755), EEXIST);
  EXPECT_EQ(rmkdir((m_Dir + "/a/x").c_str(), 0755), 0);
}

TEST_F(Rmkdir, ParentsAndTheDirectoryTakeTheMode) {
  const mode_t mask = umask(022);
  EXPECT_EQ(rmkdir((m_Dir + "/p/q/r").c_str(), 0710), 0);
  umask(mask);
  for (const char* dir : {"/p", "/p/q", "/p/q/r"}) {
    struct stat st;
    ASSERT_EQ(stat((m_Dir + dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0710u) << dir;
  }
}

TEST_F(Rmkdir, EmptyAndOverlongPathsAreRefusedWithoutCutting) {
  EXPECT_EQ(rmkdir("", 0755), ENOENT);
  // 256 bytes: the old 256-byte buffer would have cut it and made a prefix.
  std::string path = m_Dir + "/";
  const std::string cut = path + std::string(255 - path.size(), 'n');
  path = cut + "/deeper";
  ASSERT_GE(path.size(), 256u);
  EXPECT_EQ(rmkdir(path.c_str(), 0755), ENAMETOOLONG);
  EXPECT_FALSE(IsDir(cut));
  // 255 bytes still fits.
  EXPECT_EQ(rmkdir(cut.c_str(), 0755), 0);
  EXPECT_TRUE(IsDir(cut));
}

}  // namespace
