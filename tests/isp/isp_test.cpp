// The flasher's pieces that need no controller: UU lines, the .fw checks, the
// ring buffer, and the byte tunnel of the routed link on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/defines.h"
#include "shared/crc.h"
#include "shared/debug.h"
#include "tools/hx420_isp/bootloader.h"
#include "tools/hx420_isp/isp.h"
#include "tools/serial/circular_fifo.h"
#include "tools/serial/frame_codec.h"
#include "tools/serial/fw_comm.h"

namespace {

using Bytes = std::vector<UINT8>;

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (UINT8& x : b) x = static_cast<UINT8>(gen());
  return b;
}

// ---- UU lines ---------------------------------------------------------------------

std::string Encode(Bytes data) {
  char line[80];
  memset(line, 'x', sizeof line);
  const int n = CLPCISP::UUEncodeLine(line, data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(n, static_cast<int>(data.size() < 45 ? data.size() : 45));
  return line;
}

TEST(UULine, EncodesZeroAsTheGraveAccent) {
  EXPECT_EQ(Encode({0, 0, 0}), "#````");
  EXPECT_EQ(Encode({'C', 'a', 't'}), "#0V%T");
  // the line lengths of 100 bytes: 45, 45 and 10
  Bytes data = Random(100, 1);
  EXPECT_EQ(Encode(Bytes(data.begin(), data.begin() + 45))[0], 'M');
  EXPECT_EQ(Encode(Bytes(data.begin() + 90, data.end()))[0], '*');
  EXPECT_EQ(Encode(Random(45, 2)).size(), 61u);
}

TEST(UULine, NothingForNoBytesAndAtMost45) {
  char line[80] = "untouched";
  unsigned char data[60] = {0};
  EXPECT_EQ(CLPCISP::UUEncodeLine(line, data, 0), 0);
  EXPECT_STREQ(line, "untouched");
  EXPECT_EQ(CLPCISP::UUEncodeLine(line, data, 60), 45);
  EXPECT_EQ(strlen(line), 61u);
}

TEST(UULine, EveryLengthRoundTrips) {
  for (size_t len = 1; len <= 45; ++len) {
    Bytes data = Random(len, static_cast<unsigned>(len));
    std::string line = Encode(data) + "\n";
    ASSERT_EQ(CLPCISP::UUCheckLine(line.c_str(), static_cast<unsigned int>(len)), static_cast<int>(len));
    Bytes back(len + 3, 0xEE);
    ASSERT_EQ(CLPCISP::UUDecodeLine(&line[0], back.data()), static_cast<int>(len));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + len), data);
    EXPECT_EQ(back[len], 0xEE) << "wrote past the count";
  }
  // a space decodes like the grave accent
  char spaced[] = "#    ";
  unsigned char out[3] = {1, 1, 1};
  EXPECT_EQ(CLPCISP::UUDecodeLine(spaced, out), 3);
  EXPECT_EQ(Bytes(out, out + 3), Bytes({0, 0, 0}));
}

// A line of a transfer carries exactly 45 bytes, or all that remain when
// fewer do: a count that says one byte less than the line's characters hold
// (the dropped byte a zero) or one more (decoded from the padding bits) would
// shift the data unseen by the block's sum.
TEST(UULine, ALineCarriesExactlyWhatTheTransferStillNeeds) {
  Bytes full = Random(45, 3);
  full[44] = 0;
  const std::string good = Encode(full);
  const std::string ten = Encode(Random(10, 4));
  const std::string nineteen = Encode(Random(19, 5));
  auto claim = [](const std::string& line, int count) {
    return std::string(1, static_cast<char>(32 + count)) + line.substr(1);
  };
  struct {
    const char* name;
    std::string line;
    unsigned int remaining;
    int result;  // the byte count, or -1
  } cases[] = {
      {"a full line while 45 or more remain", good, 45, 45},
      {"a full line while many remain", good + "\n", 1000, 45},
      {"the last, short line", ten, 10, 10},
      {"the last line of 19 bytes", nineteen + "\n", 19, 19},
      {"a short line while 45 remain", ten, 45, -1},
      {"a short line while more remain than it carries", ten, 11, -1},
      {"a full line where 44 remain", good, 44, -1},
      {"a full line that says 44 (its 45th byte a zero)", claim(good, 44), 45, -1},
      {"a full line that says 44 where 44 remain", claim(good, 44), 44, 44},  // its last group's padding: 0
      {"19 bytes that say 20 where 19 remain", claim(nineteen, 20), 19, -1},
      // as many characters for 19 bytes as for 20: where 20 remain, the
      // count rules and only the block's sum can tell
      {"19 bytes that say 20 where 20 remain", claim(nineteen, 20), 20, 20},
      {"a line of 0 bytes before the end", "`", 45, -1},
      {"a line of 0 bytes with characters", "`````", 3, -1},
      {"empty", "", 45, -1},
      {"a line feed alone", "\n", 45, -1},
      {"46 bytes claimed", "N" + good.substr(1), 1000, -1},
      {"a character short", good.substr(0, 60), 45, -1},
      {"a character too many", good + "A", 45, -1},
      {"a group too many", ten + "````", 10, -1},
      {"a control character inside", "#``\x01`", 3, -1},
      {"beyond the alphabet", "#``a`", 3, -1},
      {"a carriage return inside", "#``\r`", 3, -1},
      {"two line feeds", ten + "\n\n", 10, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CLPCISP::UUCheckLine(c.line.c_str(), c.remaining), c.result) << c.name;
  }
}

