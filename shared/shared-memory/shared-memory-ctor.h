// One named object of type T inside a shared-memory segment: constructed by
// the creator, found by name by the others.
#ifndef HX420_SHARED_SHARED_MEMORY_SHARED_MEMORY_CTOR_H
#define HX420_SHARED_SHARED_MEMORY_SHARED_MEMORY_CTOR_H

#include <string>

#include "shared/exceptions.h"
#include "shared/shared-memory/shared-memory-tplt.h"

namespace ostrel {
namespace shared_memory {

template <class T>
class C_SharedMemoryCtor : public C_SharedMemoryTplt<T> {
 public:
  // Constructs one T (default constructor) under objectName; an object of
  // that name already in the segment is an error of Boost.Interprocess.
  C_SharedMemoryCtor(std::string segmentName, std::string mutexName, std::string objectName,
                     T_Create tag)
      : C_SharedMemoryTplt<T>(segmentName, mutexName, tag),
        m_ObjectName(objectName),
        m_pObject(this->Segment().template construct<T>(m_ObjectName.c_str())()) {
    if (m_pObject == nullptr) {
      throw C_MsgException(-1, "Shared value not constructed %s:%d,", OSTREL_FILE, __LINE__);
    }
  }

  // Finds the T of objectName in the opened segment; a damaged index, or an
  // object of that name that is no T, is an interprocess_exception.
  C_SharedMemoryCtor(std::string segmentName, std::string mutexName, std::string objectName,
                     T_Open tag)
      : C_SharedMemoryTplt<T>(segmentName, mutexName, tag),
        m_ObjectName(objectName),
        m_pObject(this->FindChecked(m_ObjectName)) {
    if (m_pObject == nullptr) {
      throw C_MsgException(-1, "Shared value not found %s:%d,", OSTREL_FILE, __LINE__);
    }
  }

  virtual ~C_SharedMemoryCtor() {
    if (m_pObject != nullptr && this->IsCreator()) {
      this->Segment().template destroy<T>(m_ObjectName.c_str());
    }
    m_pObject = nullptr;
  }

  const std::string& ObjectName() const { return m_ObjectName; }
  // The object in the segment.
  T& Object() { return *m_pObject; }
  const T& Object() const { return *m_pObject; }

 private:
  std::string m_ObjectName;
  T* m_pObject;
};

}  // namespace shared_memory
}  // namespace ostrel

#endif
