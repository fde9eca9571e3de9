#include "shared_test/src/telemetry-parser.h"

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <iostream>

#include "shared/exceptions.h"
#include "shared_test/src/log/telemetry-log-record-adapter.h"

namespace ostrel {
namespace telemetry {

namespace {
const int ERROR_LOG_RECORD = 9;
const int ERROR_LOG_FILE = -1;
const char* const SUMMARY_RULE = "------------------------------------------------";
// What one data record may make the reader hold and write, in CSV cells and
// dump values for each byte of the record: far above what real logs make
// (one or two), low enough that a crafted record cannot fill memory or disk.
const UINT64 CELLS_PER_RECORD_BYTE = 64;
// The most data sections and values handed to the view at once: what the
// parser holds for it beside the record.
const size_t PIECE_SECTIONS = 4096;
const size_t PIECE_VALUES = 1 << 16;
const size_t PIECE_TEXT = 1 << 20;  // dump text of the parser's own

std::string ErrnoText() {
  char text[128];
  return strerror_r(errno, text, sizeof text);
}
}  // namespace

void ParseLogFile(const std::string& path) {
  C_TelemetryLogParser parser;
  parser.Parse(path);
}

C_TelemetryLogParser::C_TelemetryLogParser()
    : m_Record(new T_LogRecord),
      m_Dump(&m_DumpText),
      m_View(),
      m_ViewWorker(m_View, m_DumpFile),
      m_RecordIdStamp(0x10000) {
  FillPeriods();
}

C_TelemetryLogParser::C_TelemetryLogParser(const std::string& csvFile)
    : m_Record(new T_LogRecord),
      m_Dump(&m_DumpText),
      m_View(csvFile),
      m_ViewWorker(m_View, m_DumpFile),
      m_RecordIdStamp(0x10000) {
  FillPeriods();
}

void C_TelemetryLogParser::HandPiece() {
  m_ViewWorker.Hand();
  m_DumpText.Target(&m_ViewWorker.Piece().Text);
}

void C_TelemetryLogParser::FillPeriods() {
  m_DumpText.Target(&m_ViewWorker.Piece().Text);
  for (unsigned int interval = 0; interval < m_Period.size(); ++interval)
    m_Period[interval] = TimeOfInterval(static_cast<E_MeasInterval>(interval));
}

C_TelemetryLogParser::~C_TelemetryLogParser() {
  if (m_File != nullptr) fclose(m_File);
}

void C_TelemetryLogParser::Parse(std::string path) {
  const boost::filesystem::path dump =
      boost::filesystem::path(path).parent_path() / TELEMETRY_DUMP_FILE;
  // A dump that cannot be opened or written loses its lines; parsing goes on.
  if (!m_DumpFile.Open(dump.string())) m_Dump.setstate(std::ios::failbit);
  Open(path);
  struct T_Parsing {  // ends with the loop, also through an error
    bool& parsing;
    ~T_Parsing() { parsing = false; }
  } parsing{m_Parsing = true};
  try {
    while (m_Consumed < m_FileSize) {
      ReadNextRecord(*m_Record);
      HandleRecord(*m_Record);
      m_Dump << '\n';
      if (m_ViewWorker.Piece().Text.size() >= PIECE_TEXT) HandPiece();
    }
    HandPiece();
    m_ViewWorker.Finish();
  } catch (...) {
    // The dump lines made before the error are written; the view gets
    // nothing more, so the record's table stays unwritten.
    m_ViewWorker.Piece().DumpOnly = true;
    try {
      HandPiece();
      m_ViewWorker.Finish();
    } catch (...) {
    }
    throw;
  }
  Close();
  if (!m_DumpFile.Close()) m_Dump.setstate(std::ios::failbit);
}

void C_TelemetryLogParser::Open(std::string path) {
  if (m_File != nullptr) Close();
  m_File = fopen(path.c_str(), "rb");
  if (m_File == nullptr)
    throw C_MsgException(ERROR_LOG_FILE, "Could not open file" FMT_TRAILER_FILE_LINE);
  m_FileSize = GetFileSize();
  m_Consumed = 0;
}

void C_TelemetryLogParser::Close() {
  if (m_File == nullptr) {
    throw C_MsgException(ERROR_LOG_FILE, "Could not close file-null-ptr" FMT_TRAILER_FILE_LINE);
  }
  fclose(m_File);
  m_File = nullptr;
}

UINT64 C_TelemetryLogParser::GetFileSize() {
  const off_t here = ftello(m_File);
  off_t size = -1;
  if (here >= 0 && fseeko(m_File, 0, SEEK_END) == 0) size = ftello(m_File);
  if (size < 0 || fseeko(m_File, here, SEEK_SET) != 0) {
    throw C_MsgException(ERROR_LOG_FILE, "Could not measure file: %s %s:%d", ErrnoText().c_str(),
                         OSTREL_FILE, __LINE__);
  }
  return static_cast<UINT64>(size);
}

void C_TelemetryLogParser::ReadNextRecord(T_LogRecord& record) {
  const UINT64 remaining = m_FileSize - m_Consumed;
  UINT8* bytes = record.Bytes();
  size_t got = remaining < sizeof record.Length ? 0 : fread(bytes, 1, sizeof record.Length, m_File);
  m_Consumed += got;
  if (got < sizeof record.Length) {
    if (ferror(m_File)) {
      throw C_MsgException(ERROR_LOG_FILE, "Could not read file: %s %s:%d", ErrnoText().c_str(),
                           OSTREL_FILE, __LINE__);
    }
    throw C_MsgException(ERROR_LOG_RECORD, "File ends inside a record length %s:%d", OSTREL_FILE,
                         __LINE__);
  }
  const UINT32 length = record.Length;
  CheckRecordLength(length);
  if (length > remaining) {
    throw C_MsgException(ERROR_LOG_RECORD,
                         "File ends inside a record of %u bytes, %llu bytes left %s:%d", length,
                         static_cast<unsigned long long>(remaining), OSTREL_FILE, __LINE__);
  }
  const size_t rest = length - sizeof record.Length;
  got = fread(bytes + sizeof record.Length, 1, rest, m_File);
  m_Consumed += got;
  if (got < rest) {
    if (ferror(m_File)) {
      throw C_MsgException(ERROR_LOG_FILE, "Could not read file: %s %s:%d", ErrnoText().c_str(),
                           OSTREL_FILE, __LINE__);
    }
    throw C_MsgException(ERROR_LOG_RECORD, "Record of %u bytes read short by %zu bytes %s:%d",
                         length, rest - got, OSTREL_FILE, __LINE__);
  }
  CheckRecordCrc(record);
  m_Dump << LOG_DUMP_RULE << static_cast<unsigned int>(record.Type) << '\n';
}

void C_TelemetryLogParser::HandleRecord(const T_LogRecord& record) {
  switch (record.Type) {
    case LOGRECORDTYPE_Data:
      HandleData(record);
      break;
    case LOGRECORDTYPE_Header:
      CheckHeaderRecord(record);
      HandleHeader(*reinterpret_cast<const T_RecordHeaderRaw*>(
          record.Bytes() + GetBaseOffset(LOGRECORDTYPE_Header)));
      break;
    default:
      break;  // other types carry nothing the reader knows
  }
}

void C_TelemetryLogParser::HandleHeader(const T_RecordHeaderRaw& header) {
  const unsigned int count = header.Count;
  m_Dump << "Modelname: " << FieldText(header.ModelName, sizeof header.ModelName) << '\n'
         << "Subrecords count = " << count << '\n';
  PrintHeader(m_Dump, header);
  for (unsigned int i = 0; i < count; ++i) {
    const T_RecordHeaderRaw::T_Record& description = header.Record(i);
    m_Header.Records[static_cast<E_MEASValueID>(description.ID)] = description;
  }
}

void C_TelemetryLogParser::HandleData(const T_LogRecord& record) {
  const UINT8 configCount = CheckDataRecord(record);
  const UINT64 time = record.Time;
  // The view takes the record in pieces from a second thread: NewRecord and
  // Add with the first, Append for each data section, Dump with the last.
  T_ViewPiece* piece = &m_ViewWorker.Piece();
  piece->ClearRecord();
  piece->Starts = true;
  piece->Time = time;
  if (++m_RecordStamp == 0) {  // the stamps wrap: none may match a later record
    std::fill(m_RecordIdStamp.begin(), m_RecordIdStamp.end(), 0);
    m_RecordStamp = 1;
  }
  m_RecordColumns = 0;
  // The running section time and the number of data sections of each
  // interval, for this record; the summary lists the intervals met.
  m_Listed.fill(false);
  auto list = [&](E_MeasInterval interval) {
    m_Listed[interval] = true;
    m_SectionTime[interval] = time;
    m_SectionCount[interval] = 0;
  };

  UINT32 offset = LOGRECORD_DATA_FIRST_CONFIG;
  for (unsigned int i = 0; i < configCount; ++i) {
    T_AdaptorConfigSection config;
    offset = ReadConfigSection(record, offset, config);
    if (config.IDs.empty()) continue;
    const E_MeasInterval interval = config.Interval;
    m_Dump << config << '\n';
    for (E_MEASValueID id : config.IDs) {
      UINT32& stamp = m_RecordIdStamp[static_cast<UINT16>(id)];
      if (stamp != m_RecordStamp) ++m_RecordColumns;
      stamp = m_RecordStamp;
    }
    piece->Configs.push_back(config);
    T_AdaptorConfigSection& latest = m_Config[interval];
    latest = std::move(config);
    m_ConfigOf[static_cast<UINT8>(interval)] = &latest;
    list(interval);
  }

  const UINT64 bound = CELLS_PER_RECORD_BYTE * record.Length;
  UINT64 cells = 0;  // of the rows and the dump lines of this record so far
  const UINT32 end = record.Length - LOGRECORD_CRC_BYTES;
  while (offset < end) {
    T_AdaptorDataSection& section = piece->NextSection();
    offset = ReadDataSection(record, offset, m_ConfigOf.data(), section);
    cells += m_RecordColumns + 1 + section.Values.size();
    if (cells > bound) {
      throw C_MsgException(ERROR_LOG_RECORD,
                           "Data record of %u bytes makes more than %llu CSV cells and values, "
                           "%llu a byte %s:%d",
                           static_cast<unsigned int>(record.Length),
                           static_cast<unsigned long long>(bound),
                           static_cast<unsigned long long>(CELLS_PER_RECORD_BYTE), OSTREL_FILE,
                           __LINE__);
    }
    const E_MeasInterval interval = section.Interval;
    // An interval that only an earlier record configured starts at this record's time too.
    if (!m_Listed[interval]) list(interval);
    m_SectionTime[interval] += m_Period[interval];
    // The section goes to the dump (formatted by the view's thread), then to the view.
    piece->AddSection(m_SectionTime[interval]);
    // The view would refuse a value whose ID none of this record's config
    // sections lists: refused here, at the same point, by the view's error.
    for (const auto& value : section.Values) {
      if (m_RecordIdStamp[static_cast<UINT16>(value.first)] != m_RecordStamp)
        RaiseNoSuchId(value.first);
    }
    ++m_SectionCount[interval];
    if (piece->SectionCount >= PIECE_SECTIONS || piece->ValueCount >= PIECE_VALUES) {
      HandPiece();
      piece = &m_ViewWorker.Piece();
    }
  }

  std::cout << SUMMARY_RULE << '\n';
  for (unsigned int interval = 0; interval < m_Listed.size(); ++interval) {
    if (m_Listed[interval])
      std::cout << "Interval " << interval << " count " << m_SectionCount[interval] << '\n';
  }
  piece->Ends = true;
  HandPiece();
  if (!m_Parsing) m_ViewWorker.Finish();
}

}  // namespace telemetry
}  // namespace ostrel
