#include "tests/console/clock_recorder.h"

#include "shared_test/src/system-clock.h"

namespace hx420test {

std::vector<time_t>& ClockCalls() {
  static std::vector<time_t> calls;
  return calls;
}

}  // namespace hx420test

namespace ostrel {

int SetSystemClock(time_t seconds) {
  hx420test::ClockCalls().push_back(seconds);
  return 0;
}

}  // namespace ostrel
