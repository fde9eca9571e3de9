#include "shared_test/src/log/csv.h"

namespace ostrel {

void C_CSVRow::AppendTo(std::string& text) const {
  for (const std::string& cell : m_Cells) text.append(cell).push_back(',');
  text.push_back('\n');
}

std::ostream& operator<<(std::ostream& os, const C_CSVRow& row) {
  std::string line;
  row.AppendTo(line);
  return os.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace ostrel
