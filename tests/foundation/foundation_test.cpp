#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/crc.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/crc.h"
#include "shared/exceptions.h"
#include "shared/global.h"
#include "shared/input-file.h"

namespace {

using ostrel::C_Exception;
using ostrel::C_MsgException;

// ---- exceptions ----

TEST(Exceptions, TextsAreCutTo255Characters) {
  const std::string long300(300, 'a');
  EXPECT_EQ(std::string(C_Exception("%s", long300.c_str()).what()), std::string(255, 'a'));
  EXPECT_EQ(std::string(C_Exception(std::string(256, 'b')).what()), std::string(255, 'b'));
  EXPECT_EQ(std::string(C_MsgException(1, "%s", long300.c_str()).what()), std::string(255, 'a'));
  EXPECT_EQ(std::string(C_MsgException(1, std::string(400, 'c')).what()), std::string(255, 'c'));
  EXPECT_EQ(std::string(C_Exception(std::string(255, 'd')).what()), std::string(255, 'd'));
}

TEST(Exceptions, DefaultTextAndStringsAreNotFormats) {
  EXPECT_STREQ(C_Exception().what(), "No exception message");
  EXPECT_STREQ(C_MsgException().what(), "No exception message");
  EXPECT_STREQ(C_Exception(std::string("100%s")).what(), "100%s");
  C_MsgException e(7, std::string("50%d"));
  EXPECT_STREQ(e.what(), "50%d");
  EXPECT_EQ(e.err(), 7);
  EXPECT_TRUE(e.err(9));
  EXPECT_EQ(e.err(), 9);
  C_Exception f;
  EXPECT_TRUE(f.SetExceptionMsg("code %d", 3));
  EXPECT_STREQ(f.what(), "code 3");
}

TEST(Exceptions, MsgExceptionPassesStdExceptionHandlers) {
  int taken = 0;
  try {
    try {
      throw C_MsgException(3, "boom");
    } catch (std::exception&) {
      taken = 1;
    }
  } catch (C_MsgException& e) {
    taken = 3;
    EXPECT_EQ(e.err(), 3);
  }
  EXPECT_EQ(taken, 3);

  try {
    throw C_Exception("plain");
  } catch (std::exception& e) {
    EXPECT_STREQ(e.what(), "plain");
    taken = 4;
  }
  EXPECT_EQ(taken, 4);
}

TEST(Exceptions, StreamOperatorWritesNumberAndText) {
  std::ostringstream os;
  os << C_MsgException(512, "x");
  EXPECT_EQ(os.str(), "ErrNo: 512, Msg: x");
}

TEST(Exceptions, ThrowMacrosEndWithBaseNameAndLine) {
  struct Case {
    std::string text;
    int line;
    const char* trailer;
  };
  std::vector<Case> cases;
  // Each throw and its catch stand on one line, so __LINE__ in the catch is the throw's line.
  try { THROW_EXCPTN("Bad thing"); } catch (C_Exception& e) { cases.push_back({e.what(), __LINE__, ","}); }
  try { THROW_MSGEXCPTN(4, "Bad msg"); } catch (C_MsgException& e) { cases.push_back({e.what(), __LINE__, ""}); }
  try { THROW_MSGEXCPTN_STR(4, std::string("100% str")); } catch (C_MsgException& e) { cases.push_back({e.what(), __LINE__, ""}); }
  try { ASSERT_EXCPTN_NULLPTR(static_cast<void*>(nullptr), "Null"); } catch (C_MsgException& e) { cases.push_back({e.what(), __LINE__, ","}); EXPECT_EQ(e.err(), ERROR_NullPtr); }
  try { ASSERT_EXCPTN_EMPTYSTR("", "Empty"); } catch (C_MsgException& e) { cases.push_back({e.what(), __LINE__, ","}); EXPECT_EQ(e.err(), ERROR_SHMEM_NoMsgQueue); }
  try { THROW_EXCPTN_NOINDEX(12, "table"); } catch (C_MsgException& e) { cases.push_back({e.what(), __LINE__, ","}); EXPECT_EQ(e.err(), ERROR_GEN_NoIndex); }
  try { throw C_Exception("Own" FMT_TRAILER_FILE_LINE); } catch (C_Exception& e) { cases.push_back({e.what(), __LINE__, ","}); }
  const char* heads[] = {"Bad thing", "Bad msg", "100% str", "Null", "Empty", "No such index 12 in table", "Own"};
  ASSERT_EQ(cases.size(), 7u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string want =
        std::string(heads[i]) + " foundation_test.cpp:" + std::to_string(cases[i].line) + cases[i].trailer;
    EXPECT_EQ(cases[i].text, want);
  }
  std::ostringstream os;
  os << "Stream" << HANG_STREAM_FILE_LINE;
  const int line = __LINE__ - 1;
  EXPECT_EQ(os.str(), "Stream. In file: foundation_test.cpp, line:" + std::to_string(line));
}

// ---- CRC-16 ----

UINT16 Crc(const std::string& s) { return CRC16(reinterpret_cast<const UINT8*>(s.data()), s.size()); }

TEST(Crc16, KnownVectorsAndTable) {
  EXPECT_EQ(Crc("123456789"), 0x2189);
  EXPECT_EQ(Crc("abc"), 0x58E9);
  EXPECT_EQ(Crc(""), 0);
  EXPECT_EQ(CRC16_LookUp[0], 0x0000);
  EXPECT_EQ(CRC16_LookUp[1], 0x1189);
  EXPECT_EQ(CRC16_LookUp[128], 0x8408);
  EXPECT_EQ(CRC16_LookUp[255], 0x0F78);
}

TEST(Crc16, AgreesWithBitwiseReferenceAtEveryLength) {
  std::mt19937 rng(42);
  std::vector<UINT8> buf(300);
  for (auto& b : buf) b = static_cast<UINT8>(rng());
  for (size_t n = 0; n <= buf.size(); ++n) {
    boost::crc_optimal<16, 0x1021, 0, 0, true, true> ref;
    ref.process_bytes(buf.data(), n);
    ASSERT_EQ(CRC16(buf.data(), n), ref.checksum()) << "length " << n;
  }
}

// CRC16 takes sixteen bytes a step: every start alignment and every length
// around and across those steps gives what the byte-wise table gives.
TEST(Crc16, AgreesWithTheByteTableAtEveryAlignmentAndLength) {
  std::mt19937 rng(7);
  std::vector<UINT8> buf(4096 + 64);
  for (auto& b : buf) b = static_cast<UINT8>(rng());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (size_t n : {127u, 128u, 129u, 1000u, 4095u, 4096u}) lengths.push_back(n);
  for (size_t align = 0; align < 32; ++align) {
    for (size_t n : lengths) {
      UINT16 byteWise = 0;
      for (size_t i = 0; i < n; ++i) byteWise = CRC16_Update(byteWise, buf[align + i]);
      ASSERT_EQ(CRC16(buf.data() + align, n), byteWise) << "alignment " << align << " length " << n;
    }
  }
}

TEST(Crc16, AppendSealsTheRecord) {
  UINT8 rec[5] = {'a', 'b', 'c', 0, 0};
  EXPECT_EQ(CRC16_Append(rec, 5), 0x58E9);
  EXPECT_EQ(rec[3], 0xE9);
  EXPECT_EQ(rec[4], 0x58);
  EXPECT_EQ(CRC16(rec, 5), 0);

  UINT8 two[2] = {0x55, 0x66};
  EXPECT_EQ(CRC16_Append(two, 2), 0);
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[1], 0);
}

