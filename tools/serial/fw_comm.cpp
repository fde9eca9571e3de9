#include "tools/serial/fw_comm.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shared/debug.h"

// Points where the flasher's engine differs from the command tool's.
#ifdef HX420_FLASHER
#define FWCOMM_SEQNUM_START 0xA55A
#define FWCOMM_POLL_US 5000
#define FWCOMM_QUERY_TIMEOUT 250
#define FWCOMM_QUERY_RETRIES 20
#else
#define FWCOMM_SEQNUM_START 0xEEEE
#define FWCOMM_POLL_US 500
#define FWCOMM_QUERY_TIMEOUT CFWComm::DEFAULT_CmdTimeout
#define FWCOMM_QUERY_RETRIES CFWComm::DEFAULT_CmdTRetries
// Transmission: pieces of at most 16 bytes, 300 us apart; a frame is given up
// after this many write attempts that took nothing.
#define FWCOMM_TX_PIECE 16
#define FWCOMM_TX_PAUSE_US 300
#define FWCOMM_TX_MAXFAILS 50
#endif

// Bytes one poll takes in at most: far more than a line at 921600 Bd brings
// between two polls, few enough that a wait keeps its time-out.
#define FWCOMM_RX_MAXBYTES_PER_POLL 4096

namespace {
UINT16 SeqNum = FWCOMM_SEQNUM_START;
const UINT32 kLongHeaderLen = sizeof(T_CommFrameLong) - sizeof(T_CommFrameLong::Data);
}  // namespace

UINT16 FWComm_NextSeqNum() { return ++SeqNum; }

CFWComm::CFWComm() : m_OwnAddress(0), m_Target(0) {
  std::memset(&m_CommInfoRead, 0, sizeof m_CommInfoRead);
  FrameRx_Reset(m_CommInfoRead);
}

CFWComm::~CFWComm() {
  if (m_Target != 0) Close();
}

#ifndef HX420_FLASHER
bool CFWComm::Open(char* pDeviceName, unsigned long Baudrate, UINT16 OwnAddress, UINT16 Target) {
  m_OwnAddress = 0;
  m_Target = 0;
  if (!CComm::Open(pDeviceName, static_cast<int>(Baudrate))) return false;
  FrameRx_Reset(m_CommInfoRead);
  m_OwnAddress = OwnAddress;
  m_Target = Target;
  return true;
}

void CFWComm::Close() {
  CComm::Close();
  m_OwnAddress = 0;
  m_Target = 0;
}
#endif

bool CFWComm::FWComm_ProtocolTx(pT_CommFrame pCF) {
  const size_t bodyLen = FrameBodyLength(*pCF);
  UINT8 wire[FRAME_WIRE_MAX];
  const size_t wireLen = FrameEncode(reinterpret_cast<const UINT8*>(pCF), bodyLen, wire);
#ifdef HX420_FLASHER
  return FWComm_WriteWire(wire, wireLen);
#else
  Debug_Printf(DEBUGLEVEL_DEBUG, "TXIndex: %d\n", static_cast<int>(wireLen));
  size_t sent = 0;
  unsigned fails = 0;
  while (sent < wireLen && fails < FWCOMM_TX_MAXFAILS) {
    const size_t piece = wireLen - sent < FWCOMM_TX_PIECE ? wireLen - sent : FWCOMM_TX_PIECE;
    const int n = CComm::Write(reinterpret_cast<const char*>(wire + sent), piece);
    if (n < 0) {
      Debug_Printf(DEBUGLEVEL_DEBUG, "Write() Error %d\n", n);
      ++fails;
    } else if (n == 0) {
      Debug_Printf(DEBUGLEVEL_DEBUG, "Write() 0\n");
      ++fails;
    } else {
      sent += static_cast<size_t>(n);
    }
    usleep(FWCOMM_TX_PAUSE_US);
  }
  // Abandoned after the failed-write limit: the frame never left whole.
  return sent == wireLen;
#endif
}

