// One row of a CSV table.
#ifndef HX420_SHARED_TEST_LOG_CSV_H
#define HX420_SHARED_TEST_LOG_CSV_H

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel {

// Room that CopyText may write past the end of the text it copies.
#define COPYTEXT_SLACK 16

// Copies text to p and returns the end of the copy. Short texts (most
// cells and values are a few characters) are copied as one fixed block of
// COPYTEXT_SLACK bytes: the string's own buffer holds at least that many
// (capacity() + 1), and a fixed copy costs no branch on the length. The
// destination needs COPYTEXT_SLACK bytes of room after the copy.
inline char* CopyText(char* p, const std::string& text) {
  const size_t size = text.size();
  if (size < COPYTEXT_SLACK && text.capacity() + 1 >= COPYTEXT_SLACK) {
    std::memcpy(p, text.data(), COPYTEXT_SLACK);
  } else {
    std::memcpy(p, text.data(), size);
  }
  return p + size;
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
