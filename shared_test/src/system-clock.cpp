#include "shared_test/src/system-clock.h"

namespace ostrel {

int SetSystemClock(time_t seconds) {
  struct timespec now = {};
  now.tv_sec = seconds;
  return clock_settime(CLOCK_REALTIME, &now);
}

}  // namespace ostrel