void CFWComm::FWComm_ProtocolRx() {
  T_CommInfoRead& info = m_CommInfoRead;
  const UINT32 now = GetTickCount();
  if (info.FrameState == FRAMESTATE_Off || info.FrameState == FRAMESTATE_Complete) return;
  if (info.FrameState == FRAMESTATE_Handled ||
      CDeadline(COMM_RX_FRAMETIMEOUT, info.TimeStart).Exceeded(now)) {
    info.FrameState = FRAMESTATE_Empty;
  }
  // A line that never runs dry (noise, or a device that is no tty) must not
  // hold the caller: one poll takes in at most a bounded number of bytes.
  for (UINT32 taken = 0; taken < FWCOMM_RX_MAXBYTES_PER_POLL; ++taken) {
    char byte;
    if (CComm::Read(&byte, 1) != 1) return;  // the plain port, also in the flasher
    if (FrameRx_Feed(info, static_cast<UINT8>(byte), now) != FRAMERX_Complete) continue;
    FWComm_HandleFrame();
    if (info.FrameState == FRAMESTATE_Complete) return;  // the rest waits in the port
    FrameRx_Reset(info);                                 // dropped
  }
}

void CFWComm::FWComm_HandleFrame() {
  T_CommInfoRead& info = m_CommInfoRead;
  const bool isLong = FrameRx_IsLong(info);
  const T_CommFrameLong& frame = info.Data.CommFrame.Frame.Long;
#ifdef HX420_FLASHER
  if (info.Data.CommFrame.FrameID == FRAMEID_SHORTFRAME) {
    info.FrameState = FRAMESTATE_Handled;
  } else if (isLong && frame.Dst == m_OwnAddress) {
    if (frame.Cmd == CMD_LONG_RECV_TRANSPARENCY) FWComm_ReceiveTransparentData(frame, FrameRx_LongDataLen(info));
    if (frame.Cmd == CMD_LONG_ASYNCTELEDATABLOCK || frame.Cmd == CMD_LONG_RECV_TRANSPARENCY ||
        !info.IsWaitForAnswer) {
      info.FrameState = FRAMESTATE_Handled;
    }
  }
#else
  if (isLong && frame.Dst == m_OwnAddress) {
    Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Cmd %04X\n", frame.Cmd);
    if (frame.Cmd == CMD_LONG_ASYNCTELEDATABLOCK || frame.Cmd == CMD_LONG_RECV_TRANSPARENCY ||
        !info.IsWaitForAnswer) {
      info.FrameState = FRAMESTATE_Handled;
    }
  } else {
    // Ends the wait; the command's checks reject it.
    Debug_Printf(DEBUGLEVEL_DEBUG, "<--: FrameID %02X\n", info.Data.CommFrame.FrameID);
  }
#endif
}

bool CFWComm::FWComm_ProtocolTxRx(pT_CommFrame pCFTx, UINT32 Timeout, UINT32 Retries, bool* pSent) {
  T_CommInfoRead& info = m_CommInfoRead;
  if (Retries < 1) Retries = 1;
  for (UINT32 attempt = 0; attempt < Retries; ++attempt) {
    if (attempt > 0) Debug_Printf(DEBUGLEVEL_INFO, "-->: Retry\n");
    // Take in what came before the request; a half-received frame is lost.
    FWComm_ProtocolRx();
    FrameRx_Reset(info);

    // A frame that could not be written whole still runs into its time-out.
    const bool sent = FWComm_ProtocolTx(pCFTx);
    if (pSent != nullptr) *pSent = sent;
    info.IsWaitForAnswer = true;
    const CDeadline deadline(Timeout);
    for (;;) {
      FWComm_ProtocolRx();
      if (info.FrameState == FRAMESTATE_Complete || deadline.Reached()) break;
      usleep(FWCOMM_POLL_US);
    }
    info.IsWaitForAnswer = false;
    if (info.FrameState == FRAMESTATE_Complete) break;
  }
  return info.FrameState == FRAMESTATE_Complete;
}

