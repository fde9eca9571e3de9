// Texts of the telemetry records: one measured value as text, and the
// printers of the readable dump "res.txt".
#ifndef HX420_SHARED_TEST_LOG_TELEMETRY_LOG_RECORD_ADAPTER_H
#define HX420_SHARED_TEST_LOG_TELEMETRY_LOG_RECORD_ADAPTER_H

#include <ostream>
#include <string>
#include <vector>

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
// Writes the same text at p, which has room for T_ValueText::CAPACITY bytes
// (of which those after the text may be overwritten), and returns its end.
char* PutValue(char* p, const UINT8* data, E_MEASDataSize code);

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

// Where the text of a value lies: T_ValueText::CAPACITY bytes may be read
// from Text, of which the first Size are the text.
struct T_TextRef {
  const char* Text;
  size_t Size;
};

// The dump text of the data sections of one interval, made ready once for
// the IDs that its latest config section lists: the fixed text around each
// value, and the place and size code of each. Writes what FormatDataSection
// writes for a section that ReadDataSection reads with the same IDs.
class C_SectionFormat {
 public:
  // The most values a format is made for: what it keeps stays small.
  static const size_t MAX_VALUES = 256;

  // For the sections of interval whose values ids lists (null: none), at
  // most MAX_VALUES.
  void Make(E_MeasInterval interval, const std::vector<E_MEASValueID>* ids);
  bool MadeFor(E_MeasInterval interval, const std::vector<E_MEASValueID>* ids) const;
  // The bytes that a section's header and values take.
  UINT32 Needed() const { return m_Needed; }
  size_t Values() const { return m_Count; }
  // The room at p that Format may write to.
  size_t TextBound() const {
    return HEAD_BYTES + m_Values.size() * (LEAD_BYTES + T_ValueText::CAPACITY) + TAIL_BYTES;
  }
  // Writes the text of the section whose first value values points at, and
  // where the text of each value lies into texts; returns the end.
  char* Format(char* p, const UINT8* values, T_TextRef* texts) const;

 private:
  static const size_t HEAD_BYTES = 40;  // "--- Data section. Interval 255 ---\n" has 35
  static const size_t LEAD_BYTES = 24;  // "; ID: 65535, Value = " has 21
  static const size_t TAIL_BYTES = 8;   // "; \n"
  struct T_Value {
    char Lead[LEAD_BYTES];  // "; " but before the first, "ID: ", the ID and ", Value = "
    UINT32 Offset;          // of its bytes after the first value's
    UINT8 LeadSize;
    UINT8 Code;  // E_MEASDataSize
  };
  E_MeasInterval m_Interval = MEASInterval_Invalid;
  bool m_Made = false;
  std::vector<E_MEASValueID> m_IDs;
  std::vector<T_Value> m_Values;
  size_t m_Count = 0;  // of m_Values
  char m_Head[HEAD_BYTES] = {};
  size_t m_HeadSize = 0;
  char m_Tail[TAIL_BYTES] = {};
  size_t m_TailSize = 0;
  UINT32 m_Needed = 0;
};

}  // namespace telemetry
}  // namespace ostrel

#endif
