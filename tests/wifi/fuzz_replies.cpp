// libFuzzer harness for the parsers of wpa_supplicant's replies: the reply
// as taken from the buffer, the tokenizer, the key=value holders (BSS entry, status), the network list, the
// scan results, the "ADD_NETWORK" reply, the refusal check and the SSID rule.
// Build and run: sh tests/wifi/fuzz_replies.sh [SECONDS]
#include <cstddef>
#include <cstdint>
#include <string>

#include "wpa_test/src/bss-info.h"
#include "wpa_test/src/network-config.h"
#include "wpa_test/src/network.h"
#include "wpa_test/src/string-list-tokenizer.h"
#include "wpa_test/src/wpa-interface.h"
#include "wpa_test/src/wpa-status.h"

namespace {

template <typename F>
void Quietly(F f) {
  try {
    f();
  } catch (const ostrel::C_MsgException&) {
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ostrel::C_WpaConnection none("/nonexistent/hx420-fuzz");
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A reply taken whole, and taken as cut: a start of the text without NUL,
  // and a cut one ends where a row ended, at a NUL or nowhere.
  for (const bool cut : {false, true}) {
    const std::string reply = ostrel::C_WpaConnection::TakeReply(text.data(), size, cut);
    if (text.compare(0, reply.size(), reply) != 0 || reply.find('\0') != std::string::npos) __builtin_trap();
    if (cut && !reply.empty() && text[reply.size()] != '\n' && text[reply.size()] != '\0') __builtin_trap();
  }

  // A delimiter of up to three bytes taken from the front, split the rest.
  const size_t n = size == 0 ? 0 : data[0] % 4;
  if (size > n) {
    ostrel::C_Tokenizer custom(text.substr(1 + n), text.substr(1, n), data[0] & 2);
    (void)custom.size();
  }
  for (const char* delimiter : {"\n", "\t", "=", " ", ", "}) {
    ostrel::C_Tokenizer tokens(text, delimiter, 0);
    (void)tokens.size();
  }

  const ostrel::C_BSS_Info bss(text);
  Quietly([&] { (void)bss.ID(); });
  Quietly([&] { (void)bss.Frequency(); });
  Quietly([&] { (void)bss.Level(); });
  Quietly([&] { (void)bss.SSID(); });
  Quietly([&] { (void)bss.Get<unsigned int>("qual"); });
  const ostrel::C_WpaStatus status(text);
  Quietly([&] { (void)ostrel::C_WpaStatus::StateText(status.State()); });
  Quietly([&] { (void)status.ID(); });

  const ostrel::C_Network network(text);
  (void)network.IsCurrent();
  ostrel::C_WpaInterface::T_Networks networks;
  (void)ostrel::C_WpaInterface::ParseNetworkList(text, networks, none);
  ostrel::C_WpaInterface::T_BSS_Infos infos;
  ostrel::C_WpaInterface::ParseScanResults(text, infos);
  for (const auto& entry : infos) Quietly([&] { (void)entry.second.Frequency(); });

  Quietly([&] { (void)ostrel::C_NetworkConfig::ParseNetworkID(text); });
  (void)ostrel::C_WpaConnection::CheckResponse(text, false, "");
  Quietly([&] { (void)boost::regex_match(text, ostrel::g_RegexSSID); });
  return 0;
}
