#include "tools/hx420_isp/isp.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shared/debug.h"
#include "tools/hx420_isp/image_file.h"
#include "tools/hx420_isp/output_file.h"
#include "tools/hx420_isp/result.h"
#include "tools/serial/fw_comm.h"

namespace {
const unsigned int kLineTimeoutMS = 500;
const unsigned int kSyncLineTimeoutMS = 100;
const unsigned int kPartIDTimeoutMS = 1500;
const unsigned int kPollMS = 5;
const int kMaxBlockRetries = 10;
const int kMaxCopyTries = 10;
const int kSyncAnswerLines = 10;
// A wait that skips lines gives up after this many, so that a target that
// keeps talking cannot hold it.
const int kMaxSkippedLines = 64;
const int kLineSize = 256;
const int kDirectBaud = 921600;
const char kRevokeISP[] = {0x10, 0x02, static_cast<char>(0xF1), 0x10, 0x03, static_cast<char>(0xE2), 0x71};

char UUChar(unsigned int Value) { return Value == 0 ? '`' : static_cast<char>(0x20 + Value); }
unsigned int UUValue(char c) { return (static_cast<unsigned char>(c) - 0x20) & 0x3F; }

bool BeginsWith(const char* pLine, const char* pText) { return strncmp(pLine, pText, strlen(pText)) == 0; }

// Padded size of a chunk copied from RAM to flash: the sizes the copy command takes.
unsigned int CopySize(unsigned int Len) {
  static const unsigned int sizes[] = {256, 512, 1024, 4096};
  for (unsigned int s : sizes) {
    if (Len <= s) return s;
  }
  return 4096;
}
}  // namespace

// 4 KiB sectors; the last 4 KiB of the 32 KiB part are kept out of reach.
const T_FlashBlockInfo CLPCISP::Flash_Int_BlockInfo_LPC1114[] = {
    {0x0000, 0x0FFF, 0x1000}, {0x1000, 0x1FFF, 0x1000}, {0x2000, 0x2FFF, 0x1000}, {0x3000, 0x3FFF, 0x1000},
    {0x4000, 0x4FFF, 0x1000}, {0x5000, 0x5FFF, 0x1000}, {0x6000, 0x6FFF, 0x1000}, {0, 0, 0}};

#define LPC17XX_SECTORS                                                                                \
  {0x00000, 0x00FFF, 0x1000}, {0x01000, 0x01FFF, 0x1000}, {0x02000, 0x02FFF, 0x1000},                  \
      {0x03000, 0x03FFF, 0x1000}, {0x04000, 0x04FFF, 0x1000}, {0x05000, 0x05FFF, 0x1000},              \
      {0x06000, 0x06FFF, 0x1000}, {0x07000, 0x07FFF, 0x1000}, {0x08000, 0x08FFF, 0x1000},              \
      {0x09000, 0x09FFF, 0x1000}, {0x0A000, 0x0AFFF, 0x1000}, {0x0B000, 0x0BFFF, 0x1000},              \
      {0x0C000, 0x0CFFF, 0x1000}, {0x0D000, 0x0DFFF, 0x1000}, {0x0E000, 0x0EFFF, 0x1000},              \
      {0x0F000, 0x0FFFF, 0x1000}, {0x10000, 0x17FFF, 0x8000}, {0x18000, 0x1FFFF, 0x8000},              \
      {0x20000, 0x27FFF, 0x8000}, {0x28000, 0x2FFFF, 0x8000}, {0x30000, 0x37FFF, 0x8000},              \
      {0x38000, 0x3FFFF, 0x8000}, {0x40000, 0x47FFF, 0x8000}, {0x48000, 0x4FFFF, 0x8000},              \
      {0x50000, 0x57FFF, 0x8000}, {0x58000, 0x5FFFF, 0x8000}, {0x60000, 0x67FFF, 0x8000},              \
      {0x68000, 0x6FFFF, 0x8000}, {0x70000, 0x77FFF, 0x8000}, {0x78000, 0x7FFFF, 0x8000}, { 0, 0, 0 }

const T_FlashBlockInfo CLPCISP::Flash_Int_BlockInfo_LPC1758[] = {LPC17XX_SECTORS};
const T_FlashBlockInfo CLPCISP::Flash_Int_BlockInfo_LPC1778[] = {LPC17XX_SECTORS};

