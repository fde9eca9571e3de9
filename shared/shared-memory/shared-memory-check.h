// Checks of a shared-memory segment that another process made, before this
// process trusts it. The objects are open to every local user, and a creator
// may die half-way, so an opener takes nothing on faith: Boost.Interprocess
// waits without end for a segment that is not finished and reads wherever a
// damaged one points. These checks run first; Boost.Interprocess then maps
// and searches only what they passed.
//
// A segment that shrinks while it is mapped is not caught: touching the lost
// pages raises SIGBUS, as with any shared mapping, and a library cannot take
// that signal for the whole process.
#ifndef HX420_SHARED_SHARED_MEMORY_SHARED_MEMORY_CHECK_H
#define HX420_SHARED_SHARED_MEMORY_SHARED_MEMORY_CHECK_H

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/sync/interprocess_mutex.hpp>
#include <boost/interprocess/sync/interprocess_recursive_mutex.hpp>
#include <boost/interprocess/sync/interprocess_sharable_mutex.hpp>

namespace ostrel {
namespace shared_memory {

// What a managed segment holds, as Boost.Interprocess lays it out: a state
// word (the creator marks the segment finished last), then the segment
// manager (its allocator, then the lock and the index of named objects),
// then the allocations. A named mutex is a state word and the mutex itself.
// n rounded up to a multiple of `to`.
constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

struct T_SegmentLayout {
  typedef boost::interprocess::managed_shared_memory::segment_manager T_Manager;
  typedef T_Manager::named_index_t T_NamedIndex;
  typedef boost::interprocess::ipcdetail::block_header<T_Manager::size_type> T_BlockHeader;

