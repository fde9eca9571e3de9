// The command tool's controller commands.
#include <cstddef>
#include <cstring>

#include "shared/debug.h"
#include "tools/serial/fw_comm.h"

#ifdef HX420_FLASHER
#error "the command tool's command set is not part of the flasher"
#endif

namespace {
// The transmitter's model number, as the command tool reports it.
const UINT8 kTransmitterVersion = 1;
}  // namespace

bool CFWComm::GetAllVersions(pT_VersionsFW pAllVersionFW) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_GETALLVERSION, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: AllVersion?\n");
  const int n = FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_LONG_ALLVERSION, true);
  if (n < static_cast<int>(sizeof(UINT16))) return false;
  // Only what arrived, and never more items than the record holds.
  T_VersionsFW v;
  std::memset(&v, 0, sizeof v);
  const UINT32 copied = FWComm_CopyAnswer(&v, sizeof v, sizeof v, n);
  const UINT32 arrived = (copied - sizeof(UINT16)) / sizeof(T_VersionItem);
  if (v.ItemCount > arrived) v.ItemCount = static_cast<UINT16>(arrived);
  *pAllVersionFW = v;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: AllVersion! %d\n", pAllVersionFW->ItemCount);
  return true;
}

bool CFWComm::BL_Reset() { return FWComm_SendOnly(CMD_LONGBOOT_RESET, nullptr, 0, "-->: BLReset?\n"); }
bool CFWComm::ReInvokeISP() { return FWComm_SendOnly(CMD_LONG_REINVOKEISP, nullptr, 0, "-->: ReInvokeISP!\n"); }
bool CFWComm::Reset() { return FWComm_SendOnly(CMD_LONG_RESET, nullptr, 0, "-->: RESET!\n"); }
bool CFWComm::WDTReset() { return FWComm_SendOnly(CMD_LONG_WDTRESET, nullptr, 0, "-->: WDTRESET!\n"); }

bool CFWComm::GetDevInfo(pT_DeviceID pDID, UINT32* pArrived) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_GETDEVINFO, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: GetDevInfo?\n");
  const int n = FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_LONG_DEVINFO, true);
  if (n < static_cast<int>(offsetof(T_DeviceID, Details))) return false;  // no Length field
  const UINT32 length = FWComm_Answer().Data.DeviceID.Length;
  const UINT32 arrived = FWComm_CopyAnswer(pDID, sizeof *pDID, length, n);
  // Judged later by the Length it gives, not by the bytes that came.
  pDID->Length = length;
  if (pArrived != nullptr) *pArrived = arrived;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: GetDevInfo! %d\n", static_cast<int>(length));
  return true;
}

bool CFWComm::SetDevInfo(pT_DeviceID pDID, UINT32* pArrived) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  const UINT32 len = pDID->Length < sizeof *pDID ? pDID->Length : sizeof *pDID;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_SETDEVINFO, len);
  std::memcpy(tx.Frame.Long.Data.Raw, pDID, len);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: SetDevInfo? %d\n", static_cast<int>(pDID->Length));
  const int n = FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_LONG_DEVINFO, true);
  if (n < static_cast<int>(offsetof(T_DeviceID, Details))) return false;
  const UINT32 length = FWComm_Answer().Data.DeviceID.Length;
  const UINT32 arrived = FWComm_CopyAnswer(pDID, sizeof *pDID, length, n);
  pDID->Length = length;
  if (pArrived != nullptr) *pArrived = arrived;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: DevInfo! %d\n", static_cast<int>(length));
  return true;
}

bool CFWComm::SemiTransparency(bool OnOff, UINT16 SemiDestination, int SemiBaudrate) {
  if (FWComm_IsClosed() || SemiDestination == 0) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, SemiDestination, OnOff ? CMD_LONG_ENABLE_SEMITRNSPRNCY : CMD_LONG_DISABLE_SEMITRNSPRNCY,
                      sizeof tx.Frame.Long.Data.SemiTransparencySettings);
  tx.Frame.Long.Data.SemiTransparencySettings.Baudrate = static_cast<E_Baudrate>(SemiBaudrate);
  tx.Frame.Long.Data.SemiTransparencySettings.Dest = static_cast<UINT8>(m_Target);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: %s SemiTransparency 0x%02X->0x%02X @%dBd?\n", OnOff ? "Enable" : "Disable",
               SemiDestination, m_Target, SemiBaudrate);
  if (FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Ack!\n");
  return true;
}

bool CFWComm::StartBinding(E_RxRoleIndex Role, UINT16 DevType, UINT16 ConnectionID) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_BINDINGSTART, sizeof(T_BindingStartInfo));
  T_BindingStartInfo& b = tx.Frame.Long.Data.BindingStart;
  b.Role = static_cast<UINT8>(Role);
  b.ConnectionID = ConnectionID;
  b.DevType = DevType;
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: BindingStart %d, 0x%04X?\n", static_cast<int>(Role), DevType);
  if (FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Ack!\n");
  return true;
}

bool CFWComm::SetPPMMUXAddress(UINT8 PPMMUXAddress) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_SET_PPMMUX, 1);
  tx.Frame.Long.Data.PPMMUXAddress = PPMMUXAddress;
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: PPMMUXAddress %d?\n", PPMMUXAddress);
  if (FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Ack!\n");
  return true;
}

bool CFWComm::Calibrate(bool OnOff) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, OnOff ? CMD_LONG_CALIBRATION_ON : CMD_LONG_CALIBRATION_OFF, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: Calibrate %d?\n", OnOff ? 1 : 0);
  if (FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Ack!\n");
  return true;
}

bool CFWComm::SD_Defaults() {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_SDSETDEFAULTS, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: SDSetDefaults?\n");
  if (FWComm_Request(&tx, DEFAULT_FLASHTimeout, 1, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Ack!\n");
  return true;
}

bool CFWComm::ShutDown() {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_SHUTDOWN, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: ShutDown?\n");
  if (FWComm_Request(&tx, DEFAULT_FLASHTimeout, 1, CMD_ACK, false) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Ack!\n");
  return true;
}

UINT8 CFWComm::GetTransmitterVersion() { return kTransmitterVersion; }

bool CFWComm::TRXCOMMStressTest(UINT32 Count, UINT32 FrameLen, UINT32* pAnswersCount) {
  if (FWComm_IsClosed()) return true;
  *pAnswersCount = 0;
  if (FrameLen > COMM_MAXLONGDATALEN) FrameLen = COMM_MAXLONGDATALEN;
  for (UINT32 i = 0; i < Count; ++i) {
    T_CommFrame tx;
    FWComm_BuildRequest(tx, m_Target, CMD_LONG_STRESSTEST, FrameLen);
    std::memset(tx.Frame.Long.Data.Raw, DLE, FrameLen);  // every byte doubles on the wire
    Debug_Printf(DEBUGLEVEL_DEBUG, "-->: TRXCOMMSTRESS? %d Bytes, %d\n", static_cast<int>(FrameLen),
                 static_cast<int>(i + 1));
    const CDeadline timer(0);
    if (FWComm_Request(&tx, 3000, 1, CMD_ACK, false) < 0) continue;
    ++*pAnswersCount;
    Debug_Printf(DEBUGLEVEL_DEBUG, "<--: Ack! %d ms, %d\n", static_cast<int>(timer.Elapsed()),
                 static_cast<int>(*pAnswersCount));
  }
  return true;
}
