#include "shared_test/src/log/telemetry-view-worker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iostream>

#include "shared/exceptions.h"
#include "shared_test/src/log/telemetry-log-record-adapter.h"

namespace ostrel {
namespace telemetry {

namespace {
const int ERROR_LOG_RECORD = 9;
const char* const SUMMARY_RULE = "------------------------------------------------";
// What one data record may make the reader hold and write, in CSV cells and
// dump values for each byte of the record: far above what real logs make
// (one or two), low enough that a crafted record cannot fill memory or disk.
const UINT64 CELLS_PER_RECORD_BYTE = 64;
const size_t INTERVALS = MEASInterval_Invalid + 1;
static_assert(INTERVALS % 64 == 0, "the intervals met are kept as whole words of bits");
const std::vector<E_MEASValueID> NO_IDS;  // of an interval without a config section
// A worker hands its dump text over in chunks of about CHUNK_BYTES; a job
// whose text waits for earlier records to be written holds at most
// JOB_TEXT_BYTES of it (and one chunk). A table of more than JOB_TABLE_BYTES
// waits for its record's turn and is then written by its worker without a
// copy, so that the jobs in flight hold at most that much table each, and
// only the record being written a longer one.
const size_t CHUNK_BYTES = 1 << 17;
const size_t JOB_TEXT_BYTES = 1 << 19;
const size_t JOB_TABLE_BYTES = 1 << 20;
// The most dump text of the parser's own (rule lines, header tables, config
// sections) that a job in flight holds or keeps room for.
const size_t JOB_PARSER_TEXT_BYTES = 256 << 10;
// The jobs that one wake-up of a worker is for: a worker sleeps until this
// many wait, or jobs of this many bytes of records and text, takes them all,
// and wakes the writers once for them. Long records go nearly one by one,
// so that the writers are not left waiting for a long batch.
const UINT64 BATCH_JOBS = 32;
const size_t BATCH_BYTES = 24 << 10;
// The parser hands over jobs of at most this many bytes of records and text
// that are not yet written: the ring holds many short records, few long ones.
const size_t FLIGHT_BYTES = 512 << 10;
// A job that made this much text and table wakes the writers at once, as
// the writing of it is worth a wake-up; the others wait for the batch's end.
const size_t WAKE_BYTES = 32 << 10;
// Dump text of a job up to this size is gathered into the dump's large
// writes; longer text is written as it is.
const size_t GATHERED_BYTES = 512 << 10;
// Buffers larger than this are given back instead of used again.
const size_t KEPT_BYTES = 4 << 20;
// What each job of the ring keeps for the next one: the text of the
// parser's own and the table, and a record buffer that took no long record.
const size_t TEXT_KEPT_BYTES = 16 << 10;
const size_t TABLE_KEPT_BYTES = 16 << 10;
const UINT32 RECORD_KEPT_BYTES = 16 << 10;

const std::array<UINT64, INTERVALS>& Periods() {
  static const std::array<UINT64, INTERVALS> periods = [] {
    std::array<UINT64, INTERVALS> table{};
    for (size_t interval = 0; interval < INTERVALS; ++interval)
      table[interval] = TimeOfInterval(static_cast<E_MeasInterval>(interval));
    return table;
  }();
  return periods;
}
}  // namespace

char* T_TextChunk::Reserve(size_t size) {
  if (Capacity - Size < size) {
    const size_t capacity = std::max({2 * Capacity, Size + size, static_cast<size_t>(1) << 16});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (Size > 0) std::memcpy(data.get(), Data.get(), Size);
    Data = std::move(data);
    Capacity = capacity;
  }
  return Data.get() + Size;
}

void T_RecordJob::Clear(bool keepRecord) {
  if (Text.capacity() > TEXT_KEPT_BYTES) std::string().swap(Text);
  if (!keepRecord && m_Record && m_Record->Length > RECORD_KEPT_BYTES) m_Record.reset();
  Text.clear();
  Data = NewlineAfter = false;
  Configs.clear();
  Latest.clear();
  m_Chunks.clear();
  m_ChunkBytes = 0;
  m_Done = false;
  m_Error = nullptr;
  m_Summary.clear();
  m_Table.clear();
  m_TableWritten = false;
}

// What one decoding thread keeps from job to job.
struct C_RecordWorkers::T_Worker {
  // Appends to the file of view, and keeps its failures with those of view.
  explicit T_Worker(const C_TelemetryParseView& view) : View(view.Output()) {}
  // Its tables are taken out for the writer, or written by the worker
  // itself when their records' turn has come.
  C_TelemetryParseView View;
  T_AdaptorDataSection Section;
  std::array<const T_AdaptorConfigSection*, INTERVALS> ConfigOf{};
  // By interval, for the record at hand: whether it was met (a bit each),
  // its running section time and its number of data sections.
  std::array<UINT64, INTERVALS / 64> Listed{};
  bool IsListed(UINT8 interval) const { return (Listed[interval / 64] >> (interval % 64)) & 1; }
  std::array<UINT64, INTERVALS> SectionTime{};
  std::array<UINT64, INTERVALS> SectionCount{};
  T_TextChunk Out;  // dump text not yet handed over
  // The dump text of each interval's sections, made ready for the IDs of
  // its latest config section, and checked against them once a record: the
  // number of the record it was checked for (records count from 1), and
  // whether it serves (it does not for sections of many values).
  UINT64 Records = 0;
  std::array<C_SectionFormat, INTERVALS> Formats;
  std::array<UINT64, INTERVALS> Checked{};
  std::array<bool, INTERVALS> Formatted{};
  std::array<T_TextRef, C_SectionFormat::MAX_VALUES> Texts;
  // The layout of each interval's rows in the record at hand, and the
  // number of the record it was found for.
  std::array<const C_TelemetryParseView::T_RowPlan*, INTERVALS> RowPlans{};
  std::array<UINT64, INTERVALS> RowChecked{};
  // The format of the section at offset, made ready for the record at
  // hand; null where the section is read value by value: for sections of
  // many values, and for one whose header or length is wrong (its error is
  // raised there).
  const C_SectionFormat* FormatAt(const T_LogRecord& record, UINT32 offset);
};

inline __attribute__((always_inline)) const C_SectionFormat* C_RecordWorkers::T_Worker::FormatAt(
    const T_LogRecord& record, UINT32 offset) {
  const UINT32 end = record.Length - LOGRECORD_CRC_BYTES;
  if (end - offset < LOGRECORD_DATA_SECTION_HEADER) return nullptr;  // offset < end
  const UINT8* header = record.Bytes() + offset;
  const UINT8 interval = header[4];
  if (Checked[interval] != Records) {
    Checked[interval] = Records;
    const T_AdaptorConfigSection* config = ConfigOf[interval];
    const std::vector<E_MEASValueID>* ids = config == nullptr ? nullptr : &config->IDs;
    const E_MeasInterval which = static_cast<E_MeasInterval>(interval);
    Formatted[interval] = ids == nullptr || ids->size() <= C_SectionFormat::MAX_VALUES;
    if (Formatted[interval] && !Formats[interval].MadeFor(which, ids)) Formats[interval].Make(which, ids);
  }
  if (!Formatted[interval]) return nullptr;
  const C_SectionFormat& format = Formats[interval];
  const UINT32 length = ReadLE32(header);
  if (length < format.Needed() || length > end - offset) return nullptr;
  return &format;
}

C_RecordWorkers::C_RecordWorkers(C_TelemetryParseView& view, C_DumpFile& dump,
                                 unsigned int workers)
    : m_View(view),
      m_Dump(dump),
      m_Inline(workers == 0),
      // Inline, one job at a time; else room for a batch of every worker
      // and two more, half of which the parser may fill while the rest are
      // decoded and written.
      m_Jobs(workers == 0 ? 1 : BATCH_JOBS * workers + 2 * BATCH_JOBS) {
  for (unsigned int i = 0; i < std::max(workers, 1u); ++i) m_Workers.emplace_back(new T_Worker(view));
  m_Spare.reserve(m_Workers.size() + 1);  // the writer keeps spares without allocating
}

template <typename Predicate>
void C_RecordWorkers::AwaitProgress(std::unique_lock<std::mutex>& lock, Predicate done) {
  ++m_ProgressWaiters;
  m_Progress.wait(lock, done);
  --m_ProgressWaiters;
}

bool C_RecordWorkers::HalfFree() const {
  return m_Submitted - Written() <= m_Jobs.size() / 2 && m_FlightBytes <= FLIGHT_BYTES / 2;
}

void C_RecordWorkers::WakeWorkers() {
  if (m_Taken < m_Submitted) m_Work.notify_all();
}

void C_RecordWorkers::WakeWriters() {
  if (m_WriterWaits) m_Writer.notify_one();
  if (m_TableWriterWaits) m_TableWriter.notify_one();
}

C_RecordWorkers::~C_RecordWorkers() {
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Threads.empty()) {
      WakeWorkers();
      AwaitProgress(lock, [this] { return Written() == m_Submitted; });
    }
    m_Stop = true;
  }
  m_Work.notify_all();
  m_Writer.notify_all();
  m_TableWriter.notify_all();
  for (std::thread& thread : m_Threads) thread.join();
}

