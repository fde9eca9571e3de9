// The "time" test: a local date and time of day from a request file, read in
// the zone of Europe/Berlin, printed in local and UTC form and set as the
// system clock.
#ifndef HX420_SHARED_TEST_TEST_DATE_TIME_H
#define HX420_SHARED_TEST_TEST_DATE_TIME_H

#include <ostream>
#include <string>

#include <boost/function.hpp>

namespace Json {
class Value;
}

// The time-zone database of the "time" test.
#define TEST_TZDB_FILE (::ostrel::C_Singleton< ::ostrel::C_DaemonSettings>::Instance().FileTZDB())

namespace ostrel {

// The region whose zone the entered time is read in.
extern const char kDateTimeRegion[];
// Why a local time that a daylight-saving change skips or repeats sets no clock.
extern const char kNoMoment[];

// Everything of the test after the request is read: loads the zone database
// named by tzdbFile (asked for only here, so that its errors are reported like
// the others; taken only when it is a regular file within INPUT_SIZE_MAX),
// forms the moment, sets the clock to it through SetSystemClock and writes
// "current <local>\nutc <utc>\n\n" on out.
// An error of the settings, the zone database or the request is written on
// out ("In TestDateTime(): " and its text, or "Bad date entered: ") without
// touching the clock, and then C_TestReported is thrown. A clock that was not
// set (the setter's failure, or a local time that a daylight-saving change
// skips or repeats, printed as not-a-date-time) throws C_Exception
// "clock not set: " and the reason, after the lines are written.
void DateTimeRequest(const Json::Value& request, const boost::function<std::string()>& tzdbFile,
                     std::ostream& out);

}  // namespace ostrel

#endif