const T_ISPTargetInfo CLPCISP::TargetInfoList[] = {
    {COMM_ADDRESS_TRANSCEIVER, 0, 0, 20, 12000, BAUDRate_921600, BAUDRate_57600, 0x27193F47,
     Flash_Int_BlockInfo_LPC1778, 0x10000400, 1024},
    {COMM_ADDRESS_HOUSEKEEPER, 0, 0, 20, 4000, BAUDRate_921600, BAUDRate_115200, 0x25013F37,
     Flash_Int_BlockInfo_LPC1758, 0x10000400, 1024},
    {COMM_ADDRESS_SWITCH_LEFT, COMM_ADDRESS_HOUSEKEEPER, 0, 20, 12000, BAUDRate_921600, BAUDRate_115200,
     0x2540102B, Flash_Int_BlockInfo_LPC1114, 0x10000400, 1024},
    {COMM_ADDRESS_SWITCH_RIGHT, COMM_ADDRESS_HOUSEKEEPER, 0, 20, 12000, BAUDRate_921600, BAUDRate_115200,
     0x2540102B, Flash_Int_BlockInfo_LPC1114, 0x10000400, 1024},
    {COMM_ADDRESS_STICK_LEFT_EXT, COMM_ADDRESS_HOUSEKEEPER, 0, 20, 12000, BAUDRate_921600, BAUDRate_115200,
     0x2540102B, Flash_Int_BlockInfo_LPC1114, 0x10000400, 1024},
    {COMM_ADDRESS_STICK_LEFT_INT, COMM_ADDRESS_STICK_LEFT_EXT, COMM_ADDRESS_HOUSEKEEPER, 20, 12000,
     BAUDRate_38400, BAUDRate_38400, 0x2540102B, Flash_Int_BlockInfo_LPC1114, 0x10000400, 1024},
    {COMM_ADDRESS_STICK_RGHT_EXT, COMM_ADDRESS_HOUSEKEEPER, 0, 20, 12000, BAUDRate_921600, BAUDRate_115200,
     0x2540102B, Flash_Int_BlockInfo_LPC1114, 0x10000400, 1024},
    {COMM_ADDRESS_STICK_RGHT_INT, COMM_ADDRESS_STICK_RGHT_EXT, COMM_ADDRESS_HOUSEKEEPER, 20, 12000,
     BAUDRate_38400, BAUDRate_38400, 0x2540102B, Flash_Int_BlockInfo_LPC1114, 0x10000400, 1024},
};
const int CLPCISP::TargetInfoCount = sizeof(TargetInfoList) / sizeof(TargetInfoList[0]);

CLPCISP::CLPCISP()
    : m_Connected(0), m_TargetIndex(-1), m_pComm(nullptr), m_PartID(0), m_BootCodeVersion(0), m_UID{0, 0, 0, 0},
      m_ConnectRetries(100) {}

CLPCISP::~CLPCISP() { Release(); }

const T_ISPTargetInfo* CLPCISP::Get_TargetInfo(unsigned long Target) {
  for (int i = 0; i < TargetInfoCount; ++i) {
    if (TargetInfoList[i].Target == Target) return &TargetInfoList[i];
  }
  return nullptr;
}

const T_FlashBlockInfo* CLPCISP::Get_FlashBlockInfo(unsigned long Target) {
  const T_ISPTargetInfo* pInfo = Get_TargetInfo(Target);
  return pInfo == nullptr ? nullptr : pInfo->pFlashBlockInfo;
}

int CLPCISP::Get_SectorByAddress(unsigned long Address) {
  if (!m_Connected || m_TargetIndex < 0) return -1;
  const T_FlashBlockInfo* pBlock = TargetInfoList[m_TargetIndex].pFlashBlockInfo;
  for (int i = 0; pBlock[i].Size != 0; ++i) {
    if (pBlock[i].Start <= Address && Address <= pBlock[i].End) return i;
  }
  return -1;
}

// ---- line coding ------------------------------------------------------------

int CLPCISP::UUEncodeLine(char* pLine, unsigned char* pData, int Length) {
  if (Length < 1) return 0;
  if (Length > ISP_UU_MAXLINEBYTES) Length = ISP_UU_MAXLINEBYTES;
  char* p = pLine;
  *p++ = UUChar(static_cast<unsigned int>(Length));
  for (int i = 0; i < Length; i += 3) {
    const unsigned int b0 = pData[i];
    const unsigned int b1 = i + 1 < Length ? pData[i + 1] : 0;
    const unsigned int b2 = i + 2 < Length ? pData[i + 2] : 0;
    const unsigned int n = (b0 << 16) | (b1 << 8) | b2;
    *p++ = UUChar((n >> 18) & 0x3F);
    *p++ = UUChar((n >> 12) & 0x3F);
    *p++ = UUChar((n >> 6) & 0x3F);
    *p++ = UUChar(n & 0x3F);
  }
  *p = '\0';
  return Length;
}