void C_RecordWorkers::Start() {
  try {
    m_Threads.emplace_back(&C_RecordWorkers::Write, this);
    m_Threads.emplace_back(&C_RecordWorkers::WriteTables, this);
    for (auto& worker : m_Workers) m_Threads.emplace_back(&C_RecordWorkers::Work, this, std::ref(*worker));
  } catch (...) {  // none of them is kept: the next job tries again
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Stop = true;
    }
    m_Work.notify_all();
    m_Writer.notify_all();
    m_TableWriter.notify_all();
    for (std::thread& thread : m_Threads) thread.join();
    m_Threads.clear();
    m_Stop = false;
    throw;
  }
}

T_RecordJob& C_RecordWorkers::Job() {
  if (!m_Ready) {
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      // Once all are in flight, or their bytes, the parser waits until half
      // of them are written: fewer wake-ups of a thread that has nothing to do.
      if (m_Submitted - Written() == m_Jobs.size() || m_FlightBytes >= FLIGHT_BYTES) {
        WakeWorkers();
        m_ParserWaits = true;
        m_Free.wait(lock, [this] { return HalfFree(); });
        m_ParserWaits = false;
      }
    }
    // Written: no thread touches it. The one job of the inline run keeps
    // its record buffer whatever it held.
    Slot(m_Submitted).Clear(m_Inline);
    m_Ready = true;
  }
  return Slot(m_Submitted);
}

