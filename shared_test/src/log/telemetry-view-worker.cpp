#include "shared_test/src/log/telemetry-view-worker.h"

namespace ostrel {
namespace telemetry {

T_AdaptorDataSection& T_ViewPiece::NextSection(UINT64 time) {
  if (SectionCount == Sections.size()) {
    Sections.emplace_back();
    Times.emplace_back();
  }
  Times[SectionCount] = time;
  return Sections[SectionCount++];
}

C_ViewWorker::~C_ViewWorker() {
  if (!m_Thread.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Handed == nullptr; });
    m_Stop = true;
  }
  m_Changed.notify_all();
  m_Thread.join();
}

void C_ViewWorker::Rethrow() {
  if (m_Error) {
    std::exception_ptr error = m_Error;
    m_Error = nullptr;
    std::rethrow_exception(error);
  }
}

void C_ViewWorker::Hand() {
  if (!m_Thread.joinable()) m_Thread = std::thread(&C_ViewWorker::Run, this);
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Handed == nullptr; });
    Rethrow();
    m_Handed = &m_Pieces[m_Filling];
  }
  m_Changed.notify_all();
  m_Filling ^= 1;
  m_Pieces[m_Filling].Clear();
}

void C_ViewWorker::Finish() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  m_Changed.wait(lock, [this] { return m_Handed == nullptr; });
  Rethrow();
}

void C_ViewWorker::Run() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  for (;;) {
    m_Changed.wait(lock, [this] { return m_Handed != nullptr || m_Stop; });
    if (m_Handed == nullptr) return;
    const T_ViewPiece& piece = *m_Handed;
    const bool failed = static_cast<bool>(m_Error);
    lock.unlock();
    if (!failed) {  // after an error the parse ends: nothing more reaches the view
      try {
        if (piece.Starts) {
          m_View.NewRecord(piece.Time);
          for (const T_AdaptorConfigSection& config : piece.Configs) m_View.Add(config);
        }
        for (size_t i = 0; i < piece.SectionCount; ++i)
          m_View.Append(piece.Sections[i], piece.Times[i]);
        if (piece.Ends) m_View.Dump();
      } catch (...) {
        lock.lock();
        m_Error = std::current_exception();
        lock.unlock();
      }
    }
    lock.lock();
    m_Handed = nullptr;
    m_Changed.notify_all();
  }
}

}  // namespace telemetry
}  // namespace ostrel