int CLPCISP::UUCheckLine(const char* pLine, unsigned int Remaining) {
  if (pLine == nullptr || pLine[0] == '\0') return -1;
  const unsigned int count = UUValue(pLine[0]);
  const unsigned int wanted = Remaining < ISP_UU_MAXLINEBYTES ? Remaining : ISP_UU_MAXLINEBYTES;
  // A line that says fewer or more bytes than the transfer's next line must
  // carry would shift every byte after it, unseen by the block's sum when the
  // bytes it drops or adds are zeros.
  if (count < 1 || count != wanted) return -1;
  size_t len = strlen(pLine);
  if (pLine[len - 1] == '\n') --len;
  // Every character of a group stands for 6 bits: 4 per 3 bytes, no more, no fewer.
  if (len != 1 + 4 * ((count + 2) / 3)) return -1;
  for (size_t i = 1; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(pLine[i]);
    if (c < 0x20 || c > 0x60) return -1;
  }
  return static_cast<int>(count);
}

bool CLPCISP::UUCheckSumLine(const char* pLine, UINT64& Sum) {
  if (pLine == nullptr) return false;
  UINT64 sum = 0;
  const char* p = pLine;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (sum > (UINT64_MAX - d) / 10) return false;
    sum = sum * 10 + d;
  }
  if (p == pLine) return false;
  if (*p == '\n') ++p;
  if (*p != '\0') return false;
  Sum = sum;
  return true;
}

int CLPCISP::UUDecodeLine(char* pLine, unsigned char* pData) {
  const int count = static_cast<int>(UUValue(pLine[0]));
  const char* p = pLine + 1;
  for (int i = 0; i < count; i += 3, p += 4) {
    const unsigned int n = (UUValue(p[0]) << 18) | (UUValue(p[1]) << 12) | (UUValue(p[2]) << 6) | UUValue(p[3]);
    pData[i] = static_cast<unsigned char>(n >> 16);
    if (i + 1 < count) pData[i + 1] = static_cast<unsigned char>(n >> 8);
    if (i + 2 < count) pData[i + 2] = static_cast<unsigned char>(n);
  }
  return count;
}

// ---- line input and output --------------------------------------------------

bool CLPCISP::ReadLine(char* pLine, int Size, unsigned int TimeoutMS) {
  int stored = 0;
  char last = 0;
  pLine[0] = '\0';
  const CDeadline deadline(TimeoutMS);
  while (m_pComm != nullptr && stored < Size - 1) {
    char c;
    const int got = m_pComm->Read(&c, 1);
    if (got < 0) return false;
    if (got == 0) {
      if (deadline.Reached()) break;
      // The next poll comes within 5 ms, at once when a byte arrives.
      m_pComm->WaitForInput(kPollMS);
      continue;
    }
    if (stored == 0 && static_cast<unsigned char>(c) < 0x20) {  // the rest of the last line's CR LF
      if (deadline.Reached()) break;  // a line that brings nothing else
      continue;
    }
    last = c;
    if (c == '\r') break;
    pLine[stored++] = c;
    pLine[stored] = '\0';
    if (c == '\n') break;
  }
  Debug_Printf(DEBUGLEVEL_DEBUG, stored ? "<--: %s\n" : "(null)\n", pLine);
  return last == '\r' || last == '\n';
}

int CLPCISP::WaitForReturnCode(unsigned int TimeoutMS) {
  char line[kLineSize];
  if (!ReadLine(line, sizeof line, TimeoutMS)) return ISP_RESULT_TIMEOUT;
  // A line that does not begin with a number carries no return code.
  if (!isdigit(static_cast<unsigned char>(line[0]))) return ISP_RESULT_TIMEOUT;
  return atoi(line);
}

bool CLPCISP::ReadNumberLine(unsigned long long& Value, unsigned int TimeoutMS) {
  char line[kLineSize];
  if (!ReadLine(line, sizeof line, TimeoutMS)) return false;
  Value = strtoull(line, nullptr, 10);
  return true;
}

bool CLPCISP::Send(const char* pText) {
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: %s", pText);
  return SendBytes(pText, strlen(pText));
}

