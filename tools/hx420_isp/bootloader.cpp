#include "tools/hx420_isp/bootloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "shared/crc.h"
#include "shared/debug.h"
#include "tools/hx420_isp/image_file.h"
#include "tools/hx420_isp/result.h"

namespace {
const int kTTYBaud = 921600;

UINT16 Get16(const UINT8* p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }
UINT32 Get32(const UINT8* p) {
  return static_cast<UINT32>(p[0]) | (static_cast<UINT32>(p[1]) << 8) | (static_cast<UINT32>(p[2]) << 16) |
         (static_cast<UINT32>(p[3]) << 24);
}

bool Refuse(const char* pReason) {
  Debug_Printf(DEBUGLEVEL_ERR, "%s", pReason);
  return false;
}
}  // namespace

const T_BLTargetInfo CBootloader::TargetInfoList[] = {
    {COMM_ADDRESS_TRANSCEIVER, 0, BAUDRate_Invalid, BAUDRate_Invalid, BAUDRate_921600, BAUDRate_921600,
     BAUDRate_921600, 0x20FD, 0x2000, 1024},
    {COMM_ADDRESS_HOUSEKEEPER, 0, BAUDRate_Invalid, BAUDRate_Invalid, BAUDRate_921600, BAUDRate_921600,
     BAUDRate_921600, 0x20FE, 0x2001, 512},
    {COMM_ADDRESS_SWITCH_LEFT, COMM_ADDRESS_HOUSEKEEPER, BAUDRate_38400, BAUDRate_921600, BAUDRate_921600,
     BAUDRate_38400, BAUDRate_921600, 0x20FF, 0x2003, 512},
    {COMM_ADDRESS_SWITCH_RIGHT, COMM_ADDRESS_HOUSEKEEPER, BAUDRate_38400, BAUDRate_921600, BAUDRate_921600,
     BAUDRate_38400, BAUDRate_921600, 0x20FF, 0x2003, 512},
    {COMM_ADDRESS_STICK_LEFT_EXT, COMM_ADDRESS_HOUSEKEEPER, BAUDRate_38400, BAUDRate_921600, BAUDRate_921600,
     BAUDRate_38400, BAUDRate_921600, 0x20FF, 0x2004, 512},
    {COMM_ADDRESS_STICK_LEFT_INT, COMM_ADDRESS_HOUSEKEEPER, BAUDRate_921600, BAUDRate_921600, BAUDRate_38400,
     BAUDRate_38400, BAUDRate_38400, 0x20FF, 0x2004, 256},
    {COMM_ADDRESS_STICK_RGHT_EXT, COMM_ADDRESS_HOUSEKEEPER, BAUDRate_38400, BAUDRate_921600, BAUDRate_921600,
     BAUDRate_38400, BAUDRate_921600, 0x20FF, 0x2004, 512},
    {COMM_ADDRESS_STICK_RGHT_INT, COMM_ADDRESS_HOUSEKEEPER, BAUDRate_921600, BAUDRate_921600, BAUDRate_38400,
     BAUDRate_38400, BAUDRate_38400, 0x20FF, 0x2004, 256},
};
const int CBootloader::TargetInfoCount = sizeof(TargetInfoList) / sizeof(TargetInfoList[0]);

bool CheckFWFile(const UINT8* pFile, size_t Size, T_FWFile& File) {
  // Each part is judged once its bytes are known to be there: the header
  // first, then the information block and the image.
  if (Size < FWFILE_OFS_ERASESECTORS) return Refuse("Error file too short\n");
  const UINT16 headerLength = Get16(pFile + FWFILE_OFS_HEADERLENGTH);
  const UINT8 eraseCount = pFile[FWFILE_OFS_ERASECOUNT];
  // The header's fields and its checksum lie inside its 512 bytes.
  if (headerLength > FWFILE_HEADERSIZE || headerLength < FWFILE_OFS_ERASESECTORS + eraseCount + 2) {
    return Refuse("Error HeaderLength\n");
  }
  if (headerLength > Size) return Refuse("Error file too short\n");
  if (CRC16(pFile, headerLength) != 0) return Refuse("Error HeaderCRC\n");
  if (Size < FWFILE_HEADERSIZE + sizeof(T_FWInfo)) return Refuse("Error file too short\n");

  const UINT8* pInfo = pFile + FWFILE_HEADERSIZE;
  const T_FWInfo* pFWInfo = reinterpret_cast<const T_FWInfo*>(pInfo);
  const UINT32 structSize = Get32(pInfo + offsetof(T_FWInfo, Data.StructSize));
  if (structSize < 2 || structSize > sizeof(T_FWInfo)) return Refuse("Error FWInfo StructSize\n");
  if (CRC16(pInfo, structSize) != 0) return Refuse("Error FWInfoCRC\n");

  const UINT32 fwSize = Get32(pInfo + offsetof(T_FWInfo, Data.FWSize));
  if (fwSize < sizeof(T_FWInfo) || fwSize > Size - FWFILE_HEADERSIZE) return Refuse("Error FWSize\n");
  if (CRC16(pInfo + sizeof(T_FWInfo), fwSize - sizeof(T_FWInfo)) != Get32(pInfo + offsetof(T_FWInfo, Data.FWCRC))) {
    return Refuse("Error FWCRC\n");
  }
  if (Get32(pInfo + offsetof(T_FWInfo, Data.StructVersion)) != FWINFO_STRUCTVERSION) {
    return Refuse("Wrong FWInfo Version\n");
  }
  File.FlashAddress = Get32(pFile + FWFILE_OFS_FLASHADDRESS);
  File.EraseCount = eraseCount;
  File.pEraseSectors = pFile + FWFILE_OFS_ERASESECTORS;
  File.pFWInfo = pFWInfo;
  File.pImage = pInfo;
  File.FWSize = fwSize;
  File.FWProductCode = static_cast<UINT16>(Get32(pInfo + offsetof(T_FWInfo, Data.FWProductCode)));
  return true;
}

