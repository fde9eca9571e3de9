// A text in a heap buffer of its own or in a caller's fixed-size buffer.
#ifndef HX420_SHARED_STRUCTS_XML_SHARED_STRING_H
#define HX420_SHARED_STRUCTS_XML_SHARED_STRING_H

#include <string>

namespace ostrel {

// In own mode the text lives in a heap buffer that grows as needed and never
// shrinks; in shared mode it is written into the caller's buffer of m_Size
// bytes (cut to m_Size - 1 characters) and the buffer is never released.
class C_SharedString {
 public:
  C_SharedString();
  // Shared mode on a caller's buffer; a null buffer or a size of 0 throws
  // C_MsgException -1.
  C_SharedString(char* buffer, unsigned int size);
  C_SharedString(std::string text);
  // A copy holds the same text in a buffer of its own.
  C_SharedString(const C_SharedString& other);
  virtual ~C_SharedString();

  std::string String() const;
  void String(std::string text);

  // A null text throws C_MsgException -1 and leaves the string as it was.
  C_SharedString& operator=(const char* text);
  C_SharedString& operator=(std::string text);
  C_SharedString& operator=(const C_SharedString& other);

  // Switches to shared mode on the caller's buffer, releasing an own buffer.
  // A null buffer or a size of 0 throws C_MsgException -1 and changes nothing.
  void CharPtr(char* buffer, unsigned int size);
  // Own mode: releases the buffer (the size is kept). Shared mode: nothing.
  void MemClear();

  bool IsShared() const { return m_bShared; }
  unsigned int Size() const { return m_Size; }

 private:
  static void CheckBuffer(const char* buffer, unsigned int size);

  bool m_bShared;
  unsigned int m_Size;
  char* m_pBuffer;
};

}  // namespace ostrel

#endif
