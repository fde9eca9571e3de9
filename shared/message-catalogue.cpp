#include "shared/message-catalogue.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>

#include <boost/locale/gnu_gettext.hpp>
#include <boost/locale/info.hpp>

#include "shared/global.h"
#include "shared/input-file.h"

namespace ostrel {
namespace lang {

namespace {

namespace gettext = boost::locale::gnu_gettext;

const uint32_t kMagic = 0x950412de;
const uint32_t kMagicSwapped = 0xde120495;
const std::size_t kHeaderSize = 28;  // magic, revision, N, O, T, S, H

// The catalogue's 32-bit numbers, in the byte order its magic number shows.
class C_Words {
 public:
  C_Words(const char* data, std::size_t size) : m_Data(data), m_Size(size), m_Swap(false) {}

  void Swap(bool swap) { m_Swap = swap; }
  // The number at offset, which the caller has checked to lie in the file.
  uint32_t At(uint64_t offset) const {
    uint32_t v;
    memcpy(&v, m_Data + offset, sizeof v);
    return m_Swap ? __builtin_bswap32(v) : v;
  }
  // Whether count entries of entrySize bytes from offset lie in the file.
  bool Holds(uint64_t offset, uint64_t count, uint64_t entrySize) const {
    return offset <= m_Size && count * entrySize <= m_Size - offset;
  }

 private:
  const char* m_Data;
  std::size_t m_Size;
  bool m_Swap;
};

std::string Numbered(const char* what, uint32_t i, const char* fault) {
  return std::string(what) + " " + std::to_string(i) + " " + fault;
}

// The text of entry i of the table at offset: its length and offset inside
// the file, and the zero byte after it (the reader takes some texts up to it).
std::string TextFault(const C_Words& words, const char* data, std::size_t size, uint64_t table,
                      uint32_t i, const char* what) {
  const uint64_t length = words.At(table + 8ull * i);
  const uint64_t offset = words.At(table + 8ull * i + 4);
  if (offset >= size || length >= size - offset) return Numbered(what, i, "lies outside the file");
  if (data[offset + length] != '\0') return Numbered(what, i, "is not ended by a zero byte");
  return std::string();
}

// The plural expression as the reader takes it from the header (the first
// message's translation, up to its first zero byte): from the first
// "plural=" to the first ';', '\r' or '\n'. Without one, the reader takes
// n != 1.
std::string PluralExpression(const char* header) {
  const char* start = strstr(header, "plural=");
  return start ? std::string(start + 7, strcspn(start + 7, ";\r\n")) : std::string();
}

// What the reader makes of a catalogue: it is loaded once for a locale of the
// encoding, the bytes standing for the first catalogue file it looks for.
template <typename CharType>
std::string ReaderRefusal(const std::vector<char>& bytes, const std::string& encoding,
                          const std::string& domain) {
  gettext::messages_info info;
  info.language = "xx";
  info.encoding = encoding;
  info.domains.push_back(gettext::messages_info::domain(domain));
  info.paths.push_back(".");
  info.callback = [&bytes](const std::string&, const std::string&) { return bytes; };
  try {
    const std::locale loaded(std::locale::classic(),
                             gettext::create_messages_facet<CharType>(info));
  } catch (const std::exception& e) {
    return std::string("refused by the reader: ") + e.what();
  }
  return std::string();
}

// The catalogues of one GenerateLocale call, each read and checked once
// (the reader asks again for each character type).
class C_CatalogueFiles {
 public:
  C_CatalogueFiles(const std::string& domain, const T_CatalogueReport& report)
      : m_Domain(domain), m_Report(report) {}

  std::vector<char> Read(const std::string& file, const std::string& encoding) {
    const auto known = m_Files.find(file);
    if (known != m_Files.end()) return known->second;
    std::vector<char>& bytes = m_Files[file];
    std::string text, refusal;
    switch (ReadInputFile(file, text, refusal, true)) {
      case E_InputFile::NoFile:  // missing, unreadable or a directory
        return bytes;
      case E_InputFile::Refused:
        Report(file, refusal);
        return bytes;
      case E_InputFile::Read:
        break;
    }
    std::vector<char> read(text.begin(), text.end());
    std::string().swap(text);
    const std::string fault = CatalogueFault(read, encoding, m_Domain);
    if (!fault.empty()) {
      Report(file, fault);
      return bytes;
    }
    bytes.swap(read);
    return bytes;
  }