void C_RecordWorkers::Submit() {
  if (m_Inline) {
    SubmitInline();
    return;
  }
  const bool large = Job().Text.size() > JOB_PARSER_TEXT_BYTES;
  if (m_Threads.empty()) Start();
  std::unique_lock<std::mutex> lock(m_Mutex);
  T_RecordJob& job = Slot(m_Submitted);
  job.m_Bytes = job.Text.size() + (job.Data ? job.Record().Length : 0);
  m_WaitingBytes += job.m_Bytes;
  m_FlightBytes += job.m_Bytes;
  ++m_Submitted;
  m_Ready = false;
  // A worker is woken for a batch of jobs, not for each.
  if (m_Submitted - m_Taken >= BATCH_JOBS || m_WaitingBytes >= BATCH_BYTES) m_Work.notify_one();
  // A long text of the parser's own is written before the parser goes on,
  // so that the jobs in flight hold little of it.
  if (large) {
    WakeWorkers();
    AwaitProgress(lock, [this] { return Written() == m_Submitted; });
  }
}

void C_RecordWorkers::SubmitInline() {
  T_RecordJob& job = Job();
  const UINT64 seq = m_Submitted;
  // After a failed record nothing more is decoded or written.
  const bool dropped = m_Failed;
  if (!dropped) Decode(*m_Workers.front(), seq, job);  // writes the text and the table
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Taken = m_Written = m_TablesWritten = ++m_Submitted;
    m_Ready = false;
    if (job.m_Error && !m_Failed) {
      m_Failed = m_TablesFailed = true;
      m_Error = job.m_Error;
    }
  }
  if (!dropped && !job.m_Error && job.Data) std::cout << job.m_Summary;
}

