// Texts of the telemetry records: one measured value as text, and the
// printers of the readable dump "res.txt".
#ifndef HX420_SHARED_TEST_LOG_TELEMETRY_LOG_RECORD_ADAPTER_H
#define HX420_SHARED_TEST_LOG_TELEMETRY_LOG_RECORD_ADAPTER_H

#include <ostream>
#include <string>

#include "common/measurement.h"
#include "shared_test/src/log/telemetry-log-record.h"

namespace ostrel {
namespace telemetry {

// Replaces text with the text of the value whose first byte data points at,
// read little-endian as size code gives it: integers in decimal, code 6 as an
// IEEE-754 single in the default stream format (6 significant digits), every
// other code as empty text. Reads exactly Telemetry_DataSize[code] bytes or
// fewer.
void GetValue(T_ValueText& text, const void* data, E_MEASDataSize code);
// The same as a string.
void GetValue(std::string& text, const void* data, E_MEASDataSize code);

// The rule line that opens every record's block, without the type after it.
extern const char* const LOG_DUMP_RULE;

// The description table: a title line, then one line per description.
std::ostream& PrintHeader(std::ostream& os, const T_RecordHeaderRaw& header);

// One line of the description table, line end included.
std::ostream& operator<<(std::ostream& os, const T_RecordHeaderRaw::T_Record& record);
// The four lines of a config section.
std::ostream& operator<<(std::ostream& os, const T_AdaptorConfigSection& section);
// The two lines of a data section.
std::ostream& operator<<(std::ostream& os, const T_AdaptorDataSection& section);

// The same two lines written to memory: at most DataSectionTextBound bytes
// from p; returns the end of the text.
size_t DataSectionTextBound(const T_AdaptorDataSection& section);
char* FormatDataSection(char* p, const T_AdaptorDataSection& section);

}  // namespace telemetry
}  // namespace ostrel

#endif
