// The flasher's routed link: semi-transparency (a routing node forwards the
// frames for one controller), transparency (a routing node bridges a raw byte
// stream to one controller, carried in frames), and that byte stream behind
// the port's Read, Write and Purge.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/debug.h"
#include "tools/serial/fw_comm.h"

#ifndef HX420_FLASHER
#error "the routed link is the flasher's"
#endif

namespace {
const UINT32 kRouteTimeout = 500;  // ms
const UINT32 kRouteRetries = 20;
const int kWriteWaitMS = 1000;  // the most a frame waits for room on the tty
const UINT32 kRevokeSleepUS = 100000;
const char kRevokeISP[] = {DLE, STX, static_cast<char>(FRAMEID_REVOKEISP), DLE, ETX, static_cast<char>(0xE2), 0x71};

typedef decltype(T_CommFrameLong::Data.TransparencyData) T_TransparencyData;
const UINT32 kTunnelHeader = offsetof(T_TransparencyData, Data);
const UINT32 kTunnelMax = sizeof(T_TransparencyData::Data);  // bytes per data frame
}  // namespace

bool CFWComm::Open(char* pDeviceName, E_Baudrate Baudrate, UINT16 OwnAddress, UINT16 TransparencyNode,
                   UINT16 SemiTransparencyNode, UINT16 Target, E_Baudrate LinkBaud, E_Baudrate SemiBaud,
                   E_Baudrate TransparencyBaud, unsigned long TransparencyTimeOut, bool ReInvokeISP) {
  if (!CComm::Open(pDeviceName, static_cast<int>(Baudrate))) return false;
  FrameRx_Reset(m_CommInfoRead);
  m_RxFifo.Clear();
  m_OwnAddress = OwnAddress;
  m_TransparencyNode = TransparencyNode;
  m_SemiTransparencyNode = SemiTransparencyNode;
  m_Target = Target;
  m_LinkBaud = LinkBaud;
  m_SemiBaud = SemiBaud;
  m_TransparencyBaud = TransparencyBaud;
  m_TransparencyTimeOut = static_cast<UINT32>(TransparencyTimeOut);

  if (!FWComm_EnableSemiTransparency(SemiBaud)) return false;
  if (ReInvokeISP) {
    // Through the tunnel to the running firmware, which then enters the ISP.
    if (!FWComm_EnableTransparency(SemiBaud)) return false;
    Write(kRevokeISP, sizeof kRevokeISP);
    usleep(kRevokeSleepUS);
  }
  CComm::Purge();
  return FWComm_EnableTransparency(TransparencyBaud);
}

void CFWComm::Close() {
  if (m_TransparencyNode != 0) FWComm_DisableTransparency();
  if (m_SemiTransparencyNode != 0) FWComm_DisableSemiTransparency();
  m_OwnAddress = 0;
  m_TransparencyNode = 0;
  m_SemiTransparencyNode = 0;
  m_Target = 0;
  CComm::Close();
}

int CFWComm::Read(char* pData, size_t Len) {
  if (m_SerialFD < 0) return -1;
  size_t n = 0;
  while (n < Len && m_RxFifo.Pop(pData[n])) ++n;
  if (n < Len) {
    // A frame that no answer awaits must not hold the receiver up.
    if (m_CommInfoRead.FrameState == FRAMESTATE_Complete && !m_CommInfoRead.IsWaitForAnswer) {
      m_CommInfoRead.FrameState = FRAMESTATE_Handled;
    }
    FWComm_ProtocolRx();
  }
  return static_cast<int>(n);
}

int CFWComm::Write(const char* pData, size_t Len) {
  if (m_SerialFD < 0) return -1;
  return FWComm_SendTransparentData(pData, Len) ? static_cast<int>(Len) : -1;
}

void CFWComm::Purge() { m_RxFifo.Clear(); }

void CFWComm::FWComm_ReceiveTransparentData(const T_CommFrameLong& Frame, UINT32 DataLen) {
  const T_TransparencyData& t = Frame.Data.TransparencyData;
  // Only the pair of the tool's own tunnel, and only bytes the frame holds.
  if (DataLen < kTunnelHeader || t.DataLen > DataLen - kTunnelHeader) return;
  if (t.Dest != m_Target || t.Src != m_OwnAddress) return;
  for (UINT16 i = 0; i < t.DataLen; ++i) {
    char c = static_cast<char>(t.Data[i]);
    if (!m_RxFifo.Push(c)) break;  // a full queue loses the rest
  }
}

