// A ring buffer of Size slots. Empty when both positions are equal, full when
// one more push would make them equal: it holds at most Size - 1 elements.
#ifndef HX420_TOOLS_SERIAL_CIRCULAR_FIFO_H
#define HX420_TOOLS_SERIAL_CIRCULAR_FIFO_H

#include <cstddef>

template <typename T, size_t Size>
class C_CircularFifo {
  static_assert(Size >= 2, "a ring of fewer than two slots holds nothing");

 public:
  C_CircularFifo() : m_Read(0), m_Write(0) {}
  virtual ~C_CircularFifo() {}

  // False when full; the element is then not stored.
  bool Push(T& Value) {
    const size_t next = Next(m_Write);
    if (next == m_Read) return false;
    m_Buffer[m_Write] = Value;
    m_Write = next;
    return true;
  }

  // False when empty.
  bool Pop(T& Value) {
    if (m_Read == m_Write) return false;
    Value = m_Buffer[m_Read];
    m_Read = Next(m_Read);
    return true;
  }

  void Clear() {
    m_Read = 0;
    m_Write = 0;
  }

 private:
  static size_t Next(size_t pos) { return (pos + 1) % Size; }

  size_t m_Read;
  T m_Buffer[Size];
  size_t m_Write;
  const size_t m_Size = Size;
};

#endif
