// The general settings record and the shared-memory templates under names
// unique to this run; the fixed names are exercised in the sandbox.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include <boost/interprocess/exceptions.hpp>
#include <gtest/gtest.h>

#include "shared/general-settings/general-settings.h"

namespace {

using ostrel::general_settings::C_GeneralSettings;
using ostrel::general_settings::DefaultGeneralSettings;
using ostrel::shared_memory::C_SharedMemoryCtor;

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

}  // namespace
