#include "shared_test/src/log/csv.h"

namespace ostrel {

std::ostream& operator<<(std::ostream& os, const C_CSVRow& row) {
  for (const std::string& cell : row.Cells()) os << cell << ',';
  return os << '\n';
}

}  // namespace ostrel
