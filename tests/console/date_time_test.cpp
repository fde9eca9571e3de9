// The "time" test: what it prints for a request, the seconds it gives the
// clock setter (a recorder here) and how it ends, read with the shipped zone
// database.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "shared/exceptions.h"
#include "shared_test/src/test-date-time.h"
#include "shared_test/src/test-registry.h"
#include "tests/console/clock_recorder.h"

namespace {

const time_t kNoClock = LLONG_MIN;  // the clock must not be set

class TempDir {
 public:
  TempDir() : m_Path("/tmp/hx420-date-time-XXXXXX") {
    if (!mkdtemp(&m_Path[0])) throw std::runtime_error("mkdtemp");
  }
  ~TempDir() {
    for (const std::string& f : m_Files) std::remove(f.c_str());
    rmdir(m_Path.c_str());
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = m_Path + "/" + name;
    std::ofstream(path) << content;
    m_Files.push_back(path);
    return path;
  }
  std::string Name(const std::string& name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
  std::vector<std::string> m_Files;
};

Json::Value Request(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  in >> v;
  return v;
}

const char kReported[] = "reported";  // C_TestReported: the error is on out

// Runs one request against a zone database file; returns what it printed and
// how it ended: "" (the clock was set), kReported or the C_Exception's text.
struct Outcome {
  std::string out;
  std::string end;
};
Outcome RunRequest(const std::string& request, const std::string& tzdb) {
  hx420test::ClockCalls().clear();
  std::ostringstream out;
  std::string end;
  try {
    ostrel::DateTimeRequest(Request(request), [tzdb] { return tzdb; }, out);
  } catch (const ostrel::C_TestReported&) {
    end = kReported;
  } catch (const ostrel::C_Exception& e) {
    end = e.what();
  }
  return Outcome{out.str(), end};
}

std::string Lines(const std::string& local, const std::string& utc) {
  return "current " + local + "\nutc " + utc + "\n\n";
}
std::string Error(const std::string& text) { return "In TestDateTime(): \n" + text + "\n"; }

struct DateCase {
  const char* name;
  const char* request;
  std::string output;
  time_t clock;  // kNoClock: never set
  std::string end = "";  // as RunRequest gives it; the errors are kReported
};

class DateTime : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTime, PrintsLocalAndUtcAndSetsTheClockOnlyForARealMoment) {
  const DateCase& c = GetParam();
  const Outcome run = RunRequest(c.request, HX420_TZDB_DATA);
  EXPECT_EQ(run.out, c.output);
  const bool error = c.output.rfind("In TestDateTime(): ", 0) == 0;
  EXPECT_EQ(run.end, error ? kReported : c.end);
  if (c.clock == kNoClock) {
    EXPECT_TRUE(hx420test::ClockCalls().empty());
  } else {
    EXPECT_EQ(hx420test::ClockCalls(), std::vector<time_t>{c.clock});
  }
}

const char kYearRange[] = "Year is out of valid range: 1400..9999";
const std::string kNoMomentEnd = std::string("clock not set: ") + ostrel::kNoMoment;

INSTANTIATE_TEST_SUITE_P(
    Cases, DateTime,
    ::testing::Values(
        DateCase{"Summer", R"({"year":2026,"month":7,"day":15,"hour":12,"min":0,"sec":0})",
                 Lines("2026-Jul-15 12:00:00 CEST", "2026-Jul-15 10:00:00"), 1784109600},
        DateCase{"Winter", R"({"year":2026,"month":1,"day":15,"hour":12,"min":0,"sec":0})",
                 Lines("2026-Jan-15 12:00:00 CET", "2026-Jan-15 11:00:00"), 1768474800},
        DateCase{"NoTimeOfDayIsLocalMidnight", R"({"year":2026,"month":1,"day":15})",
                 Lines("2026-Jan-15 00:00:00 CET", "2026-Jan-14 23:00:00"), 1768431600},
        DateCase{"Hour25IsOneInTheMorningOfTheNextDay",
                 R"({"year":2026,"month":1,"day":15,"hour":25,"min":0,"sec":0})",
                 Lines("2026-Jan-16 01:00:00 CET", "2026-Jan-16 00:00:00"), 1768521600},
        DateCase{"LastSecondOfALeapDay",
                 R"({"year":2024,"month":2,"day":29,"hour":23,"min":59,"sec":59})",
                 Lines("2024-Feb-29 23:59:59 CET", "2024-Feb-29 22:59:59"), 1709247599},
        DateCase{"BeforeTheEpochCountsBackward",
                 R"({"year":1969,"month":12,"day":31,"hour":23})",
                 Lines("1969-Dec-31 23:00:00 CET", "1969-Dec-31 22:00:00"), -7200},
        DateCase{"LatestSecond", R"({"year":9999,"month":12,"day":31,"hour":23,"min":59,"sec":59})",
                 Lines("9999-Dec-31 23:59:59 CET", "9999-Dec-31 22:59:59"), 253402297199},
        // One negative member makes the whole duration negative.
        DateCase{"NegativeHourRunsBackIntoTheDayBefore", R"({"year":2026,"month":1,"day":15,"hour":-1})",
                 Lines("2026-Jan-14 23:00:00 CET", "2026-Jan-14 22:00:00"), 1768428000},
        DateCase{"OneNegativeMemberNegatesAll",
                 R"({"year":2026,"month":1,"day":15,"hour":1,"min":-30})",
                 Lines("2026-Jan-14 22:30:00 CET", "2026-Jan-14 21:30:00"), 1768426200},
        // Year, month and day are 16-bit: reduced modulo 65536 first.
        DateCase{"Month65537IsJanuary", R"({"year":2026,"month":65537,"day":15,"hour":12})",
                 Lines("2026-Jan-15 12:00:00 CET", "2026-Jan-15 11:00:00"), 1768474800},
        DateCase{"Year67562Is2026", R"({"year":67562,"month":1,"day":15,"hour":12})",
                 Lines("2026-Jan-15 12:00:00 CET", "2026-Jan-15 11:00:00"), 1768474800},
        // The hour that summer time skips, and the one it repeats.
        DateCase{"SkippedHourIsNoMoment",
                 R"({"year":2026,"month":3,"day":29,"hour":2,"min":30,"sec":0})",
                 Lines("not-a-date-time", "not-a-date-time"), kNoClock, kNoMomentEnd},
        DateCase{"RepeatedHourIsNoMoment",
                 R"({"year":2026,"month":10,"day":25,"hour":2,"min":30,"sec":0})",
                 Lines("not-a-date-time", "not-a-date-time"), kNoClock, kNoMomentEnd},
        DateCase{"Year1399", R"({"year":1399,"month":1,"day":1})", Error(kYearRange), kNoClock},
        DateCase{"Year10000", R"({"year":10000,"month":1,"day":1})", Error(kYearRange), kNoClock},
        DateCase{"Year10001", R"({"year":10001,"month":1,"day":1})", Error(kYearRange), kNoClock},
        DateCase{"EmptyRequest", "{}", Error(kYearRange), kNoClock},
        // Local midnight of the first day lies in the year before in UTC.
        DateCase{"FirstDayInUtcIsOutOfRange", R"({"year":1400,"month":1,"day":1})",
                 Error(kYearRange), kNoClock},
        DateCase{"TimeRunsPastTheLastYear", R"({"year":9999,"month":12,"day":31,"hour":24})",
                 Error(kYearRange), kNoClock},
        DateCase{"GreatestHour", R"({"year":2026,"month":1,"day":15,"hour":2147483647})",
                 Error(kYearRange), kNoClock},
        DateCase{"LeastHourMinuteSecond",
                 R"({"year":2026,"month":1,"day":15,"hour":-2147483648,"min":-2147483648,)"
                 R"("sec":-2147483648})",
                 Error(kYearRange), kNoClock},
        DateCase{"Month13", R"({"year":2026,"month":13,"day":1})",
                 Error("Month number is out of range 1..12"), kNoClock},
        DateCase{"MissingMonth", R"({"year":2026,"day":1})",
                 Error("Month number is out of range 1..12"), kNoClock},
        DateCase{"Day32", R"({"year":2026,"month":1,"day":32})",
                 Error("Day of month value is out of range 1..31"), kNoClock},
        DateCase{"April31", R"({"year":2026,"month":4,"day":31})",
                 Error("Day of month is not valid for year"), kNoClock},
        DateCase{"February29InACommonYear", R"({"year":2026,"month":2,"day":29})",
                 Error("Day of month is not valid for year"), kNoClock},
        DateCase{"YearAsText", R"({"year":"2026","month":1,"day":1})",
                 Error("Value is not convertible to Int."), kNoClock},
        DateCase{"HourBeyondInt", R"({"year":2026,"month":1,"day":1,"hour":4294967296})",
                 Error("LargestInt out of Int range"), kNoClock},
        DateCase{"NotAnObject", "[2026, 1, 1]",
                 Error("in Json::Value::find(begin, end): requires objectValue or nullValue"),
                 kNoClock}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

// A clock setter that fails: the lines are printed all the same, and the
// test then ends with the system's reason.
TEST(DateTime, ClockThatIsNotSetEndsTheTestWithTheReason) {
  const char summer[] = R"({"year":2026,"month":7,"day":15,"hour":12})";
  const int failures[] = {EPERM, EINVAL};
  for (const int failure : failures) {
    hx420test::ClockFailure() = failure;
    const Outcome run = RunRequest(summer, HX420_TZDB_DATA);
    hx420test::ClockFailure() = 0;
    EXPECT_EQ(run.out, Lines("2026-Jul-15 12:00:00 CEST", "2026-Jul-15 10:00:00"));
    EXPECT_EQ(run.end, std::string("clock not set: ") + strerror(failure));
    EXPECT_EQ(hx420test::ClockCalls(), std::vector<time_t>{1784109600});
  }
}

TEST(DateTimeZones, DatabaseMissingMalformedWithoutTheRegionOrNoRegularFile) {
  TempDir dir;
  const char summer[] = R"({"year":2026,"month":7,"day":15,"hour":12})";
  const std::string header =
      "\"ID\",\"STD ABBR\",\"STD NAME\",\"DST ABBR\",\"DST NAME\",\"GMT offset\","
      "\"DST adjustment\",\"DST Start Date rule\",\"Start time\",\"DST End date rule\","
      "\"End time\"\n";
  const std::string unable = "Unable to locate or access the required datafile. Filespec: ";

  const std::string missing = dir.Name("date_time_zonespec.csv");
  const std::string paris = dir.File(
      "paris.csv", header + "\"Europe/Paris\",\"CET\",\"CET\",\"CEST\",\"CEST\",\"+01:00:00\","
                            "\"+01:00:00\",\"-1;0;3\",\"+02:00:00\",\"-1;0;10\",\"+03:00:00\"\n");
  const std::string shortRow = dir.File("short.csv", header + "\"Europe/Berlin\",\"CET\"\n");
  // A directory would open as a stream and read as an empty database; a FIFO
  // without a writer, or one with a writer that never ends, would hold the test.
  const std::string directory = dir.Name("zones.d");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string fifo = dir.Name("zones.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR);  // a writer that never ends
  ASSERT_GE(writer, 0);
  const std::string large = dir.File("large.csv", "");
  ASSERT_EQ(truncate(large.c_str(), (16 << 20) + 1), 0);

  struct Case {
    std::string file;
    std::string output;
    time_t clock;
    bool start = false;  // output without its line end starts the text printed
  };
  const Case cases[] = {
      {missing, Error(unable + missing), kNoClock},
      // Without the region the time is taken as UTC.
      {paris, Lines("2026-Jul-15 12:00:00 UTC", "2026-Jul-15 12:00:00"), 1784116800},
      // The text goes on with the line the row was found in.
      {shortRow, Error("Expecting 11 fields, got 2 fields in line"), kNoClock, true},
      {directory, Error(unable + directory), kNoClock},
      {fifo, Error(unable + fifo + ": not a regular file"), kNoClock},
      {large, Error(unable + large + ": larger than the limit of 16 MiB"), kNoClock},
  };
  for (const Case& c : cases) {
    const Outcome run = RunRequest(summer, c.file);
    if (c.start) {
      EXPECT_EQ(run.out.rfind(c.output.substr(0, c.output.size() - 1), 0), 0u) << run.out;
    } else {
      EXPECT_EQ(run.out, c.output);
    }
    if (c.clock == kNoClock) {
      EXPECT_EQ(run.end, kReported) << c.file;
      EXPECT_TRUE(hx420test::ClockCalls().empty()) << c.file;
    } else {
      EXPECT_EQ(run.end, "") << c.file;
      EXPECT_EQ(hx420test::ClockCalls(), std::vector<time_t>{c.clock});
    }
  }
  close(writer);
  unlink(fifo.c_str());
  rmdir(directory.c_str());
}

TEST(DateTimeZones, AnErrorOfNoStandardTypeIsABadDate) {
  const Outcome run = [] {
    hx420test::ClockCalls().clear();
    std::ostringstream out;
    try {
      ostrel::DateTimeRequest(
          Request(R"({"year":2026,"month":7,"day":15})"),
          []() -> std::string { throw ostrel::C_MsgException(3, "no settings"); }, out);
    } catch (const ostrel::C_TestReported&) {
      return Outcome{out.str(), kReported};
    }
    return Outcome{out.str(), ""};
  }();
  EXPECT_EQ(run.out, "Bad date entered: \n");
  EXPECT_EQ(run.end, kReported);
  EXPECT_TRUE(hx420test::ClockCalls().empty());
}

// A request file that is not JSON never reaches the date: the reader's error
// goes to the command line.
TEST(DateTimeFile, NotJsonIsErrorJsonInvalid) {
  TempDir dir;
  const std::string file = dir.File("time.json", "{\"year\": 2026,");
  hx420test::ClockCalls().clear();
  testing::internal::CaptureStdout();
  try {
    ostrel::C_TestRegistryHx420::TestDateTime(file);
    ADD_FAILURE() << "no error";
  } catch (const ostrel::C_MsgException& e) {
    EXPECT_EQ(e.err(), 0x701);
    EXPECT_EQ(std::string(e.what()).rfind("Error parsing file " + file + ": ", 0), 0u);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(hx420test::ClockCalls().empty());
}

}  // namespace
