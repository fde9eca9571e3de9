// Reader of the device's telemetry log files: checks every record, writes a
// readable dump "res.txt" beside the log file and the CSV view of the data
// records, and prints the number of data sections of each interval. A few
// further threads, as many as the cores the process may run on leave room
// for, decode the data records and write what they make in the order of the
// records while reading goes on; ending the parser, also through an error,
// lets them finish first. On one core the reading thread decodes each record
// itself.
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
// for a data value whose ID no config section of its record lists. An
// output that cannot be opened or written ("res.txt" or the CSV file) does
// not end the parse: once it ends, each output that lost lines is named on
// standard error with the reason, and then, unless the parse itself failed,
// -1 is raised for them. A log that is itself one of the outputs is refused
// with -1 before anything is opened.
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

  // The whole run; see ParseLogFile.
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
  FILE* m_File = nullptr;
  // For the whole file: the latest config section of each interval, and
  // the intervals that have one, in the order first met.
  std::array<std::shared_ptr<const T_AdaptorConfigSection>, MEASInterval_Invalid + 1> m_Latest;
  std::vector<UINT8> m_Configured;
  T_AdaptorConfigSection m_Config;  // the config section being read
  T_AdaptorHeader m_Header;
  // The dump is ten times the log: a further thread writes it. Ending the
  // parser, also through an error, writes everything put into it.
  C_DumpFile m_DumpFile;
  C_TextSink m_DumpText;  // the parser's own dump lines, into the job at hand
  std::ostream m_Dump;
  C_TelemetryParseView m_View;
  // Decode the data sections and write the outputs; end before both.
  C_RecordWorkers m_Workers;
  bool m_Parsing = false;  // in Parse: records are handed over while reading goes on
  UINT64 m_FileSize = 0;
  UINT64 m_Consumed = 0;

  // The job at hand, which the parser's dump lines go into.
  T_RecordJob& Job();
  // Reads, checks and hands over every record of the open log file.
  void ReadRecords();
  // Names file on standard error with the failure kept in loss, if any;
  // true when there was one.
  static bool ReportLoss(const std::string& file, C_OutputLoss& loss);
};

}  // namespace telemetry
}  // namespace ostrel

#endif
