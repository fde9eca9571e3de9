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

// Everything of the test after the request is read: loads the zone database
// named by tzdbFile (asked for only here, so that its errors are reported like
// the others), forms the moment, writes "current <local>\nutc <utc>\n\n" on
// out and sets the clock to it through SetSystemClock. Every error is written
// on out ("In TestDateTime(): " and its text, or "Bad date entered: ") and
// leaves the clock alone; nothing is thrown. A local time that a daylight-
// saving change skips or repeats prints as not-a-date-time and sets no clock.
void DateTimeRequest(const Json::Value& request, const boost::function<std::string()>& tzdbFile,
                     std::ostream& out);

}  // namespace ostrel

#endif
