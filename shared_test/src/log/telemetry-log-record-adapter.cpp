#include "shared_test/src/log/telemetry-log-record-adapter.h"

#include <boost/format.hpp>
#include <cstring>
#include <sstream>

#include "shared_test/src/log/telemetry_constants.h"

namespace ostrel {
namespace telemetry {

namespace {
// Six fields at columns 0, 20, 40, 60, 80 and 100, or right after the one
// before when that reaches past the column.
const char* const TABLE_FORMAT = "%1%%|20t|%2%%|40t|%3%%|60t|%4%%|80t|%5%%|100t|%6%";

std::ostringstream& ValueStream() {
  static std::ostringstream stream;
  return stream;
}
}  // namespace

const char* const LOG_DUMP_RULE =
    "--------------------------------------- New Record "
    "----------------------------------------------- ";

void GetValue(std::string& text, const void* data, E_MEASDataSize code) {
  const UINT8* p = static_cast<const UINT8*>(data);
  std::ostringstream& os = ValueStream();
  switch (code) {
    case MEASDataSize_SINT8: os << static_cast<int>(static_cast<SINT8>(p[0])); break;
    case MEASDataSize_UINT8: os << static_cast<unsigned>(p[0]); break;
    case MEASDataSize_SINT16: os << static_cast<SINT16>(ReadLE16(p)); break;
    case MEASDataSize_UINT16: os << ReadLE16(p); break;
    case MEASDataSize_SINT32: os << static_cast<int32_t>(ReadLE32(p)); break;
    case MEASDataSize_UINT32: os << ReadLE32(p); break;
    case MEASDataSize_Float: {
      const UINT32 bits = ReadLE32(p);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      os << value;
      break;
    }
    default: break;  // blocks and reserved codes have no text
  }
  text = os.str();
  os.str(std::string());
}

std::ostream& PrintHeader(std::ostream& os, const T_RecordHeaderRaw& header) {
  os << boost::format(TABLE_FORMAT) % "Name" % "ID" % "Type" % "FactorA" % "FactorM" % "Unit"
     << '\n';
  const unsigned int count = header.Count;
  for (unsigned int i = 0; i < count; ++i) os << header.Record(i);
  return os;
}

std::ostream& operator<<(std::ostream& os, const T_RecordHeaderRaw::T_Record& record) {
  const unsigned int id = record.ID;
  const unsigned int type = record.Type;
  const double factorA = record.FactorA;
  const double factorM = record.FactorM;
  return os << boost::format(TABLE_FORMAT) % FieldText(record.Name, sizeof record.Name) % id %
                   type % factorA % factorM % FieldText(record.Unit, sizeof record.Unit)
            << '\n';
}

std::ostream& operator<<(std::ostream& os, const T_AdaptorConfigSection& section) {
  const unsigned int interval = section.Interval;
  os << "--- Config interval " << interval << " ---\n"
     << "Count: " << section.IDs.size() << '\n'
     << "Interval: " << interval << '\n'
     << "IDs: ";
  for (E_MEASValueID id : section.IDs) os << static_cast<unsigned int>(id) << ", ";
  return os << '\n';
}

std::ostream& operator<<(std::ostream& os, const T_AdaptorDataSection& section) {
  os << "--- Data section. Interval " << static_cast<unsigned int>(section.Interval) << " ---\n";
  for (const auto& value : section.Values) {
    os << "ID: " << static_cast<unsigned int>(value.first) << ", Value = " << value.second << "; ";
  }
  return os << '\n';
}

}  // namespace telemetry
}  // namespace ostrel
