#include "shared_test/src/log/csv.h"

namespace ostrel {

void C_CSVRow::AppendTo(std::string& text) const {
  // Sized first: rows hold many short or empty cells.
  size_t size = text.size() + m_Cells.size() + 1;
  for (const std::string& cell : m_Cells) size += cell.size();
  const size_t at = text.size();
  text.resize(size);
  char* p = &text[at];
  for (const std::string& cell : m_Cells) {
    p = CopyText(p, cell);
    *p++ = ',';
  }
  *p = '\n';
}

std::ostream& operator<<(std::ostream& os, const C_CSVRow& row) {
  std::string line;
  row.AppendTo(line);
  return os.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace ostrel