void C_RecordWorkers::Finish() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  WakeWorkers();
  AwaitProgress(lock, [this] { return Written() == m_Submitted; });
  if (m_Error) {
    std::exception_ptr error = m_Error;
    m_Error = nullptr;
    m_Failed = m_TablesFailed = false;  // for a parse that follows
    std::rethrow_exception(error);
  }
}

bool C_RecordWorkers::Failed() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Failed;
}

void C_RecordWorkers::Work(T_Worker& worker) {
  std::unique_lock<std::mutex> lock(m_Mutex);
  for (;;) {
    m_Work.wait(lock, [this] { return m_Taken < m_Submitted || m_Stop; });
    if (m_Taken == m_Submitted) return;
    // All the jobs waiting, up to a batch, in one hand-over.
    const UINT64 first = m_Taken;
    UINT64 end = first;
    size_t bytes = 0;
    while (end < m_Submitted && end - first < BATCH_JOBS && bytes < BATCH_BYTES) bytes += Slot(end++).m_Bytes;
    m_WaitingBytes -= bytes;
    m_Taken = end;
    for (UINT64 seq = first; seq < end; ++seq) {
      T_RecordJob& job = Slot(seq);
      const bool dropped = m_Failed;  // an earlier record failed: this one is not written
      lock.unlock();
      if (!dropped) Decode(worker, seq, job);
      lock.lock();
      job.m_Done = true;
      if (job.m_ChunkBytes + job.m_Table.size() >= WAKE_BYTES) WakeWriters();
    }
    WakeWriters();
  }
}

bool C_RecordWorkers::AwaitTurn(UINT64 seq) {
  std::unique_lock<std::mutex> lock(m_Mutex);
  WakeWriters();  // the jobs before it in this worker's batch are done
  AwaitProgress(lock, [this, seq] { return m_TablesWritten == seq; });
  return !m_TablesFailed;
}

void C_RecordWorkers::Emit(T_Worker& worker, UINT64 seq, T_RecordJob& job, bool last) {
  if (m_Inline) return;  // the text went to the dump as it was made
  std::unique_lock<std::mutex> lock(m_Mutex);
  job.m_ChunkBytes += worker.Out.Size;
  job.m_Chunks.push_back(std::move(worker.Out));
  worker.Out = T_TextChunk();
  if (!m_Spare.empty()) {
    worker.Out = std::move(m_Spare.back());
    m_Spare.pop_back();
  }
  // The last text of a job waits for the end of the batch; a long record's
  // text is written while it is decoded.
  if (!last && m_WriterWaits && seq == m_Written) m_Writer.notify_one();
  if (job.m_ChunkBytes > JOB_TEXT_BYTES) {
    WakeWriters();
    AwaitProgress(lock, [&job] { return job.m_ChunkBytes <= JOB_TEXT_BYTES; });
  }
}

