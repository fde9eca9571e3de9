// Feeds the CSV view from a second thread: the parser hands over the decoded
// sections of a data record, in pieces of bounded size, and goes on with the
// next ones while the view makes and writes its table.
#ifndef HX420_SHARED_TEST_LOG_TELEMETRY_VIEW_WORKER_H
#define HX420_SHARED_TEST_LOG_TELEMETRY_VIEW_WORKER_H

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/types.h"
#include "shared_test/src/log/telemetry-log-record.h"
#include "shared_test/src/log/telemetry-log-view.h"

namespace ostrel {
namespace telemetry {

// One piece of a data record for the view: its start (NewRecord and Add of
// its config sections), data sections to Append, and its end (Dump).
struct T_ViewPiece {
  bool Starts = false;
  UINT64 Time = 0;
  std::vector<T_AdaptorConfigSection> Configs;
  bool Ends = false;
  // Sections and their times; the first SectionCount are in use, the rest
  // keep their storage for the next pieces.
  std::vector<T_AdaptorDataSection> Sections;
  std::vector<UINT64> Times;
  size_t SectionCount = 0;
  size_t ValueCount = 0;

  void Clear() {
    Starts = Ends = false;
    Configs.clear();
    SectionCount = ValueCount = 0;
  }
  // The next section to fill, at the given time.
  T_AdaptorDataSection& NextSection(UINT64 time);
};

class C_ViewWorker {
 public:
  explicit C_ViewWorker(C_TelemetryParseView& view) : m_View(view) {}
  // Passes everything handed over to the view, then ends the thread.
  ~C_ViewWorker();
  C_ViewWorker(const C_ViewWorker&) = delete;
  C_ViewWorker& operator=(const C_ViewWorker&) = delete;

  // The piece being filled; the thread does not touch it.
  T_ViewPiece& Piece() { return m_Pieces[m_Filling]; }
  // Hands the piece over and clears the other one for filling. An error that
  // the view raised for an earlier piece leaves here.
  void Hand();
  // Waits until the view has taken everything handed over; its error
  // leaves here.
  void Finish();

 private:
  void Run();
  void Rethrow();

  C_TelemetryParseView& m_View;
  T_ViewPiece m_Pieces[2];
  int m_Filling = 0;
  std::thread m_Thread;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  const T_ViewPiece* m_Handed = nullptr;  // with the thread, not yet taken
  bool m_Stop = false;
  std::exception_ptr m_Error;
};

}  // namespace telemetry
}  // namespace ostrel

#endif
