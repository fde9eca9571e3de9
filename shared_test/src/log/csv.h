// One row of a CSV table.
#ifndef HX420_SHARED_TEST_LOG_CSV_H
#define HX420_SHARED_TEST_LOG_CSV_H

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel {

// Room that callers keep after each copy; CopyText itself writes only the text.
#define COPYTEXT_SLACK 16

// Copies text to p and returns the end of the copy.
inline char* CopyText(char* p, const std::string& text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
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
