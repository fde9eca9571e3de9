// The general settings record and the shared-memory templates under names
// unique to this run; the fixed names are exercised in the sandbox.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include <boost/interprocess/exceptions.hpp>
#include <gtest/gtest.h>

#include "shared/general-settings/general-settings.h"

namespace {

using ostrel::general_settings::C_GeneralSettings;
using ostrel::general_settings::DefaultGeneralSettings;
using ostrel::shared_memory::C_SharedMemoryCtor;
using ostrel::shared_memory::T_SegmentLayout;

struct T_Probe {
  UINT32 Value = 0x12345678;
  char Pad[4096] = {0};
};

std::string Unique(const char* what) {
  return std::string("hx420-test-") + std::to_string(getpid()) + "-" + what;
}

bool ShmExists(const std::string& name) { return access(("/dev/shm/" + name).c_str(), F_OK) == 0; }

TEST(GeneralSettings, TimeZoneStopsAtTheFieldsEnd) {
  C_GeneralSettings settings;
  settings = DefaultGeneralSettings();
  EXPECT_EQ(settings.TimeZone(), "Europe/Berlin");
  T_GeneralSettings full = DefaultGeneralSettings();
  memset(full.TimeZone, 'Z', sizeof(full.TimeZone));
  settings = full;
  EXPECT_EQ(settings.TimeZone(), std::string(256, 'Z'));
  // The record after it is copied whole.
  EXPECT_EQ(memcmp(&settings.Settings(), &full, sizeof(full)), 0);
}

TEST(GeneralSettings, BlocksAsFramesCarryThem) {
  T_CommFrameLong frame;
  memset(&frame, 0, sizeof(frame));
  frame.Data.GeneralSettingsHK = DefaultGeneralSettings().GeneralSettingsHK;
  EXPECT_EQ(frame.Data.Raw[0], 0xAA);
  EXPECT_EQ(frame.Data.Raw[1], 0x55);
  EXPECT_EQ(frame.Data.Raw[4], 192);
  EXPECT_EQ(frame.Data.Raw[16] | frame.Data.Raw[17] << 8, 2047);  // VolumeBeep.TriVal.Hi
  EXPECT_EQ(frame.Data.Raw[18] | frame.Data.Raw[19] << 8, 614);   // .Center
  EXPECT_EQ(frame.Data.Raw[190], 0xFF);
  EXPECT_EQ(frame.Data.Raw[191], 0xFF);
  frame.Data.GeneralSettingsTRX = DefaultGeneralSettings().GeneralSettingsTRX;
  const UINT8 trx[14] = {0xAA, 0x55, 0x00, 0x01, 14, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_EQ(memcmp(frame.Data.Raw, trx, sizeof(trx)), 0);
}

TEST(GeneralSettings, TheHeadersInitialisersHoldTheWholeDefaultBlocks) {
  // Firmware and daemons take the blocks from the header alone.
  const T_GeneralSettingsHK hk = DEFAULT_GENERALSETTINGS_HK;
  const T_GeneralSettingsTRX trx = DEFAULT_GENERALSETTINGS_TRX;
  const UINT8* bytes = reinterpret_cast<const UINT8*>(&hk);
  for (size_t offset = 30; offset < 190; offset += 4) {
    const UINT8 entry[4] = {0xFF, 0xFF, 0x00, 0x00};  // {CONTROLID_Invalid, 0}
    EXPECT_EQ(memcmp(bytes + offset, entry, sizeof entry), 0) << "calibration at " << offset;
  }
  const T_GeneralSettings record = DefaultGeneralSettings();
  EXPECT_EQ(memcmp(&hk, &record.GeneralSettingsHK, sizeof hk), 0);
  EXPECT_EQ(memcmp(&trx, &record.GeneralSettingsTRX, sizeof trx), 0);
}

class SharedObject : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : {segment, mutex}) {
      boost::interprocess::shared_memory_object::remove(name.c_str());
      rmdir(("/dev/shm/" + name).c_str());
    }
  }
  std::string segment = Unique("segment");
  std::string mutex = Unique("mutex");
};

