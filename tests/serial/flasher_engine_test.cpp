// The frame engine as the flasher builds it (HX420_FLASHER): its sequence
// numbers, its byte-wise writes and its dispatch of received frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "shared/debug.h"
#include "tools/serial/fw_comm.h"

namespace {

using Bytes = std::vector<UINT8>;

class Link : public CFWComm {
 public:
  bool Attach(const char* dev) {
    if (!CComm::Open(dev, 921600)) return false;
    m_OwnAddress = 0x01;
    m_Target = 0x60;
    return true;
  }
  using CFWComm::FWComm_BuildRequest;
  using CFWComm::FWComm_ProtocolTxRx;
  using CFWComm::m_CommInfoRead;
};

Bytes Wire(const Bytes& body) {
  Bytes w(FRAME_WIRE_MAX);
  w.resize(FrameEncode(body.data(), body.size(), w.data()));
  return w;
}

Bytes Long(UINT16 cmd, UINT16 src, UINT16 dst, UINT16 seq, const Bytes& data) {
  T_CommFrame f;
  std::memset(&f, 0, sizeof f);
  f.FrameID = FRAMEID_LONGFRAME;
  f.Frame.Long.Len = static_cast<UINT16>(10 + data.size());
  f.Frame.Long.Cmd = cmd;
  f.Frame.Long.Src = src;
  f.Frame.Long.Dst = dst;
  f.Frame.Long.SeqNum = seq;
  if (!data.empty()) std::memcpy(f.Frame.Long.Data.Raw, data.data(), data.size());
  const UINT8* p = reinterpret_cast<const UINT8*>(&f);
  return Bytes(p, p + 11 + data.size());
}

TEST(FlasherEngine, SequenceDispatchAndAnswer) {
  Debug_Init("flasher_engine_test");
  Debug_SetDebugLevel(2);
  Debug_SetLogLevel(false, 0);
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  Link link;
  ASSERT_TRUE(link.Attach(name));

  T_CommFrame req;
  link.FWComm_BuildRequest(req, 0x60, CMD_LONG_GETVERSION, 0);
  const UINT16 seq = req.Frame.Long.SeqNum;  // a packed field: read by value
  EXPECT_EQ(seq, 0xA55B) << "the flasher's first request";

  // Once the request is on the line: telemetry and tunnelled bytes for the
  // tool (dropped, the bytes handed on), a short frame (dropped), then the
  // answer, which ends the wait.
  Bytes seen;
  std::thread controller([&] {
    UINT8 buf[256];
    const Bytes expect = Wire(Long(CMD_LONG_GETVERSION, 0x01, 0x60, 0xA55B, {}));
    for (int i = 0; i < 400 && seen.size() < expect.size(); ++i) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) seen.insert(seen.end(), buf, buf + n);
      usleep(2500);
    }
    Bytes out;
    for (const Bytes& b : {Long(CMD_LONG_ASYNCTELEDATABLOCK, 0x60, 0x01, 1, {1, 2}),
                           Long(CMD_LONG_RECV_TRANSPARENCY, 0x61, 0x01, 2, {0x60, 0x01, 2, 0, 'O', 'K'}),
                           Bytes{FRAMEID_SHORTFRAME, 3, 0, CMD_SHORT_DEVINFO},
                           Long(CMD_LONG_VERSION, 0x60, 0x01, 0xA55B, {0x0A, 0x01})}) {
      const Bytes w = Wire(b);
      out.insert(out.end(), w.begin(), w.end());
    }
    ASSERT_EQ(write(master, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  });
  const bool got = link.FWComm_ProtocolTxRx(&req, 2000, 1);
  controller.join();

  EXPECT_EQ(seen, Wire(Long(CMD_LONG_GETVERSION, 0x01, 0x60, 0xA55B, {})));
  ASSERT_TRUE(got);
  const UINT16 cmd = link.m_CommInfoRead.Data.CommFrame.Frame.Long.Cmd;
  EXPECT_EQ(cmd, CMD_LONG_VERSION);
  // The tunnelled bytes wait in the link's queue for the tool's reads.
  char tunnelled[8];
  EXPECT_EQ(link.Read(tunnelled, sizeof tunnelled), 2);
  EXPECT_EQ(std::string(tunnelled, 2), "OK");
  close(master);
  close(slave);
}

// The bootloader commands that await no answer fail when their frame cannot
// be written: on a line whose output is held (the tty stopped) once the wait
// for room is over, on a line that is gone at once. On a live line they pass.
TEST(FlasherEngine, SendOnlyCommandsFailWhenTheirFrameNeverLeft) {
  Debug_Init("flasher_engine_test");
  Debug_SetDebugLevel(2);
  Debug_SetLogLevel(false, 0);
  struct {
    const char* name;
    bool (*command)(Link&);
  } commands[] = {
      {"StartBootloader", [](Link& l) { return l.StartBootloader(); }},
      {"BL_StartFirmware", [](Link& l) { return l.BL_StartFirmware(); }},
      {"BL_SwitchBaudrate", [](Link& l) { return l.BL_SwitchBaudrate(BAUDRate_38400); }},
  };
  for (const auto& c : commands) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    Link link;
    ASSERT_TRUE(link.Attach(name));
    EXPECT_TRUE(c.command(link)) << c.name << " on a live line";

    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    EXPECT_FALSE(c.command(link)) << c.name << " on a held line";
    ASSERT_EQ(tcflow(slave, TCOON), 0);
    EXPECT_TRUE(c.command(link)) << c.name << " once the line takes bytes again";

    close(master);
    EXPECT_FALSE(c.command(link)) << c.name << " on a line that is gone";
    link.Close();
    close(slave);
  }
}

}  // namespace