void C_RecordWorkers::Decode(T_Worker& worker, UINT64 seq, T_RecordJob& job) {
  T_TextChunk& out = worker.Out;
  out.Size = 0;
  C_TelemetryParseView& view = worker.View;
  // The configs of the intervals, for this record only.
  struct T_Configs {
    T_Worker& worker;
    const T_RecordJob& job;
    ~T_Configs() {
      for (const auto& config : job.Latest) worker.ConfigOf[static_cast<UINT8>(config->Interval)] = nullptr;
    }
  } configs{worker, job};
  // Where the text goes: the worker's buffer, handed over in chunks; inline,
  // the dump's own buffer, as it is made.
  auto room = [this, &out](size_t size) { return m_Inline ? m_Dump.Reserve(size) : out.Reserve(size); };
  auto taken = [this, &out](char* end) {
    if (m_Inline) {
      m_Dump.Commit(end);
    } else {
      out.Size = static_cast<size_t>(end - out.Data.get());
    }
  };
  // The job is the first one not yet written; inline, always.
  bool turn = m_Inline;
  try {
    if (!job.Text.empty()) {
      char* text = room(job.Text.size());
      std::memcpy(text, job.Text.data(), job.Text.size());
      taken(text + job.Text.size());
    }
    if (job.Data) {
      const T_LogRecord& record = job.Record();
      const UINT64 time = job.Time;
      const auto& periods = Periods();
      auto list = [&worker, time](E_MeasInterval interval) {
        worker.Listed[interval / 64] |= 1ull << (interval % 64);
        worker.SectionTime[interval] = time;
        worker.SectionCount[interval] = 0;
      };
      worker.Listed.fill(0);
      view.NewRecord(time);
      for (const auto& config : job.Configs) {
        view.Add(*config);
        list(config->Interval);
      }
      for (const auto& config : job.Latest)
        worker.ConfigOf[static_cast<UINT8>(config->Interval)] = config.get();
      const size_t columns = view.Columns();

      const UINT64 bound = CELLS_PER_RECORD_BYTE * record.Length;
      UINT64 cells = 0;  // of the rows and the dump lines of this record so far
      T_AdaptorDataSection& section = worker.Section;
      ++worker.Records;
      UINT32 offset = job.SectionsAt;
      const UINT32 end = record.Length - LOGRECORD_CRC_BYTES;
      while (offset < end) {
        // Most sections are read and written as their interval's format
        // gives them; the others value by value, with the same texts.
        const C_SectionFormat* format = worker.FormatAt(record, offset);
        const UINT32 at = offset;
        E_MeasInterval interval;
        size_t values;
        if (format != nullptr) {
          interval = static_cast<E_MeasInterval>(record.Bytes()[offset + 4]);
          values = format->Values();
          offset += ReadLE32(record.Bytes() + offset);
        } else {
          offset = ReadDataSection(record, offset, worker.ConfigOf.data(), section);
          interval = section.Interval;
          values = section.Values.size();
        }
        cells += columns + 1 + values;
        if (cells > bound) {
          throw C_MsgException(ERROR_LOG_RECORD,
                               "Data record of %u bytes makes more than %llu CSV cells and values, "
                               "%llu a byte %s:%d",
                               static_cast<unsigned int>(record.Length),
                               static_cast<unsigned long long>(bound),
                               static_cast<unsigned long long>(CELLS_PER_RECORD_BYTE), OSTREL_FILE,
                               __LINE__);
        }
        // An interval that only an earlier record configured starts at this record's time too.
        if (!worker.IsListed(interval)) list(interval);
        worker.SectionTime[interval] += periods[interval];
        // The section goes to the dump, then to the view, which refuses a
        // value whose ID none of this record's config sections lists.
        if (format != nullptr) {
          const UINT8* first = record.Bytes() + at + LOGRECORD_DATA_SECTION_HEADER;
          taken(format->Format(room(format->TextBound()), first, worker.Texts.data()));
          // The row's layout, found once a record for each interval.
          const T_TextRef* texts = worker.Texts.data();
          if (worker.RowChecked[interval] != worker.Records) {
            const T_AdaptorConfigSection* config = worker.ConfigOf[interval];
            const std::vector<E_MEASValueID>& ids = config == nullptr ? NO_IDS : config->IDs;
            worker.RowPlans[interval] = &view.RowPlan(interval, ids);
            worker.RowChecked[interval] = worker.Records;
          }
          view.Append(*worker.RowPlans[interval], texts, worker.SectionTime[interval]);
        } else {
          taken(FormatDataSection(room(DataSectionTextBound(section)), section));
          view.Append(section, worker.SectionTime[interval]);
        }
        ++worker.SectionCount[interval];
        if (out.Size >= CHUNK_BYTES) Emit(worker, seq, job, false);
        if (!turn && view.RowsBytes() > JOB_TABLE_BYTES) {
          // After a failed record nothing is written: this one goes no further.
          if (!AwaitTurn(seq)) {
            view.Discard();
            return;
          }
          turn = true;
        }
      }
      std::string& summary = job.m_Summary;
      summary = SUMMARY_RULE;
      summary += '\n';
      for (size_t word = 0; word < worker.Listed.size(); ++word) {
        for (UINT64 bits = worker.Listed[word]; bits != 0; bits &= bits - 1) {
          const size_t interval = 64 * word + static_cast<size_t>(__builtin_ctzll(bits));
          char line[64];  // "Interval 255 count " and at most 20 digits
          std::memcpy(line, "Interval ", 9);
          char* p = std::to_chars(line + 9, line + 12, interval).ptr;
          std::memcpy(p, " count ", 7);
          p = std::to_chars(p + 7, line + sizeof line, worker.SectionCount[interval]).ptr;
          *p++ = '\n';
          summary.append(line, static_cast<size_t>(p - line));
        }
      }
    }
    if (job.NewlineAfter) {
      char* text = room(1);
      *text = '\n';
      taken(text + 1);
    }
    if (job.Data) {
      // A long table whose turn has come is written here, without a copy.
      if (turn) {
        view.Dump();
        job.m_TableWritten = true;
      } else {
        view.TakeTable(job.m_Table);
      }
    }
  } catch (...) {
    job.m_Error = std::current_exception();
    view.Discard();  // the view starts afresh with the next record
  }
  try {
    Emit(worker, seq, job, true);
  } catch (...) {  // no room to hand the text over: it is lost, and the record fails
    if (!job.m_Error) job.m_Error = std::current_exception();
  }
}

