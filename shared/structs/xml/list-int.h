// Lists of integers written as text, such as "10, 20, 30".
#ifndef HX420_SHARED_STRUCTS_XML_LIST_INT_H
#define HX420_SHARED_STRUCTS_XML_LIST_INT_H

#include <cstdlib>
#include <string>

namespace ostrel {

template <typename T>
class C_ListInt {
 public:
  // Reads at most max decimal numbers separated by delimiter into list and
  // sets count to the number read. Each piece is read as strtol reads it:
  // white space before the number is skipped, anything after its digits is
  // ignored, a piece without digits gives 0. A null list or an empty text
  // gives count 0; an empty delimiter makes the whole text one piece.
  static void StringToInt(T* list, unsigned int& count, unsigned int max, std::string text,
                          std::string delimiter) {
    count = 0;
    if (list == nullptr || text.empty()) return;
    std::string::size_type pos = 0;
    unsigned int stored = 0;
    while (stored < max) {
      const std::string::size_type next =
          delimiter.empty() ? std::string::npos : text.find(delimiter, pos);
      const std::string token =
          text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      list[stored++] = static_cast<T>(strtol(token.c_str(), nullptr, 10));
      if (next == std::string::npos) break;
      pos = next + delimiter.size();
    }
    count = stored;
  }
};

}  // namespace ostrel

#endif
