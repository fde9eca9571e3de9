// The storage-device scan over a fixture mount table and a fixture directory
// of by-id links, and once over the machine's own (which has no FAT mount).
#include <sys/stat.h>

#include <iostream>

#include <gtest/gtest.h>

#include "shared/exceptions.h"
#include "shared/service/file-browser/file-browser-json.h"
#include "tests/filemanagement/fm_tree.h"

namespace {

using namespace ostrel::filemanagement;
using fmtest::C_TempTree;
using fmtest::Parse;
namespace fs = boost::filesystem;

class Devices : public ::testing::Test {
 protected:
  Devices() : m_Fm(t.Root()) {
    // In mount order: a USB stick, an ext4 disk, a memory card, a FAT mount
    // with no device node, and a FAT disk that no by-id link names.
    t.File("mounts",
           "/dev/sda1 " + Mount("usb0") + " vfat rw,relatime 0 0\n"
           "/dev/sdc1 " + Mount("disk") + " ext4 rw 0 0\n"
           "/dev/mmcblk0p1 " + Mount("card") + " vfat rw 0 0\n"
           "UUID=1234-ABCD " + Mount("nodev") + " vfat rw 0 0\n"
           "/dev/sdb1 " + Mount("fat\\040disk") + " vfat rw 0 0\n");
    t.Link("by-id/usb-Generic_Flash_Disk_0001-0:0-part1", "../../sda1");
    t.Link("by-id/mmc-SD16G_0x1234abcd-part1", "../../mmcblk0p1");
    t.Link("by-id/ata-Some_Disk-part1", "../../sdc1");
    t.Link("by-id/usb-Odd_Link", "sdb1");  // no "../../": left out
    t.Dir("by-id/usb-a-directory");
  }
  std::string Mount(const std::string& name) { return (t / "media" / name).string(); }
  C_DeviceLooker Looker(const std::string& byId = "by-id") {
    return C_DeviceLooker(m_Fm, (t / "mounts").string(), (t / byId).string());
  }

  C_TempTree t;
  C_FileManagerJson m_Fm;
};

TEST_F(Devices, FatMountsAreNumberedInMountOrderAndTypedByTheirLinks) {
  const C_DeviceLooker looker = Looker();
  EXPECT_EQ(looker.UsbNames(), std::list<std::string>{"sda1"});
  EXPECT_EQ(looker.MmcNames(), std::list<std::string>{"mmcblk0p1"});
  struct Expected {
    const char* device;
    std::string mount;
    C_DeviceLooker::E_STORAGETYPES type;
  } expected[] = {{"sda1", Mount("usb0"), C_DeviceLooker::STORAGETYPE_Usb},
                  {"mmcblk0p1", Mount("card"), C_DeviceLooker::STORAGETYPE_Mmc},
                  {"sdb1", Mount("fat disk"), C_DeviceLooker::STORAGETYPE_None}};
  ASSERT_EQ(looker.Devices().size(), 3u);
  int i = 0;
  for (const C_DeviceLooker::T_DeviceInfo& d : looker.Devices()) {
    EXPECT_EQ(d.Device, expected[i].device);
    EXPECT_EQ(d.MountPoint, expected[i].mount);
    EXPECT_EQ(d.Type, expected[i].type);
    EXPECT_EQ(d.Index, i);
    ++i;
  }
}

TEST_F(Devices, ListsPlainAndGroupedWithTheInternalStoreFirst) {
  C_DeviceLooker looker = Looker();
  Json::Value plain, grouped;
  looker.DevicesByType(plain, false);
  looker.DevicesByType(grouped, true);
  EXPECT_EQ(plain, Parse(R"([{"Index": 254, "Name": "internal"}, {"Index": 0, "Name": "usb0"},
                             {"Index": 1, "Name": "card"}, {"Index": 2, "Name": "fat disk"}])"));
  EXPECT_EQ(grouped, Parse(R"({"mmc": [{"Index": 254, "Name": "internal"},
                                       {"Index": 1, "Name": "card"}],
                               "usb": [{"Index": 0, "Name": "usb0"}]})"));
  // Without by-id links nothing is typed.
  C_DeviceLooker untyped = Looker("no-such-dir");
  untyped.DevicesByType(plain, false);
  untyped.DevicesByType(grouped, true);
  EXPECT_EQ(plain.size(), 4u);
  EXPECT_EQ(grouped, Parse(R"({"mmc": [{"Index": 254, "Name": "internal"}], "usb": []})"));
}