TEST(UULine, TheBlockSumIsADecimalNumberAndNothingElse) {
  struct {
    const char* line;
    bool ok;
    UINT64 sum;
  } cases[] = {
      {"0", true, 0},
      {"114750\n", true, 114750},
      {"0114750", true, 114750},  // decimal, whatever its leading zeros
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},  // beyond 64 bits
      {"", false, 0},
      {"\n", false, 0},
      {"?", false, 0},
      {"12 ", false, 0},
      {" 12", false, 0},
      {"+12", false, 0},
      {"-12", false, 0},
      {"12x", false, 0},
      {"0x1F", false, 0},
      {"12\n\n", false, 0},
      {"M0V%T", false, 0},  // a data line where the sum should be
  };
  for (const auto& c : cases) {
    UINT64 sum = 77;
    EXPECT_EQ(CLPCISP::UUCheckSumLine(c.line, sum), c.ok) << c.line;
    EXPECT_EQ(sum, c.ok ? c.sum : 77u) << c.line;
  }
}

// ---- .fw files -----------------------------------------------------------------------

Bytes FWFile(UINT32 product, size_t bodyLen) {
  Bytes f(512 + 256 + bodyLen, 0);
  const UINT16 headerLength = 64;
  memcpy(&f[2], &headerLength, 2);
  const UINT32 address = 0x2000;
  memcpy(&f[18], &address, 4);
  f[22] = 2;
  f[23] = 2;
  f[24] = 3;
  CRC16_Append(f.data(), headerLength);
  Bytes body = Random(bodyLen, 5);
  memcpy(&f[768], body.data(), bodyLen);
  T_FWInfo info;
  memset(&info, 0, sizeof info);
  info.Data.StructVersion = 0x100;
  info.Data.StructSize = 60;
  info.Data.FWProductCode = product;
  info.Data.FWCRC = CRC16(body.data(), static_cast<UINT32>(bodyLen));
  info.Data.FWSize = static_cast<UINT32>(256 + bodyLen);
  CRC16_Append(info.Raw, 60);
  memcpy(&f[512], &info, sizeof info);
  return f;
}

TEST(FWFile, AcceptsASealedFileAndReportsItsFields) {
  Bytes f = FWFile(0x2003, 1000);
  T_FWFile file;
  ASSERT_TRUE(CheckFWFile(f.data(), f.size(), file));
  EXPECT_EQ(file.FlashAddress, 0x2000u);
  EXPECT_EQ(file.EraseCount, 2);
  EXPECT_EQ(file.pEraseSectors[1], 3);
  EXPECT_EQ(file.FWSize, 1256u);
  EXPECT_EQ(file.FWProductCode, 0x2003);
  EXPECT_EQ(file.pImage, f.data() + 512);
}