CBootloader::CBootloader() : m_Connected(false), m_TargetIndex(-1) {}

const T_BLTargetInfo* CBootloader::Get_TargetInfo(UINT16 Target) {
  for (int i = 0; i < TargetInfoCount; ++i) {
    if (TargetInfoList[i].Target == Target) return &TargetInfoList[i];
  }
  return nullptr;
}

bool CBootloader::OpenPhase(char* pDeviceName, UINT16 OwnAddress, bool ForceDirect, E_Baudrate Baud,
                            E_Baudrate SemiBaud) {
  const T_BLTargetInfo& row = TargetInfoList[m_TargetIndex];
  const E_Baudrate tty = ForceDirect ? Baud : static_cast<E_Baudrate>(kTTYBaud);
  const UINT16 semiNode = ForceDirect ? 0 : row.SemiTransparencyNode;
  return m_Comm.Open(pDeviceName, tty, OwnAddress, 0, semiNode, row.Target, Baud, SemiBaud, BAUDRate_Invalid, 0,
                     false);
}

bool CBootloader::ConnectAndStartBootloader(char* pDeviceName, UINT16 OwnAddress, UINT16 Target, bool ForceDirect) {
  const T_BLTargetInfo* pRow = Get_TargetInfo(Target);
  if (pRow == nullptr) return false;
  m_TargetIndex = static_cast<int>(pRow - TargetInfoList);
  const T_BLTargetInfo& row = *pRow;
  UINT16 version = 0;
  UINT16 productCode = 0;

  // Phase 1: the firmware, asked to start its bootloader.
  if (!OpenPhase(pDeviceName, OwnAddress, ForceDirect, row.FWBaud, row.SemiBaudFW)) return false;
  if (m_Comm.GetVersion(&version)) {
    Debug_Printf(DEBUGLEVEL_DEBUG, "FW is running, start bootloader.\n");
    m_Comm.StartBootloader();
    usleep(10000);
  }
  m_Comm.Close();

  // Phase 2: a freshly started bootloader, switched to its fast rate.
  if (!OpenPhase(pDeviceName, OwnAddress, ForceDirect, row.BLStartBaud, row.SemiBaudBLStart)) return false;
  if (m_Comm.BL_GetVersion(&version, &productCode)) {
    Debug_Printf(DEBUGLEVEL_DEBUG, "Bootloader is running @%dBd.\n", static_cast<int>(row.BLStartBaud));
    if (productCode != row.BLProductCode) {
      Debug_Printf(DEBUGLEVEL_ERR, "Wrong target for ProductCode.\n");
      m_Comm.BL_StartFirmware();
      m_Comm.Close();
      return false;
    }
    if (row.BLFastBaud != row.BLStartBaud) {
      Debug_Printf(DEBUGLEVEL_DEBUG, "Switch baudrate to %dBd\n", static_cast<int>(row.BLFastBaud));
      m_Comm.BL_SwitchBaudrate(row.BLFastBaud);
      usleep(10000);
    }
  }
  m_Comm.Close();

  // Phase 3: the bootloader at speed; the link stays open to it.
  if (!OpenPhase(pDeviceName, OwnAddress, ForceDirect, row.BLFastBaud, row.SemiBaudFW)) return false;
  if (!m_Comm.BL_GetVersion(&version, &productCode)) {
    Debug_Printf(DEBUGLEVEL_ERR, "Could not connect to target.\n");
    m_Comm.Close();
    return false;
  }
  if (productCode != row.BLProductCode) {
    Debug_Printf(DEBUGLEVEL_ERR, "Wrong target for ProductCode.\n");
    m_Comm.BL_StartFirmware();
    m_Comm.Close();
    return false;
  }
  Debug_Printf(DEBUGLEVEL_DEBUG, "Bootloader is running @%dBd.\n", static_cast<int>(row.BLFastBaud));
  return true;
}

