// A named shared-memory segment with a named reader/writer mutex beside it,
// created by one process and opened by name by the others.
#ifndef HX420_SHARED_SHARED_MEMORY_SHARED_MEMORY_TPLT_H
#define HX420_SHARED_SHARED_MEMORY_SHARED_MEMORY_TPLT_H

#include <memory>
#include <string>

#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <boost/interprocess/sync/named_sharable_mutex.hpp>

#include "shared/shared-memory/shared-memory-check.h"

namespace ostrel {
namespace shared_memory {

// Tags that choose between creating and opening.
struct T_Create {};
struct T_Open {};
static const T_Create Create = T_Create();
static const T_Open Open = T_Open();

// Removes the shared-memory object of a name when made (a leftover of an
// earlier run) and again when destroyed.
class T_SharedMemoryRemover {
 public:
  explicit T_SharedMemoryRemover(const std::string& name) : m_Name(name) {
    boost::interprocess::shared_memory_object::remove(m_Name.c_str());
  }
  ~T_SharedMemoryRemover() { boost::interprocess::shared_memory_object::remove(m_Name.c_str()); }
  T_SharedMemoryRemover(const T_SharedMemoryRemover&) = delete;
  T_SharedMemoryRemover& operator=(const T_SharedMemoryRemover&) = delete;

 private:
  std::string m_Name;
};

// Owns the segment, for an object of type T, and the mutex. The creator
// removes both names when it is destroyed; an opener only unmaps them.
// Errors of Boost.Interprocess pass through unchanged. A creator that fails
// part way removes both names again, a segment made before its mutex failed
// included, so that no half-made record is left for openers to find.
// An opener checks segment and mutex before it maps them (see
// shared-memory-check.h): one that is damaged, or not finished within the
// wait, is an interprocess_exception, never a hang or a stray read.
template <class T>
class C_SharedMemoryTplt_Impl {
 public:
  // The segment holds T and half as much again for the segment's own books.
  static constexpr std::size_t SegmentSize = sizeof(T) + sizeof(T) / 2;

  C_SharedMemoryTplt_Impl(std::string segmentName, std::string mutexName, T_Create)
      : m_SegmentName(segmentName),
        m_MutexName(mutexName),
        m_pSegmentRemover(new T_SharedMemoryRemover(m_SegmentName)),
        m_pMutexRemover(new T_SharedMemoryRemover(m_MutexName)),
        m_SegmentSize(SegmentSize),
        m_Segment(boost::interprocess::create_only, m_SegmentName.c_str(), SegmentSize, nullptr,
                  DefaultPermissions),
        m_Mutex(boost::interprocess::create_only, m_MutexName.c_str(), DefaultPermissions),
        m_bCreator(true) {}

  C_SharedMemoryTplt_Impl(std::string segmentName, std::string mutexName, T_Open)
      : m_SegmentName(segmentName),
        m_MutexName(mutexName),
        m_SegmentSize(CheckManagedObject(
            m_SegmentName, T_SegmentLayout::MinimumSize<T>(),
            T_LockAt{T_SegmentLayout::IndexLockOffset, IndexLockKind()})),
        m_Segment(boost::interprocess::open_only, m_SegmentName.c_str()),
        m_Mutex(boost::interprocess::open_only, CheckedMutexName()),
        m_bCreator(false) {}

  virtual ~C_SharedMemoryTplt_Impl() {
    // Names first; the mappings go with the members (mutex, then segment).
    m_pMutexRemover.reset();
    m_pSegmentRemover.reset();
  }

  C_SharedMemoryTplt_Impl(const C_SharedMemoryTplt_Impl&) = delete;
  C_SharedMemoryTplt_Impl& operator=(const C_SharedMemoryTplt_Impl&) = delete;

  const std::string& SegmentName() const { return m_SegmentName; }
  const std::string& MutexName() const { return m_MutexName; }
  bool IsCreator() const { return m_bCreator; }
  // Readers lock it sharable, writers exclusive; the library locks it nowhere.
  boost::interprocess::named_sharable_mutex& Mutex() { return m_Mutex; }

  static const boost::interprocess::permissions DefaultPermissions;

 protected:
  boost::interprocess::managed_shared_memory& Segment() { return m_Segment; }

  // Finds the T of `name` in the opened segment, or null, after checking
  // every part of the index that the search reads. Both happen under the
  // index lock, taken within the wait for a creator; a lock held longer, or
  // a damaged index, is an interprocess_exception.
  T* FindChecked(const std::string& name) {
    T_SegmentLayout::T_Manager& manager = *m_Segment.get_segment_manager();
    std::string fault;
    T* found = nullptr;
    auto search = [&]() {
      fault = CheckNamedIndex<T>(manager, m_Segment.get_address(), m_SegmentSize, name);
      if (fault.empty()) found = manager.template find_no_lock<T>(name.c_str()).first;
    };
    const auto deadline = ReadyDeadline();
    while (!manager.try_atomic_func(search)) {
      if (std::chrono::steady_clock::now() >= deadline) ThrowLockHeld(m_SegmentName);
      PauseBeforeRetry();
    }
    if (!fault.empty()) ThrowDamaged(m_SegmentName, fault);
    return found;
  }

 private:
  const char* CheckedMutexName() const {
    CheckManagedObject(m_MutexName, T_SegmentLayout::MutexObjectSize,
                       T_LockAt{T_SegmentLayout::SharableLockOffset, SharableLockKind()});
    return m_MutexName.c_str();
  }

  std::string m_SegmentName;
  std::string m_MutexName;
  std::unique_ptr<T_SharedMemoryRemover> m_pSegmentRemover;
  std::unique_ptr<T_SharedMemoryRemover> m_pMutexRemover;
  // The size the segment had when it was checked (an opener) or made.
  std::size_t m_SegmentSize;
  boost::interprocess::managed_shared_memory m_Segment;
  boost::interprocess::named_sharable_mutex m_Mutex;
  bool m_bCreator;
};

template <class T>
const boost::interprocess::permissions C_SharedMemoryTplt_Impl<T>::DefaultPermissions(0666);

template <class T>
class C_SharedMemoryTplt : public C_SharedMemoryTplt_Impl<T> {
 public:
  C_SharedMemoryTplt(std::string segmentName, std::string mutexName, T_Create tag)
      : C_SharedMemoryTplt_Impl<T>(segmentName, mutexName, tag) {}
  C_SharedMemoryTplt(std::string segmentName, std::string mutexName, T_Open tag)
      : C_SharedMemoryTplt_Impl<T>(segmentName, mutexName, tag) {}
  virtual ~C_SharedMemoryTplt() {}
};

}  // namespace shared_memory
}  // namespace ostrel

#endif
