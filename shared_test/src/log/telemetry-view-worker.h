// Feeds the CSV view and writes the dump's data sections from a second
// thread: the parser hands over its dump text and the decoded sections of a
// data record, in pieces of bounded size, and goes on with the next ones.
#ifndef HX420_SHARED_TEST_LOG_TELEMETRY_VIEW_WORKER_H
#define HX420_SHARED_TEST_LOG_TELEMETRY_VIEW_WORKER_H

#include <condition_variable>
#include <exception>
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

// One piece of the parse: dump text, then possibly a data record's start
// for the view (NewRecord and Add of its config sections), data sections for
// the dump and the view (Append), and the record's end (Dump).
struct T_ViewPiece {
  std::string Text;  // dump lines before the sections
  bool Starts = false;
  UINT64 Time = 0;
  std::vector<T_AdaptorConfigSection> Configs;
  bool Ends = false;
  bool DumpOnly = false;  // an error ends the parse: the sections go to the dump only
  // Sections and their times; the first SectionCount are in use, the rest
  // keep their storage for the next pieces.
  std::vector<T_AdaptorDataSection> Sections;
  std::vector<UINT64> Times;
  size_t SectionCount = 0;
  size_t ValueCount = 0;

  // Everything but the text.
  void ClearRecord() {
    Starts = Ends = DumpOnly = false;
    Configs.clear();
    SectionCount = ValueCount = 0;
  }
  static const size_t SLOT_VALUES_KEPT = 256;
  // What all slots together may keep, those in use included: twice what a
  // piece holds, so that the sections of ordinary logs keep all they hold.
  static const size_t PIECE_VALUES_KEPT = 1 << 17;
  // The section to fill next; AddSection then takes it, at the given time.
  T_AdaptorDataSection& NextSection();
  void AddSection(UINT64 time);

 private:
  std::vector<size_t> m_SlotKept;  // the values each slot had room for when last seen
  size_t m_KeptValues = 0;         // and all of them together
  // Brings the count of the slot at hand up to date.
  std::vector<std::pair<E_MEASValueID, std::string>>& CountSlot();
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

class C_ViewWorker {
 public:
  C_ViewWorker(C_TelemetryParseView& view, C_DumpFile& dump) : m_View(view), m_Dump(dump) {}
  // Passes everything handed over to the view, then ends the thread.
  ~C_ViewWorker();
  C_ViewWorker(const C_ViewWorker&) = delete;
  C_ViewWorker& operator=(const C_ViewWorker&) = delete;

  // The piece being filled; the thread does not touch it.
  T_ViewPiece& Piece() { return m_Pieces[m_Filling]; }
  // Hands the piece over and clears the other one for filling. An error that
  // the view raised for an earlier piece leaves here, the piece handed all
  // the same.
  void Hand();
  // Waits until the view has taken everything handed over; its error
  // leaves here.
  void Finish();

 private:
  void Run();
  void Rethrow();

  C_TelemetryParseView& m_View;
  C_DumpFile& m_Dump;
  T_ViewPiece m_Pieces[2];
  int m_Filling = 0;
  std::thread m_Thread;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  const T_ViewPiece* m_Handed = nullptr;  // with the thread, not yet taken
  bool m_Stop = false;
  std::exception_ptr m_Error;  // of the view, for the parser
  bool m_Failed = false;       // the view raised an error
};

}  // namespace telemetry
}  // namespace ostrel

#endif
