// The telemetry log file: a sequence of records, each carrying its own length
// and a CRC-16. Header records describe the measurements of a model; data
// records carry measured values grouped by logging interval. All multi-byte
// fields are little-endian.
//
// This file also holds the record decoder: pure functions over a record in
// memory that check every bound of the format before they read.
#ifndef HX420_SHARED_TEST_LOG_TELEMETRY_LOG_RECORD_H
#define HX420_SHARED_TEST_LOG_TELEMETRY_LOG_RECORD_H

#include <cstddef>
#include <cstring>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/measurement.h"
#include "common/types.h"
#include "shared/types.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the record structs below are read in place as the little-endian file holds them");

namespace ostrel {
namespace telemetry {

enum E_LogRecordType : UINT8 {
  LOGRECORDTYPE_Data = 1,
  LOGRECORDTYPE_Header = 2,
};

#define LOGRECORD_MIN_LENGTH 15u      // length, time, type and CRC: no payload
#define LOGRECORD_MAX_LENGTH 415420u  // the reader's record buffer
#define LOGRECORD_CRC_BYTES 2u
#define LOGRECORD_DATA_FIRST_CONFIG 14u   // offset of a data record's first config section
#define LOGRECORD_DATA_MIN_LENGTH 16u     // a data record holds at least its section count
#define LOGRECORD_CONFIG_HEADER 3u        // a config section's count and interval
#define LOGRECORD_DATA_SECTION_HEADER 5u  // a data section's length and interval

#pragma pack(push, 1)

// One record as it lies in the file, in a buffer large enough for the
// longest record. Length bytes are valid; the last two are the CRC.
struct T_LogRecord {
  UINT32 Length;  // the whole record, this field and the CRC included
  UINT64 Time;    // milliseconds
  UINT8 Type;     // E_LogRecordType
  UINT8 Payload[LOGRECORD_MAX_LENGTH - 13];

  const UINT8* Bytes() const { return reinterpret_cast<const UINT8*>(this); }
  UINT8* Bytes() { return reinterpret_cast<UINT8*>(this); }
};

// The payload of a header record: the model name and N measurement
// descriptions after it.
struct T_RecordHeaderRaw {
  struct T_Record {
    char Name[64];  // NUL-terminated within the field, or filling it
    UINT16 ID;      // E_MEASValueID
    UINT8 Type;
    double FactorA;
    double FactorM;
    char Unit[8];  // NUL-terminated within the field, or filling it
  };

  char ModelName[256];  // NUL-terminated within the field, or filling it
  UINT16 Count;         // N; the descriptions follow

  // Description i. The caller has made sure that the record holds it.
  const T_Record& Record(unsigned int i) const {
    return reinterpret_cast<const T_Record*>(reinterpret_cast<const UINT8*>(this) +
                                             sizeof(T_RecordHeaderRaw))[i];
  }
};

#pragma pack(pop)

static_assert(sizeof(T_LogRecord) == LOGRECORD_MAX_LENGTH, "record buffer size");
static_assert(offsetof(T_LogRecord, Time) == 4 && offsetof(T_LogRecord, Type) == 12 &&
                  offsetof(T_LogRecord, Payload) == 13,
              "record layout");
static_assert(sizeof(T_RecordHeaderRaw::T_Record) == 91, "measurement description size");
static_assert(offsetof(T_RecordHeaderRaw::T_Record, ID) == 64 &&
                  offsetof(T_RecordHeaderRaw::T_Record, Type) == 66 &&
                  offsetof(T_RecordHeaderRaw::T_Record, FactorA) == 67 &&
                  offsetof(T_RecordHeaderRaw::T_Record, FactorM) == 75 &&
                  offsetof(T_RecordHeaderRaw::T_Record, Unit) == 83,
              "measurement description layout");
static_assert(sizeof(T_RecordHeaderRaw) == 258, "header payload before its descriptions");

// The size code that a value ID carries in its top five bits.
inline E_MEASDataSize MEASDataSizeOf(E_MEASValueID id) {
  return static_cast<E_MEASDataSize>((static_cast<UINT16>(id) >> 11) & 0x1F);
}

// Offset of the payload in a record of any type.
inline UINT32 GetBaseOffset(E_LogRecordType) { return offsetof(T_LogRecord, Payload); }

// A decoded config section: the IDs that every data section of its interval
// carries, in order.
struct T_AdaptorConfigSection {
  E_MeasInterval Interval = MEASInterval_Invalid;
  std::vector<E_MEASValueID> IDs;
};

// The text of one value, kept inline: a value's text has at most twelve
// characters ("-1.17549e-38"), and one in a string of its own would cost a
// call into the library whenever its length changes.
class T_ValueText {
 public:
  static const size_t CAPACITY = 23;
  T_ValueText() = default;
  T_ValueText(const char* text) : T_ValueText(text, std::strlen(text)) {}  // NOLINT: as a string
  T_ValueText(const std::string& text) : T_ValueText(text.data(), text.size()) {}  // NOLINT
  // std::length_error for more than CAPACITY characters.
  T_ValueText(const char* text, size_t size) {
    Resize(size);
    std::memcpy(m_Text, text, size);
  }