TEST_F(Devices, LinkNamesAreSearchedForUsbFirstAnywhereAndMountsMatchADeviceWhole) {
  // A card reader on USB names both words; a platform card names "mmc" inside;
  // a link to a whole disk types none of its partitions; exFAT is not FAT.
  t.Link("by-id2/Card_Reader_mmc_usb-0:0-part1", "../../sdd1");
  t.Link("by-id2/platform-3f202000.mmc-part1", "../../mmcblk1p1");
  t.Link("by-id2/usb-Whole_Disk-0:0", "../../sde");
  t.File("mounts2", "/dev/sdd1 " + Mount("reader") + " vfat rw 0 0\n"
                    "/dev/mmcblk1p1 " + Mount("sd") + " vfat rw 0 0\n"
                    "/dev/sde1 " + Mount("part") + " vfat rw 0 0\n"
                    "/dev/sdf1 " + Mount("ex") + " exfat rw 0 0\n");
  C_DeviceLooker looker(m_Fm, (t / "mounts2").string(), (t / "by-id2").string());
  Json::Value plain, grouped;
  looker.DevicesByType(plain, false);
  looker.DevicesByType(grouped, true);
  EXPECT_EQ(plain, Parse(R"([{"Index": 254, "Name": "internal"}, {"Index": 0, "Name": "reader"},
                             {"Index": 1, "Name": "sd"}, {"Index": 2, "Name": "part"}])"));
  EXPECT_EQ(grouped, Parse(R"({"mmc": [{"Index": 254, "Name": "internal"}, {"Index": 1, "Name": "sd"}],
                               "usb": [{"Index": 0, "Name": "reader"}]})"));
}

TEST_F(Devices, DevicePathsByIndexAndByGroupPosition) {
  const C_DeviceLooker looker = Looker();
  EXPECT_EQ(looker.DevicePath(0), Mount("usb0"));
  EXPECT_EQ(looker.DevicePath(2), Mount("fat disk"));
  try {
    looker.DevicePath(7);
    ADD_FAILURE() << "no error for index 7";
  } catch (const C_ExceptionFileBrowser& e) {
    EXPECT_EQ(e.Code(), ERROR_FB_NoDevice);
    EXPECT_TRUE(fmtest::HasTrailer(e.what(), "No device with such index.", "device-looker.cpp"))
        << e.what();
  }
  EXPECT_EQ(looker.DevicePath(C_DeviceLooker::STORAGETYPE_Usb, 0), Mount("usb0"));
  EXPECT_EQ(looker.DevicePath(C_DeviceLooker::STORAGETYPE_Mmc, 1), Mount("card"));
  EXPECT_EQ(looker.DevicePath(C_DeviceLooker::STORAGETYPE_Usb, 1), "");
  EXPECT_EQ(looker.DevicePath(C_DeviceLooker::STORAGETYPE_None, 0), "");
  EXPECT_EQ(m_Fm.PathByLocationId(C_DeviceLooker::STORAGETYPE_Usb, 0), "");  // the real scan
}

TEST_F(Devices, AppendDeviceAndCleanDeviceName) {
  Json::Value out, device(7);
  C_DeviceLooker::AppendDevice(out, device, C_DeviceLooker::STORAGETYPE_None, true);
  EXPECT_EQ(out, Parse(R"({"mmc": [], "usb": []})"));
  C_DeviceLooker::AppendDevice(out, device, C_DeviceLooker::STORAGETYPE_Usb, true);
  EXPECT_EQ(out, Parse(R"({"mmc": [], "usb": [7]})"));
  Json::Value list;
  C_DeviceLooker::AppendDevice(list, device, C_DeviceLooker::STORAGETYPE_None, false);
  EXPECT_EQ(list, Parse("[7]"));

  std::string name = "../../../../sda1";
  EXPECT_TRUE(C_DeviceLooker::CleanDeviceName(name));
  EXPECT_EQ(name, "../../sda1");
  name = "sda1";
  EXPECT_FALSE(C_DeviceLooker::CleanDeviceName(name));
  EXPECT_EQ(name, "sda1");
}

TEST_F(Devices, AMountTableThatCannotBeOpenedIsAMsgException) {
  try {
    C_DeviceLooker(m_Fm, (t / "none%s").string(), (t / "by-id").string());
    ADD_FAILURE() << "no error";
  } catch (const ostrel::C_MsgException& e) {
    EXPECT_EQ(e.err(), -1);
    EXPECT_TRUE(fmtest::HasTrailer(e.what(), "Could not open " + (t / "none%s").string(),
                                   "device-looker.cpp"))
        << e.what();
  }
  // Through a request it is not caught: it leaves ProcessRq.
  m_Fm.SetDeviceScan((t / "none").string(), (t / "by-id").string());
  Json::Value rq = Parse(R"({"DeviceList": {}})"), answer;
  EXPECT_THROW(m_Fm.ProcessRq(answer, rq), ostrel::C_MsgException);
  EXPECT_EQ(answer["error"]["code"], 0);
}

