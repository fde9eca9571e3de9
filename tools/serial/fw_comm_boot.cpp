// The flasher's bootloader commands.
#include <cstring>

#include "shared/debug.h"
#include "tools/serial/fw_comm.h"

#ifndef HX420_FLASHER
#error "the bootloader commands are the flasher's"
#endif

namespace {
const UINT32 kQueryTimeout = 250;  // ms
const UINT32 kQueryRetries = 20;
const UINT32 kFlashTimeout = 1500;  // ms, erase and write
const UINT32 kFlashRetries = 20;
const int kFlashWriteAttempts = 5;

typedef decltype(T_CommFrameLong::Data.Memory) T_Memory;
const UINT32 kMemoryHeader = offsetof(T_Memory, Data);
}  // namespace

bool CFWComm::StartBootloader() {
  return FWComm_SendOnly(CMD_LONG_STARTBOOTLOADER, nullptr, 0, "-->: StartBootloader!\n");
}

bool CFWComm::BL_GetFWInfo(T_FWInfo* pFWInfo) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONGBOOT_GETFWINFO, 0);
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: BLGetFWInfo?\n");
  const int n = FWComm_Request(&tx, kQueryTimeout, kQueryRetries, CMD_LONGBOOT_FWINFO, true);
  const T_FWInfo& info = FWComm_Answer().Data.FWInfo;
  if (n < static_cast<int>(sizeof info.Data.StructVersion + sizeof info.Data.StructSize)) return false;
  // The block's own size, at most one block and never more than arrived.
  FWComm_CopyAnswer(pFWInfo, sizeof *pFWInfo, info.Data.StructSize, n);
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: BLGetFWInfo! FWVersion: V%d.%02d, ProductCode: 0x%04X\n",
               (pFWInfo->Data.FWVersion >> 8) & 0xFF, pFWInfo->Data.FWVersion & 0xFF,
               pFWInfo->Data.FWProductCode & 0xFFFF);
  return true;
}

bool CFWComm::BL_SwitchBaudrate(E_Baudrate Baudrate) {
  const UINT32 rate = static_cast<UINT32>(Baudrate);
  return FWComm_SendOnly(CMD_LONGBOOT_SWITCHBAUDRATE, &rate, sizeof rate, "-->: BLSwitchBaudrate: %d!\n",
                         static_cast<int>(Baudrate));
}

bool CFWComm::BL_EraseSector(UINT8 Sector) {
  if (FWComm_IsClosed()) return true;
  T_CommFrame tx;
  FWComm_BuildRequest(tx, m_Target, CMD_LONGBOOT_FLASHERASESECTOR, 1);
  tx.Frame.Long.Data.Sector = Sector;
  Debug_Printf(DEBUGLEVEL_DEBUG, "-->: BLEraseSector: %d?\n", Sector);
  if (FWComm_Request(&tx, kFlashTimeout, kFlashRetries, CMD_ACK, true) < 0) return false;
  Debug_Printf(DEBUGLEVEL_DEBUG, "<--: ACK\n");
  return true;
}

bool CFWComm::BL_FlashWrite(UINT32 Address, UINT32 Len, UINT8* pData) {
  if (FWComm_IsClosed()) return true;
  if (Len > sizeof(T_Memory::Data)) return false;
  for (int attempt = 0; attempt < kFlashWriteAttempts; ++attempt) {
    T_CommFrame tx;
    FWComm_BuildRequest(tx, m_Target, CMD_LONGBOOT_FLASHWRITE, kMemoryHeader + Len);
    tx.Frame.Long.Data.Memory.Address = Address;
    tx.Frame.Long.Data.Memory.Len = Len;
    std::memcpy(tx.Frame.Long.Data.Memory.Data, pData, Len);
    Debug_Printf(DEBUGLEVEL_DEBUG, "-->: BLFlashWrite: 0x%08X, %d Bytes? (%d)\n", Address, static_cast<int>(Len),
                 attempt);
    if (FWComm_Request(&tx, kFlashTimeout, kFlashRetries, CMD_ACK, true) >= 0) {
      Debug_Printf(DEBUGLEVEL_DEBUG, "<--: ACK\n");
      return true;
    }
  }
  return false;
}

bool CFWComm::BL_StartFirmware() {
  return FWComm_SendOnly(CMD_LONGBOOT_STARTFW, nullptr, 0, "-->: BLStartFirmware!\n");
}
