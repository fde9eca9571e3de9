// libFuzzer harness for the message catalogue check: any bytes are checked
// as a catalogue; what the layout check accepts is handed to Boost.Locale's
// reader (which may refuse it, but must not crash), and what the whole check
// accepts must load without an error and translate each of its own texts,
// singular and plural, context or not, without one. Its plural expression is
// evaluated too (a plural lookup of a message found does it): at a few n, the
// extremes of int and two numbers taken from the last 8 bytes of the input,
// for its own texts and for a plural message of a catalogue with its header;
// the check must never let a division of the smallest int by -1 (SIGFPE)
// through.
// An input whose first byte is odd is no catalogue itself but its texts,
// separated by \1 (the header's translation first, then original and
// translation in turn), laid out soundly as msgfmt would, with or without a
// hash table: so the reader sees many headers, plural expressions and texts.
// Not part of CI. Build and run from the top of the tree:
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/lang/fuzz_catalogue.cpp shared/message-catalogue.cpp shared/plural-expression.cpp \
//     shared/input-file.cpp shared/global.cpp shared/exceptions.cpp shared/daemon-settings.cpp \
//     -ljsoncpp -lboost_locale -lboost_thread -lboost_system -o /tmp/fuzz_catalogue
//   /tmp/fuzz_catalogue -max_total_time=600 -max_len=4096 -dict=tests/lang/fuzz_catalogue.dict \
//     -artifact_prefix=/tmp/ CORPUS_DIR
// Seeds: the catalogues the build makes (build/tests/lang/card/locale/*/LC_MESSAGES/),
// and texts with real plural expressions, e.g.
//   printf '\1Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=3; plural=%s;\n\1one\0many\1a\0b' \
//     '(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)' > CORPUS_DIR/ru
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <locale>
#include <string>
#include <vector>

#include <boost/locale/gnu_gettext.hpp>
#include <boost/locale/message.hpp>

#include "shared/message-catalogue.h"
#include "tests/lang/catalogue_layout.h"

namespace {

namespace gettext = boost::locale::gnu_gettext;

template <typename CharType>
std::locale Load(const std::vector<char>& bytes) {
  gettext::messages_info info;
  info.language = "xx";
  info.encoding = "utf-8";
  info.domains.push_back(gettext::messages_info::domain("base"));
  info.paths.push_back(".");
  info.callback = [&bytes](const std::string&, const std::string&) { return bytes; };
  return std::locale(std::locale::classic(), gettext::create_messages_facet<CharType>(info));
}

uint32_t Word(const std::vector<char>& b, uint64_t offset) {
  uint32_t v;
  memcpy(&v, &b[offset], 4);
  return b[0] == '\x95' ? __builtin_bswap32(v) : v;  // the magic's first byte tells the order
}

// The original texts of a catalogue that passed the layout check.
std::vector<std::string> Originals(const std::vector<char>& b) {
  std::vector<std::string> keys;
  const uint32_t count = Word(b, 8), table = Word(b, 12);
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    keys.emplace_back(&b[Word(b, table + 8ull * i + 4)], Word(b, table + 8ull * i));
  }
  return keys;
}

// Translates a key as a program would: "context\4id", "singular\0plural",
// the plural for each of ns.
void Translate(const std::string& key, const std::locale& narrow, const std::locale& wide,
               const std::vector<int>& ns) {
  std::string context, id = key;
  const size_t eot = id.find('\4');
  if (eot != std::string::npos) {
    context = id.substr(0, eot);
    id.erase(0, eot + 1);
  }
  const size_t zero = id.find('\0');
  const std::string singular = id.substr(0, zero);
  const std::string plural = zero == std::string::npos ? singular + "s" : id.substr(zero + 1);
  std::wstring wsingular(singular.begin(), singular.end());  // bytes as they come
  for (const int n : ns) {
    if (context.empty()) {
      boost::locale::translate(singular).str(narrow);
      boost::locale::translate(singular, plural, n).str(narrow);
    } else {
      boost::locale::translate(context, singular).str(narrow);
      boost::locale::translate(context, singular, plural, n).str(narrow);
    }
    boost::locale::translate(wsingular.c_str()).str(wide);
  }
}

// A catalogue of the header of b (the first translation, up to its first
// zero byte, as the reader takes it) and one plural message.
std::vector<char> WithPluralMessage(const std::vector<char>& b) {
  const std::string header(&b[Word(b, Word(b, 16) + 4)]);
  const std::string plural("one\0many", 8);
  return hx420test::LayOutCatalogue({{"", header}, {plural, plural}}, 0);
}

// A sound catalogue of the texts in input (see the top), with a hash table
// of 7 entries when hashed.
std::vector<char> Laid(const char* input, size_t size, bool hashed) {
  std::vector<std::string> texts(1, std::string());
  for (size_t i = 0; i < size; ++i) {
    if (input[i] == '\1') {
      texts.emplace_back();
    } else {
      texts.back() += input[i];
    }
  }
  std::vector<std::pair<std::string, std::string>> messages(1, {"", texts[0]});
  for (size_t i = 1; i + 1 < texts.size(); i += 2) messages.emplace_back(texts[i], texts[i + 1]);
  return hx420test::LayOutCatalogue(messages, hashed ? 7 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* input = reinterpret_cast<const char*>(data);
  const std::vector<char> bytes = size > 0 && (data[0] & 1)
                                      ? Laid(input + 1, size - 1, data[0] & 2)
                                      : std::vector<char>(input, input + size);
  if (!ostrel::lang::CatalogueLayoutFault(bytes.data(), bytes.size()).empty()) return 0;
  // Accepted by the layout: the reader may refuse it, but only with an error.
  try {
    Load<char>(bytes);
  } catch (const std::exception&) {
  }
  try {
    Load<wchar_t>(bytes);
  } catch (const std::exception&) {
  }
  if (!ostrel::lang::CatalogueFault(bytes, "utf-8", "base").empty()) return 0;
  std::vector<int> ns = {0, 1, 2, 5, 11, 21, 101, 1000000, -1, INT_MIN, INT_MAX};
  for (size_t end = size; end >= 4 && end + 8 > size; end -= 4) {
    int32_t n;
    memcpy(&n, data + end - 4, 4);
    ns.push_back(n);
  }
  // Accepted as a whole: loads and translates without an error.
  try {
    const std::locale narrow = Load<char>(bytes), wide = Load<wchar_t>(bytes);
    for (const std::string& key : Originals(bytes)) Translate(key, narrow, wide, ns);
    Translate("not in the catalogue", narrow, wide, ns);
    const std::vector<char> plural = WithPluralMessage(bytes);
    if (ostrel::lang::CatalogueFault(plural, "utf-8", "base").empty()) {
      Translate(std::string("one\0many", 8), Load<char>(plural), Load<wchar_t>(plural), ns);
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "accepted catalogue failed: %s\n", e.what());
    abort();
  }
  return 0;
}