TEST_F(SharedObject, OpenerInAnotherProcessSharesTheObject) {
  {
    C_SharedMemoryCtor<T_Probe> creator(segment, mutex, "probe", ostrel::shared_memory::Create);
    EXPECT_TRUE(creator.IsCreator());
    EXPECT_EQ(creator.Object().Value, 0x12345678u);  // constructed by its default constructor
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      int status = 1;
      try {
        C_SharedMemoryCtor<T_Probe> opener(segment, mutex, "probe", ostrel::shared_memory::Open);
        if (!opener.IsCreator() && opener.Object().Value == 0x12345678u) {
          opener.Object().Value = 42;
          status = 0;
        }
      } catch (...) {
        status = 3;
      }
      _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(creator.Object().Value, 42u);
    EXPECT_TRUE(ShmExists(segment));  // the opener's end leaves the names
    EXPECT_TRUE(ShmExists(mutex));
  }
  EXPECT_FALSE(ShmExists(segment));
  EXPECT_FALSE(ShmExists(mutex));
}

TEST_F(SharedObject, UnknownObjectNameIsNotFound) {
  C_SharedMemoryCtor<T_Probe> creator(segment, mutex, "probe", ostrel::shared_memory::Create);
  try {
    C_SharedMemoryCtor<T_Probe> opener(segment, mutex, "other", ostrel::shared_memory::Open);
    FAIL() << "an object that is not there was found";
  } catch (ostrel::C_MsgException& e) {
    EXPECT_EQ(e.err(), -1);
    EXPECT_TRUE(std::regex_match(e.what(),
                                 std::regex("Shared value not found shared-memory-ctor\\.h:[0-9]+,")))
        << e.what();
  }
  // The failed opener removed nothing.
  EXPECT_TRUE(ShmExists(segment));
  EXPECT_TRUE(ShmExists(mutex));
}

TEST_F(SharedObject, ErrorsOfBoostInterprocessPassThrough) {
  EXPECT_THROW(C_SharedMemoryCtor<T_Probe>(segment, mutex, "probe", ostrel::shared_memory::Open),
               boost::interprocess::interprocess_exception);
  EXPECT_FALSE(ShmExists(segment));
}

TEST_F(SharedObject, FailedCreatorRemovesWhatItMade) {
  // The name is kept in the segment too: one this long leaves no room.
  const std::string name(sizeof(T_Probe), 'n');
  EXPECT_THROW(C_SharedMemoryCtor<T_Probe>(segment, mutex, name, ostrel::shared_memory::Create),
               boost::interprocess::bad_alloc);
  EXPECT_FALSE(ShmExists(segment));
  EXPECT_FALSE(ShmExists(mutex));
}

TEST_F(SharedObject, CreatorWhoseMutexFailsLeavesNoSegment) {
  // A name with a slash inside is no shared-memory name: the mutex fails
  // after the segment was made, and the segment's name goes with the error.
  const std::string badMutex = mutex + "/sub";
  EXPECT_THROW(
      C_SharedMemoryCtor<T_Probe>(segment, badMutex, "probe", ostrel::shared_memory::Create),
      boost::interprocess::interprocess_exception);
  EXPECT_FALSE(ShmExists(segment));
}

TEST_F(SharedObject, SecondCreatorReplacesTheFirst) {
  C_SharedMemoryCtor<T_Probe> first(segment, mutex, "probe", ostrel::shared_memory::Create);
  first.Object().Value = 7;
  C_SharedMemoryCtor<T_Probe> second(segment, mutex, "probe", ostrel::shared_memory::Create);
  EXPECT_EQ(second.Object().Value, 0x12345678u);
  C_SharedMemoryCtor<T_Probe> opener(segment, mutex, "probe", ostrel::shared_memory::Open);
  EXPECT_EQ(opener.Object().Value, 0x12345678u);
  EXPECT_EQ(first.Object().Value, 7u);  // its mapping stays until it goes
}

// What another process may leave under the names of a segment and its mutex.

struct T_Bigger {
  char Bytes[4200];
};

