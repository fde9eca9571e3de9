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

// Bytes of a device record to copy: its own Length, at most one record.
UINT32 DeviceIDCopyLen(UINT32 Length) { return Length < sizeof(T_DeviceID) ? Length : sizeof(T_DeviceID); }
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
  const UINT32 copy = static_cast<UINT32>(n) < sizeof v ? static_cast<UINT32>(n) : sizeof v;
  std::memcpy(&v, FWComm_Answer().Data.Raw, copy);
  const UINT32 arrived = (copy - sizeof(UINT16)) / sizeof(T_VersionItem);
  if (v.ItemCount > arrived) v.ItemCount = static_cast<UINT16>(arrived);
  *pAllVersionFW = v;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: AllVersion! %d\n", pAllVersionFW->ItemCount);
  return true;
}

bool CFWComm::BL_Reset() {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONGBOOT_RESET, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: BLReset?\n");
  FWComm_Send(&tx);
  return true;
}

bool CFWComm::ReInvokeISP() {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_REINVOKEISP, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: ReInvokeISP!\n");
  FWComm_Send(&tx);
  return true;
}

bool CFWComm::Reset() {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_RESET, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: RESET!\n");
  FWComm_Send(&tx);
  return true;
}

bool CFWComm::WDTReset() {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_WDTRESET, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: WDTRESET!\n");
  FWComm_Send(&tx);
  return true;
}

bool CFWComm::GetDevInfo(pT_DeviceID pDID) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_GETDEVINFO, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: GetDevInfo?\n");
  const int n = FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_LONG_DEVINFO, true);
  if (n < static_cast<int>(offsetof(T_DeviceID, Details))) return false;  // no Length field
  const T_DeviceID& got = FWComm_Answer().Data.DeviceID;
  UINT32 copy = DeviceIDCopyLen(got.Length);
  if (copy > static_cast<UINT32>(n)) copy = static_cast<UINT32>(n);
  std::memcpy(pDID, &got, copy);
  // A record longer than what arrived counts only what arrived.
  if (got.Length > static_cast<UINT32>(n)) pDID->Length = static_cast<UINT32>(n);
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: GetDevInfo! %d\n", static_cast<int>(got.Length));
  return true;
}

bool CFWComm::SetDevInfo(pT_DeviceID pDID) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  const UINT32 len = DeviceIDCopyLen(pDID->Length);
  FWComm_BuildRequest(tx, m_Target, CMD_LONG_SETDEVINFO, len);
  std::memcpy(tx.Frame.Long.Data.Raw, pDID, len);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: SetDevInfo? %d\n", static_cast<int>(pDID->Length));
  const int n = FWComm_Request(&tx, DEFAULT_CmdTimeout, DEFAULT_CmdTRetries, CMD_LONG_DEVINFO, true);
  if (n < static_cast<int>(offsetof(T_DeviceID, Details))) return false;
  const T_DeviceID& got = FWComm_Answer().Data.DeviceID;
  UINT32 copy = DeviceIDCopyLen(got.Length);
  if (copy > static_cast<UINT32>(n)) copy = static_cast<UINT32>(n);
  std::memcpy(pDID, &got, copy);
  if (got.Length > static_cast<UINT32>(n)) pDID->Length = static_cast<UINT32>(n);
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: DevInfo! %d\n", static_cast<int>(got.Length));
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