// Every cut of a good file, in a buffer of exactly its size: the checks stay
// inside it (the sanitizer build sees any read beyond).
TEST(FWFile, ACutFileIsRefusedWithoutReadingBeyondIt) {
  const Bytes f = FWFile(0x2000, 300);
  for (size_t n = 0; n < f.size(); ++n) {
    std::unique_ptr<UINT8[]> buf(new UINT8[n ? n : 1]);
    memcpy(buf.get(), f.data(), n);
    T_FWFile file;
    EXPECT_FALSE(CheckFWFile(buf.get(), n, file)) << n;
  }
}

TEST(FWFile, SizesOutsideTheLayoutAreRefused) {
  struct {
    size_t offset;
    UINT32 value;
    int width;
  } cases[] = {
      {2, 513, 2},           // header beyond its 512 bytes
      {2, 10, 2},            // header shorter than its own fields
      {22, 250, 1},          // more sectors than the header holds
      {512 + 4, 257, 4},     // information block beyond 256 bytes
      {512 + 4, 0, 4},
      {512 + 16, 255, 4},    // image smaller than its information block
      {512 + 16, 0xFFFFFFF0, 4},  // image beyond the file
  };
  for (const auto& c : cases) {
    Bytes f = FWFile(0x2000, 100);
    memcpy(&f[c.offset], &c.value, c.width);
    T_FWFile file;
    EXPECT_FALSE(CheckFWFile(f.data(), f.size(), file)) << c.offset << " " << c.value;
  }
}

// The phases take their rates from the row of the target they are given.
// A target without a row is refused before its port (a working pty here) is
// opened or written.
TEST(Bootloader, StartingWithoutARowOpensNothing) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  auto openFiles = [] {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
  };
  const int before = openFiles();
  CBootloader bootloader;
  EXPECT_FALSE(bootloader.ConnectAndStartBootloader(name, 0x01, 0x62, true));
  EXPECT_EQ(openFiles(), before);
  usleep(20000);
  char buf[64];
  EXPECT_LE(read(master, buf, sizeof buf), 0) << "bytes sent to a target without a row";
  close(master);
  close(slave);

  char device[] = "/nonexistent/tty";
  EXPECT_FALSE(bootloader.ConnectAndStartBootloader(device, 0x01, 0x60, true));
}

// ---- pacing of written lines --------------------------------------------------------------

double SecondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// Lines spaced 20 ms apart, each costing 5 ms to write: the writing falls
// within the spacing instead of adding to it, and no line goes out early.
// (Spans long enough that a thread woken late on a loaded machine stays
// well within the difference.)
TEST(Pacer, SpacesFromTheEndOfTheLastSpanNotFromTheCall) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  CPacer pacer;
  for (int line = 0; line < 40; ++line) {
    usleep(5000);  // writing the line
    pacer.Wait(20000);
  }
  const double elapsed = SecondsSince(start);
  EXPECT_GE(elapsed, 0.800);
  EXPECT_LT(elapsed, 0.950) << "relative waits would take 1.000 s and more";
}

TEST(Pacer, ALateWaitReturnsAtOnceAndRestartBeginsAnew) {
  CPacer pacer;
  usleep(300000);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pacer.Wait(200000);  // its span ended 100 ms ago
  EXPECT_LT(SecondsSince(start), 0.100) << "a wait from the call would take 0.200 s";
  pacer.Restart();
  clock_gettime(CLOCK_MONOTONIC, &start);
  pacer.Wait(20000);
  EXPECT_GE(SecondsSince(start), 0.020);
}

// ---- ring buffer -----------------------------------------------------------------------

TEST(CircularFifo, HoldsOneLessThanItsSizeInOrderAcrossTheWrap) {
  C_CircularFifo<int, 4> fifo;
  int v = 0;
  EXPECT_FALSE(fifo.Pop(v));
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) {
      int x = round * 10 + i;
      EXPECT_TRUE(fifo.Push(x));
    }
    int extra = 99;
    EXPECT_FALSE(fifo.Push(extra));
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(fifo.Pop(v));
      EXPECT_EQ(v, round * 10 + i);
    }
    EXPECT_FALSE(fifo.Pop(v));
  }
  int x = 1;
  fifo.Push(x);
  fifo.Clear();
  EXPECT_FALSE(fifo.Pop(v));
}

// ---- the tunnel ------------------------------------------------------------------------

// The run's first sequence number, taken before any test sends a request.
const UINT16 kFirstSeqNum = FWComm_NextSeqNum();

