// Reader of the device's telemetry log files: checks every record, writes a
// readable dump "res.txt" beside the log file and the CSV view of the data
// records, and prints the number of data sections of each interval. Two
// further threads write the dump and feed the view while parsing goes on;
// ending the parser, also through an error, lets both finish first.
#ifndef HX420_SHARED_TEST_TELEMETRY_PARSER_H
#define HX420_SHARED_TEST_TELEMETRY_PARSER_H

#include <array>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/types.h"
#include "shared_test/src/log/dump-file.h"
#include "shared_test/src/log/telemetry-log-record.h"
#include "shared_test/src/log/telemetry-log-view.h"
#include "shared_test/src/log/telemetry-view-worker.h"

namespace ostrel {
namespace telemetry {

#define TELEMETRY_DUMP_FILE "res.txt"

// Parses the log file at path. Every error is an ostrel::C_MsgException (or
// the daemon settings' error) and reaches the caller: number 9 for a record
// that breaks the format, -1 for a file that cannot be opened or read and
// for a data value whose ID no config section of its record lists.
void ParseLogFile(const std::string& path);

class C_TelemetryLogParser {
 public:
  // The CSV view writes to the daemon settings' internal log directory.
  C_TelemetryLogParser();
  // The CSV view writes to csvFile.
  explicit C_TelemetryLogParser(const std::string& csvFile);
  // Closes the log file when an error has left it open.
  ~C_TelemetryLogParser();
  C_TelemetryLogParser(const C_TelemetryLogParser&) = delete;
  C_TelemetryLogParser& operator=(const C_TelemetryLogParser&) = delete;

  void Parse(std::string path);
  // Opens the log file and measures it: bytes appended later are not read.
  void Open(std::string path);
  void Close();
  UINT64 GetFileSize();
  void ReadNextRecord(T_LogRecord& record);
  void HandleRecord(const T_LogRecord& record);
  // The caller has checked that the record holds header.Count descriptions.
  void HandleHeader(const T_RecordHeaderRaw& header);
  void HandleData(const T_LogRecord& record);

 private:
  std::unique_ptr<T_LogRecord> m_Record;  // one record buffer for the whole file
  FILE* m_File = nullptr;
  T_ConfigMap m_Config;  // for the whole file: the latest section of each interval
  std::array<const T_AdaptorConfigSection*, MEASInterval_Invalid + 1> m_ConfigOf{};  // the same by interval
  T_AdaptorHeader m_Header;
  // The dump is ten times the log: a second thread writes it. Ending the
  // parser, also through an error, writes everything put into it.
  C_DumpFile m_DumpFile;
  C_TextSink m_DumpText;  // the parser's own dump lines, into the piece at hand
  std::ostream m_Dump;
  C_TelemetryParseView m_View;
  // Feeds m_View and formats the dump's data sections from a further thread;
  // ends before both.
  C_ViewWorker m_ViewWorker;
  bool m_Parsing = false;  // in Parse: the view is fed while parsing goes on
  // The IDs of the config sections of the data record at hand (those whose
  // stamp is the record's) and their number: the view's columns.
  std::vector<UINT32> m_RecordIdStamp;
  UINT32 m_RecordStamp = 0;
  size_t m_RecordColumns = 0;
  UINT64 m_FileSize = 0;
  UINT64 m_Consumed = 0;
  // By interval: its period, and for the data record at hand its running
  // section time, its number of data sections and whether it was met.
  static const size_t INTERVALS = 256;
  std::array<UINT64, INTERVALS> m_Period;
  std::array<UINT64, INTERVALS> m_SectionTime;
  std::array<UINT64, INTERVALS> m_SectionCount;
  std::array<bool, INTERVALS> m_Listed;

  void FillPeriods();
  // Hands the piece at hand to the view's thread; the dump lines go on into
  // the next one.
  void HandPiece();
};

}  // namespace telemetry
}  // namespace ostrel

#endif