std::string ReadShm(const std::string& name) {
  std::ifstream in("/dev/shm/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteShm(const std::string& name, const std::string& bytes) {
  const int fd = shm_open(name.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0666);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

void Put(std::string& image, size_t offset, const void* bytes, size_t n) {
  ASSERT_LE(offset + n, image.size());
  image.replace(offset, n, static_cast<const char*>(bytes), n);
}

// Runs body in a child process that is killed after `seconds`: its text, or
// how the child ended when it gave none (a crash, a hang).
std::string InChild(const std::function<std::string()>& body, unsigned seconds) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    alarm(seconds);
    const std::string text = body();
    if (write(fds[1], text.data(), text.size()) < 0) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
  return text;
}

template <class T>
std::string OpenAs(const std::string& segment, const std::string& mutex) {
  try {
    C_SharedMemoryCtor<T> opener(segment, mutex, "probe", ostrel::shared_memory::Open);
    return "opened";
  } catch (boost::interprocess::interprocess_exception& e) {
    return "interprocess_exception " + std::to_string(e.get_error_code()) + ": " + e.what();
  } catch (ostrel::C_MsgException& e) {
    return std::string("MsgException: ") + e.what();
  }
}

std::string CreateAndOpen(const std::string& segment, const std::string& mutex) {
  try {
    C_SharedMemoryCtor<T_Probe> creator(segment, mutex, "probe", ostrel::shared_memory::Create);
    C_SharedMemoryCtor<T_Probe> opener(segment, mutex, "probe", ostrel::shared_memory::Open);
    return opener.Object().Value == 0x12345678u ? "opened" : "opened another";
  } catch (boost::interprocess::interprocess_exception& e) {
    return std::string("interprocess_exception: ") + e.what();
  }
}

class DamagedSegment : public SharedObject {
 protected:
  void SetUp() override {
    const std::string segment0 = Unique("valid-segment"), mutex0 = Unique("valid-mutex");
    {
      C_SharedMemoryCtor<T_Probe> creator(segment0, mutex0, "probe", ostrel::shared_memory::Create);
      validSegment = ReadShm(segment0);
      validMutex = ReadShm(mutex0);
    }
    ASSERT_EQ(validSegment.size(), C_SharedMemoryCtor<T_Probe>::SegmentSize);
    ASSERT_EQ(validMutex.size(), T_SegmentLayout::MutexObjectSize);
  }
  std::string validSegment, validMutex;
};

constexpr size_t kKindAt = offsetof(pthread_mutex_t, __data.__kind);

// Each damage of segment or mutex ends in a clear error within the wait (1 s)
// and a little more, in a process that neither crashes nor hangs; a creator
// then replaces what it finds and starts afresh.
TEST_F(DamagedSegment, EachIsAClearErrorInBoundedTimeAndACreatorReplacesIt) {
  using Damage = std::function<void(std::string& segment, std::string& mutex)>;
  const std::string notFinished = "interprocess_exception 23: Shared memory .* was not finished "
                                  "within 1000 ms";
  const std::string damaged = "interprocess_exception 19: Shared memory .* is damaged: ";
  const size_t segmentLock = T_SegmentLayout::IndexLockOffset;
  const size_t managerEnd = T_SegmentLayout::UserOffset + sizeof(T_SegmentLayout::T_Manager);
  struct Row {
    const char* what;
    Damage damage;
    std::string expect;  // a regular expression
  };
  const Row rows[] = {
      {"both as made", [](std::string&, std::string&) {}, "opened"},
      {"segment of 0 bytes", [](std::string& s, std::string&) { s.clear(); }, notFinished},
      {"segment of zeros", [](std::string& s, std::string&) { s.assign(s.size(), '\0'); },
       notFinished},
      {"segment not yet marked finished",
       [](std::string& s, std::string&) { s[0] = 1; }, notFinished},
      {"segment cut to 16 bytes", [](std::string& s, std::string&) { s.resize(16); },
       damaged + "16 bytes, fewer than 4316"},
      {"segment cut to 200 bytes", [](std::string& s, std::string&) { s.resize(200); },
       damaged + "200 bytes, fewer than 4316"},
      {"segment cut to 4096 bytes", [](std::string& s, std::string&) { s.resize(4096); },
       damaged + "4096 bytes, fewer than 4316"},
      {"segment with a wrong state word", [](std::string& s, std::string&) { s[0] = 3; },
       damaged + "its header is not that of a finished segment"},
      {"segment of 0xFF bytes",
       [](std::string& s, std::string&) { s.assign(s.size(), '\xff'); },
       damaged + "its header is not that of a finished segment"},
      {"segment whose index lock is of another kind",
       [&](std::string& s, std::string&) {
         const int kind = 0x7F;
         Put(s, segmentLock + kKindAt, &kind, sizeof kind);
       },
       damaged + "its lock is not of its kind"},
      {"segment whose index lock a gone process holds",
       [&](std::string& s, std::string&) {
         const int held[3] = {1, 1, 0x7FFFFFF0};  // lock word, count, owner
         Put(s, segmentLock, held, sizeof held);
       },
       "interprocess_exception 22: Shared memory .* stays locked: not let go within 1000 ms"},
      {"segment whose named object's node is overwritten",
       [&](std::string& s, std::string&) {
         const size_t value = s.find(std::string("\x78\x56\x34\x12", 4), managerEnd);
         ASSERT_NE(value, std::string::npos);
         s.replace(managerEnd, value - managerEnd, std::string(value - managerEnd, '\x7f'));
       },
       damaged + "its index of named objects is broken"},
      {"segment whose named object's alignment is 0",
       [&](std::string& s, std::string&) {
         // The block header (value bytes, name length, alignment, kind)
         // ends where the value begins.
         const size_t value = s.find(std::string("\x78\x56\x34\x12", 4), managerEnd);
         ASSERT_NE(value, std::string::npos);
         ASSERT_EQ(s[value - 6], '\x04');
         s[value - 6] = 0;
       },
       damaged + "its index of named objects is broken"},
      {"mutex of 0 bytes", [](std::string&, std::string& m) { m.clear(); }, notFinished},
      {"mutex of zeros", [](std::string&, std::string& m) { m.assign(m.size(), '\0'); },
       notFinished},
      {"mutex cut to 16 bytes", [](std::string&, std::string& m) { m.resize(16); },
       damaged + "16 bytes, fewer than 160"},
      {"mutex whose lock is of another kind",
       [](std::string&, std::string& m) {
         const int kind = 0x7F;
         Put(m, T_SegmentLayout::SharableLockOffset + kKindAt, &kind, sizeof kind);
       },
       damaged + "its lock is not of its kind"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string s = validSegment, m = validMutex;
    row.damage(s, m);
    WriteShm(segment, s);
    WriteShm(mutex, m);
    const auto start = std::chrono::steady_clock::now();
    const std::string outcome = InChild([&] { return OpenAs<T_Probe>(segment, mutex); }, 10);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(std::regex_match(outcome, std::regex(row.expect))) << outcome;
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    EXPECT_TRUE(ReadShm(segment) == s);  // a failed opener changes nothing
    EXPECT_EQ(InChild([&] { return CreateAndOpen(segment, mutex); }, 10), "opened");
  }
}

TEST_F(DamagedSegment, AnObjectOfTheNameButAnotherSizeIsAnError) {
  WriteShm(segment, validSegment);
  WriteShm(mutex, validMutex);
  EXPECT_EQ(InChild([&] { return OpenAs<T_Bigger>(segment, mutex); }, 10),
            "interprocess_exception 19: Shared memory " + segment +
                " is damaged: object probe is 4100 bytes, not 4200");
  EXPECT_EQ(InChild([&] { return OpenAs<T_Probe>(segment, mutex); }, 10), "opened");
}

// Only a regular shared-memory object is taken: a FIFO would hold the opener
// for ever, a directory fails in its own way. A creator removes the FIFO;
// the directory is an error of its own.
TEST_F(DamagedSegment, SomethingElseUnderTheNameIsAnError) {
  const std::string notObject = "interprocess_exception 19: Shared memory " + segment +
                                " is damaged: not a shared-memory object";
  ASSERT_EQ(mkfifo(("/dev/shm/" + segment).c_str(), 0666), 0);
  WriteShm(mutex, validMutex);
  EXPECT_EQ(InChild([&] { return OpenAs<T_Probe>(segment, mutex); }, 10), notObject);
  EXPECT_EQ(InChild([&] { return CreateAndOpen(segment, mutex); }, 10), "opened");

  boost::interprocess::shared_memory_object::remove(segment.c_str());
  ASSERT_EQ(mkdir(("/dev/shm/" + segment).c_str(), 0777), 0);
  EXPECT_EQ(InChild([&] { return OpenAs<T_Probe>(segment, mutex); }, 10), notObject);
  EXPECT_TRUE(std::regex_match(InChild([&] { return CreateAndOpen(segment, mutex); }, 10),
                               std::regex("interprocess_exception: .+")));
  ASSERT_EQ(rmdir(("/dev/shm/" + segment).c_str()), 0);

  WriteShm(segment, validSegment);
  boost::interprocess::shared_memory_object::remove(mutex.c_str());
  ASSERT_EQ(mkfifo(("/dev/shm/" + mutex).c_str(), 0666), 0);
  EXPECT_EQ(InChild([&] { return OpenAs<T_Probe>(segment, mutex); }, 10),
            "interprocess_exception 19: Shared memory " + mutex +
                " is damaged: not a shared-memory object");
}

}  // namespace