TEST_F(Devices, RequestsListTheDevicesAndRootASideAtOne) {
  t.File("media/card/photo.jpg");
  m_Fm.SetDeviceScan((t / "mounts").string(), (t / "by-id").string());
  struct Case {
    const char* request;
    const char* devices;
  } cases[] = {
      {R"({"DeviceList": {}})", R"([{"Index": 254, "Name": "internal"}, {"Index": 0, "Name":
          "usb0"}, {"Index": 1, "Name": "card"}, {"Index": 2, "Name": "fat disk"}])"},
      {R"({"DeviceList": {"DeviceListGroup": 0}})", R"([{"Index": 254, "Name": "internal"},
          {"Index": 0, "Name": "usb0"}, {"Index": 1, "Name": "card"},
          {"Index": 2, "Name": "fat disk"}])"},
      {R"({"DeviceList": {"DeviceListGroup": 1}})", R"({"mmc": [{"Index": 254, "Name":
          "internal"}, {"Index": 1, "Name": "card"}], "usb": [{"Index": 0, "Name": "usb0"}]})"},
      // Any value but 0 asks for the groups.
      {R"({"DeviceList": {"DeviceListGroup": -2}})", R"({"mmc": [{"Index": 254, "Name":
          "internal"}, {"Index": 1, "Name": "card"}], "usb": [{"Index": 0, "Name": "usb0"}]})"},
  };
  for (const Case& c : cases) {
    Json::Value rq = Parse(c.request), answer;
    m_Fm.ProcessRq(answer, rq);
    EXPECT_EQ(answer, Parse(std::string(R"({"error": {"code": 0, "text": ""},
                                            "DeviceList": {"Devices": )") + c.devices + "}}"))
        << c.request;
  }
  Json::Value rq = Parse(R"({"Browse": {"Action": {"Cmd": 6,
      "LocationLeft": {"Path": "/", "DeviceId": 1}}}, "DeviceList": {}})"), answer;
  m_Fm.ProcessRq(answer, rq);
  EXPECT_EQ(answer["error"]["code"], 0) << answer["error"]["text"];
  EXPECT_EQ(answer["Browse"]["LocationLeft"]["DeviceId"], 1);
  EXPECT_EQ(answer["Browse"]["LocationLeft"]["Struct"], Parse(R"({"Files": ["photo.jpg"]})"));
  EXPECT_EQ(answer["DeviceList"]["Devices"].size(), 4u);
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Root, Mount("card"));
}

TEST_F(Devices, StartUpWithAFatMountAnnouncesItAndMovesBothCurrentDirectoriesThere) {
  t.Dir("media/usb0");
  testing::internal::CaptureStdout();
  C_FileManagerJson fm(C_FileManagerJson::T_DeviceScan{(t / "mounts").string(),
                                                       (t / "by-id").string()});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Find a device\n");
  for (E_FM_SIDE side : {FMSIDE_Left, FMSIDE_Right}) {
    EXPECT_EQ(fm.Browser(side).m_Root, fs::initial_path());
    EXPECT_EQ(fm.Browser(side).m_Current, Mount("usb0"));
  }
  // The first mount is no directory: 0x747 leaves the constructor.
  fs::remove(t / "media/usb0");
  t.File("media/usb0");
  testing::internal::CaptureStdout();
  try {
    C_FileManagerJson(C_FileManagerJson::T_DeviceScan{(t / "mounts").string(), ""});
    ADD_FAILURE() << "no error";
  } catch (const C_ExceptionFileBrowser& e) {
    EXPECT_EQ(e.Code(), ERROR_FB_NotADirectory);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_THROW(C_FileManagerJson(C_FileManagerJson::T_DeviceScan{(t / "none").string(), ""}),
               ostrel::C_MsgException);
}

TEST(DefaultFileManager, OnThisMachineFindsNoFatMountAndStaysAtTheInitialDirectory) {
  testing::internal::CaptureStdout();
  C_FileManagerJson fm;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (E_FM_SIDE side : {FMSIDE_Left, FMSIDE_Right}) {
    EXPECT_EQ(fm.Browser(side).m_Root, fs::initial_path());
    EXPECT_EQ(fm.Browser(side).m_Current, fs::initial_path());
  }
  Json::Value rq = Parse(R"({"DeviceList": {"DeviceListGroup": 1}})"), answer;
  fm.ProcessRq(answer, rq);
  EXPECT_EQ(answer["DeviceList"]["Devices"],
            Parse(R"({"mmc": [{"Index": 254, "Name": "internal"}], "usb": []})"));
}

}  // namespace
