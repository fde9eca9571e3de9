#include "shared_test/src/telemetry-parser.h"

#include <boost/filesystem/path.hpp>
#include <sched.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <thread>

#include "shared/exceptions.h"
#include "shared_test/src/log/telemetry-log-record-adapter.h"

namespace ostrel {
namespace telemetry {

namespace {
const int ERROR_LOG_RECORD = 9;
const int ERROR_LOG_FILE = -1;
// The most dump text of records other than data records that one job takes.
const size_t JOB_TEXT = 64 << 10;

std::string ErrnoText() {
  char text[128];
  return strerror_r(errno, text, sizeof text);
}

// The threads that decode data records: a few, leaving room for the reading
// thread and the writing ones, on the cores that this process may run on;
// none with one core, where the reading thread decodes too.
unsigned int Decoders() {
  unsigned int cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned int>(CPU_COUNT(&set));
  if (cores <= 1) return 0;
  return std::min(4u, cores > 3 ? cores - 3 : 1u);
}

// The dump of the log at path: TELEMETRY_DUMP_FILE beside it.
std::string DumpFile(const std::string& path) {
  return (boost::filesystem::path(path).parent_path() / TELEMETRY_DUMP_FILE).string();
}

// Refuses the log at path when it is output, by that name or by another link
// to the same file: the parse would empty it before reading it.
void RefuseOwnOutput(const std::string& path, const std::string& output) {
  struct stat log, out;
  // A symbolic link at the output's name is never written through.
  if (stat(path.c_str(), &log) != 0 || lstat(output.c_str(), &out) != 0) return;
  if (log.st_dev == out.st_dev && log.st_ino == out.st_ino) {
    throw C_MsgException(ERROR_LOG_FILE, "The log file is the parse's output %s %s:%d", output.c_str(), OSTREL_FILE,
                         __LINE__);
  }
}
}  // namespace

void ParseLogFile(const std::string& path) {
  RefuseOwnOutput(path, DumpFile(path));
  RefuseOwnOutput(path, C_TelemetryParseView::DefaultFile());
  C_TelemetryLogParser parser;
  parser.Parse(path);
}

C_TelemetryLogParser::C_TelemetryLogParser()
    : m_Dump(&m_DumpText), m_View(), m_Workers(m_View, m_DumpFile, Decoders()) {}

C_TelemetryLogParser::C_TelemetryLogParser(const std::string& csvFile)
    : m_Dump(&m_DumpText),
      m_View(csvFile),
      m_Workers(m_View, m_DumpFile, Decoders()) {}

C_TelemetryLogParser::~C_TelemetryLogParser() {
  if (m_File != nullptr) fclose(m_File);
}

T_RecordJob& C_TelemetryLogParser::Job() {
  T_RecordJob& job = m_Workers.Job();
  m_DumpText.Target(&job.Text);
  return job;
}

void C_TelemetryLogParser::Parse(std::string path) {
  const std::string dump = DumpFile(path);
  // A dump that cannot be opened or written loses its lines; parsing goes
  // on, and the loss is told at the end.
  m_Dump.clear();
  if (!m_DumpFile.Open(dump)) m_Dump.setstate(std::ios::failbit);
  std::exception_ptr error;
  try {
    Open(path);
    ReadRecords();
    Close();
  } catch (...) {
    error = std::current_exception();
  }
  // Everything is written, or lost: each output that lost lines says so,
  // the dump once it is closed.
  if (!m_DumpFile.Close()) m_Dump.setstate(std::ios::failbit);
  m_View.Output()->Close();
  const bool dumpLost = ReportLoss(dump, m_DumpFile.Loss());
  const bool csvLost = ReportLoss(m_View.File(), m_View.Output()->Loss());
  if (error) std::rethrow_exception(error);
  if (dumpLost || csvLost)
    throw C_MsgException(ERROR_LOG_FILE, "Lines of the parse's output lost %s:%d", OSTREL_FILE, __LINE__);
}

bool C_TelemetryLogParser::ReportLoss(const std::string& file, C_OutputLoss& loss) {
  const std::string reason = loss.Take();
  if (reason.empty()) return false;
  std::cerr << "lines lost from \"" << file << "\": " << reason << std::endl;
  return true;
}

void C_TelemetryLogParser::ReadRecords() {
  struct T_Parsing {  // ends with the loop, also through an error
    bool& parsing;
    ~T_Parsing() { parsing = false; }
  } parsing{m_Parsing = true};
  try {
    // Ends early when the decoding of a record has failed: its error leaves Finish.
    while (m_Consumed < m_FileSize && !m_Workers.Failed()) {
      // Each record is read into the job it goes with: a data record stays
      // there for its decoding.
      T_RecordJob& job = Job();
      ReadNextRecord(job.Record());
      HandleRecord(job.Record());
      if (job.Data) {
        job.NewlineAfter = true;
        m_Workers.Submit();
      } else {
        m_Dump << '\n';
        if (job.Text.size() >= JOB_TEXT) m_Workers.Submit();
      }
    }
    Job();
    m_Workers.Submit();
    m_Workers.Finish();
  } catch (...) {
    // The dump lines made before the error are written, after everything
    // of the records before it; the error of one of those comes first.
    std::exception_ptr earlier;
    try {
      Job().Data = false;
      m_Workers.Submit();
    } catch (...) {
    }
    try {
      m_Workers.Finish();
    } catch (...) {
      earlier = std::current_exception();
    }
    if (earlier) std::rethrow_exception(earlier);
    throw;
  }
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
  Job();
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
  // The rule line and the record's type, in one piece.
  static const size_t rule = strlen(LOG_DUMP_RULE);
  char line[128];
  std::memcpy(line, LOG_DUMP_RULE, rule);
  char* end = std::to_chars(line + rule, line + sizeof line, static_cast<unsigned int>(record.Type)).ptr;
  *end++ = '\n';
  m_Dump.write(line, end - line);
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
  Job();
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
  T_RecordJob& job = Job();
  const UINT8 configCount = CheckDataRecord(record);
  // The config sections are read here, in the order of the records; a
  // worker decodes the data sections after them.
  job.Configs.clear();
  UINT32 offset = LOGRECORD_DATA_FIRST_CONFIG;
  T_AdaptorConfigSection& config = m_Config;
  for (unsigned int i = 0; i < configCount; ++i) {
    offset = ReadConfigSection(record, offset, config);
    if (config.IDs.empty()) continue;
    m_Dump << config << '\n';
    const UINT8 interval = static_cast<UINT8>(config.Interval);
    std::shared_ptr<const T_AdaptorConfigSection>& latest = m_Latest[interval];
    if (!latest) m_Configured.push_back(interval);
    // Most records repeat the config sections of the record before: those
    // are the same as before, and kept once.
    if (!latest || latest->IDs != config.IDs) latest = std::make_shared<const T_AdaptorConfigSection>(config);
    job.Configs.push_back(latest);
  }
  job.Latest.clear();
  for (UINT8 interval : m_Configured) job.Latest.push_back(m_Latest[interval]);
  if (&record != &job.Record()) std::memcpy(job.Record().Bytes(), record.Bytes(), record.Length);
  job.Time = record.Time;
  job.SectionsAt = offset;
  job.Data = true;
  if (!m_Parsing) {
    m_Workers.Submit();
    m_Workers.Finish();
  }
}

}  // namespace telemetry
}  // namespace ostrel
