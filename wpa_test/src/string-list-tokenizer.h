// Splits a text at a delimiter into a list of tokens, in text order.
#ifndef HX420_WPA_TEST_STRING_LIST_TOKENIZER_H
#define HX420_WPA_TEST_STRING_LIST_TOKENIZER_H

#include <list>
#include <string>

namespace ostrel {

// After construction the object is the list of tokens. A text with n
// delimiters gives n + 1 tokens, empty ones included; an empty text gives one
// empty token. Unless the delimiter is " " or ", ", or TOKENIZE_KEEP_BLANKS is
// given, every blank (0x20) is removed from the text first, also those inside
// values. An empty delimiter leaves the text whole.
template <typename T>
class C_StringListTokenizer : public std::list<T> {
 public:
  static const unsigned long TOKENIZE_KEEP_BLANKS = 2;

  C_StringListTokenizer(T text, T delimiter, unsigned long options)
      : m_Text(std::move(text)), m_Delimiter(std::move(delimiter)) {
    if (m_Delimiter == " ") options |= TOKENIZE_KEEP_BLANKS;
    if (m_Delimiter != ", " && (options & TOKENIZE_KEEP_BLANKS) == 0) ClearStringFrom(m_Text, " ");
    ConvertFromStr(m_Text, *this);
  }
  virtual ~C_StringListTokenizer() {}

  // Removes every character of chars from text.
  static void ClearStringFrom(T& text, T chars) {
    typename T::size_type out = 0;
    for (typename T::size_type i = 0; i < text.size(); ++i) {
      if (chars.find(text[i]) == T::npos) text[out++] = text[i];
    }
    text.resize(out);
  }

  // Fills list with the pieces of text between the delimiters.
  void ConvertFromStr(T& text, std::list<T>& list) {
    list.clear();
    if (m_Delimiter.empty()) {
      list.push_back(text);
      return;
    }
    typename T::size_type start = 0;
    typename T::size_type pos = text.find(m_Delimiter, 0);
    while (pos != T::npos && pos < text.size()) {
      list.push_back(text.substr(start, pos - start));
      start = pos + m_Delimiter.size();
      pos = text.find(m_Delimiter, start);
    }
    list.push_back(text.substr(start));
  }

  const T& Text() const { return m_Text; }

 private:
  T m_Text;
  T m_Delimiter;
};

typedef C_StringListTokenizer<std::string> C_Tokenizer;

// Takes the first token off the list; a list that has run out gives an empty
// token, so short or cut-off lines leave their missing fields empty.
inline std::string PopFront(std::list<std::string>& tokens) {
  if (tokens.empty()) return std::string();
  std::string front = std::move(tokens.front());
  tokens.pop_front();
  return front;
}

}  // namespace ostrel

#endif
