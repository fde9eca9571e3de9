// Decodes the data records of a parse on a few threads at once: the parser
// reads and checks each record, decodes its config sections and hands it
// over as a job; a worker thread decodes its data sections into the dump's
// text, the CSV view's table and the interval summary; one more thread writes
// what the jobs made strictly in the order of the records (and one more
// their tables). Jobs change hands in batches: a worker is woken once
// several wait, takes several at once and wakes the writers once for them
// all. A fixed number of jobs is in flight, and what each holds is bounded,
// so that memory stays bounded whatever the log holds.
//
// With no worker threads (one core to run on, where threads only add their
// hand-overs), the parser's thread decodes each job as it is handed over and
// writes what it makes at once, with the same outputs and errors.
#ifndef HX420_SHARED_TEST_LOG_TELEMETRY_VIEW_WORKER_H
#define HX420_SHARED_TEST_LOG_TELEMETRY_VIEW_WORKER_H

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "common/types.h"
#include "shared_test/src/log/dump-file.h"
#include "shared_test/src/log/telemetry-log-record.h"
#include "shared_test/src/log/telemetry-log-view.h"

namespace ostrel {
namespace telemetry {

// Text made by a worker, in a buffer of its own.
struct T_TextChunk {
  std::unique_ptr<char[]> Data;
  size_t Size = 0;
  size_t Capacity = 0;
  // Room for size bytes more at the returned pointer; std::bad_alloc when
  // there is none, the text so far kept.
  char* Reserve(size_t size);
};

// One job: dump text, then possibly a data record whose data sections are
// still to decode.
struct T_RecordJob {
  std::string Text;  // dump lines before the data sections
  bool Data = false;  // a data record follows
  bool NewlineAfter = false;  // the dump's blank line after the data record
  UINT64 Time = 0;
  UINT32 SectionsAt = 0;  // offset of the record's first data section
  // The record's own config sections that list IDs, in order: the view's
  // columns; and the latest config section of every interval met so far.
  std::vector<std::shared_ptr<const T_AdaptorConfigSection>> Configs;
  std::vector<std::shared_ptr<const T_AdaptorConfigSection>> Latest;

  // The record buffer of the job, made on first use.
  T_LogRecord& Record() {
    if (!m_Record) m_Record.reset(new T_LogRecord);
    return *m_Record;
  }

 private:
  friend class C_RecordWorkers;
  std::unique_ptr<T_LogRecord> m_Record;
  // Made by a worker, written by the writer thread.
  std::deque<T_TextChunk> m_Chunks;  // dump text, in order
  size_t m_ChunkBytes = 0;
  bool m_Done = false;
  size_t m_Bytes = 0;  // of its record and text, for the batches
  std::exception_ptr m_Error;  // where the record's decoding ended
  std::string m_Table;  // the view's table, unless the worker wrote it
  bool m_TableWritten = false;
  std::string m_Summary;
  void Clear(bool keepRecord);
};

// An output stream buffer that appends to a text, for the dump lines that
// the parser writes itself.
class C_TextSink : public std::streambuf {
 public:
  void Target(std::string* text) { m_Text = text; }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) m_Text->push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    m_Text->append(text, static_cast<size_t>(size));
    return size;
  }

 private:
  std::string* m_Text = nullptr;
};

class C_RecordWorkers {
 public:
  // Tables go to view's file, dump text to dump, interval summaries to
  // standard output. workers: the decoding threads; 0 decodes every job on
  // the thread that hands it over.
  C_RecordWorkers(C_TelemetryParseView& view, C_DumpFile& dump, unsigned int workers);
  // Writes everything handed over, then ends the threads.
  ~C_RecordWorkers();
  C_RecordWorkers(const C_RecordWorkers&) = delete;
  C_RecordWorkers& operator=(const C_RecordWorkers&) = delete;

  // The job being filled, waiting for a free one when all are in flight;
  // the threads do not touch it.
  T_RecordJob& Job();
  // Hands the job over. An error that ends the output leaves Finish.
  void Submit();
  // Waits until everything handed over is written or dropped; the error of
  // the first record whose decoding failed, or whose output could not be
  // made, leaves here. Nothing of the records after it is written.
  void Finish();
  // A record's decoding failed: the parser may stop reading.
  bool Failed();

 private:
  struct T_Worker;
  void Start();
  void Work(T_Worker& worker);
  // Decodes and writes the job at hand on the calling thread.
  void SubmitInline();
  // Wakes the workers when jobs wait for them, and the writers when they
  // wait: before anyone waits for what those make.
  void WakeWorkers();
  void WakeWriters();
  void Decode(T_Worker& worker, UINT64 seq, T_RecordJob& job);
  // Hands out the worker's text so far as a chunk of the job, and waits
  // while the job holds more than its share of text not yet written.
  void Emit(T_Worker& worker, UINT64 seq, T_RecordJob& job, bool last);
  // Waits until the job is the first one not yet written; false when a
  // record before it failed, so that nothing of it may be written.
  bool AwaitTurn(UINT64 seq);
  // The dump's text of the jobs, in order; and their tables and interval
  // counts, in order, on a thread of their own.
  void Write();
  void WriteTables();
  T_RecordJob& Slot(UINT64 seq) { return m_Jobs[seq % m_Jobs.size()]; }

  C_TelemetryParseView& m_View;
  C_DumpFile& m_Dump;
  const bool m_Inline;  // no worker threads
  std::vector<T_RecordJob> m_Jobs;
  std::vector<std::unique_ptr<T_Worker>> m_Workers;
  std::vector<std::thread> m_Threads;
  std::mutex m_Mutex;
  // Workers wait for jobs on m_Work, the writer for text or the end of the
  // job it writes on m_Writer, and everyone else for what the writer has
  // done on m_Progress; each is woken only when waited on.
  std::condition_variable m_Work;
  std::condition_variable m_Writer;
  std::condition_variable m_Progress;
  bool m_WriterWaits = false;
  std::condition_variable m_TableWriter;
  bool m_TableWriterWaits = false;
  std::condition_variable m_Free;  // the parser waits for free jobs
  bool m_ParserWaits = false;
  unsigned int m_ProgressWaiters = 0;
  template <typename Predicate>
  void AwaitProgress(std::unique_lock<std::mutex>& lock, Predicate done);
  bool m_Ready = false;   // the job at m_Submitted may be filled
  UINT64 m_Submitted = 0;  // jobs handed over
  UINT64 m_Taken = 0;      // of them, taken by a worker
  size_t m_WaitingBytes = 0;  // the bytes of those not yet taken
  size_t m_FlightBytes = 0;   // and of those not yet written whole
  UINT64 m_Written = 0;    // of them, their dump text written or dropped
  UINT64 m_TablesWritten = 0;  // their tables and counts written or dropped
  bool m_TablesFailed = false;  // the tables' thread met a failed record
  // Jobs before this one are written whole.
  UINT64 Written() const { return std::min(m_Written, m_TablesWritten); }
  // Half the jobs, and half their bytes, are free again.
  bool HalfFree() const;
  bool m_Stop = false;
  bool m_Failed = false;       // a record's decoding failed: nothing more is written
  std::exception_ptr m_Error;  // its error, for the parser
  std::vector<T_TextChunk> m_Spare;  // chunk buffers to use again
  void Recycle(T_TextChunk& chunk);
};

}  // namespace telemetry
}  // namespace ostrel

#endif
