#include "shared/structs/xml/shared-string.h"

#include <cstring>

#include "shared/exceptions.h"

namespace ostrel {

C_SharedString::C_SharedString() : m_bShared(false), m_Size(0), m_pBuffer(nullptr) {}

C_SharedString::C_SharedString(char* buffer, unsigned int size)
    : m_bShared(true), m_Size(size), m_pBuffer(buffer) {
  CheckBuffer(buffer, size);
}

C_SharedString::C_SharedString(std::string text)
    : m_bShared(false), m_Size(0), m_pBuffer(nullptr) {
  String(text);
}

C_SharedString::C_SharedString(const C_SharedString& other)
    : m_bShared(false), m_Size(0), m_pBuffer(nullptr) {
  String(other.String());
}

C_SharedString::~C_SharedString() {
  if (!m_bShared) delete[] m_pBuffer;
}

void C_SharedString::CheckBuffer(const char* buffer, unsigned int size) {
  if (buffer == nullptr) THROW_MSGEXCPTN(-1, "Cannot create shared string with null pointer");
  if (size == 0) THROW_MSGEXCPTN(-1, "Cannot create shared string with size 0");
}

std::string C_SharedString::String() const {
  if (m_pBuffer == nullptr) return std::string();
  // A caller's buffer need not hold a terminator: never read past its end.
  return std::string(m_pBuffer, strnlen(m_pBuffer, m_Size));
}

void C_SharedString::String(std::string text) {
  const size_t length = text.size();
  if (m_bShared || (m_pBuffer != nullptr && m_Size - 1 >= length)) {
    // The buffer stays: copy what fits, NUL-fill the rest, terminate.
    strncpy(m_pBuffer, text.c_str(), m_Size - 1);
    m_pBuffer[m_Size - 1] = '\0';
    return;
  }
  // Own buffer too small or missing: allocate first so that a failure leaves
  // the old text in place.
  char* buffer = new char[length + 1];
  memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  delete[] m_pBuffer;
  m_pBuffer = buffer;
  m_Size = static_cast<unsigned int>(length + 1);
}

C_SharedString& C_SharedString::operator=(const char* text) {
  if (text == nullptr) THROW_MSGEXCPTN(-1, "Cannot copy string from null pointer");
  String(std::string(text));
  return *this;
}

C_SharedString& C_SharedString::operator=(std::string text) {
  String(text);
  return *this;
}

C_SharedString& C_SharedString::operator=(const C_SharedString& other) {
  if (this != &other) String(other.String());
  return *this;
}

void C_SharedString::CharPtr(char* buffer, unsigned int size) {
  CheckBuffer(buffer, size);
  if (!m_bShared) delete[] m_pBuffer;
  m_bShared = true;
  m_pBuffer = buffer;
  m_Size = size;
}

void C_SharedString::MemClear() {
  if (m_bShared) return;
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
}

}  // namespace ostrel
