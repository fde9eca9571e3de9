#include "tests/console/clock_recorder.h"

#include <cerrno>

#include "shared_test/src/system-clock.h"

namespace hx420test {

std::vector<time_t>& ClockCalls() {
  static std::vector<time_t> calls;
  return calls;
}

int& ClockFailure() {
  static int failure = 0;
  return failure;
}

}  // namespace hx420test

namespace ostrel {

int SetSystemClock(time_t seconds) {
  hx420test::ClockCalls().push_back(seconds);
  if (hx420test::ClockFailure() == 0) return 0;
  errno = hx420test::ClockFailure();
  return -1;
}

}  // namespace ostrel