// Writes all of the bytes: the tty may take them in pieces, or none for a while.
bool CLPCISP::SendBytes(const char* pData, size_t Len) {
  if (m_pComm == nullptr) return false;
  size_t left = Len;
  const CDeadline deadline(kLineTimeoutMS);
  while (left > 0) {
    const int n = m_pComm->Write(pData, left);
    if (n > 0) {
      pData += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (deadline.Reached()) return false;
    usleep(1000);
  }
  return true;
}

int CLPCISP::Command(const char* pText) {
  if (!Send(pText)) return ISP_RESULT_TIMEOUT;
  return WaitForReturnCode(kLineTimeoutMS);
}

void CLPCISP::Abort() {
  const char esc[] = {0x1B, 0x0A, 0};
  Send(esc);
}

bool CLPCISP::SkipEchoReadLine(char* pLine, int Size, const char* pCommand) {
  const size_t echo = strlen(pCommand) - 2;
  for (int i = 0; i < kMaxSkippedLines && ReadLine(pLine, Size, kLineTimeoutMS); ++i) {
    if (strncmp(pLine, pCommand, echo) != 0) return true;
  }
  return false;
}

// ---- connection ---------------------------------------------------------------

bool CLPCISP::Synchronize() {
  char line[kLineSize];
  for (UINT32 attempt = 0; attempt < m_ConnectRetries; ++attempt) {
    m_pComm->Purge();
    Debug_Printf(DEBUGLEVEL_DEBUG, "-->: %s", "?");
    if (m_pComm->Write("?", 1) != 1) {
      Debug_Printf(DEBUGLEVEL_ERR, "Error writing to port");
      return false;
    }
    bool answered = false;
    for (int i = 0; i < kSyncAnswerLines && !answered; ++i) {
      if (!ReadLine(line, sizeof line, kSyncLineTimeoutMS)) break;
      answered = strstr(line, "Synchronized") != nullptr || BeginsWith(line, "OK") || strchr(line, '1') != nullptr;
    }
    if (!answered) continue;
    usleep(100000);
    ReadLine(line, sizeof line, kLineTimeoutMS);
    m_pComm->Purge();
    if (!Send("Synchronized\n")) return false;
    for (int i = 0; i < kMaxSkippedLines && ReadLine(line, sizeof line, kLineTimeoutMS); ++i) {
      if (BeginsWith(line, "OK") || strchr(line, '1') != nullptr) return true;
    }
  }
  return false;
}

void CLPCISP::CloseLink() {
  if (m_pComm != nullptr) m_pComm->Close();
}

bool CLPCISP::Connect(char* pDeviceName, UINT16 OwnAddress, unsigned long Target, bool ForceDirect,
                      bool ReInvokeISP) {
  m_Connected = 0;
  m_PartID = 0;
  m_BootCodeVersion = 0;
  for (UINT64& w : m_UID) w = 0;
  m_TargetIndex = -1;
  const T_ISPTargetInfo* pInfo = Get_TargetInfo(Target);
  if (pInfo == nullptr) {
    Debug_Printf(DEBUGLEVEL_ERR, "Unknown traget: %lu\n", Target);
    return false;
  }
  m_TargetIndex = static_cast<int>(pInfo - TargetInfoList);
  DeleteLink();

  if (!ForceDirect && pInfo->TransparencyNode != 0) {
    CFWComm* pLink = new CFWComm();
    m_pComm = pLink;
    if (!pLink->Open(pDeviceName, BAUDRate_921600, OwnAddress, pInfo->TransparencyNode, pInfo->SemiTransparencyNode,
                     pInfo->Target, pInfo->LinkBaud, BAUDRate_921600, pInfo->ISPBaud, pInfo->TransparencyTimeOut,
                     ReInvokeISP)) {
      return false;
    }
  } else {
    m_pComm = new CComm();
    if (ReInvokeISP) {
      if (!m_pComm->Open(pDeviceName, kDirectBaud)) return false;
      Debug_Printf(DEBUGLEVEL_NOTICE, "Reinvoke ISP \n");
      SendBytes(kRevokeISP, sizeof kRevokeISP);
      usleep(100000);
      m_pComm->Purge();
    }
    m_pComm->Close();
    if (!m_pComm->Open(pDeviceName, pInfo->ISPBaud)) return false;
  }

  usleep(100000);
  Debug_Printf(DEBUGLEVEL_NOTICE, "Synchronize to ISP ...\n");
  if (!Synchronize()) {
    CloseLink();
    return false;
  }

  char line[kLineSize];
  char cmd[64];
  m_pComm->Purge();
  snprintf(cmd, sizeof cmd, "%u\n", pInfo->CrystalkHz);
  Send(cmd);
  SkipEchoReadLine(line, sizeof line, cmd);

  m_pComm->Purge();
  snprintf(cmd, sizeof cmd, "B %d 1\n", static_cast<int>(pInfo->ISPBaud));
  Send(cmd);
  const bool baudAccepted = SkipEchoReadLine(line, sizeof line, cmd) && strchr(line, '0') != nullptr;
  if (!baudAccepted && !EchoOff()) {
    CloseLink();
    return false;
  }
  Debug_Printf(DEBUGLEVEL_NOTICE, "Synchronized.\n");
  if (!EchoOff()) {
    CloseLink();
    return false;
  }
  for (int dropped = 0; ReadLine(line, sizeof line, kLineTimeoutMS); ++dropped) {
    if (dropped == kMaxSkippedLines) {  // the line never falls quiet
      CloseLink();
      return false;
    }
  }
  if (!ReadBootCodeVersion() || !ReadPartID()) {
    CloseLink();
    return false;
  }
  if (m_PartID != pInfo->PartID) {
    Debug_Printf(DEBUGLEVEL_ERR, "Wrong PartID: should be: 0x%08X - read: 0x%08X\n", pInfo->PartID, m_PartID);
    CloseLink();
    return false;
  }
  if (!ReadUID()) {
    CloseLink();
    return false;
  }
  Debug_Printf(DEBUGLEVEL_NOTICE, "Connected.\n");
  m_Connected = 1;
  return true;
}

void CLPCISP::DeleteLink() {
  delete m_pComm;
  m_pComm = nullptr;
}

void CLPCISP::Release() {
  if (m_pComm == nullptr) return;
  m_pComm->Close();
  DeleteLink();
  m_Connected = 0;
  m_TargetIndex = -1;
}

// ---- handshake steps ------------------------------------------------------------

bool CLPCISP::EchoOff() {
  Debug_Printf(DEBUGLEVEL_INFO, "Echo off\n");
  if (!Send("A 0\n")) return false;
  char line[kLineSize];
  for (int i = 0; i < kMaxSkippedLines && ReadLine(line, sizeof line, kLineTimeoutMS); ++i) {
    if (BeginsWith(line, "A ")) continue;
    return strchr(line, '0') != nullptr;
  }
  return false;
}

bool CLPCISP::ReadBootCodeVersion() {
  Debug_Printf(DEBUGLEVEL_INFO, "Read bootcode version\n");
  if (Command("K\n") != 0) return false;
  unsigned long long high, low;
  if (!ReadNumberLine(high, kLineTimeoutMS) || !ReadNumberLine(low, kLineTimeoutMS)) return false;
  m_BootCodeVersion = static_cast<UINT32>(((high & 0xFF) << 8) | (low & 0xFF));
  Debug_Printf(DEBUGLEVEL_NOTICE, "Bootcode version: 0x%04X\n", m_BootCodeVersion);
  return true;
}

bool CLPCISP::ReadPartID() {
  Debug_Printf(DEBUGLEVEL_INFO, "Read part ID\n");
  if (Command("J\n") != 0) return false;
  unsigned long long id;
  if (!ReadNumberLine(id, kPartIDTimeoutMS)) return false;
  m_PartID = static_cast<UINT32>(id);
  Debug_Printf(DEBUGLEVEL_NOTICE, "Part ID: 0x%08X\n", m_PartID);
  return true;
}

bool CLPCISP::ReadUID() {
  Debug_Printf(DEBUGLEVEL_INFO, "Read UID\n");
  if (Command("N\n") != 0) return false;
  for (UINT64& word : m_UID) {
    unsigned long long value;
    if (!ReadNumberLine(value, kLineTimeoutMS)) return false;
    word = value;
  }
  Debug_Printf(DEBUGLEVEL_NOTICE, "UUID: 0x%08X 0x%08X 0x%08X 0x%08X\n", static_cast<UINT32>(m_UID[0]),
               static_cast<UINT32>(m_UID[1]), static_cast<UINT32>(m_UID[2]), static_cast<UINT32>(m_UID[3]));
  return true;
}

// ---- commands ------------------------------------------------------------------------

int CLPCISP::Unlock() {
  if (!m_Connected) return ISP_RESULT_NOTCONNECTED;
  Debug_Printf(DEBUGLEVEL_INFO, "Unlock\n");
  return Command("U 23130\n");
}

int CLPCISP::PrepareSector(int Sector) {
  if (!m_Connected) return ISP_RESULT_NOTCONNECTED;
  Debug_Printf(DEBUGLEVEL_INFO, "Prepare Sector %d\n", Sector);
  char cmd[64];
  snprintf(cmd, sizeof cmd, "P %d %d\n", Sector, Sector);
  return Command(cmd);
}

int CLPCISP::EraseSector(int Sector) {
  if (!m_Connected) return ISP_RESULT_NOTCONNECTED;
  int rc = Unlock();
  if (rc == 0) rc = PrepareSector(Sector);
  if (rc != 0) return rc;
  Debug_Printf(DEBUGLEVEL_INFO, "Erase Sector %d\n", Sector);
  char cmd[64];
  snprintf(cmd, sizeof cmd, "E %d %d\n", Sector, Sector);
  return Command(cmd);
}

int CLPCISP::CopyRAM2Flash(unsigned long FlashAddress, unsigned long RAMAddress, unsigned int Len) {
  if (!m_Connected) return ISP_RESULT_NOTCONNECTED;
  Debug_Printf(DEBUGLEVEL_INFO, "Copy RAM to FLASH %08lX %08lX %u\n", FlashAddress, RAMAddress, Len);
  char cmd[64];
  snprintf(cmd, sizeof cmd, "C %lu %lu %u\n", FlashAddress, RAMAddress, Len);
  return Command(cmd);
}

int CLPCISP::Go(unsigned long Address) {
  if (!m_Connected) return ISP_RESULT_NOTCONNECTED;
  Unlock();
  char cmd[64];
  snprintf(cmd, sizeof cmd, "G %lu T\n", Address);
  return Command(cmd);
}

int CLPCISP::WriteRAM(unsigned long Address, unsigned char* pData, unsigned int Len) {
  Debug_Printf(DEBUGLEVEL_INFO, "Write 0x%08lX, %u bytes\n", Address, Len);
  if (!m_Connected) return ISP_RESULT_NOTCONNECTED;
  if (Address % 4 != 0 || Len % 4 != 0 || Len < 4) return ISP_RESULT_ADDR_ERROR;
  int rc = Unlock();
  if (rc != 0) return rc;
  char cmd[64];
  snprintf(cmd, sizeof cmd, "W %lu %u\n", Address, Len);
  rc = Command(cmd);
  if (rc != 0) return rc;

  const unsigned long baud = TargetInfoList[m_TargetIndex].ISPBaud;
  char line[kLineSize];
  unsigned int sent = 0;  // bytes the chip has acknowledged
  int retries = 0;
  CPacer pacer;
  while (sent < Len) {
    unsigned int pos = sent;
    unsigned long sum = 0;
    pacer.Restart();  // the block's lines are spaced from its start
    for (int n = 0; n < ISP_UU_LINESPERBLOCK && pos < Len; ++n) {
      const int count = UUEncodeLine(line, pData + pos, static_cast<int>(Len - pos));
      for (int i = 0; i < count; ++i) sum += pData[pos + i];
      pos += static_cast<unsigned int>(count);
      strcat(line, "\n");
      if (!Send(line)) return ISP_RESULT_TIMEOUT;
      // Each line is given the time that it and ten more characters take on
      // the wire, in whole milliseconds, counted from the end of the last one.
      pacer.Wait(static_cast<UINT32>((strlen(line) * 10000 + 100000) / baud * 1000));
    }
    snprintf(cmd, sizeof cmd, "%lu\n", sum);
    if (!Send(cmd) || !ReadLine(line, sizeof line, kLineTimeoutMS)) {
      Abort();
      return ISP_RESULT_TIMEOUT;
    }
    if (BeginsWith(line, "OK")) {
      sent = pos;
      retries = 0;
      continue;
    }
    const bool resend = BeginsWith(line, "RE");
    if (++retries > kMaxBlockRetries) {
      Debug_Printf(DEBUGLEVEL_ERR, resend ? "Wrong CRC (%d)! Abort\n" : "Unknown answer (%d)! Abort\n", retries);
      Abort();
      return ISP_RESULT_TIMEOUT;
    }
    Debug_Printf(DEBUGLEVEL_WARNING, resend ? "Wrong CRC (%d)!\n" : "Unknown answer (%d)!\n", retries);
  }
  Debug_Printf(DEBUGLEVEL_INFO, "Complete %u\n", Len);
  return 0;
}

int CLPCISP::ReadMemory(unsigned long Address, unsigned char* pData, unsigned int Len) {
  Debug_Printf(DEBUGLEVEL_NOTICE, "Read 0x%08lX, %u bytes\n", Address, Len);
  if (!m_Connected) return ISP_RESULT_NOTCONNECTED;
  if (Address % 4 != 0 || Len % 4 != 0 || Len < 4) return ISP_RESULT_ADDR_ERROR;
  char cmd[64];
  snprintf(cmd, sizeof cmd, "R %lu %u\n", Address, Len);
  int rc = Command(cmd);
  if (rc != 0) return rc;

  unsigned char block[ISP_UU_LINESPERBLOCK * ISP_UU_MAXLINEBYTES];
  char line[kLineSize];
  unsigned int received = 0;
  int retries = 0;
  while (received < Len) {
    unsigned int stored = 0;
    bool bad = false;
    for (int n = 0; n < ISP_UU_LINESPERBLOCK && received + stored < Len; ++n) {
      if (!ReadLine(line, sizeof line, kLineTimeoutMS)) {
        Debug_Printf(DEBUGLEVEL_ERR, "Timeout! Abort\n");
        Abort();
        return ISP_RESULT_TIMEOUT;
      }
      const unsigned int expected = Len - received - stored;
      const int count = UUCheckLine(line, expected);
      if (count < 0) {
        // A broken line counts as a full one; the block's checksum then fails.
        bad = true;
        stored += expected < ISP_UU_MAXLINEBYTES ? expected : ISP_UU_MAXLINEBYTES;
        continue;
      }
      stored += static_cast<unsigned int>(UUDecodeLine(line, block + stored));
    }
    if (!ReadLine(line, sizeof line, kLineTimeoutMS)) {
      Debug_Printf(DEBUGLEVEL_ERR, "Timeout! Abort\n");
      Abort();
      return ISP_RESULT_TIMEOUT;
    }
    UINT64 sum = 0;
    for (unsigned int i = 0; i < stored; ++i) sum += block[i];
    // A sum line that is not a number and nothing else matches no block.
    UINT64 given = 0;
    if (!bad && UUCheckSumLine(line, given) && given == sum) {
      memcpy(pData + received, block, stored);
      received += stored;
      retries = 0;
      Send("OK\n");
      Debug_Printf(DEBUGLEVEL_INFO, "Read: %u of %u\n", received, Len);
      continue;
    }
    if (++retries > kMaxBlockRetries) {
      Debug_Printf(DEBUGLEVEL_ERR, "Wrong CRC (%d)! Abort\n", retries);
      Abort();
      return ISP_RESULT_TIMEOUT;
    }
    Debug_Printf(DEBUGLEVEL_WARNING, "Wrong CRC (%d)! Retry\n", retries);
    Send("RESEND\n");
  }
  Debug_Printf(DEBUGLEVEL_NOTICE, "Read Complete: %u\n", Len);
  return 0;
}

int CLPCISP::WriteFLASH(unsigned long Address, unsigned char* pData, unsigned int Len) {
  if (!m_Connected) return ISP_RESULT_NOTCONNECTED;
  const T_ISPTargetInfo& info = TargetInfoList[m_TargetIndex];
  const unsigned int bufSize = CopySize(info.RAMChunk);
  unsigned char* pBuffer = new (std::nothrow) unsigned char[bufSize];
  if (pBuffer == nullptr) return ISP_RESULT_TIMEOUT;
  unsigned int done = 0;
  int rc = 0;
  while (done < Len) {
    const unsigned int chunk = Len - done < info.RAMChunk ? Len - done : info.RAMChunk;
    const unsigned int padded = CopySize(chunk);
    memcpy(pBuffer, pData + done, chunk);
    memset(pBuffer + chunk, 0xFF, padded - chunk);
    const unsigned long flash = Address + done;
    for (int t = 0; t < kMaxCopyTries; ++t) {
      rc = WriteRAM(info.RAMAddress, pBuffer, padded);
      if (rc == 0) rc = PrepareSector(Get_SectorByAddress(flash));
      if (rc == 0) rc = CopyRAM2Flash(flash, info.RAMAddress, padded);
      if (rc == 0) break;
    }
    if (rc != 0) break;
    if (padded >= Len - done) break;  // the padding covered the rest
    done += padded;
  }
  delete[] pBuffer;
  return rc;
}

// ---- the flasher's operations --------------------------------------------------------

int ReadNXPISP(char* pDevice, UINT16 OwnAddress, UINT16 Target, bool ForceDirect, unsigned long Attempts,
               bool ReInvokeISP, char* pFileName, unsigned long Length, unsigned long Address) {
  // The file's earlier content stays until the whole read has come in good.
  COutputFile file;
  const bool toFile = pFileName != nullptr && pFileName[0] != '\0';
  if (toFile) {
    Debug_Printf(DEBUGLEVEL_INFO, "Open file: %s\n", pFileName);
    if (!file.Open(pFileName)) {
      Debug_Printf(DEBUGLEVEL_ERR, "Error open file: '%s'\n", pFileName);
      return RESULT_FILE;
    }
  } else {
    Debug_Printf(DEBUGLEVEL_NOTICE, "Using stdout for ouput.\n");
  }

  int result = RESULT_OK;
  CLPCISP isp;
  isp.Set_ConnectRetries(Attempts);
  if (!isp.Connect(pDevice, OwnAddress, Target, ForceDirect, ReInvokeISP)) {
    Debug_Printf(DEBUGLEVEL_ERR, "Can't connect to target!\n");
    result = RESULT_SERIAL;
  } else {
    unsigned char* pBuffer = new (std::nothrow) unsigned char[Length > 0 ? Length : 1];
    if (pBuffer == nullptr) {
      Debug_Printf(DEBUGLEVEL_ERR, "Can't allocate memory!\n");
      result = RESULT_ERROR;
    } else {
      Debug_Printf(DEBUGLEVEL_NOTICE, "Read %lu bytes, start @ %08lX\n", Length, Address);
      if (Length > 0xFFFFFFFFUL) {
        result = RESULT_TARGET;
      } else if (isp.ReadMemory(Address, pBuffer, static_cast<unsigned int>(Length)) != 0) {
        result = RESULT_TARGET;
      } else if (!(toFile ? file.Write(pBuffer, Length) : WriteAll(STDOUT_FILENO, pBuffer, Length))) {
        Debug_Printf(DEBUGLEVEL_ERR, "Error writing file: '%s'\n", toFile ? pFileName : "stdout");
        result = RESULT_FILE;
      }
      delete[] pBuffer;
    }
    Debug_Printf(DEBUGLEVEL_NOTICE, "Start firmware\n");
    isp.Go(0);
  }
  isp.Release();
  if (toFile) {
    if (!file.Close() && result == RESULT_OK) result = RESULT_FILE;
  } else {
    close(STDOUT_FILENO);
  }
  return result;
}

int WriteNXPISP(char* pDevice, UINT16 OwnAddress, UINT16 Target, bool ForceDirect, unsigned long Attempts,
                bool ReInvokeISP, char* pFileName) {
  std::unique_ptr<UINT8[]> data;
  size_t size = 0;
  const int readResult = ReadImageFile(pFileName, data, size);
  if (readResult != RESULT_OK) return readResult;
  unsigned char* pImage = data.get();

  // An image that does not fit the target's flash is refused before any I/O.
  const T_FlashBlockInfo* pBlocks = CLPCISP::Get_FlashBlockInfo(Target);
  int sectors = 0;
  if (pBlocks != nullptr) {
    while (pBlocks[sectors].Size != 0) ++sectors;
    if (static_cast<unsigned long>(size) > pBlocks[sectors - 1].End + 1UL) {
      Debug_Printf(DEBUGLEVEL_ERR, "Image of %d bytes exceeds the flash of 0x%02X (%u bytes)\n",
                   static_cast<int>(size), Target, pBlocks[sectors - 1].End + 1);
      return RESULT_FILE;
    }
  }

  int result = RESULT_OK;
  CLPCISP isp;
  isp.Set_ConnectRetries(Attempts);
  if (!isp.Connect(pDevice, OwnAddress, Target, ForceDirect, ReInvokeISP)) {
    Debug_Printf(DEBUGLEVEL_ERR, "Can't connect to target!\n");
    result = RESULT_SERIAL;
  } else {
    Debug_Printf(DEBUGLEVEL_NOTICE, "Erase FLASH\n");
    for (int s = 0; s < sectors; ++s) {
      if (isp.EraseSector(s) != 0) {
        Debug_Printf(DEBUGLEVEL_ERR, "Error erase sector %d\n", s);
        result = RESULT_TARGET;
        break;
      }
    }
    if (result == RESULT_OK) {
      Debug_Printf(DEBUGLEVEL_NOTICE, "Write %d bytes to FLASH\n", static_cast<int>(size));
      unsigned long limit = static_cast<unsigned long>(size);
      // From the last sector down: sector 0 with the vector table goes last.
      for (int s = sectors - 1; s >= 0; --s) {
        const unsigned long start = pBlocks[s].Start;
        if (start >= limit) continue;
        const unsigned long len = limit - start < pBlocks[s].Size ? limit - start : pBlocks[s].Size;
        if (isp.WriteFLASH(start, pImage + start, static_cast<unsigned int>(len)) != 0) {
          Debug_Printf(DEBUGLEVEL_ERR, "Error write @%08lX, %lu bytes\n", start, len);
          result = RESULT_TARGET;
          break;
        }
        limit = start;
      }
    }
    Debug_Printf(DEBUGLEVEL_NOTICE, "Start firmware\n");
    isp.Go(0);
  }
  isp.Release();
  return result;
}
