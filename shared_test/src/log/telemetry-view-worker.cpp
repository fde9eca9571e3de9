#include "shared_test/src/log/telemetry-view-worker.h"

#include <cstring>

#include "shared_test/src/log/telemetry-log-record-adapter.h"

namespace ostrel {
namespace telemetry {

std::vector<std::pair<E_MEASValueID, std::string>>& T_ViewPiece::CountSlot() {
  auto& values = Sections[SectionCount].Values;
  size_t& kept = m_SlotKept[SectionCount];
  m_KeptValues = m_KeptValues - kept + values.capacity();
  kept = values.capacity();
  return values;
}

T_AdaptorDataSection& T_ViewPiece::NextSection() {
  if (SectionCount == Sections.size()) {
    Sections.emplace_back();
    Times.emplace_back();
    m_SlotKept.push_back(0);
  }
  // A slot keeps the storage of a few values for the next section; one that
  // held a long section gives it back, and so does every slot while all of
  // them keep more than their share, so that what the pieces hold stays
  // within their bounds whatever the order of long and short sections.
  auto& values = CountSlot();
  if (values.capacity() > SLOT_VALUES_KEPT || m_KeptValues > PIECE_VALUES_KEPT) {
    std::vector<std::pair<E_MEASValueID, std::string>>().swap(values);
    CountSlot();
  }
  return Sections[SectionCount];
}

void T_ViewPiece::AddSection(UINT64 time) {
  CountSlot();
  Times[SectionCount] = time;
  ValueCount += Sections[SectionCount].Values.size();
  ++SectionCount;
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
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Handed == nullptr; });
    error = m_Error;
    m_Error = nullptr;
    m_Handed = &m_Pieces[m_Filling];
  }
  m_Changed.notify_all();
  m_Filling ^= 1;
  m_Pieces[m_Filling].Text.clear();
  m_Pieces[m_Filling].ClearRecord();
  if (error) std::rethrow_exception(error);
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
    // An error here ends the parse where it struck: neither the dump nor
    // the view gets anything handed after it. Every error, of the view or
    // of the dump's storage, goes to the parser, never out of this thread.
    const bool failed = m_Failed;
    const bool toView = !piece.DumpOnly;
    lock.unlock();
    if (!failed) {
      try {
        char* text = m_Dump.Reserve(piece.Text.size());
        std::memcpy(text, piece.Text.data(), piece.Text.size());
        m_Dump.Commit(text + piece.Text.size());
        if (toView && piece.Starts) {
          m_View.NewRecord(piece.Time);
          for (const T_AdaptorConfigSection& config : piece.Configs) m_View.Add(config);
        }
        for (size_t i = 0; i < piece.SectionCount; ++i) {
          const T_AdaptorDataSection& section = piece.Sections[i];
          m_Dump.Commit(FormatDataSection(m_Dump.Reserve(DataSectionTextBound(section)), section));
          if (toView) m_View.Append(section, piece.Times[i]);
        }
        if (toView && piece.Ends) m_View.Dump();
      } catch (...) {
        lock.lock();
        m_Error = std::current_exception();
        m_Failed = true;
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
