// Message catalogues laid out as msgfmt lays them out, for the tests and the
// fuzzer: the header of 7 numbers, the tables of originals and of
// translations, the hash table, then the texts, each followed by its zero
// byte.
#ifndef HX420_TESTS_LANG_CATALOGUE_LAYOUT_H
#define HX420_TESTS_LANG_CATALOGUE_LAYOUT_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace hx420test {

// GNU gettext's hash of a text (hashpjw), as msgfmt fills the hash table.
inline uint32_t HashPjw(const std::string& text) {
  uint32_t h = 0;
  for (const unsigned char c : text) {
    h = (h << 4) + c;
    const uint32_t g = h & 0xf0000000;
    if (g) h = (h ^ (g >> 24)) ^ g;
  }
  return h;
}

// The catalogue of messages (original, translation), which must be sorted,
// with a hash table of hashSize entries (filled when there are more than 2),
// its numbers in either byte order.
inline std::vector<char> LayOutCatalogue(const std::vector<std::pair<std::string, std::string>>& messages,
                                         uint32_t hashSize, bool bigEndian = false) {
  std::vector<char> b;
  const auto put = [&b, bigEndian](uint32_t offset, uint32_t value) {
    const uint32_t v = bigEndian ? __builtin_bswap32(value) : value;
    memcpy(&b[offset], &v, 4);
  };
  const auto get = [&b, bigEndian](uint32_t offset) {
    uint32_t v;
    memcpy(&v, &b[offset], 4);
    return bigEndian ? __builtin_bswap32(v) : v;
  };
  const uint32_t n = messages.size();
  const uint32_t originals = 28, translations = originals + 8 * n, hashes = translations + 8 * n;
  b.resize(hashes + 4 * hashSize);
  put(0, 0x950412de);
  put(8, n);
  put(12, originals);
  put(16, translations);
  put(20, hashSize);
  put(24, hashes);
  for (int table = 0; table < 2; ++table) {
    for (uint32_t i = 0; i < n; ++i) {
      const std::string& s = table == 0 ? messages[i].first : messages[i].second;
      put((table == 0 ? originals : translations) + 8 * i, s.size());
      put((table == 0 ? originals : translations) + 8 * i + 4, b.size());
      b.insert(b.end(), s.begin(), s.end());
      b.push_back('\0');
    }
  }
  for (uint32_t i = 0; hashSize > 2 && i < n; ++i) {
    const std::string& original = messages[i].first;
    const uint32_t h = HashPjw(original.substr(0, original.find('\0')));
    uint32_t slot = h % hashSize;
    for (uint32_t tries = 1; get(hashes + 4 * slot) != 0 && tries < hashSize; ++tries) {
      slot = (slot + 1 + h % (hashSize - 2)) % hashSize;
    }
    if (get(hashes + 4 * slot) == 0) put(hashes + 4 * slot, i + 1);
  }
  return b;
}

}  // namespace hx420test

#endif
