// The serial port, the frame codec and the frame engine, without a controller:
// codecs on byte buffers, the port and the engine on a pseudo-terminal pair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "common/defines.h"
#include "common/types.h"
#include "shared/crc.h"
#include "shared/debug.h"
#include "tools/serial/comm.h"
#include "tools/serial/deadline.h"
#include "tools/serial/frame_codec.h"
#include "tools/serial/fw_comm.h"
#include "tools/serial/number.h"

namespace {

using Bytes = std::vector<UINT8>;

Bytes Encode(const Bytes& body) {
  Bytes wire(FRAME_WIRE_MAX);
  wire.resize(FrameEncode(body.data(), body.size(), wire.data()));
  return wire;
}

struct FeedResult {
  int complete = 0;
  int cancels = 0;
  Bytes last;  // identifier and body of the last complete frame
};

FeedResult Feed(T_CommInfoRead& info, const Bytes& wire) {
  FeedResult r;
  for (UINT8 b : wire) {
    if (info.FrameState == FRAMESTATE_Complete) FrameRx_Reset(info);
    switch (FrameRx_Feed(info, b, 1000)) {
      case FRAMERX_Complete:
        ++r.complete;
        r.last.assign(info.Data.Buf, info.Data.Buf + info.FrameLen);
        break;
      case FRAMERX_Cancel:
        ++r.cancels;
        break;
      default:
        break;
    }
  }
  return r;
}

T_CommInfoRead FreshInfo() {
  T_CommInfoRead info;
  std::memset(&info, 0, sizeof info);
  FrameRx_Reset(info);
  return info;
}

Bytes LongBody(UINT16 cmd, UINT16 src, UINT16 dst, UINT16 seq, const Bytes& data) {
  const UINT16 len = static_cast<UINT16>(10 + data.size());
  Bytes b = {FRAMEID_LONGFRAME, static_cast<UINT8>(len), static_cast<UINT8>(len >> 8),
             static_cast<UINT8>(cmd), static_cast<UINT8>(cmd >> 8), static_cast<UINT8>(src),
             static_cast<UINT8>(src >> 8), static_cast<UINT8>(dst), static_cast<UINT8>(dst >> 8),
             static_cast<UINT8>(seq), static_cast<UINT8>(seq >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Links are deleted through a base pointer by their owners.
static_assert(std::has_virtual_destructor<CComm>::value, "CComm is deleted through base pointers");

TEST(DeviceHeaders, RecordSizesAndOffsets) {
  EXPECT_EQ(sizeof(T_CommFrame), 1547u);
  EXPECT_EQ(COMM_MAXFRAMELEN, 1547u);
  EXPECT_EQ(offsetof(T_DeviceID, Length), 16u);
  EXPECT_EQ(offsetof(T_DeviceID, Details), 20u);
  EXPECT_EQ(offsetof(T_DeviceID, CRC), 36u);
  EXPECT_EQ(offsetof(T_CommFrameLong, Data), 10u);
  EXPECT_EQ(sizeof(T_CommFrameLong::Data.SemiTransparencySettings), 5u);
  EXPECT_EQ(sizeof(T_CommFrameLong::Data.TransparencySettings), 10u);
  EXPECT_EQ(offsetof(T_FWInfo, Data.StructCRC), 56u);
}

// The wire image of a frame: stuffing, trailer and CRC.
TEST(FrameCodec, EncodesStuffedBodyWithCrcOverTheWire) {
  // The re-invoke frame alone.
  EXPECT_EQ(Encode({FRAMEID_REVOKEISP}), (Bytes{0x10, 0x02, 0xF1, 0x10, 0x03, 0xE2, 0x71}));

  // A long frame whose data hold DLEs: each goes out twice, and the CRC equals
  // CRC16 of the stretch from the first body byte to ETX.
  const Bytes body = LongBody(0x0200, 0x01, 0x60, 0x1010, {0x10, 0x00, 0x10});
  const Bytes wire = Encode(body);
  size_t dles = 0;
  for (UINT8 b : body) dles += b == DLE;
  ASSERT_EQ(wire.size(), 2 + body.size() + dles + 2 + 2);
  EXPECT_EQ(wire[0], DLE);
  EXPECT_EQ(wire[1], STX);
  EXPECT_EQ(wire[wire.size() - 4], DLE);
  EXPECT_EQ(wire[wire.size() - 3], ETX);
  const UINT16 crc = CRC16(wire.data() + 2, static_cast<UINT32>(wire.size() - 4));
  EXPECT_EQ(wire[wire.size() - 2], crc & 0xFF);
  EXPECT_EQ(wire[wire.size() - 1], crc >> 8);
}

TEST(FrameCodec, BodyLengthFollowsLenAndIsBounded) {
  T_CommFrame f;
  std::memset(&f, 0, sizeof f);
  f.FrameID = FRAMEID_REVOKEISP;
  f.Frame.Long.Len = 99;
  EXPECT_EQ(FrameBodyLength(f), 1u);
  f.FrameID = FRAMEID_LONGFRAME;
  EXPECT_EQ(FrameBodyLength(f), 100u);
  f.Frame.Long.Len = 60000;
  EXPECT_EQ(FrameBodyLength(f), sizeof(T_CommFrame));
  f.FrameID = FRAMEID_SHORTFRAME;
  EXPECT_EQ(FrameBodyLength(f), 1 + sizeof(T_CommFrameShort));
}

// What the receive machine makes of byte streams.
TEST(FrameReceiver, StreamsOfBytes) {
  const Bytes body = LongBody(0x0201, 0x60, 0x01, 0xEEEF, {0x10, 0x10, 0x03, 0x02});
  const Bytes good = Encode(body);
  Bytes badCrc = good;
  badCrc.back() ^= 0x01;
  Bytes restarted = {0x10, 0x02, 0x02, 0x33, 0x44};  // half a frame, then a new DLE STX
  restarted.insert(restarted.end(), good.begin(), good.end());
  Bytes noise = {0x00, 0x03, 0x55};
  noise.insert(noise.end(), good.begin(), good.end());
  const Bytes brokenEscape = {0x10, 0x02, 0x02, 0x10, 0x41};

  struct Case {
    const char* name;
    Bytes wire;
    int complete;
    int cancels;
  } cases[] = {
      {"whole frame", good, 1, 0},
      {"two frames", [&] { Bytes w = good; w.insert(w.end(), good.begin(), good.end()); return w; }(), 2, 0},
      {"wrong CRC", badCrc, 0, 1},
      {"DLE STX inside a frame starts anew", restarted, 1, 0},
      {"bytes before DLE are ignored", noise, 1, 0},
      {"DLE followed by another byte", brokenEscape, 0, 1},
      {"re-invoke frame", {0x10, 0x02, 0xF1, 0x10, 0x03, 0xE2, 0x71}, 1, 0},
  };
  for (const Case& c : cases) {
    T_CommInfoRead info = FreshInfo();
    const FeedResult r = Feed(info, c.wire);
    EXPECT_EQ(r.complete, c.complete) << c.name;
    EXPECT_EQ(r.cancels, c.cancels) << c.name;
  }

  T_CommInfoRead info = FreshInfo();
  EXPECT_EQ(Feed(info, good).last, body);
  EXPECT_EQ(info.FrameLen, body.size());
  EXPECT_TRUE(FrameRx_IsLong(info));
  EXPECT_EQ(FrameRx_LongDataLen(info), 4u);

  info = FreshInfo();
  const FeedResult isp = Feed(info, {0x10, 0x02, 0xF1, 0x10, 0x03, 0xE2, 0x71});
  EXPECT_EQ(info.FrameLen, 1u);
  EXPECT_EQ(isp.last, Bytes{0xF1});
  EXPECT_FALSE(FrameRx_IsLong(info));
}

TEST(FrameReceiver, LargestFrameFitsAndLargerOnesAreDropped) {
  // 1532 data bytes: 1543 body bytes plus DLE ETX and the CRC fill the buffer.
  const Bytes fits = LongBody(0x0311, 0x61, 0x01, 1, Bytes(1532, 0x10));
  T_CommInfoRead info = FreshInfo();
  FeedResult r = Feed(info, Encode(fits));
  EXPECT_EQ(r.complete, 1);
  EXPECT_EQ(r.last, fits);

  const Bytes tooLong = LongBody(0x0311, 0x61, 0x01, 1, Bytes(1533, 0x10));
  info = FreshInfo();
  r = Feed(info, Encode(tooLong));
  EXPECT_EQ(r.complete, 0);
  EXPECT_GE(r.cancels, 1);
  EXPECT_LE(info.Index, sizeof(info.Data.Buf));
}

TEST(FrameReceiver, MalformedLongFramesAreNotLongFrames) {
  struct Case {
    const char* name;
    Bytes body;
  } cases[] = {
      {"shorter than its header", {FRAMEID_LONGFRAME, 10, 0, 0x01, 0x02, 0x60}},
      {"Len larger than received", [] { Bytes b = LongBody(0x0201, 0x60, 1, 5, {1, 2}); b[1] = 20; return b; }()},
      {"Len smaller than received", [] { Bytes b = LongBody(0x0201, 0x60, 1, 5, {1, 2}); b[1] = 10; return b; }()},
  };
  for (const Case& c : cases) {
    T_CommInfoRead info = FreshInfo();
    ASSERT_EQ(Feed(info, Encode(c.body)).complete, 1) << c.name;
    EXPECT_FALSE(FrameRx_IsLong(info)) << c.name;
    EXPECT_EQ(FrameRx_LongDataLen(info), 0u) << c.name;
  }
}

// Command-line numbers: the forms "%i" reads (white space and a sign may
// lead), taken only whole and only within the field's range.
TEST(CommandLineNumber, TakenWholeAndWithinRange) {
  struct {
    const char* text;
    int64_t min, max;
    bool ok;
    int64_t value;
  } cases[] = {
      {"97", 0, 0xFFFF, true, 97},
      {"0x61", 0, 0xFFFF, true, 0x61},
      {"0X6a", 0, 0xFFFF, true, 0x6A},
      {"0141", 0, 0xFFFF, true, 0x61},  // leading 0: octal
      {"0", 0, 0xFFFF, true, 0},
      {"0xFFFF", 0, 0xFFFF, true, 0xFFFF},
      {"0x10000", 0, 0xFFFF, false, 0},    // one beyond the field
      {"0x10061", 0, 0xFFFF, false, 0},    // would be cut to 0x61
      {"-65439", 0, 0xFFFF, false, 0},     // likewise
      {"-1", 0, 0xFFFF, false, 0},
      {"-9600", INT32_MIN, INT32_MAX, true, -9600},
      {"2147483648", INT32_MIN, INT32_MAX, false, 0},
      {"-0x8000000000000000", INT64_MIN, INT64_MAX, true, INT64_MIN},
      {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
      {"18446744073709551616", INT64_MIN, INT64_MAX, false, 0},  // beyond 64 bits
      {"0x1000000000000000000", INT64_MIN, INT64_MAX, false, 0},
      {"", 0, 0xFFFF, false, 0},
      {"-", 0, 0xFFFF, false, 0},
      {"0x", 0, 0xFFFF, false, 0},
      {"x61", 0, 0xFFFF, false, 0},
      {"97 ", 0, 0xFFFF, false, 0},   // trailing text
      {"97x", 0, 0xFFFF, false, 0},
      {"0x6g", 0, 0xFFFF, false, 0},
      {"08", 0, 0xFFFF, false, 0},     // not an octal digit
      {"--1", INT32_MIN, INT32_MAX, false, 0},
      // White space and one sign before the number, as "%i" takes them.
      {" 97", 0, 0xFFFF, true, 97},
      {"+97", 0, 0xFFFF, true, 97},
      {" \t\n\v\f\r+0x61", 0, 0xFFFF, true, 0x61},
      {"+0141", 0, 0xFFFF, true, 0x61},
      {"\t-0x10", INT32_MIN, INT32_MAX, true, -16},
      {"-0", 0, 0xFFFF, true, 0},
      {"+0x10000", 0, 0xFFFF, false, 0},  // still within the field only
      {" -1", 0, 0xFFFF, false, 0},       // still no negative value there
      {" ", 0, 0xFFFF, false, 0},
      {"+", 0, 0xFFFF, false, 0},
      {" -", INT32_MIN, INT32_MAX, false, 0},
      {"+-1", INT32_MIN, INT32_MAX, false, 0},
      {"-+1", INT32_MIN, INT32_MAX, false, 0},
      {"++1", 0, 0xFFFF, false, 0},
      {"+ 1", 0, 0xFFFF, false, 0},
      {"- 1", INT32_MIN, INT32_MAX, false, 0},
      {"+0x", 0, 0xFFFF, false, 0},
      {"\x01" "97", 0, 0xFFFF, false, 0},  // no white space
      {"+97 ", 0, 0xFFFF, false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = -12345;
    EXPECT_EQ(ParseNumber(c.text, c.min, c.max, v), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(v, c.ok ? c.value : -12345) << "'" << c.text << "' changed the value";
  }

  // Unsigned fields: the whole 64 bits, and no minus sign.
  uint64_t u = 7;
  EXPECT_TRUE(ParseUnsignedNumber(" +0x10", UINT32_MAX, u));
  EXPECT_EQ(u, 16u);
  EXPECT_TRUE(ParseUnsignedNumber("0xFFFFFFFFFFFFFFFF", UINT64_MAX, u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_TRUE(ParseUnsignedNumber("4294967295", UINT32_MAX, u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_FALSE(ParseUnsignedNumber("4294967296", UINT32_MAX, u));
  EXPECT_FALSE(ParseUnsignedNumber("-1", UINT32_MAX, u));
  EXPECT_FALSE(ParseUnsignedNumber("-0", UINT32_MAX, u));
  EXPECT_EQ(u, 4294967295u);

  // Decimal only: a leading 0 is no octal, 0x no hexadecimal.
  const struct {
    const char* text;
    bool ok;
    uint64_t value;
  } decimals[] = {{"010", true, 10}, {"0", true, 0}, {"000", true, 0}, {"4294967295", true, 4294967295u},
                  {"4294967296", false, 0}, {"0x10", false, 0}, {"", false, 0}, {"-1", false, 0},
                  {"1 ", false, 0}, {"+1", true, 1}, {" 2", true, 2}, {"\t+010", true, 10},
                  {"+", false, 0}, {" ", false, 0}, {"-0", false, 0}, {"+-1", false, 0},
                  {"+0x10", false, 0}, {"+ 1", false, 0}};
  for (const auto& c : decimals) {
    u = 7;
    EXPECT_EQ(ParseDecimalNumber(c.text, UINT32_MAX, u), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(u, c.ok ? c.value : 7) << "'" << c.text << "'";
  }

  // A field of a list: the rest is handed back, the number still whole.
  const char* rest = nullptr;
  int64_t v = 0;
  EXPECT_TRUE(ParseNumber("0x61,img", 0, 0xFFFF, v, &rest));
  EXPECT_EQ(v, 0x61);
  EXPECT_STREQ(rest, ",img");
  EXPECT_FALSE(ParseNumber("0x,img", 0, 0xFFFF, v, &rest));
  EXPECT_FALSE(ParseNumber("0x10061,img", 0, 0xFFFF, v, &rest));

  // ParseField: then a comma, the end, or either, as the field allows.
  struct {
    const char* text;
    bool comma, end, ok;
    const char* rest;  // where the text goes on afterwards
  } fields[] = {
      {"0x61,img", true, false, true, "img"},
      {"0x61,img", true, true, true, "img"},
      {"0x61,img", false, true, false, nullptr},
      {"0x61", false, true, true, ""},
      {"0x61", true, true, true, ""},
      {"0x61", true, false, false, nullptr},
      {"0x61;img", true, true, false, nullptr},
      {"0x10061,img", true, true, false, nullptr},
      {" +0x61,img", true, false, true, "img"},
      {"0x61, img", true, false, true, " img"},  // the rest as it stands
  };
  for (const auto& f : fields) {
    const char* p = f.text;
    EXPECT_EQ(ParseField(p, 0, 0xFFFF, v, f.comma, f.end), f.ok) << "'" << f.text << "'";
    if (f.ok) {
      EXPECT_EQ(v, 0x61);
      EXPECT_STREQ(p, f.rest) << "'" << f.text << "'";
    }
  }
}

TEST(Deadline, MeasuresAcrossTheTickWrap) {
  const UINT32 start = 0xFFFFFF00u;  // 256 ms before the wrap
  const CDeadline d(300, start);
  EXPECT_FALSE(d.Reached(start + 299));
  EXPECT_FALSE(d.Reached(0x0000002Bu));  // 299 ms, past the wrap
  EXPECT_TRUE(d.Reached(0x0000002Cu));   // 300 ms
  EXPECT_FALSE(d.Exceeded(0x0000002Cu));
  EXPECT_TRUE(d.Exceeded(0x0000002Du));
  EXPECT_EQ(d.Elapsed(0x10u), 0x110u);
  EXPECT_EQ(d.Remaining(start), 300u);
  EXPECT_EQ(d.Remaining(0x0000002Bu), 1u);
  EXPECT_EQ(d.Remaining(0x0000002Cu), 0u);
  EXPECT_EQ(d.Remaining(0x00001000u), 0u);  // long past, not wrapped round to a new wait
  EXPECT_TRUE(CDeadline(0, start).Reached(start));
}

// A pseudo-terminal pair: the slave is the port under test.
class Pty {
 public:
  Pty() {
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // Writes b towards the port and returns once the port can read it (the
  // line hands bytes over a moment later, a loaded machine's moment longer).
  void Put(const Bytes& b) {
    int before = 0;
    ASSERT_EQ(ioctl(slave, FIONREAD, &before), 0);
    ASSERT_EQ(write(master, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    int queued = 0;
    for (int i = 0; i < 2500 && ioctl(slave, FIONREAD, &queued) == 0 &&
                    queued < before + static_cast<int>(b.size());
         ++i)
      usleep(2000);
    ASSERT_GE(queued, before + static_cast<int>(b.size())) << "the line did not hand the bytes over";
  }
  // What the port wrote: waits up to 5 s for the first bytes, then takes
  // more until none has come for 20 ms.
  Bytes Take() {
    Bytes out;
    UINT8 buf[4096];
    for (int idle = 0; idle < (out.empty() ? 2500 : 10); ++idle) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        out.insert(out.end(), buf, buf + n);
        idle = -1;
      }
      usleep(2000);
    }
    return out;
  }
  int master = -1;
  int slave = -1;
  char name[256] = {};
};

class SerialPort : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Debug_Init("serial_test");
    Debug_SetDebugLevel(2);  // keep the port's messages off the test output
    Debug_SetLogLevel(false, 0);
  }
};

class PortProbe : public CComm {
 public:
  int fd() const { return m_SerialFD; }
};

TEST_F(SerialPort, RefusesRatesOutsideTheTable) {
  Pty pty;
  for (int rate : {750000, 0, 19200, -9600}) {
    PortProbe port;
    EXPECT_FALSE(port.Open(pty.name, rate)) << rate;
    EXPECT_LT(port.fd(), 0);
  }
  PortProbe port;
  EXPECT_FALSE(port.Open("/nonexistent/tty", 9600));
  char buf[4];
  EXPECT_EQ(port.Read(buf, sizeof buf), -1);
  EXPECT_EQ(port.Write(buf, 1), -1);
}

TEST_F(SerialPort, OpensRawReadsWithoutWaitingAndRestoresOnClose) {
  Pty pty;
  struct termios console;
  tcgetattr(pty.slave, &console);
  console.c_lflag |= ICANON | ECHO;
  tcsetattr(pty.slave, TCSANOW, &console);

  for (const T_LinuxBaudRate& rate : LinuxBaudRateDefines) {
    PortProbe port;
    ASSERT_TRUE(port.Open(pty.name, rate.Baudrate)) << rate.Baudrate;
    struct termios t;
    tcgetattr(pty.slave, &t);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_cflag & (CSIZE | CREAD | CLOCAL), static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(rate.LinuxDefine));

    char buf[8];
    const UINT32 t0 = GetTickCount();
    EXPECT_EQ(port.Read(buf, sizeof buf), 0);
    EXPECT_LT(GetTickCount() - t0, 100u);
    pty.Put({0x41, 0x42});
    EXPECT_EQ(port.Read(buf, sizeof buf), 2);
    EXPECT_EQ(port.Write("xyz", 3), 3);
    EXPECT_EQ(pty.Take(), (Bytes{'x', 'y', 'z'}));

    port.Close();
    tcgetattr(pty.slave, &t);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "settings restored";
    EXPECT_EQ(port.fd(), -1);
    port.Close();  // harmless
  }
}

TEST_F(SerialPort, ReopeningDoesNotLeakTheDescriptor) {
  Pty pty;
  auto openFiles = [] {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
  };
  PortProbe port;
  ASSERT_TRUE(port.Open(pty.name, 115200));
  const int before = openFiles();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(port.Open(pty.name, 115200));
  EXPECT_EQ(openFiles(), before);
  port.Close();
  EXPECT_EQ(openFiles(), before - 1);

  PortProbe never;  // constructed, never opened: closes nothing
  never.Close();
  EXPECT_NE(fcntl(pty.slave, F_GETFD), -1);
}

// The engine on a pty, with its protected parts reachable.
class LinkProbe : public CFWComm {
 public:
  using CFWComm::FWComm_ProtocolRx;
  using CFWComm::FWComm_ProtocolTxRx;
  using CFWComm::m_CommInfoRead;
  // Puts a descriptor where Open would put the tty's.
  void Attach(int fd) { m_SerialFD = fd; }
};

// A frame is split in two with a pause between the halves. While an answer is
// awaited the completed frame is kept, so the state shows whether the two
// halves were joined.
E_CommFrameState JoinHalves(Pty& pty, LinkProbe& link, useconds_t pause) {
  const Bytes wire = Encode(LongBody(CMD_LONG_VERSION, 0x60, 0x01, 1, {1, 2, 3}));
  const size_t half = wire.size() / 2;
  FrameRx_Reset(link.m_CommInfoRead);
  link.m_CommInfoRead.IsWaitForAnswer = true;
  pty.Put(Bytes(wire.begin(), wire.begin() + half));
  link.FWComm_ProtocolRx();
  usleep(pause);
  pty.Put(Bytes(wire.begin() + half, wire.end()));
  link.FWComm_ProtocolRx();
  const E_CommFrameState state = link.m_CommInfoRead.FrameState;
  link.m_CommInfoRead.IsWaitForAnswer = false;
  return state;
}

TEST_F(SerialPort, HalfFrameOlderThanOneSecondIsDropped) {
  Pty pty;
  LinkProbe link;
  ASSERT_TRUE(link.Open(pty.name, 921600, 0x01, 0x60));
  EXPECT_EQ(JoinHalves(pty, link, 700 * 1000), FRAMESTATE_Complete) << "0.7 s apart: one frame";
  EXPECT_NE(JoinHalves(pty, link, 1100 * 1000), FRAMESTATE_Complete) << "1.1 s apart: dropped";

  // A whole frame after it still comes through (no answer awaited: dropped,
  // so the machine is empty again and took every byte).
  FrameRx_Reset(link.m_CommInfoRead);
  pty.Put(Encode(LongBody(0x0100, 0x60, 0x01, 1, {1, 2, 3})));
  link.FWComm_ProtocolRx();
  EXPECT_EQ(link.m_CommInfoRead.FrameState, FRAMESTATE_Empty);
  char left;
  EXPECT_EQ(link.Read(&left, 1), 0);
}

TEST_F(SerialPort, CommandsOnAClosedLinkSucceedWithoutIO) {
  CFWComm never;
  CFWComm failed;
  char bad[] = "/nonexistent/tty";
  EXPECT_FALSE(failed.Open(bad, 921600, 0x01, 0x60));
  for (CFWComm* link : {&never, &failed}) {
    UINT16 v = 7, code = 9;
    UINT32 answers = 5;
    T_DeviceID d;
    std::memset(&d, 0xEE, sizeof d);
    const T_DeviceID before = d;
    EXPECT_TRUE(link->GetVersion(&v));
    EXPECT_TRUE(link->BL_GetVersion(&v, &code));
    EXPECT_TRUE(link->GetDevInfo(&d));
    EXPECT_TRUE(link->SetDevInfo(&d));
    EXPECT_TRUE(link->Calibrate(true));
    EXPECT_TRUE(link->SemiTransparency(true, 0x61, 38400));
    EXPECT_TRUE(link->TRXCOMMStressTest(3, 10, &answers));
    EXPECT_TRUE(link->Reset());
    EXPECT_EQ(v, 7);
    EXPECT_EQ(answers, 5u);
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
    EXPECT_EQ(link->GetTransmitterVersion(), 1);  // the tool's own, no I/O
  }
}

// The far end goes away (its master closed: the tty hangs up, as when a USB
// adapter is pulled). A command that awaits no answer fails once its frame is
// abandoned after the failed-write limit; on a live line it succeeds.
TEST_F(SerialPort, CommandsWhoseFrameNeverLeftFail) {
  struct {
    const char* name;
    bool (CFWComm::*command)();
  } commands[] = {
      {"Reset", &CFWComm::Reset},
      {"WDTReset", &CFWComm::WDTReset},
      {"BL_Reset", &CFWComm::BL_Reset},
      {"ReInvokeISP", &CFWComm::ReInvokeISP},
  };
  for (const auto& c : commands) {
    Pty pty;
    CFWComm link;
    ASSERT_TRUE(link.Open(pty.name, 921600, 0x01, 0x60));
    EXPECT_TRUE((link.*c.command)()) << c.name << " on a live line";
    EXPECT_FALSE(pty.Take().empty()) << c.name;
    close(pty.master);
    pty.master = -1;
    const UINT32 t0 = GetTickCount();
    EXPECT_FALSE((link.*c.command)()) << c.name << " on a line that is gone";
    EXPECT_LT(GetTickCount() - t0, 2000u) << c.name << ": the frame is given up within a bound";
    if (c.command == &CFWComm::Reset) {  // a request that awaits an answer fails as well
      UINT16 v = 0;
      EXPECT_FALSE(link.GetVersion(&v));
    }
  }
}

TEST_F(SerialPort, ZeroTimeoutSendsOnceAndPollsOnce) {
  Pty pty;
  LinkProbe link;
  ASSERT_TRUE(link.Open(pty.name, 921600, 0x01, 0x60));
  T_CommFrame f;
  std::memset(&f, 0, sizeof f);
  f.FrameID = FRAMEID_REVOKEISP;
  const UINT32 t0 = GetTickCount();
  EXPECT_FALSE(link.FWComm_ProtocolTxRx(&f, 0, 1));
  EXPECT_LT(GetTickCount() - t0, 200u);
  EXPECT_EQ(pty.Take(), (Bytes{0x10, 0x02, 0xF1, 0x10, 0x03, 0xE2, 0x71}));
}

TEST_F(SerialPort, EndlessInputDoesNotHoldTheWait) {
  // A line that never runs dry (zeros; no pseudo-terminal keeps that up,
  // and Open takes only terminals, so the descriptor is put in by hand):
  // one poll takes in a bounded number of bytes, so the wait of each try
  // keeps its time-out instead of reading for ever.
  LinkProbe link;
  const int zero = open("/dev/zero", O_RDWR | O_NONBLOCK);
  ASSERT_GE(zero, 0);
  link.Attach(zero);
  T_CommFrame f;
  std::memset(&f, 0, sizeof f);
  f.FrameID = FRAMEID_REVOKEISP;
  const UINT32 t0 = GetTickCount();
  EXPECT_FALSE(link.FWComm_ProtocolTxRx(&f, 300, 2));
  const UINT32 took = GetTickCount() - t0;
  EXPECT_GE(took, 600u);
  EXPECT_LT(took, 10000u);
  link.Close();
}

}  // namespace