class Link : public CFWComm {
 public:
  using CFWComm::FWComm_BuildRequest;
  using CFWComm::FWComm_ProtocolTxRx;
  using CFWComm::m_CommInfoRead;
};

TEST(FlasherEngine, SequenceNumbersStartAt0xA55B) { EXPECT_EQ(kFirstSeqNum, 0xA55B); }

// The bytes of the tunnel frames in a stretch of wire, de-stuffed here: a full
// frame is longer than the host's own receiver takes. A frame cut short at the
// end is not counted.
Bytes Tunnelled(const Bytes& wire, std::vector<UINT16>* pLens) {
  Bytes tunnelled;
  Bytes body;
  bool inFrame = false;
  for (size_t i = 0; i + 1 < wire.size(); ++i) {
    if (wire[i] != DLE) {
      if (inFrame) body.push_back(wire[i]);
      continue;
    }
    const UINT8 next = wire[++i];
    if (next == STX) {
      inFrame = true;
      body.clear();
    } else if (next == DLE) {
      body.push_back(DLE);
    } else if (next == ETX && inFrame && i + 2 < wire.size()) {
      inFrame = false;
      i += 2;  // the CRC
      T_CommFrame f;
      memset(&f, 0, sizeof f);
      memcpy(&f, body.data(), body.size() < sizeof f ? body.size() : sizeof f);
      // packed fields: read by value
      const UINT16 cmd = f.Frame.Long.Cmd, len = f.Frame.Long.Len;
      const UINT16 dataLen = f.Frame.Long.Data.TransparencyData.DataLen;
      const UINT8 dest = f.Frame.Long.Data.TransparencyData.Dest, src = f.Frame.Long.Data.TransparencyData.Src;
      EXPECT_EQ(cmd, CMD_LONG_SEND_TRANSPARENCY);
      EXPECT_EQ(len, 10 + 4 + dataLen);
      EXPECT_EQ(dest, 0x63);
      EXPECT_EQ(src, 0x01);
      if (pLens != nullptr) pLens->push_back(dataLen);
      const UINT8* pData = f.Frame.Long.Data.TransparencyData.Data;
      tunnelled.insert(tunnelled.end(), pData, pData + dataLen);
    }
  }
  return tunnelled;
}

class Tunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug_Init("isp_test");
    Debug_SetDebugLevel(0);
    Debug_SetLogLevel(false, 0);
    ASSERT_EQ(openpty(&m_Master, &m_Slave, m_Name, nullptr, nullptr), 0);
    termios t;
    tcgetattr(m_Slave, &t);
    cfmakeraw(&t);
    tcsetattr(m_Slave, TCSANOW, &t);
    fcntl(m_Master, F_SETFL, O_NONBLOCK);
    // No route: the port opens, purges, and sends nothing.
    ASSERT_TRUE(m_Link.Open(m_Name, BAUDRate_921600, 0x01, 0, 0, 0x63, BAUDRate_921600, BAUDRate_921600,
                            BAUDRate_115200, 20, false));
  }
  void TearDown() override {
    m_Link.Close();
    close(m_Master);
    close(m_Slave);
  }

  void SendFrame(UINT16 cmd, UINT16 dst, const Bytes& data, int lenDelta = 0) {
    T_CommFrame f;
    memset(&f, 0, sizeof f);
    f.FrameID = FRAMEID_LONGFRAME;
    f.Frame.Long.Len = static_cast<UINT16>(10 + data.size() + lenDelta);
    f.Frame.Long.Cmd = cmd;
    f.Frame.Long.Src = 0x61;
    f.Frame.Long.Dst = dst;
    memcpy(f.Frame.Long.Data.Raw, data.data(), data.size());
    UINT8 wire[FRAME_WIRE_MAX];
    const size_t n = FrameEncode(reinterpret_cast<UINT8*>(&f), 1 + 10 + data.size(), wire);
    ASSERT_EQ(write(m_Master, wire, n), static_cast<ssize_t>(n));
  }
  void SendTunnel(UINT8 dest, UINT8 src, const Bytes& bytes, int dataLenDelta = 0) {
    Bytes d = {dest, src, static_cast<UINT8>((bytes.size() + dataLenDelta) & 0xFF),
               static_cast<UINT8>((bytes.size() + dataLenDelta) >> 8)};
    d.insert(d.end(), bytes.begin(), bytes.end());
    SendFrame(CMD_LONG_RECV_TRANSPARENCY, 0x01, d);
  }
  // What Read delivers within about a quarter of a second.
  Bytes ReadAll(size_t chunk = 16) {
    Bytes got;
    std::vector<char> buf(chunk);
    for (int quiet = 0; quiet < 50; ++quiet) {
      int n;
      while ((n = m_Link.Read(buf.data(), chunk)) > 0) {
        got.insert(got.end(), buf.begin(), buf.begin() + n);
        quiet = 0;
      }
      usleep(5000);
    }
    return got;
  }
  Bytes MasterBytes() {
    Bytes got;
    UINT8 buf[4096];
    ssize_t n;
    usleep(20000);
    while ((n = read(m_Master, buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
    return got;
  }

  int m_Master = -1;
  int m_Slave = -1;
  char m_Name[64];
  Link m_Link;
};

TEST_F(Tunnel, OpenWithoutRoutesSendsNothing) { EXPECT_TRUE(MasterBytes().empty()); }

TEST_F(Tunnel, DeliversOnlyTheBytesOfItsOwnPair) {
  const Bytes ten = Random(10, 7);
  SendTunnel(0x63, 0x01, ten);
  SendTunnel(0x64, 0x01, Random(5, 8));   // another target
  SendTunnel(0x63, 0x02, Random(5, 9));   // another host
  EXPECT_EQ(ReadAll(), ten);
}

TEST_F(Tunnel, AFrameInconsistentWithItsLengthIsDropped) {
  SendTunnel(0x63, 0x01, Random(10, 7), +20);   // claims 30 bytes, carries 10
  SendTunnel(0x63, 0x01, {1, 2, 3});
  EXPECT_EQ(ReadAll(), Bytes({1, 2, 3}));
}

TEST_F(Tunnel, AFrameNoOneAwaitsDoesNotBlockIt) {
  SendFrame(CMD_LONG_VERSION, 0x05, {1, 0});   // for another node: stays complete
  SendTunnel(0x63, 0x01, {4, 5, 6});
  EXPECT_EQ(ReadAll(), Bytes({4, 5, 6}));
}

TEST_F(Tunnel, AFullQueueLosesTheExcess) {
  Bytes all = Random(1600, 11);
  SendTunnel(0x63, 0x01, Bytes(all.begin(), all.begin() + 1000));
  SendTunnel(0x63, 0x01, Bytes(all.begin() + 1000, all.end()));
  // nothing read in between: the queue takes 1535 bytes
  usleep(50000);
  char c;
  EXPECT_EQ(m_Link.Read(&c, 0), 0);
  Bytes got;
  char buf[2000];
  for (int i = 0; i < 100 && got.size() < 1535; ++i) {
    const int n = m_Link.Read(buf, 1);   // one pass takes every waiting frame
    if (n > 0) got.insert(got.end(), buf, buf + n);
    if (i == 0) usleep(20000);
  }
  Bytes rest = ReadAll(2000);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, Bytes(all.begin(), all.begin() + 1535));
}

TEST_F(Tunnel, PurgeEmptiesTheQueueAndLeavesTheTty) {
  SendTunnel(0x63, 0x01, Random(10, 12));
  char c;
  for (int i = 0; i < 100 && m_Link.Read(&c, 1) == 0; ++i) usleep(5000);
  SendTunnel(0x63, 0x01, {7, 8, 9});
  usleep(20000);
  m_Link.Purge();
  EXPECT_EQ(ReadAll(), Bytes({7, 8, 9}));
}

TEST_F(Tunnel, WritesGoOutInFramesOfAtMost1532Bytes) {
  const Bytes data = Random(2000, 13);
  ASSERT_EQ(m_Link.Write(reinterpret_cast<const char*>(data.data()), data.size()), 2000);
  std::vector<UINT16> lens;
  const Bytes tunnelled = Tunnelled(MasterBytes(), &lens);
  EXPECT_EQ(lens, std::vector<UINT16>({1532, 468}));
  EXPECT_EQ(tunnelled, data);
}

// While an answer is awaited: telemetry and tunnelled bytes for the tool are
// taken and dropped, a short frame is dropped, the answer ends the wait.
TEST_F(Tunnel, TheAnswerIsFoundAmongFramesThatAreDropped) {
  T_CommFrame req;
  m_Link.FWComm_BuildRequest(req, 0x63, CMD_LONG_GETVERSION, 0);
  const UINT16 seq = req.Frame.Long.SeqNum;
  std::thread controller([&] {
    // once the request is on the line
    UINT8 buf[256];
    for (int i = 0; i < 400 && read(m_Master, buf, sizeof buf) <= 0; ++i) usleep(2500);
    SendFrame(CMD_LONG_ASYNCTELEDATABLOCK, 0x01, {1, 2});
    SendTunnel(0x63, 0x01, {'O', 'K'});
    const UINT8 shortFrame[] = {FRAMEID_SHORTFRAME, 3, 0, CMD_SHORT_DEVINFO};
    UINT8 wire[FRAME_WIRE_MAX];
    const size_t n = FrameEncode(shortFrame, sizeof shortFrame, wire);
    EXPECT_EQ(write(m_Master, wire, n), static_cast<ssize_t>(n));
    T_CommFrame answer;
    memset(&answer, 0, sizeof answer);
    answer.FrameID = FRAMEID_LONGFRAME;
    answer.Frame.Long.Len = 12;
    answer.Frame.Long.Cmd = CMD_LONG_VERSION;
    answer.Frame.Long.Src = 0x63;
    answer.Frame.Long.Dst = 0x01;
    answer.Frame.Long.SeqNum = seq;
    const size_t m = FrameEncode(reinterpret_cast<UINT8*>(&answer), 13, wire);
    EXPECT_EQ(write(m_Master, wire, m), static_cast<ssize_t>(m));
  });
  const bool got = m_Link.FWComm_ProtocolTxRx(&req, 2000, 1);
  controller.join();
  ASSERT_TRUE(got);
  const UINT16 cmd = m_Link.m_CommInfoRead.Data.CommFrame.Frame.Long.Cmd;
  EXPECT_EQ(cmd, CMD_LONG_VERSION);
  m_Link.m_CommInfoRead.FrameState = FRAMESTATE_Handled;
  EXPECT_EQ(ReadAll(), Bytes({'O', 'K'}));
}

// The tty takes only so much at a time: the writer waits for room instead of
// dropping what does not fit.
TEST_F(Tunnel, WritesWaitForRoomOnASlowLine) {
  Bytes sent;
  Bytes wire;
  std::atomic<bool> done(false);
  std::thread line([&] {
    UINT8 buf[64];
    while (!done) {
      const ssize_t n = read(m_Master, buf, sizeof buf);
      if (n > 0) wire.insert(wire.end(), buf, buf + n);
      usleep(200);
    }
  });
  for (int i = 0; i < 40; ++i) {
    const Bytes data = Random(1500, 100 + i);
    ASSERT_EQ(m_Link.Write(reinterpret_cast<const char*>(data.data()), data.size()), 1500);
    sent.insert(sent.end(), data.begin(), data.end());
  }
  usleep(300000);
  done = true;
  line.join();
  const Bytes rest = MasterBytes();
  wire.insert(wire.end(), rest.begin(), rest.end());
  EXPECT_EQ(Tunnelled(wire, nullptr), sent);
}

// A line that takes nothing any more: the write fails within its bound, and
// every write reported as done is whole on the line.
TEST_F(Tunnel, AStuckLineFailsTheWrite) {
  const Bytes data = Random(1500, 14);
  int written = 0;
  int result = 0;
  const UINT32 start = GetTickCount();
  while (written < 1000 && (result = m_Link.Write(reinterpret_cast<const char*>(data.data()), data.size())) > 0) {
    ++written;
  }
  EXPECT_EQ(result, -1);
  EXPECT_GE(GetTickCount() - start, 900u);
  Bytes expected;
  for (int i = 0; i < written; ++i) expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(Tunnelled(MasterBytes(), nullptr), expected);
}

TEST_F(Tunnel, AClosedLinkNeitherReadsNorWrites) {
  m_Link.Close();
  char c = 0;
  EXPECT_EQ(m_Link.Read(&c, 1), -1);
  EXPECT_EQ(m_Link.Write(&c, 1), -1);
}

}  // namespace