void C_RecordWorkers::Recycle(T_TextChunk& chunk) {
  if (chunk.Capacity > 0 && chunk.Capacity <= KEPT_BYTES && m_Spare.size() <= m_Workers.size()) {
    chunk.Size = 0;
    m_Spare.push_back(std::move(chunk));
  }
  chunk = T_TextChunk();
}

void C_RecordWorkers::Write() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  for (;;) {
    m_WriterWaits = true;
    m_Writer.wait(lock, [this] {
      if (m_Written < m_Submitted) {
        const T_RecordJob& job = Slot(m_Written);
        return !job.m_Chunks.empty() || job.m_Done;
      }
      return m_Stop;
    });
    m_WriterWaits = false;
    if (m_Written == m_Submitted) return;
    T_RecordJob& job = Slot(m_Written);
    const bool failed = m_Failed;
    if (!job.m_Chunks.empty()) {
      T_TextChunk chunk = std::move(job.m_Chunks.front());
      job.m_Chunks.pop_front();
      lock.unlock();
      if (!failed && chunk.Size > 0) {
        // Short texts go into the dump's large writes; long ones at once.
        if (chunk.Size <= GATHERED_BYTES) {
          m_Dump.sputn(chunk.Data.get(), static_cast<std::streamsize>(chunk.Size));
        } else {
          m_Dump.Write(chunk.Data.get(), chunk.Size);
        }
      }
      lock.lock();
      job.m_ChunkBytes -= chunk.Size;
      Recycle(chunk);
      if (m_ProgressWaiters > 0) m_Progress.notify_all();
      continue;
    }
    if (job.m_Error && !m_Failed) {
      m_Failed = true;
      m_Error = job.m_Error;
    }
    ++m_Written;
    if (m_Written <= m_TablesWritten) m_FlightBytes -= job.m_Bytes;  // written whole
    if (m_ProgressWaiters > 0) m_Progress.notify_all();
    if (m_ParserWaits && HalfFree()) m_Free.notify_one();
  }
}

void C_RecordWorkers::WriteTables() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  for (;;) {
    m_TableWriterWaits = true;
    m_TableWriter.wait(lock, [this] {
      if (m_TablesWritten < m_Submitted) return Slot(m_TablesWritten).m_Done;
      return m_Stop;
    });
    m_TableWriterWaits = false;
    if (m_TablesWritten == m_Submitted) return;
    T_RecordJob& job = Slot(m_TablesWritten);
    // Nothing after a failed record: the records after it are dropped.
    const bool write = !m_TablesFailed && !job.m_Error && job.Data;
    if (job.m_Error) m_TablesFailed = true;
    lock.unlock();
    if (write) {
      if (!job.m_TableWritten) m_View.Write(job.m_Table);
      std::cout << job.m_Summary;
    }
    if (job.m_Table.capacity() > TABLE_KEPT_BYTES) std::string().swap(job.m_Table);
    lock.lock();
    ++m_TablesWritten;
    if (m_TablesWritten <= m_Written) m_FlightBytes -= job.m_Bytes;  // written whole
    if (m_ProgressWaiters > 0) m_Progress.notify_all();
    if (m_ParserWaits && HalfFree()) m_Free.notify_one();
  }
}

}  // namespace telemetry
}  // namespace ostrel
