// Millisecond clock and the one deadline helper every wait of the serial
// tools and of the Wi-Fi program's requests goes through. The tick wraps
// after 2^32 ms; elapsed time is always the unsigned difference now - start,
// which stays right across one wrap.
#ifndef HX420_TOOLS_SERIAL_DEADLINE_H
#define HX420_TOOLS_SERIAL_DEADLINE_H

#include <cerrno>
#include <ctime>

#include "common/types.h"

// Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits.
inline UINT32 GetTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const UINT64 ms = static_cast<UINT64>(ts.tv_sec) * 1000u + static_cast<UINT64>(ts.tv_nsec) / 1000000u;
  return static_cast<UINT32>(ms);
}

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
  // Milliseconds left until the limit is reached; 0 once it has been.
  UINT32 Remaining(UINT32 Now = GetTickCount()) const {
    const UINT32 elapsed = Elapsed(Now);
    return elapsed >= m_Limit ? 0 : m_Limit - elapsed;
  }

 private:
  UINT32 m_Start;
  UINT32 m_Limit;
};

// Spaces a run of writes against absolute times of CLOCK_MONOTONIC: each wait
// ends its own span after the end of the one before, not after the moment it
// was called, so the time spent writing and the lateness of every wake-up do
// not add up over the run.
class CPacer {
 public:
  CPacer() { Restart(); }
  // The next span starts now.
  void Restart() { clock_gettime(CLOCK_MONOTONIC, &m_Mark); }
  // Sleeps until Microseconds after the end of the last span (at once when
  // that has passed); the span then ends there.
  void Wait(UINT32 Microseconds) {
    const UINT64 ns = m_Mark.tv_nsec + static_cast<UINT64>(Microseconds) * 1000u;
    m_Mark.tv_sec += static_cast<time_t>(ns / 1000000000u);
    m_Mark.tv_nsec = static_cast<long>(ns % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &m_Mark, nullptr) == EINTR) {
    }
  }

 private:
  struct timespec m_Mark;
};

#endif