  const char* data() const { return m_Text; }
  // Copies the text to p, which has room for CAPACITY bytes: the whole
  // buffer goes in one move of fixed size, whatever the text's length, and
  // what follows the text is overwritten next. Returns the end of the text.
  char* CopyTo(char* p) const {
    std::memcpy(p, m_Text, CAPACITY);
    return p + m_Size;
  }
  size_t size() const { return m_Size; }
  bool empty() const { return m_Size == 0; }
  std::string str() const { return std::string(m_Text, m_Size); }
  // Room for CAPACITY characters, of which Resize then keeps size.
  char* Buffer() { return m_Text; }
  void Resize(size_t size) {
    if (size > CAPACITY) throw std::length_error("value text too long");
    m_Size = static_cast<UINT8>(size);
  }

  bool operator==(const T_ValueText& other) const {
    return m_Size == other.m_Size && std::memcmp(m_Text, other.m_Text, m_Size) == 0;
  }
  bool operator!=(const T_ValueText& other) const { return !(*this == other); }

 private:
  char m_Text[CAPACITY] = {};
  UINT8 m_Size = 0;
};

inline std::ostream& operator<<(std::ostream& os, const T_ValueText& text) {
  return os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A decoded data section: one text per configured ID, in configured order.
struct T_AdaptorDataSection {
  E_MeasInterval Interval = MEASInterval_Invalid;
  std::vector<std::pair<E_MEASValueID, T_ValueText>> Values;
  UINT32 Length = 0;  // as read
};

// The measurement descriptions of the header records, by ID.
struct T_AdaptorHeader {
  std::map<E_MEASValueID, T_RecordHeaderRaw::T_Record> Records;
};

// Little-endian reads from a byte buffer, at any alignment.
inline UINT16 ReadLE16(const UINT8* p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }
inline UINT32 ReadLE32(const UINT8* p) {
  return static_cast<UINT32>(p[0]) | (static_cast<UINT32>(p[1]) << 8) |
         (static_cast<UINT32>(p[2]) << 16) | (static_cast<UINT32>(p[3]) << 24);
}
inline UINT64 ReadLE64(const UINT8* p) {
  return static_cast<UINT64>(ReadLE32(p)) | (static_cast<UINT64>(ReadLE32(p + 4)) << 32);
}

// A text field up to its NUL, or the whole field when it has none.
inline std::string FieldText(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// The checks and readers below raise ostrel::C_MsgException 9 with a text
// that names what is wrong; none of them reads outside the record's Length
// bytes.

// A record length outside 15 to 415,420 bytes.
void CheckRecordLength(UINT32 length);

// The CRC over the record's Length bytes (the length already checked).
void CheckRecordCrc(const T_LogRecord& record);

// A header record long enough for its descriptions; returns their number.
UINT16 CheckHeaderRecord(const T_LogRecord& record);

// A data record long enough for its config section count; returns the count.
UINT8 CheckDataRecord(const T_LogRecord& record);

// Reads the config section at offset into section; returns the offset after it.
UINT32 ReadConfigSection(const T_LogRecord& record, UINT32 offset, T_AdaptorConfigSection& section);

// The latest config section of each interval.
typedef std::map<E_MeasInterval, T_AdaptorConfigSection> T_ConfigMap;

// Reads the data section at offset: its length and interval into section,
// then one text per ID that config gives for the interval (none when it
// gives no entry), made by GetValue. Returns the offset after the section,
// by its length.
UINT32 ReadDataSection(const T_LogRecord& record, UINT32 offset, const T_ConfigMap& config,
                       T_AdaptorDataSection& section);
// The same with the latest config section of each interval in a table of
// MEASInterval_Invalid + 1 entries, by interval (null for none).
UINT32 ReadDataSection(const T_LogRecord& record, UINT32 offset,
                       const T_AdaptorConfigSection* const* config,
                       T_AdaptorDataSection& section);

}  // namespace telemetry
}  // namespace ostrel

#endif