bool CBootloader::Connect(char* pDeviceName, UINT16 OwnAddress, UINT16 Target, UINT16 ProductCode, bool ForceDirect,
                          UINT16& MaxWriteSize) {
  MaxWriteSize = 0;
  Debug_Printf(DEBUGLEVEL_NOTICE, "Connecting to 0x%02X ...\n", Target);
  m_Connected = false;
  const T_BLTargetInfo* pRow = Get_TargetInfo(Target);
  if (pRow == nullptr) {
    Debug_Printf(DEBUGLEVEL_ERR, "Unknown target: 0x%02X\n", Target);
    return false;
  }
  m_TargetIndex = static_cast<int>(pRow - TargetInfoList);
  if (pRow->FWProductCode != ProductCode) {
    Debug_Printf(DEBUGLEVEL_ERR, "Wrong target for ProductCode.\n");
    return false;
  }
  if (!ConnectAndStartBootloader(pDeviceName, OwnAddress, Target, ForceDirect)) return false;
  MaxWriteSize = pRow->MaxFlashWriteSize;
  m_Connected = true;
  Debug_Printf(DEBUGLEVEL_NOTICE, "Connected, MaxFlashWriteSize: %d.\n", MaxWriteSize);
  return true;
}

bool CBootloader::GetFWInfo(T_FWInfo* pFWInfo) { return m_Connected && m_Comm.BL_GetFWInfo(pFWInfo); }
bool CBootloader::EraseSector(UINT8 Sector) { return m_Connected && m_Comm.BL_EraseSector(Sector); }
bool CBootloader::FlashWrite(UINT32 Address, UINT32 Len, UINT8* pData) {
  return m_Connected && m_Comm.BL_FlashWrite(Address, Len, pData);
}
bool CBootloader::StartFirmware() { return m_Connected && m_Comm.BL_StartFirmware(); }

void CBootloader::Release() {
  m_Comm.Close();
  m_Connected = false;
  m_TargetIndex = -1;
}

int WriteBootloader(char* pDeviceName, UINT16 OwnAddress, UINT16 Target, bool ForceDirect, char* pFileName) {
  std::unique_ptr<UINT8[]> data;
  size_t size = 0;
  const int readResult = ReadImageFile(pFileName, data, size);
  if (readResult != RESULT_OK) return readResult;
  const UINT8* pFile = data.get();

  T_FWFile file;
  if (!CheckFWFile(pFile, size, file)) {
    return RESULT_FILE;
  }

  int result = RESULT_OK;
  CBootloader bootloader;
  UINT16 maxWrite = 0;
  if (!bootloader.Connect(pDeviceName, OwnAddress, Target, file.FWProductCode, ForceDirect, maxWrite)) {
    return RESULT_TARGET;
  }

  T_FWInfo stored;
  memset(&stored, 0, sizeof stored);
  if (!bootloader.GetFWInfo(&stored)) {
    result = RESULT_SERIAL;
  } else {
    const auto& d = stored.Data;
    const bool absent = d.StructVersion == 0xFFFF || d.StructSize > sizeof(T_FWInfo) ||
                        CRC16(stored.Raw, d.StructSize) != 0;
    if (!absent && (d.StructVersion != FWINFO_STRUCTVERSION ||
                    static_cast<UINT16>(d.FWProductCode) != file.FWProductCode)) {
      Debug_Printf(DEBUGLEVEL_ERR, "Wrong target for ProductCode.\n");
      result = RESULT_TARGET;
    }
  }
  if (result == RESULT_OK) {
    Debug_Printf(DEBUGLEVEL_NOTICE, "Erasing FLASH ...\n");
    for (int i = 0; i < file.EraseCount; ++i) {
      if (!bootloader.EraseSector(file.pEraseSectors[i])) {
        Debug_Printf(DEBUGLEVEL_ERR, "Could not erase sector %d\n", file.pEraseSectors[i]);
        result = RESULT_SERIAL;
        break;
      }
    }
  }
  if (result == RESULT_OK) {
    Debug_Printf(DEBUGLEVEL_NOTICE, "Writing %u bytes @0x%08X ...\n", file.FWSize, file.FlashAddress);
    for (UINT32 offset = 0; offset < file.FWSize; offset += maxWrite) {
      const UINT32 len = file.FWSize - offset < maxWrite ? file.FWSize - offset : maxWrite;
      if (!bootloader.FlashWrite(file.FlashAddress + offset, len, const_cast<UINT8*>(file.pImage) + offset)) {
        Debug_Printf(DEBUGLEVEL_ERR, "Error writing flash\n");
        result = RESULT_SERIAL;
        break;
      }
    }
  }
  // A controller that never got the start command stays in its bootloader:
  // the run has not done what it reports unless that frame left.
  if (!bootloader.StartFirmware() && result == RESULT_OK) {
    Debug_Printf(DEBUGLEVEL_ERR, "Could not start firmware\n");
    result = RESULT_SERIAL;
  }
  bootloader.Release();
  return result;
}
