// Client of the controllers' own bootloader, which speaks the frame protocol:
// brings a controller from its firmware into the bootloader at the rates it
// needs, directly on the tty or through the housekeeper's semi-transparency,
// and writes a checked .fw file into its flash.
#ifndef HX420_TOOLS_HX420_ISP_BOOTLOADER_H
#define HX420_TOOLS_HX420_ISP_BOOTLOADER_H

#include <cstddef>

#include "common/defines.h"
#include "common/types.h"
#include "tools/serial/fw_comm.h"

struct T_BLTargetInfo {
  UINT16 Target;
  UINT16 SemiTransparencyNode;  // 0: the controller is on the tty
  E_Baudrate SemiBaudBLStart;   // routing node towards a freshly started bootloader
  E_Baudrate SemiBaudFW;        // routing node towards the firmware and the switched bootloader
  E_Baudrate FWBaud;            // the running firmware's rate
  E_Baudrate BLStartBaud;       // a freshly started bootloader's rate
  E_Baudrate BLFastBaud;        // the bootloader's rate after switching
  UINT16 BLProductCode;         // what the bootloader reports
  UINT16 FWProductCode;         // what a firmware file for the controller carries
  UINT16 MaxFlashWriteSize;     // bytes per flash write request
};

// The .fw file: a 512-byte header, then the image, which opens with its T_FWInfo.
#define FWFILE_HEADERSIZE 512
#define FWFILE_OFS_HEADERLENGTH 2
#define FWFILE_OFS_FLASHADDRESS 18
#define FWFILE_OFS_ERASECOUNT 22
#define FWFILE_OFS_ERASESECTORS 23
#define FWINFO_STRUCTVERSION 0x100

// What the flasher takes from a .fw file once it has passed its checks.
struct T_FWFile {
  UINT32 FlashAddress;
  UINT8 EraseCount;
  const UINT8* pEraseSectors;
  const T_FWInfo* pFWInfo;  // inside the file's bytes
  const UINT8* pImage;      // FWSize bytes, the T_FWInfo first
  UINT32 FWSize;
  UINT16 FWProductCode;
};

// Checks a .fw file of Size bytes: the header checksum, the firmware
// information's checksum, the image checksum and the structure version, in
// this order, never reading beyond Size. Writes the reason and returns false
// when a check fails.
bool CheckFWFile(const UINT8* pFile, size_t Size, T_FWFile& File);

class CBootloader {
 public:
  static const T_BLTargetInfo TargetInfoList[];
  static const int TargetInfoCount;

  CBootloader();
  CBootloader(const CBootloader&) = delete;
  CBootloader& operator=(const CBootloader&) = delete;

  bool Connect(char* pDeviceName, UINT16 OwnAddress, UINT16 Target, UINT16 ProductCode, bool ForceDirect,
               UINT16& MaxWriteSize);
  bool ConnectAndStartBootloader(char* pDeviceName, UINT16 OwnAddress, UINT16 Target, bool ForceDirect);
  bool GetFWInfo(T_FWInfo* pFWInfo);
  bool EraseSector(UINT8 Sector);
  bool FlashWrite(UINT32 Address, UINT32 Len, UINT8* pData);
  bool StartFirmware();
  void Release();

  static const T_BLTargetInfo* Get_TargetInfo(UINT16 Target);

 private:
  bool OpenPhase(char* pDeviceName, UINT16 OwnAddress, bool ForceDirect, E_Baudrate Baud, E_Baudrate SemiBaud);

  bool m_Connected;
  int m_TargetIndex;
  CFWComm m_Comm;
};

int WriteBootloader(char* pDeviceName, UINT16 OwnAddress, UINT16 Target, bool ForceDirect, char* pFileName);

#endif
