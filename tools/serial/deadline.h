// Millisecond clock and the one deadline helper every wait of the serial
// tools goes through. The tick wraps after 2^32 ms; elapsed time is always the
// unsigned difference now - start, which stays right across one wrap.
#ifndef HX420_TOOLS_SERIAL_DEADLINE_H
#define HX420_TOOLS_SERIAL_DEADLINE_H

#include "common/types.h"

// Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits.
UINT32 GetTickCount();

class CDeadline {
 public:
  // A limit of LimitMs milliseconds from Start.
  explicit CDeadline(UINT32 LimitMs, UINT32 Start = GetTickCount()) : m_Start(Start), m_Limit(LimitMs) {}

  UINT32 Start() const { return m_Start; }
  UINT32 Elapsed(UINT32 Now = GetTickCount()) const { return Now - m_Start; }
  // The limit has been reached: at least LimitMs have passed.
  bool Reached(UINT32 Now = GetTickCount()) const { return Elapsed(Now) >= m_Limit; }
  // The limit has been exceeded: more than LimitMs have passed.
  bool Exceeded(UINT32 Now = GetTickCount()) const { return Elapsed(Now) > m_Limit; }

 private:
  UINT32 m_Start;
  UINT32 m_Limit;
};

#endif
