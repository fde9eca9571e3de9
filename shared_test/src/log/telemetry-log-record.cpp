#include "shared_test/src/log/telemetry-log-record.h"

#include "shared/crc.h"
#include "shared/exceptions.h"
#include "shared_test/src/log/telemetry-log-record-adapter.h"
#include "shared_test/src/log/telemetry_constants.h"

namespace ostrel {
namespace telemetry {

namespace {
const int ERROR_LOG_RECORD = 9;

// Bytes of a data record that sections may use: everything before the CRC.
UINT32 SectionsEnd(const T_LogRecord& record) { return record.Length - LOGRECORD_CRC_BYTES; }
}  // namespace

void CheckRecordLength(UINT32 length) {
  if (length < LOGRECORD_MIN_LENGTH || length > LOGRECORD_MAX_LENGTH) {
    throw C_MsgException(ERROR_LOG_RECORD, "Record length %u outside %u to %u %s:%d", length,
                         LOGRECORD_MIN_LENGTH, LOGRECORD_MAX_LENGTH, OSTREL_FILE, __LINE__);
  }
}

void CheckRecordCrc(const T_LogRecord& record) {
  if (CRC16(record.Bytes(), record.Length) != 0) THROW_MSGEXCPTN(ERROR_LOG_RECORD, "CRC error");
}

UINT16 CheckHeaderRecord(const T_LogRecord& record) {
  const UINT32 base = GetBaseOffset(LOGRECORDTYPE_Header);
  const UINT32 fixed = base + sizeof(T_RecordHeaderRaw) + LOGRECORD_CRC_BYTES;
  if (record.Length < fixed) {
    throw C_MsgException(ERROR_LOG_RECORD, "Header record of %u bytes shorter than %u %s:%d",
                         record.Length, fixed, OSTREL_FILE, __LINE__);
  }
  const UINT16 count = ReadLE16(record.Bytes() + base + offsetof(T_RecordHeaderRaw, Count));
  const UINT32 needed = fixed + count * static_cast<UINT32>(sizeof(T_RecordHeaderRaw::T_Record));
  if (record.Length < needed) {
    throw C_MsgException(ERROR_LOG_RECORD,
                         "Header record of %u bytes too short for %u descriptions %s:%d",
                         record.Length, count, OSTREL_FILE, __LINE__);
  }
  return count;
}

UINT8 CheckDataRecord(const T_LogRecord& record) {
  if (record.Length < LOGRECORD_DATA_MIN_LENGTH) {
    throw C_MsgException(ERROR_LOG_RECORD, "Data record of %u bytes shorter than %u %s:%d",
                         record.Length, LOGRECORD_DATA_MIN_LENGTH, OSTREL_FILE, __LINE__);
  }
  return record.Payload[0];
}

UINT32 ReadConfigSection(const T_LogRecord& record, UINT32 offset,
                         T_AdaptorConfigSection& section) {
  const UINT32 end = SectionsEnd(record);
  const UINT8* bytes = record.Bytes();
  // offset <= end holds for every caller; compare differences, never sums.
  if (offset > end || end - offset < LOGRECORD_CONFIG_HEADER) {
    throw C_MsgException(ERROR_LOG_RECORD,
                         "Config section at offset %u runs past the record end %s:%d", offset,
                         OSTREL_FILE, __LINE__);
  }
  const UINT32 count = ReadLE16(bytes + offset);
  if (end - offset - LOGRECORD_CONFIG_HEADER < 2 * count) {
    throw C_MsgException(ERROR_LOG_RECORD,
                         "Config section at offset %u with %u IDs runs past the record end %s:%d",
                         offset, count, OSTREL_FILE, __LINE__);
  }
  section.Interval = static_cast<E_MeasInterval>(bytes[offset + 2]);
  section.IDs.resize(count);
  const UINT8* id = bytes + offset + LOGRECORD_CONFIG_HEADER;
  for (UINT32 i = 0; i < count; ++i, id += 2)
    section.IDs[i] = static_cast<E_MEASValueID>(ReadLE16(id));
  return offset + LOGRECORD_CONFIG_HEADER + 2 * count;
}

UINT32 ReadDataSection(const T_LogRecord& record, UINT32 offset, const T_ConfigMap& config,
                       T_AdaptorDataSection& section) {
  const T_AdaptorConfigSection* sections[MEASInterval_Invalid + 1] = {};
  for (const auto& entry : config) sections[static_cast<UINT8>(entry.first)] = &entry.second;
  return ReadDataSection(record, offset, sections, section);
}

UINT32 ReadDataSection(const T_LogRecord& record, UINT32 offset,
                       const T_AdaptorConfigSection* const* config,
                       T_AdaptorDataSection& section) {
  const UINT32 end = SectionsEnd(record);
  const UINT8* bytes = record.Bytes();
  if (offset > end || end - offset < LOGRECORD_DATA_SECTION_HEADER) {
    throw C_MsgException(ERROR_LOG_RECORD,
                         "Data section at offset %u runs past the record end %s:%d", offset,
                         OSTREL_FILE, __LINE__);
  }
  const UINT32 length = ReadLE32(bytes + offset);
  const E_MeasInterval interval = static_cast<E_MeasInterval>(bytes[offset + 4]);
  const T_AdaptorConfigSection* entry = config[static_cast<UINT8>(interval)];
  const std::vector<E_MEASValueID>* ids = entry == nullptr ? nullptr : &entry->IDs;
  UINT32 needed = LOGRECORD_DATA_SECTION_HEADER;
  if (ids != nullptr) {
    for (E_MEASValueID id : *ids) needed += Telemetry_DataSize[MEASDataSizeOf(id)];
  }
  if (length < needed) {
    throw C_MsgException(ERROR_LOG_RECORD,
                         "Data section at offset %u of length %u shorter than its %u bytes of "
                         "header and values %s:%d",
                         offset, length, needed, OSTREL_FILE, __LINE__);
  }
  if (length > end - offset) {
    throw C_MsgException(ERROR_LOG_RECORD,
                         "Data section at offset %u of length %u runs past the record end %s:%d",
                         offset, length, OSTREL_FILE, __LINE__);
  }
  section.Length = length;
  section.Interval = interval;
  section.Values.resize(ids == nullptr ? 0 : ids->size());
  if (ids != nullptr) {
    const UINT8* value = bytes + offset + LOGRECORD_DATA_SECTION_HEADER;
    for (size_t i = 0; i < ids->size(); ++i) {
      const E_MEASValueID id = (*ids)[i];
      const E_MEASDataSize code = MEASDataSizeOf(id);
      section.Values[i].first = id;
      GetValue(section.Values[i].second, value, code);
      value += Telemetry_DataSize[code];
    }
  }
  return offset + length;
}

}  // namespace telemetry
}  // namespace ostrel