bool CFWComm::FWComm_WriteWire(const UINT8* pWire, size_t Len) {
  size_t sent = 0;
  const CDeadline deadline(kWriteWaitMS);
  while (sent < Len) {
    const int n = CComm::Write(reinterpret_cast<const char*>(pWire + sent), Len - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 || deadline.Reached()) return false;
    struct pollfd p = {m_SerialFD, POLLOUT, 0};
    (void)poll(&p, 1, 10);
  }
  return true;
}

// ---- route requests ------------------------------------------------------------

bool CFWComm::FWComm_EnableSemiTransparency(int Baudrate) {
  if (FWComm_IsClosed() || m_SemiTransparencyNode == 0) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_SemiTransparencyNode, CMD_LONG_ENABLE_SEMITRNSPRNCY,
                      sizeof tx.Frame.Long.Data.SemiTransparencySettings);
  tx.Frame.Long.Data.SemiTransparencySettings.Baudrate = static_cast<E_Baudrate>(Baudrate);
  tx.Frame.Long.Data.SemiTransparencySettings.Dest = static_cast<UINT8>(m_Target);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: EnableSemiTransparency 0x%02X->0x%02X @%dBd?\n", m_SemiTransparencyNode,
               m_Target, Baudrate);
  if (FWComm_Request(&tx, kRouteTimeout, kRouteRetries, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: ACK\n");
  return true;
}

bool CFWComm::FWComm_DisableSemiTransparency() {
  if (FWComm_IsClosed() || m_SemiTransparencyNode == 0) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_SemiTransparencyNode, CMD_LONG_DISABLE_SEMITRNSPRNCY,
                      sizeof tx.Frame.Long.Data.SemiTransparencySettings);
  tx.Frame.Long.Data.SemiTransparencySettings.Baudrate = BAUDRate_Invalid;
  tx.Frame.Long.Data.SemiTransparencySettings.Dest = static_cast<UINT8>(m_Target);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: DisableSemiTransparency 0x%02X->0x%02X?\n", m_SemiTransparencyNode, m_Target);
  if (FWComm_Request(&tx, kRouteTimeout, kRouteRetries, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: ACK\n");
  return true;
}

bool CFWComm::FWComm_EnableTransparency(int Baudrate) {
  if (FWComm_IsClosed() || m_TransparencyNode == 0) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_TransparencyNode, CMD_LONG_ENABLE_TRANSPARENCY,
                      sizeof tx.Frame.Long.Data.TransparencySettings);
  auto& s = tx.Frame.Long.Data.TransparencySettings;
  s.Baudrate = static_cast<E_Baudrate>(Baudrate);
  s.TimeOut = m_TransparencyTimeOut;
  s.Dest = static_cast<UINT8>(m_Target);
  s.Src = static_cast<UINT8>(m_OwnAddress);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: EnableTransparency 0x%02X->0x%02X @%dBd?\n", m_TransparencyNode, m_Target,
               Baudrate);
  if (FWComm_Request(&tx, kRouteTimeout, kRouteRetries, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: ACK\n");
  return true;
}

bool CFWComm::FWComm_DisableTransparency() {
  if (FWComm_IsClosed() || m_TransparencyNode == 0) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_TransparencyNode, CMD_LONG_DISABLE_TRANSPARENCY,
                      sizeof tx.Frame.Long.Data.TransparencySettings);
  auto& s = tx.Frame.Long.Data.TransparencySettings;
  s.Dest = static_cast<UINT8>(m_Target);
  s.Src = static_cast<UINT8>(m_OwnAddress);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: DisableTransparency 0x%02X->0x%02X?\n", m_TransparencyNode, m_Target);
  if (FWComm_Request(&tx, kRouteTimeout, kRouteRetries, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: ACK\n");
  return true;
}

bool CFWComm::FWComm_SendTransparentData(const char* pData, size_t Len) {
  if (FWComm_IsClosed()) return false;
  // Sent as it stands, outside a request/answer exchange, so that a tunnel
  // frame half received meanwhile is not thrown away.
  do {
    const UINT32 n = Len < kTunnelMax ? static_cast<UINT32>(Len) : kTunnelMax;
    T_CommFrame tx;
    FWComm_BuildRequest(tx, m_TransparencyNode, CMD_LONG_SEND_TRANSPARENCY, kTunnelHeader + n);
    auto& t = tx.Frame.Long.Data.TransparencyData;
    t.Dest = static_cast<UINT8>(m_Target);
    t.Src = static_cast<UINT8>(m_OwnAddress);
    t.DataLen = static_cast<UINT16>(n);
    std::memcpy(t.Data, pData, n);
    if (!FWComm_ProtocolTx(&tx)) return false;
    pData += n;
    Len -= n;
  } while (Len > 0);
  return true;
}
