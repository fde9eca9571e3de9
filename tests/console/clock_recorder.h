// Stands in for the clock setter in tests: records the seconds it is given
// and never touches the clock. It succeeds, or fails with ClockFailure().
#ifndef HX420_TESTS_CONSOLE_CLOCK_RECORDER_H
#define HX420_TESTS_CONSOLE_CLOCK_RECORDER_H

#include <ctime>
#include <vector>

namespace hx420test {

// The seconds of every call, in order; the tests clear it.
std::vector<time_t>& ClockCalls();
// The errno with which every call fails (after it is recorded); 0, the
// start, lets it succeed. The tests set it back.
int& ClockFailure();

}  // namespace hx420test

#endif
