// The one way the test console sets the system clock. The program links the
// real setter (system-clock.cpp); unit tests link a recorder in its place.
#ifndef HX420_SHARED_TEST_SYSTEM_CLOCK_H
#define HX420_SHARED_TEST_SYSTEM_CLOCK_H

#include <ctime>

namespace ostrel {

// Sets CLOCK_REALTIME to the whole seconds since 1970-01-01 00:00:00 UTC.
// Returns 0, or -1 with errno set (EPERM without the right to set the clock).
int SetSystemClock(time_t seconds);

}  // namespace ostrel

#endif
