// The Wi-Fi component against a real wpa_supplicant (wired driver on the veth
// wl0, started by wpa_peer.sh inside the sandbox with the network "Home"
// configured). What the daemon did is read back from its configuration file
// (WPA_PEER_CONF, after "SAVE_CONFIG") and its debug log (WPA_PEER_LOG).
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "wifi_sandbox.h"
#include "wpa_test/src/network-config.h"
#include "wpa_test/src/wpa-connection.h"
#include "wpa_test/src/wpa-interface.h"

namespace {

using hx420test::ClientSockets;
using hx420test::DhcpCalls;
using hx420test::ReadFile;
using hx420test::Thrown;
using ostrel::C_MsgException;
using ostrel::C_NetworkConfig;
using ostrel::C_WpaConnection;
using ostrel::C_WpaInterface;
using Strings = std::vector<std::string>;

const std::string kHex64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string Conf() { return ReadFile(getenv("WPA_PEER_CONF")); }
std::string Log() { return ReadFile(getenv("WPA_PEER_LOG")); }

// How often the daemon's debug log holds the text.
int LogCount(const std::string& text) {
  const std::string log = Log();
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// The network block of the saved configuration that holds ssid="<ssid>".
std::string Block(const std::string& conf, const std::string& ssid) {
  const std::regex block("network=\\{[^}]*\\}");
  for (std::sregex_iterator it(conf.begin(), conf.end(), block), end; it != end; ++it) {
    if (it->str().find("ssid=\"" + ssid + "\"") != std::string::npos) return it->str();
  }
  return "";
}

// The adapter's MAC address as wpa_supplicant writes it.
std::string MacAddress(const std::string& name) {
  ifreq req{};
  strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const bool ok = fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &req) == 0;
  if (fd >= 0) close(fd);
  if (!ok) return "";
  char text[18];
  const unsigned char* mac = reinterpret_cast<unsigned char*>(req.ifr_hwaddr.sa_data);
  snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::vector<int> Ids(const C_WpaInterface& wifi) {
  std::vector<int> ids;
  for (const C_NetworkConfig& n : wifi.Networks()) ids.push_back(n.ID());
  return ids;
}

// Waits up to five seconds for the daemon to report the state with the SSID.
bool WaitForState(C_WpaInterface& wifi, wpa_states state, const std::string& ssid) {
  for (int i = 0; i < 500; ++i) {
    const ostrel::C_WpaStatus status = wifi.GetStatus();
    if (status.State() == state && (ssid.empty() || (status.Exists("ssid") && status.SSID() == ssid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class Daemon : public testing::Test {
 protected:
  void SetUp() override {
    if (!hx420test::InSandbox() || getenv("WPA_PEER_CONF") == nullptr)
      GTEST_SKIP() << "runs only beside wpa_peer.sh inside tests/sandbox/sandbox.sh";
    hx420test::InstallDhcpStandIns();
  }
};

TEST_F(Daemon, StartsWithTheDaemonsAdapterAndNetworks) {
  {
    C_WpaInterface wifi;
    EXPECT_EQ(wifi.Adapters(), std::list<std::string>{"wl0"});
    EXPECT_EQ(Ids(wifi), std::vector<int>{0});
    EXPECT_EQ(wifi.NetworkGet(0).SSID(), "Home");
    const ostrel::C_WpaStatus status = wifi.GetStatus();
    EXPECT_EQ(status.Address(), MacAddress("wl0"));
    EXPECT_NE(status.State(), 0xFFFF);
    EXPECT_EQ(LogCount("CTRL_IFACE monitor attached"), 6);  // both connections, then one per request
  }
  EXPECT_EQ(ClientSockets(), 0);
}

TEST_F(Daemon, CreatesConfiguresSavesAndRemovesNetworks) {
  C_WpaInterface wifi;
  const int garden = wifi.NetworkAdd();
  EXPECT_EQ(garden, 1);
  wifi.NetworkSetSSID(garden, "Garden");
  wifi.NetworkSetPassphrase(garden, "secret-pass");
  EXPECT_EQ(wifi.NetworkGet(garden).SSID(), "Garden");

  C_WpaConnection connection(C_WpaConnection::FindPathToConnectionSocket());
  const C_NetworkConfig office("Office_1", ostrel::WPAAUTH_Wpa2Psk, kHex64, connection);
  EXPECT_EQ(office.ID(), 2);
  EXPECT_EQ(C_NetworkConfig::GetNetworkParam(garden, "ssid", connection), "\"Garden\"");
  EXPECT_EQ(C_NetworkConfig::GetNetworkParam(office.ID(), "key_mgmt", connection), "WPA-PSK");

  wifi.UpdateNetworks();
  EXPECT_EQ(Ids(wifi), (std::vector<int>{0, 1, 2}));
  wifi.SaveConfig();
  const std::string saved = Conf();
  const std::string gardenBlock = Block(saved, "Garden");
  EXPECT_NE(gardenBlock.find("psk=\"secret-pass\""), std::string::npos) << saved;
  EXPECT_NE(gardenBlock.find("key_mgmt=WPA-PSK"), std::string::npos) << saved;
  const std::string officeBlock = Block(saved, "Office_1");
  EXPECT_NE(officeBlock.find("psk=" + kHex64 + "\n"), std::string::npos) << saved;
  EXPECT_NE(Block(saved, "Home"), "");

  testing::internal::CaptureStdout();
  wifi.NetworkRemove(std::string("Garden"));
  wifi.NetworkRemove(office.ID());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Removing Garden...\nRemoving ID2...\n");
  EXPECT_EQ(Ids(wifi), std::vector<int>{0});
  wifi.SaveConfig();
  EXPECT_EQ(Block(Conf(), "Garden"), "");
  EXPECT_EQ(Block(Conf(), "Office_1"), "");
  EXPECT_NE(Block(Conf(), "Home"), "");
}

TEST_F(Daemon, ALongNetworkListIsReadWholeAndOnlyInFinishedRows) {
  C_WpaInterface wifi;
  C_WpaConnection connection(C_WpaConnection::FindPathToConnectionSocket());
  const auto ssidOf = [](int id) { return "Network_" + std::to_string(id) + "_abcdefghijkl"; };
  // Some 3,500 bytes of list, then more than the daemon's 4,096.
  for (const int count : {80, 130}) {
    for (int id = static_cast<int>(wifi.Networks().size()); id < count; ++id) {
      const C_NetworkConfig added(ssidOf(id), ostrel::WPAAUTH_None, "", connection);
      ASSERT_EQ(added.ID(), id);
    }
    const std::string reply = connection.Request("LIST_NETWORKS");
    wifi.UpdateNetworks();
    if (count == 80) {
      EXPECT_GT(reply.size(), 3000u);
      EXPECT_EQ(wifi.Networks().size(), 80u);
    } else {
      // The daemon's reply holds the rows that fit, all of them whole.
      EXPECT_LE(reply.size(), 4096u);
      EXPECT_GT(wifi.Networks().size(), 80u);
      EXPECT_LT(wifi.Networks().size(), 130u);
    }
    int expected = 0;
    for (const C_NetworkConfig& network : wifi.Networks()) {
      EXPECT_EQ(network.ID(), expected);
      EXPECT_EQ(network.SSID(), expected == 0 ? std::string("Home") : ssidOf(expected));
      ++expected;
    }
  }
}

TEST_F(Daemon, SelectsNetworksStartsDhcpAndDisconnects) {
  C_WpaInterface wifi;
  const int garden = wifi.NetworkAdd();
  wifi.NetworkSetSSID(garden, "Garden");

  wifi.NetworkConnect("Garden");
  EXPECT_EQ(DhcpCalls(), (Strings{"killall dhcpcd", "dhcpcd -d wl0"}));
  EXPECT_EQ(LogCount("CTRL_IFACE: SELECT_NETWORK id=" + std::to_string(garden)), 1);
  EXPECT_TRUE(WaitForState(wifi, WPA_COMPLETED, "Garden"));
  wifi.UpdateNetworks();
  EXPECT_EQ(wifi.CurrentSSID(), "Garden");
  EXPECT_TRUE(wifi.NetworkGet("Garden").IsCurrent());

  // The network this object selected is disconnected before the next one.
  wifi.NetworkConnect(0);
  EXPECT_EQ(LogCount("Control interface command 'DISCONNECT'"), 1);
  EXPECT_EQ(LogCount("CTRL_IFACE: SELECT_NETWORK id=0"), 1);
  EXPECT_TRUE(WaitForState(wifi, WPA_COMPLETED, "Home"));
  EXPECT_EQ(DhcpCalls().size(), 4u);

  wifi.UpdateNetworks();
  wifi.NetworkDisconnect();
  EXPECT_FALSE(wifi.IsConnected());
  EXPECT_EQ(wifi.CurrentSSID(), "");
  EXPECT_TRUE(WaitForState(wifi, WPA_DISCONNECTED, ""));

  ASSERT_EQ(system("ip addr add 10.1.2.3/24 dev wl0"), 0);
  EXPECT_EQ(wifi.GetIPAddress(), "10.1.2.3");
}

TEST_F(Daemon, RefusalsLeaveNoHalfMadeNetworkAndNoLostOne) {
  C_WpaInterface wifi;
  C_WpaConnection connection(C_WpaConnection::FindPathToConnectionSocket());
  const std::string tooLong(33, 'x');  // a valid name, but longer than an SSID may be

  // Refused by the daemon after it was added: it is removed again.
  auto e = Thrown<ostrel::C_ExceptionConnectionFailed>(
      [&] { C_NetworkConfig(tooLong, ostrel::WPAAUTH_Wpa2Psk, "password", connection); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->err(), 17);
  EXPECT_EQ(LogCount("CTRL_IFACE: ADD_NETWORK"), 1);
  EXPECT_EQ(LogCount("CTRL_IFACE: REMOVE_NETWORK id=1"), 1);

  // Keys of the wrong length, or 64 characters that are not all hex digits,
  // never reach the daemon.
  for (const std::string& psk : {std::string("short"), std::string(65, 'k'), "x" + kHex64.substr(1)}) {
    auto bad = Thrown<C_MsgException>([&] { C_NetworkConfig("Cellar", ostrel::WPAAUTH_Wpa2Psk, psk, connection); });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->err(), 16);
  }
  EXPECT_EQ(LogCount("CTRL_IFACE: ADD_NETWORK"), 1);
  wifi.UpdateNetworks();
  EXPECT_EQ(Ids(wifi), std::vector<int>{0});

  // A refused change keeps the listed network as it was.
  auto change = Thrown<ostrel::C_ExceptionConnectionFailed>([&] { wifi.NetworkSetSSID(0, tooLong); });
  ASSERT_TRUE(change);
  EXPECT_TRUE(wifi.NetworkExists(0));
  EXPECT_EQ(wifi.NetworkGet(0).SSID(), "Home");

  EXPECT_TRUE(Thrown<ostrel::C_ExceptionConnectionFailed>([&] { C_NetworkConfig::Connect(99, connection); }));
  EXPECT_TRUE(Thrown<ostrel::C_ExceptionConnectionFailed>([&] { C_NetworkConfig::Remove(99, connection); }));
}

}  // namespace
