// Replies of wpa_supplicant turned into values: the tokenizer, the key/value
// holders, the network list lines, the refusal check and the SSID and
// authentication tables. Pure functions, no daemon.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <regex>
#include <sstream>
#include <string>

#include "wpa_test/src/bss-info.h"
#include "wpa_test/src/network-config.h"
#include "wpa_test/src/network.h"
#include "wpa_test/src/string-list-tokenizer.h"
#include "wpa_test/src/wpa-connection.h"
#include "wpa_test/src/wpa-status.h"

namespace {

using ostrel::C_BSS_Info;
using ostrel::C_MsgException;
using ostrel::C_NetworkConfig;
using ostrel::C_Tokenizer;
using ostrel::C_WpaConnection;
using ostrel::C_WpaStatus;
using Tokens = std::list<std::string>;

// The error text's " file:line" trailer, and the text without it.
std::string Tail(const C_MsgException& e) {
  std::string text = e.what();
  return text.substr(text.rfind(' ') + 1);
}

std::string Head(const C_MsgException& e) {
  std::string text = e.what();
  return text.substr(0, text.rfind(' '));
}

struct TokenCase {
  std::string text;
  std::string delimiter;
  unsigned long options;
  Tokens tokens;
};

TEST(Tokenizer, SplitsAtTheDelimiterKeepingEmptyPiecesAndDroppingBlanksUnlessAsked) {
  const TokenCase cases[] = {
      {"a\tb\t\tc", "\t", 0, {"a", "b", "", "c"}},
      {"", "\n", 0, {""}},
      {"x\n", "\n", 0, {"x", ""}},
      {"\n", "\n", 0, {"", ""}},
      {"a  b c ", "\n", 0, {"abc"}},
      {"a  b c ", " ", 0, {"a", "", "b", "c", ""}},
      {"a b\tc d", "\t", C_Tokenizer::TOKENIZE_KEEP_BLANKS, {"a b", "c d"}},
      {"1, 2", ", ", 0, {"1", "2"}},
      {"a b, c d", ", ", 0, {"a b", "c d"}},
      {"ssid=My Net", "=", 0, {"ssid", "MyNet"}},
      {"a=b=c", "=", 0, {"a", "b", "c"}},
      {"k\tv", "", 0, {"k\tv"}},
      {"aaa", "aa", 0, {"", "a"}},
  };
  for (const TokenCase& c : cases) {
    C_Tokenizer tokens(c.text, c.delimiter, c.options);
    EXPECT_EQ(Tokens(tokens.begin(), tokens.end()), c.tokens) << "text " << testing::PrintToString(c.text)
                                                              << " at " << testing::PrintToString(c.delimiter);
  }
}

TEST(Tokenizer, ClearStringFromRemovesEveryCharacterOfTheSet) {
  std::string text = "a-b_c-d e";
  C_Tokenizer::ClearStringFrom(text, "-_");
  EXPECT_EQ(text, "abcd e");
}

TEST(ParameterHolder, FillsKeyValueLinesWithoutBlanksLaterKeysWinning) {
  C_BSS_Info info("ssid=My Net\nfreq=2412\n\nflags=[ESS]\nlone\na=b=c\nfreq=5180");
  const ostrel::C_WpaParameterHolder::T_Params expected = {
      {"ssid", "MyNet"}, {"freq", "5180"}, {"flags", "[ESS]"}, {"lone", "lone"}, {"a", "c"}};
  EXPECT_EQ(info.Params(), expected);
  EXPECT_EQ(info.Frequency(), 5180);
  EXPECT_EQ(info.SSID(), "MyNet");
  EXPECT_EQ(info.Attribute("flags"), "[ESS]");
  EXPECT_TRUE(info.Exists("lone"));
  EXPECT_FALSE(info.Exists("qual"));
  // A value that is no number reads as 0.
  C_BSS_Info odd("level=strong\nqual=-70");
  EXPECT_EQ(odd.Level(), 0);
  EXPECT_EQ(odd.Quality(), -70);
  EXPECT_EQ(odd.Get<unsigned int>("qual"), static_cast<unsigned int>(-70));

  info.Fill("id=3");
  EXPECT_EQ(info.Params().size(), 1u);
  EXPECT_EQ(info.ID(), 3);
}

TEST(ParameterHolder, AMissingKeyThrows1536NamingTheKeyAndTheSourceLine) {
  const C_BSS_Info entry("00:11:22:33:44:55", "2412", "-40", "[ESS]", "Home");
  EXPECT_EQ(entry.BSS_ID(), "00:11:22:33:44:55");
  EXPECT_EQ(entry.Level(), -40);
  try {
    entry.ID();
    FAIL() << "no error";
  } catch (const C_MsgException& e) {
    EXPECT_EQ(e.err(), 1536);
    EXPECT_EQ(Head(e), "Key id not found in BSS Info");
    EXPECT_TRUE(std::regex_match(Tail(e), std::regex("wpa-parameter-holder\\.cpp:[0-9]+"))) << e.what();
  }
  // A percent sign in a key stays as it is.
  try {
    entry.Attribute("%s%n");
    FAIL() << "no error";
  } catch (const C_MsgException& e) {
    EXPECT_EQ(Head(e), "Key %s%n not found in BSS Info");
  }
}

TEST(Status, StatesAreReadFromTheirExactTexts) {
  const struct {
    const char* text;
    int state;
  } cases[] = {{"DISCONNECTED", 0}, {"INTERFACE_DISABLED", 1}, {"INACTIVE", 2}, {"SCANNING", 3},
               {"AUTHENTICATING", 4}, {"ASSOCIATING", 5}, {"ASSOCIATED", 6}, {"4WAY_HANDSHAKE", 7},
               {"GROUP_HANDSHAKE", 8}, {"COMPLETED", 9}, {"completed", 0xFFFF}, {"COMPLETED2", 0xFFFF},
               {"", 0xFFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(C_WpaStatus::State(c.text), c.state) << c.text;
    if (c.state != 0xFFFF) {
      EXPECT_EQ(C_WpaStatus::StateText(static_cast<wpa_states>(c.state)), c.text);
    }
  }
  EXPECT_EQ(C_WpaStatus::StateText(static_cast<wpa_states>(10)), "UNKNOWN");
  EXPECT_EQ(C_WpaStatus::StateText(static_cast<wpa_states>(0xFFFF)), "UNKNOWN");
  EXPECT_EQ(C_WpaStatus::StateText(static_cast<wpa_states>(-1)), "UNKNOWN");
}

TEST(Status, ReadsTheFieldsOfAStatusReply) {
  const C_WpaStatus status(
      "bssid=01:80:c2:00:00:03\nfreq=0\nssid=Home\nid=0\nmode=station\nwpa_state=COMPLETED\n"
      "address=06:f7:0a:e2:aa:be\nuuid=b4727f89");
  EXPECT_EQ(status.State(), WPA_COMPLETED);
  EXPECT_EQ(status.ID(), 0);
  EXPECT_EQ(status.SSID(), "Home");
  EXPECT_EQ(status.BSSID(), "01:80:c2:00:00:03");
  EXPECT_EQ(status.Address(), "06:f7:0a:e2:aa:be");
  EXPECT_EQ(C_WpaStatus("wpa_state=completed").State(), 0xFFFF);
  EXPECT_THROW(C_WpaStatus("address=x").State(), C_MsgException);
}

TEST(Status, DebugPrintShowsItsBannerThenEveryKeyInOrder) {
  testing::internal::CaptureStdout();
  C_WpaStatus("wpa_state=COMPLETED\nid=0").DebugPrintAll();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string(21, '~') + " WPA-STATUS " + std::string(24, '~') + "\nid = 0\nwpa_state = COMPLETED\n");
}

struct LineCase {
  std::string line;
  int id;
  std::string ssid, bssid, flags;
  bool current;
};

// Network list lines, also short and cut-off ones: missing fields are empty.
const LineCase kListLines[] = {
    {"0\tHome\tany\t[CURRENT]", 0, "Home", "any", "[CURRENT]", true},
    {"12\tMy Net\t00:11:22:33:44:55\t[DISABLED]", 12, "MyNet", "00:11:22:33:44:55", "[DISABLED]", false},
    {"3\tGuest\tany\t", 3, "Guest", "any", "", false},
    {"4\tCut", 4, "Cut", "", "", false},
    {"5", 5, "", "", "", false},
    {"", 0, "", "", "", false},
    {"x\ty", 0, "y", "", "", false},
};

TEST(NetworkLines, ListLinesGiveRecordsAndConfigurations) {
  C_WpaConnection none("/nonexistent/hx420-no-socket");
  for (const LineCase& c : kListLines) {
    const ostrel::C_Network network(c.line);
    EXPECT_EQ(network.ID(), c.id) << c.line;
    EXPECT_EQ(network.SSID(), c.ssid) << c.line;
    EXPECT_EQ(network.BSSID(), c.bssid) << c.line;
    EXPECT_EQ(network.Flags(), c.flags) << c.line;
    EXPECT_EQ(network.IsCurrent(), c.current) << c.line;

    const C_NetworkConfig config(c.line, none);
    EXPECT_EQ(config.ID(), c.id) << c.line;
    EXPECT_EQ(config.SSID(), c.ssid) << c.line;
    EXPECT_EQ(config.Flags(), c.flags) << c.line;
    EXPECT_EQ(config.IsCurrent(), c.current) << c.line;
    EXPECT_EQ(config.Passphrase(), "");
  }
}

TEST(NetworkLines, PrintedForms) {
  C_WpaConnection none("/nonexistent/hx420-no-socket");
  std::ostringstream os;
  os << ostrel::C_Network(7, "A", "any", "[CURRENT]") << "|" << C_NetworkConfig("7\tA\tany\t[CURRENT]", none) << "|"
     << C_NetworkConfig::GetAuthInfo(ostrel::WPAAUTH_Wpa2Eap);
  EXPECT_EQ(os.str(),
            "Network: ID=7, SSID=A, Flags=[CURRENT], BSSID=any|Network config: ID=7, SSID=A, Flags=[CURRENT]|"
            "Key management=WPA-EAP, Proto=WPA2");
}

TEST(CheckResponse, ARefusalIsAReplyBeginningWithFail) {
  const struct {
    const char* reply;
    bool ok;
  } cases[] = {{"OK", true},         {"", true},          {"FAIL", false},  {"FAIL-BUSY", false},
               {"FAILED", false},    {"fail", true},      {" FAIL", true},  {"1\tFAILOVER\tany\t", true},
               {"bssid / frequency / signal level / flags / ssid\n00:11:22:33:44:55\t2412\t-40\t[ESS]\tFAILOVER", true},
               {"FAI", true}};
  for (const auto& c : cases) EXPECT_EQ(C_WpaConnection::CheckResponse(c.reply, false, "x"), c.ok) << c.reply;
}

TEST(CheckResponse, ThrowsError17WithTheContextAndWhereItWasChecked) {
  const struct {
    std::string context, head;
  } cases[] = {{"", "Request failed"}, {"Scan request failed", "Scan request failed"}};
  for (const auto& c : cases) {
    try {
      C_WpaConnection::CheckResponse("FAIL", true, c.context);
      FAIL() << "no error";
    } catch (const ostrel::C_ExceptionConnectionFailed& e) {
      EXPECT_EQ(e.err(), 17);
      const std::string text = e.what();
      const std::string prefix = c.head + ". In file: wpa-connection.cpp, line:";
      EXPECT_EQ(text.substr(0, prefix.size()), prefix);
      EXPECT_GT(std::stoi(text.substr(prefix.size())), 0);
      std::ostringstream os;
      os << e;
      EXPECT_EQ(os.str(), "ErrNo: 17, Msg: " + text);
    }
  }
  EXPECT_TRUE(C_WpaConnection::CheckResponse("OK", true, ""));
}

TEST(ExceptionStreamed, ThrowsTheCollectedTextAsItsTypeCutTo255) {
  try {
    ostrel::C_ExceptionStreamed<ostrel::C_ExceptionNoSuchNode>() << "No such ID: " << 7;
    FAIL() << "no error";
  } catch (const ostrel::C_ExceptionNoSuchNode& e) {
    EXPECT_EQ(e.err(), 256);
    EXPECT_STREQ(e.what(), "No such ID: 7");
  }
  try {
    ostrel::C_ExceptionStreamed<ostrel::C_ExceptionRegex>() << std::string(300, 'x') << "%s";
    FAIL() << "no error";
  } catch (const C_MsgException& e) {
    EXPECT_EQ(e.err(), 256);
    EXPECT_EQ(std::string(e.what()), std::string(255, 'x'));
  }
}

TEST(NetworkRules, SsidRuleAndAuthenticationTable) {
  const struct {
    const char* ssid;
    bool ok;
  } ssids[] = {{"HomeNet_2-G", true}, {"-", true}, {"a", true},          {"My Net", false}, {"a.b", false},
               {"Caf\xc3\xa9", false}, {"a\n", false}, {"a\nb", false}, {"\"x\"", false}, {"", false}};
  for (const auto& c : ssids) EXPECT_EQ(boost::regex_match(std::string(c.ssid), ostrel::g_RegexSSID), c.ok) << c.ssid;

  const char* rows[][2] = {{"NONE", ""},        {"NONE", ""},       {"NONE", ""},        {"IEEE8021X", ""},
                           {"WPA-PSK", "WPA"},  {"WPA-EAP", "WPA"}, {"WPA-PSK", "WPA2"}, {"WPA-EAP", "WPA2"}};
  for (int i = 0; i < 8; ++i) {
    const auto& info = C_NetworkConfig::GetAuthInfo(static_cast<ostrel::E_WpaAuthentication>(i));
    EXPECT_EQ(info.KeyMgmt, rows[i][0]) << i;
    EXPECT_EQ(info.Proto, rows[i][1]) << i;
  }
  for (int bad : {8, -1, 1000}) {
    try {
      C_NetworkConfig::GetAuthInfo(static_cast<ostrel::E_WpaAuthentication>(bad));
      FAIL() << bad;
    } catch (const C_MsgException& e) {
      EXPECT_EQ(e.err(), 4);
      EXPECT_EQ(Head(e), "Auth index too big");
    }
  }
}

}  // namespace