 private:
  void Report(const std::string& file, const std::string& reason) {
    if (m_Report) m_Report(file, reason);
  }

  std::string m_Domain;
  T_CatalogueReport m_Report;
  std::map<std::string, std::vector<char>> m_Files;  // empty: not used
};

}  // namespace

std::string CatalogueLayoutFault(const char* data, std::size_t size) {
  if (size < kHeaderSize) return "shorter than a catalogue header";
  C_Words words(data, size);
  const uint32_t magic = words.At(0);
  if (magic != kMagic && magic != kMagicSwapped) return "no catalogue magic number";
  words.Swap(magic == kMagicSwapped);
  const uint32_t revision = words.At(4);
  if ((revision >> 16) > 1) return "unknown revision " + std::to_string(revision >> 16);
  const uint32_t count = words.At(8);
  const uint32_t originals = words.At(12), translations = words.At(16);
  const uint32_t hashSize = words.At(20), hashes = words.At(24);
  if (count == 0) return "holds no messages";
  if (!words.Holds(originals, count, 8)) return "table of original texts lies outside the file";
  if (!words.Holds(translations, count, 8)) return "table of translations lies outside the file";
  // The reader probes with steps of 1 + hash % (size - 2).
  if (hashSize == 2) return "hash table of size 2";
  if (hashSize != 0 && !words.Holds(hashes, hashSize, 4)) return "hash table lies outside the file";
  for (uint32_t i = 0; i < count; ++i) {
    std::string fault = TextFault(words, data, size, originals, i, "original text");
    if (fault.empty()) fault = TextFault(words, data, size, translations, i, "translation");
    if (!fault.empty()) return fault;
  }
  for (uint32_t i = 0; i < hashSize; ++i) {
    if (words.At(hashes + 4ull * i) > count) return Numbered("hash entry", i, "names no message");
  }
  return PluralExpressionFault(PluralExpression(data + words.At(translations + 4)));
}

std::string CatalogueFault(const std::vector<char>& bytes, const std::string& encoding,
                           const std::string& domain) {
  std::string fault = CatalogueLayoutFault(bytes.data(), bytes.size());
  if (fault.empty()) fault = ReaderRefusal<char>(bytes, encoding, domain);
  if (fault.empty()) fault = ReaderRefusal<wchar_t>(bytes, encoding, domain);
  return fault;
}

std::string CatalogueFaultLine(const std::string& file, const std::string& reason) {
  return "Message catalogue " + file + " not used: " + reason;
}

void LogCatalogueFault(const std::string& file, const std::string& reason) {
  InfoLog("%s", CatalogueFaultLine(file, reason).c_str());
}

std::locale GenerateLocale(boost::locale::generator& generator, const std::string& name,
                           const std::string& path, const std::string& domain,
                           const T_CatalogueReport& report) {
  generator.categories(generator.categories() & ~boost::locale::message_facet);
  const std::locale base = generator.generate(name);
  const boost::locale::info& locale = std::use_facet<boost::locale::info>(base);

  gettext::messages_info info;
  info.language = locale.language();
  info.country = locale.country();
  info.variant = locale.variant();
  info.encoding = locale.encoding();
  info.domains.push_back(gettext::messages_info::domain(domain));
  info.paths.push_back(path);
  const std::shared_ptr<C_CatalogueFiles> files = std::make_shared<C_CatalogueFiles>(domain, report);
  info.callback = [files](const std::string& file, const std::string& encoding) {
    return files->Read(file, encoding);
  };
  const std::locale narrow(base, gettext::create_messages_facet<char>(info));
  return std::locale(narrow, gettext::create_messages_facet<wchar_t>(info));
}

}  // namespace lang
}  // namespace ostrel
