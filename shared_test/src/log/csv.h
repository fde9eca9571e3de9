// One row of a CSV table.
#ifndef HX420_SHARED_TEST_LOG_CSV_H
#define HX420_SHARED_TEST_LOG_CSV_H

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel {

// "00" to "99": the two digits of each number below 100.
inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Copies size bytes from s to p and returns the end of the copy.
// Most cells and values are a few characters: those are copied inline with
// fixed-size moves that stay within the text (two overlapping ones cover any
// length between one move and two), which costs less than a call to memcpy.
inline char* CopyBytes(char* p, const char* s, size_t size) {
  if (size >= 8 && size <= 16) {
    std::memcpy(p, s, 8);
    std::memcpy(p + size - 8, s + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    std::memcpy(p, s, 4);
    std::memcpy(p + size - 4, s + size - 4, 4);
  } else if (size < 4) {
    for (size_t i = 0; i < size; ++i) p[i] = s[i];
  } else {
    std::memcpy(p, s, size);
  }
  return p + size;
}

// Copies text to p and returns the end of the copy.
inline char* CopyText(char* p, const std::string& text) {
  return CopyBytes(p, text.data(), text.size());
}

// An ordered list of text cells, written as they are: no quoting, no escaping.
class C_CSVRow {
 public:
  C_CSVRow() = default;
  explicit C_CSVRow(size_t cells) : m_Cells(cells) {}

  std::vector<std::string>& Cells() { return m_Cells; }
  const std::vector<std::string>& Cells() const { return m_Cells; }
  std::string& operator[](size_t i) { return m_Cells[i]; }
  const std::string& operator[](size_t i) const { return m_Cells[i]; }

  // Appends the row as operator<< writes it.
  void AppendTo(std::string& text) const;

 private:
  std::vector<std::string> m_Cells;
};

// Every cell followed by a comma, the last one too, then a line end.
std::ostream& operator<<(std::ostream& os, const C_CSVRow& row);

}  // namespace ostrel

#endif
