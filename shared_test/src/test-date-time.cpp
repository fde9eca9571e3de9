// The "time" test.
#include "shared_test/src/test-date-time.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>

#include <boost/date_time/local_time/local_time.hpp>
#include <json/json.h>

#include "shared/daemon-settings.h"
#include "shared/exceptions.h"
#include "shared/input-file.h"
#include "shared_test/src/system-clock.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

const char kDateTimeRegion[] = "Europe/Berlin";
const char kNoMoment[] = "the local time is skipped or repeated by a change of summer time";

namespace {

namespace bg = boost::gregorian;
namespace bpt = boost::posix_time;
namespace blt = boost::local_time;

// Year, month and day travel as the date library's 16-bit unsigned numbers:
// a value is reduced modulo 65536 before its range test.
unsigned short Date16(const Json::Value& request, const char* key) {
  return static_cast<unsigned short>(request[key].asInt());
}

// Hours, minutes and seconds as one duration, by the date library's rule: a
// negative value in any of them makes the whole duration negative, built from
// their absolute values. Counted in 64 bits, so that no integer overflows.
bpt::time_duration TimeOfDay(int hours, int minutes, int seconds) {
  const int64_t h = hours, m = minutes, s = seconds;
  const int64_t total = std::llabs(h) * 3600 + std::llabs(m) * 60 + std::llabs(s);
  return bpt::seconds(h < 0 || m < 0 || s < 0 ? -total : total);
}

// Loads the zone database from file: read whole first, with a bound, and only
// when it is a regular file (a FIFO or a device is never waited on, and a
// directory is no empty database). Its first line names the columns.
void LoadZones(blt::tz_database& zones, const std::string& file) {
  std::string text, refusal;
  switch (ReadInputFile(file, text, refusal, true)) {
    case E_InputFile::NoFile:
      throw blt::data_not_accessible(file);
    case E_InputFile::Refused:
      throw blt::data_not_accessible(file + ": " + refusal);
    case E_InputFile::Read:
      break;
  }
  std::istringstream in(text);
  std::string headings;
  std::getline(in, headings);
  zones.load_from_stream(in);
}

}  // namespace

void DateTimeRequest(const Json::Value& request, const boost::function<std::string()>& tzdbFile,
                     std::ostream& out) {
  std::string clockNotSet;  // why the clock was not set
  try {
    blt::tz_database zones;
    LoadZones(zones, tzdbFile());
    // A database without the region gives no zone: the time then counts as UTC.
    const blt::time_zone_ptr zone = zones.time_zone_from_region(kDateTimeRegion);

    const bg::greg_year year(Date16(request, "year"));
    const bg::greg_month month(Date16(request, "month"));
    const bg::greg_day day(Date16(request, "day"));
    const bg::date date(year, month, day);
    const bpt::time_duration time = TimeOfDay(request["hour"].asInt(), request["min"].asInt(),
                                              request["sec"].asInt());

    const blt::local_date_time local(date, time, zone,
                                     blt::local_date_time::NOT_DATE_TIME_ON_ERROR);
    const bpt::ptime utc = local.utc_time();
    std::ostringstream text;
    text << "current " << local << "\n"
         << "utc " << utc << "\n";

    // A time that the zone's change to or from summer time skips or repeats
    // names no moment: the clock stays as it is.
    if (utc.is_special()) {
      clockNotSet = kNoMoment;
    } else {
      const bpt::ptime epoch(bg::date(1970, 1, 1));
      if (SetSystemClock(static_cast<time_t>((utc - epoch).total_seconds())) != 0) {
        clockNotSet = strerror(errno);
      }
    }
    out << text.str() << "\n";
  } catch (const std::exception& e) {
    out << "In TestDateTime(): " << "\n" << e.what() << "\n";
    throw C_TestReported();
  } catch (...) {
    out << "Bad date entered: " << "\n";
    throw C_TestReported();
  }
  if (!clockNotSet.empty()) {
    out.flush();  // the lines come before the error
    throw C_Exception("clock not set: %s", clockNotSet.c_str());
  }
}

void C_TestRegistryHx420::TestDateTime(std::string file) {
  Json::Value request;
  ParseJson(request, file);
  DateTimeRequest(request, [] { return TEST_TZDB_FILE; }, std::cout);
}

}  // namespace ostrel