TEST(Crc16, AppendBelowTwoBytesWritesNothing) {
  for (UINT32 size : {0u, 1u}) {
    UINT8 guard[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    EXPECT_EQ(CRC16_Append(guard + 2, size), 0);
    EXPECT_EQ(guard[0], 0xA1);
    EXPECT_EQ(guard[1], 0xA2);
    EXPECT_EQ(guard[2], 0xA3);
    EXPECT_EQ(guard[3], 0xA4);
  }
}

// ---- time ----

timespec Ts(long long s, long ns) {
  timespec t;
  t.tv_sec = s;
  t.tv_nsec = ns;
  return t;
}

TEST(Time, MillisecondDifferences) {
  struct Case {
    timespec from, to;
    long ms;
  } cases[] = {
      {Ts(1, 900000000), Ts(2, 100000000), 200},
      {Ts(1, 999999999), Ts(2, 0), 1},
      {Ts(1, 999800000), Ts(2, 300000), 1},  // truncation counts 0.5 ms as 1 across a second
      {Ts(10, 0), Ts(10, 500000), 0},
      {Ts(2, 100000000), Ts(1, 900000000), -200},
      {Ts(0, 0), Ts(30LL * 86400, 0), 2592000000L},  // 30 days: past 32 bits
      {Ts(30LL * 86400, 0), Ts(0, 0), -2592000000L},
  };
  ostrel::C_Time t;
  for (const auto& c : cases) {
    EXPECT_EQ(t.ElapsedTime(c.from, c.to), c.ms) << c.from.tv_sec << "." << c.from.tv_nsec;
  }
  ostrel::C_Time a, b;
  a.Set(Ts(100, 0));
  b.Set(Ts(102, 500000000));
  EXPECT_EQ(b - a, 2500);
  EXPECT_EQ(a - b, -2500);
  EXPECT_EQ(b - Ts(100, 0), 2500);
}

TEST(Time, TicksAreSixtyFourBit) {
  ostrel::C_Time t;
  t.Set(Ts(4294968, 1000000));
  EXPECT_EQ(t.GetTicks(), 4294968001LL);
}

TEST(Time, DeadlinesAreNormalisedAndFarOnesDoNotOverflow) {
  ostrel::C_Time t;
  // Nanoseconds since the epoch, counted here rather than by the class.
  auto ns = [](const timespec& x) { return static_cast<long long>(x.tv_sec) * 1000000000LL + x.tv_nsec; };
  for (long ms : {0L, 1L, 999L, 1000L, 1500L, 3600000L, 40L * 86400 * 1000}) {
    const timespec before = t.GetTime();
    const timespec d = t.GetTimeForTimeout(ms);
    const timespec after = t.GetTime();
    EXPECT_GE(d.tv_nsec, 0);
    EXPECT_LT(d.tv_nsec, 1000000000L);
    EXPECT_GE(ns(d), ns(before) + ms * 1000000LL) << ms;
    EXPECT_LE(ns(d), ns(after) + ms * 1000000LL) << ms;
  }
  // 40 days ahead: 3,456,000 seconds, beyond a 32-bit millisecond count.
  const timespec before = t.GetTime();
  const timespec far = t.GetTimeForTimeout(3456000000L);
  EXPECT_GE(far.tv_sec - before.tv_sec, 3456000);
  EXPECT_LE(far.tv_sec - before.tv_sec, 3456001);
}

TEST(Time, TimedOut) {
  ostrel::C_Time t;
  const timespec now = t.GetTime();
  t.Set(Ts(now.tv_sec - 1, now.tv_nsec));
  EXPECT_TRUE(t.IsTimedOut());
  t.Set(Ts(now.tv_sec + 5, now.tv_nsec));
  EXPECT_FALSE(t.IsTimedOut());
  EXPECT_FALSE(t.IsTimedOut(t.GetTimeForTimeout(10000)));
  EXPECT_TRUE(t.IsTimedOut(Ts(now.tv_sec - 2, 0)));
}

// At its limit a time-out has not yet passed; one millisecond later it has.
// The checks keep clear of a second boundary, across which the millisecond
// count may round up, and are repeated when the machine took a millisecond
// or more to run them.
TEST(Time, TimedOutExactlyAtTheLimit) {
  ostrel::C_Time t;
  timespec now{};
  bool stored = true, deadline = true, quick = false;
  for (int attempt = 0; attempt < 100 && !quick; ++attempt) {
    now = t.GetTime();
    if (now.tv_nsec < 2000000L || now.tv_nsec > 980000000L) {
      usleep(5000);
      continue;
    }
    t.Set(now);
    stored = t.IsTimedOut();
    deadline = t.IsTimedOut(now);
    const timespec after = t.GetTime();
    quick = after.tv_sec == now.tv_sec && after.tv_nsec - now.tv_nsec < 1000000L;
  }
  ASSERT_TRUE(quick) << "never ran within a millisecond";
  EXPECT_FALSE(stored) << "no time has passed";
  EXPECT_FALSE(deadline) << "the deadline is now";
  const timespec before = Ts(now.tv_sec, now.tv_nsec - 1000000L);
  t.Set(before);
  EXPECT_TRUE(t.IsTimedOut()) << "one millisecond has passed";
  EXPECT_TRUE(t.IsTimedOut(before)) << "the deadline was one millisecond ago";
}

TEST(Time, FormattedLocalTime) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  struct Case {
    long long sec;
    const char* text;
  } cases[] = {
      {1394003289, "[2014-03-05 07:08:09]"},
      {1388534400, "[2014-01-01 00:00:00]"},
      {1419983999, "[2014-12-30 23:59:59]"},
      {1420070399, "[2014-12-31 23:59:59]"},
      {0, "[1970-01-01 00:00:00]"},
      {67768036191676799LL, "[2147485547-12-31 23:59:59]"},  // the latest time a date can hold
  };
  ostrel::C_Time t;
  for (const auto& c : cases) {
    timespec ts = Ts(c.sec, 999999999);
    EXPECT_EQ(t.GetFormattedTime(ts, true), c.text);
    ostrel::C_Time other;
    other.Set(ts);
    EXPECT_EQ(other.GetFormattedTime(false), c.text);
    EXPECT_EQ(t.GetFormattedTime(other, false), c.text);
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(Time, GetForTimeoutAddsMillisecondsAndSaturates) {
  using namespace boost::posix_time;
  const ptime before = microsec_clock::universal_time();
  const ptime far = ostrel::GetForTimeout(4000000000UL);
  const long long secs = (far - before).total_seconds();
  EXPECT_GE(secs, 4000000 - 1);
  EXPECT_LE(secs, 4000000 + 5);
  const ptime near = ostrel::GetForTimeout(0);
  EXPECT_LE((near - before).total_milliseconds(), 5000);
  const ptime latest = ostrel::GetForTimeout(ULONG_MAX);
  EXPECT_FALSE(latest.is_special());
  EXPECT_EQ(latest.date().year(), 9999);
}

// ---- file logger ----

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hx420-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(LogFile, KeepsOnlyTheLastMessage) {
  const std::string path = dir_ + "/app.log";
  ostrel::C_Log log(path);
  log.Log("first %d", 1);
  log.Log(std::string("second %s"), "two");
  EXPECT_TRUE(std::regex_match(Read(path), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] : second two)")))
      << Read(path);
}

TEST_F(LogFile, MissingDirectoryIsSwallowed) {
  const std::string path = dir_ + "/missing/app.log";
  ostrel::C_Log log(path);
  log.Log("lost");
  struct stat st;
  EXPECT_NE(stat((dir_ + "/missing").c_str(), &st), 0);
}

// A FIFO or a device at the path is passed over as a file that does not
// open: nothing waits for a reader, and nothing replaces what is there.
TEST_F(LogFile, OnlyARegularFileTakesTheMessage) {
  const std::string fifo = dir_ + "/fifo", link = dir_ + "/null";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  alarm(10);  // a wait for a reader ends the test
  ostrel::C_Log(fifo).Log("to nobody");
  ostrel::C_Log(link).Log("to nobody");
  alarm(0);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// ---- files taken only when regular ----

// What is not a regular file (a FIFO without a peer, a device, a directory)
// is refused at once, untouched; a regular file is opened, and emptied only
// when O_TRUNC is asked for.
TEST_F(LogFile, OnlyRegularFilesAreOpenedAndNothingWaits) {
  const std::string fifo = dir_ + "/fifo", file = dir_ + "/file", link = dir_ + "/null";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  const std::string sock = dir_ + "/sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(listener);
  std::ofstream(file) << "kept";
  struct Case {
    std::string path;
    int flags;
    int err;  // 0: opened
  } cases[] = {
      {fifo, O_RDONLY, EINVAL},
      {fifo, O_WRONLY | O_CREAT | O_TRUNC, EINVAL},  // no reader: the open fails at once
      {sock, O_RDONLY, EINVAL},
      {link, O_WRONLY | O_CREAT | O_TRUNC, EINVAL},
      {"/dev/null", O_RDONLY, EINVAL},
      {dir_, O_RDONLY, EISDIR},
      {dir_ + "/missing", O_RDONLY, ENOENT},
      {file, O_RDONLY | O_TRUNC, 0},
      {file, O_WRONLY, 0},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int fd = ostrel::OpenRegularFile(c.path, c.flags);
    EXPECT_EQ(fd < 0 ? errno : 0, c.err) << c.path << " " << c.flags;
    if (fd >= 0) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      close(fd);
    }
  }
  EXPECT_EQ(Read(file), "kept");
  const int fd = ostrel::OpenRegularFile(file, O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(Read(file), "");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  std::string text, reason;
  EXPECT_EQ(ostrel::ReadInputFile(fifo, text, reason, true), ostrel::E_InputFile::Refused);
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_EQ(ostrel::ReadInputFile(dir_, text, reason, true), ostrel::E_InputFile::NoFile);
  std::ofstream(file) << "read";
  EXPECT_EQ(ostrel::ReadInputFile(file, text, reason, true), ostrel::E_InputFile::Read);
  EXPECT_EQ(text, "read");
}

// A device or a FIFO is refused without being opened at all, directly or
// behind a link: opening a device can act on it. inotify sees every open.
TEST_F(LogFile, WhatIsNotARegularFileIsNeverOpened) {
  const std::string fifo = dir_ + "/fifo", device = dir_ + "/null", link = dir_ + "/link";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);  // as /dev/null
  ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  ASSERT_GE(inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
  for (const std::string& path : {fifo, device, link}) {
    for (int flags : {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC}) {
      errno = 0;
      EXPECT_EQ(ostrel::OpenRegularFile(path, flags), -1) << path;
      EXPECT_EQ(errno, EINVAL) << path;
    }
  }
  char events[4096];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "something was opened";
  close(watch);
}

}  // namespace