  // Bytes before the segment manager (and before a named mutex).
  static constexpr std::size_t UserOffset = boost::interprocess::ipcdetail::shmem_open_or_create<
      boost::interprocess::managed_shared_memory::memory_algorithm>::type::
      ManagedOpenOrCreateUserOffset;
  // The lock of the index of named objects: the first field after the allocator.
  static constexpr std::size_t IndexLockOffset =
      UserOffset + RoundUp(sizeof(T_Manager::segment_manager_base_type),
                           alignof(boost::interprocess::interprocess_recursive_mutex));
  // A named sharable mutex: the plain mutex after its control word.
  static constexpr std::size_t SharableLockOffset =
      UserOffset + RoundUp(sizeof(unsigned), alignof(boost::interprocess::interprocess_mutex));
  static constexpr std::size_t MutexObjectSize =
      UserOffset + sizeof(boost::interprocess::interprocess_sharable_mutex);
  // A segment with the manager and one object of type T at least.
  template <class T>
  static constexpr std::size_t MinimumSize() {
    return UserOffset + sizeof(T_Manager) + sizeof(T);
  }
  // The state word of a finished segment; 0 and 1 while it is being made.
  static const std::uint32_t Finished = 2;
};

// Both locks wrap one process-shared pthread mutex; its kind word tells how
// glibc treats the rest of it.
static_assert(sizeof(boost::interprocess::interprocess_recursive_mutex) == sizeof(pthread_mutex_t),
              "the index lock is one pthread mutex");
static_assert(sizeof(boost::interprocess::interprocess_mutex) == sizeof(pthread_mutex_t),
              "the sharable mutex's lock is one pthread mutex");

// One process-shared mutex that an object must hold at a fixed place, with
// the kind word that Boost.Interprocess gives it.
struct T_LockAt {
  std::size_t Offset;
  int Kind;
};
int IndexLockKind();
int SharableLockKind();

// The end of the wait for a creator to finish a segment or to let go of its
// lock.
std::chrono::steady_clock::time_point ReadyDeadline();
// The wait itself in milliseconds, for messages.
long ReadyWaitMs();
// One short pause of such a wait.
void PauseBeforeRetry();

// Opens the shared-memory object `name` read-only without waiting, and checks
// it before Boost.Interprocess maps it: a regular shared-memory object of at
// least minSize bytes whose state word says that its creator has finished,
// with the lock `lock` of the right kind. One still being made (0 bytes, or
// not yet marked finished) is waited for until ReadyDeadline(). Returns its
// size. Throws boost::interprocess::interprocess_exception: the error of
// shm_open as Boost.Interprocess reports it for a name that cannot be opened
// (a missing one included), corrupted_error for a damaged object,
// timeout_when_waiting_error for one not finished in time.
std::size_t CheckManagedObject(const std::string& name, std::size_t minSize, const T_LockAt& lock);

// Throws boost::interprocess::interprocess_exception with corrupted_error and
// the text "Shared memory <name> is damaged: <what>".
[[noreturn]] void ThrowDamaged(const std::string& name, const std::string& what);
// Throws it with timeout_when_locking_error: the index lock stays held.
[[noreturn]] void ThrowLockHeld(const std::string& name);

// Checks the index of named objects of an opened segment of `size` bytes
// mapped at `base`: every node that a search can reach lies whole inside the
// segment with its block header and name, and no search can run in a
// circle; each object named `name` holds one T, aligned and inside the
// segment. Run with the index lock held. Returns an empty text when sound,
// else what is wrong.
template <class T>
std::string CheckNamedIndex(const T_SegmentLayout::T_Manager& manager, const void* base,
                            std::size_t size, const std::string& name) {
  typedef T_SegmentLayout::T_NamedIndex T_Index;
  typedef T_SegmentLayout::T_BlockHeader T_Header;
  typedef T_Index::node_traits T_NodeTraits;
  typedef T_NodeTraits::node T_Node;
  typedef T_Index::value_type T_Value;
  using boost::interprocess::ipcdetail::to_raw_pointer;

  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(base);
  // [at, at + n) inside the segment and `at` aligned to `align`.
  auto inside = [begin, size](std::uintptr_t at, std::size_t n, std::size_t align) {
    return at >= begin && at - begin <= size && n <= size - (at - begin) && at % align == 0;
  };
  // The block header follows the node, rounded up to its own alignment.
  const std::size_t headerAt = RoundUp(sizeof(T_Value), alignof(T_Header));

  const T_Node* header = to_raw_pointer(manager.named_end().base().pointed_node());
  if (!inside(reinterpret_cast<std::uintptr_t>(header), sizeof(T_Node), alignof(T_Node))) {
    return "its index of named objects lies outside it";
  }
  // A sound tree has fewer nodes than fit in the segment; a walk that meets
  // more has met one twice, and a search could go round for ever.
  const std::size_t most = size / (headerAt + sizeof(T_Header)) + 1;
  std::size_t met = 0;
  std::vector<const T_Node*> pending(1, to_raw_pointer(T_NodeTraits::get_parent(header)));
  while (!pending.empty()) {
    const T_Node* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(node);
    if (++met > most || !inside(at, headerAt + sizeof(T_Header), alignof(T_Value))) {
      return "its index of named objects is broken";
    }
    const T_Header* block = reinterpret_cast<const T_Header*>(at + headerAt);
    const unsigned alignment = block->m_value_alignment;
    if (block->alloc_type() != boost::interprocess::named_type ||
        block->sizeof_char() != sizeof(char) || block->m_value_bytes > size || alignment == 0 ||
        (alignment & (alignment - 1)) != 0) {
      return "its index of named objects is broken";
    }
    // Within bounds now: the value is at most `size` bytes, its alignment a
    // power of two below 256.
    const std::uintptr_t nameAt = at + headerAt + block->name_offset();
    const std::size_t nameBytes = std::size_t(block->name_length()) + 1;
    if (!inside(nameAt, nameBytes, 1)) return "its index of named objects is broken";
    if (block->name_length() == name.size() &&
        std::memcmp(reinterpret_cast<const char*>(nameAt), name.data(), name.size()) == 0) {
      const std::uintptr_t valueAt = at + headerAt + block->value_offset();
      if (block->m_value_bytes != sizeof(T) || block->m_value_alignment != alignof(T) ||
          !inside(valueAt, sizeof(T), alignof(T))) {
        return "object " + name + " is " + std::to_string(block->m_value_bytes) +
               " bytes, not " + std::to_string(sizeof(T));
      }
    }
    pending.push_back(to_raw_pointer(T_NodeTraits::get_left(node)));
    pending.push_back(to_raw_pointer(T_NodeTraits::get_right(node)));
  }
  return std::string();
}

}  // namespace shared_memory
}  // namespace ostrel

#endif