void CFWComm::FWComm_BuildRequest(T_CommFrame& Frame, UINT16 Dst, UINT16 Cmd, UINT32 DataLen) {
  if (DataLen > COMM_MAXLONGDATALEN) DataLen = COMM_MAXLONGDATALEN;
  std::memset(&Frame, 0, sizeof Frame);
  Frame.FrameID = FRAMEID_LONGFRAME;
  T_CommFrameLong& f = Frame.Frame.Long;
  f.Len = static_cast<UINT16>(kLongHeaderLen + DataLen);
  f.Cmd = Cmd;
  f.Src = m_OwnAddress;
  f.Dst = Dst;
  f.SeqNum = FWComm_NextSeqNum();
}

int CFWComm::FWComm_Request(pT_CommFrame pCFTx, UINT32 Timeout, UINT32 Retries, UINT16 AnswerCmd,
                            bool FromTarget) {
  if (!FWComm_ProtocolTxRx(pCFTx, Timeout, Retries)) return -1;
  m_CommInfoRead.FrameState = FRAMESTATE_Handled;
  if (!FrameRx_IsLong(m_CommInfoRead)) return -1;
  const T_CommFrameLong& a = FWComm_Answer();
  if (a.Dst != m_OwnAddress || a.SeqNum != pCFTx->Frame.Long.SeqNum || a.Cmd != AnswerCmd) return -1;
  if (FromTarget && a.Src != m_Target) return -1;
  return static_cast<int>(FrameRx_LongDataLen(m_CommInfoRead));
}

bool CFWComm::FWComm_Send(pT_CommFrame pCFTx) {
  bool sent = false;
  (void)FWComm_ProtocolTxRx(pCFTx, 0, 1, &sent);
  m_CommInfoRead.FrameState = FRAMESTATE_Handled;
  return sent;
}

bool CFWComm::FWComm_SendOnly(UINT16 Cmd, const void* pData, UINT32 DataLen, const char* pTraceFormat, ...) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, Cmd, DataLen);
  if (DataLen > 0) std::memcpy(tx.Frame.Long.Data.Raw, pData, tx.Frame.Long.Len - kLongHeaderLen);
  char trace[128];
  va_list ap;
  va_start(ap, pTraceFormat);
  std::vsnprintf(trace, sizeof trace, pTraceFormat, ap);
  va_end(ap);
  Debug_Printf(DEBUGLEVEL_DEBUG, "%s", trace);
  return FWComm_Send(&tx);
}

UINT32 CFWComm::FWComm_CopyAnswer(void* pRecord, UINT32 RecordSize, UINT32 Wanted, int Arrived) const {
  UINT32 copy = Wanted < RecordSize ? Wanted : RecordSize;
  if (Arrived < 0) Arrived = 0;
  if (copy > static_cast<UINT32>(Arrived)) copy = static_cast<UINT32>(Arrived);
  std::memcpy(pRecord, FWComm_Answer().Data.Raw, copy);
  return copy;
}

bool CFWComm::GetVersion(UINT16* pVersion) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_GETVERSION, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: Version?\n");
  const int n = FWComm_Request(&tx, FWCOMM_QUERY_TIMEOUT, FWCOMM_QUERY_RETRIES, CMD_LONG_VERSION, true);
  if (n < static_cast<int>(sizeof(UINT16))) return false;
  *pVersion = FWComm_Answer().Data.Version;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Version! 0x%04X\n", *pVersion);
  return true;
}

bool CFWComm::BL_GetVersion(UINT16* pVersion, UINT16* pProductCode) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONGBOOT_GETBLVERSION, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: BLVersion?\n");
  const int n =
      FWComm_Request(&tx, FWCOMM_QUERY_TIMEOUT, FWCOMM_QUERY_RETRIES, CMD_LONGBOOT_VERSION, true);
  if (n < static_cast<int>(sizeof(FWComm_Answer().Data.BLVersion))) return false;
  *pVersion = FWComm_Answer().Data.BLVersion.Version;
  *pProductCode = FWComm_Answer().Data.BLVersion.ProductCode;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: BLVersion! V%d.%02X, ProductCode: 0x%04X\n", *pVersion >> 8,
               *pVersion & 0xFF, *pProductCode);
  return true;
}
