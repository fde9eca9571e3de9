// Client of the NXP LPC boot ROM's UART in-system programming: autobaud
// handshake, one-letter commands answered by a return code, data as UU lines
// with a checksum after every 20 lines. The chip is on the tty (plain port) or
// behind other controllers (the routed link's byte tunnel).
#ifndef HX420_TOOLS_HX420_ISP_ISP_H
#define HX420_TOOLS_HX420_ISP_ISP_H

#include "common/defines.h"
#include "common/types.h"
#include "tools/serial/comm.h"
#include "tools/serial/deadline.h"

// One flash sector: first byte, last byte, size. A table ends with a zero row.
struct T_FlashBlockInfo {
  UINT32 Start;
  UINT32 End;
  UINT32 Size;
};

struct T_ISPTargetInfo {
  UINT16 Target;
  UINT16 TransparencyNode;      // bridges the byte stream to the target; 0: none
  UINT16 SemiTransparencyNode;  // forwards frames towards the bridge; 0: none
  UINT32 TransparencyTimeOut;
  UINT32 CrystalkHz;
  E_Baudrate LinkBaud;
  E_Baudrate ISPBaud;
  UINT32 PartID;
  const T_FlashBlockInfo* pFlashBlockInfo;
  UINT32 RAMAddress;
  UINT32 RAMChunk;
};

// Results of the ISP commands besides the chip's own return codes.
#define ISP_RESULT_TIMEOUT (-1)
#define ISP_RESULT_NOTCONNECTED 1
#define ISP_RESULT_ADDR_ERROR 13  // the ROM's code for a misaligned address or count

#define ISP_UU_MAXLINEBYTES 45     // data bytes of one UU line
#define ISP_UU_LINESPERBLOCK 20    // lines between two checksums

class CLPCISP {
 public:
  static const T_FlashBlockInfo Flash_Int_BlockInfo_LPC1114[];
  static const T_FlashBlockInfo Flash_Int_BlockInfo_LPC1758[];
  static const T_FlashBlockInfo Flash_Int_BlockInfo_LPC1778[];
  static const T_ISPTargetInfo TargetInfoList[];
  static const int TargetInfoCount;

  CLPCISP();
  ~CLPCISP();
  CLPCISP(const CLPCISP&) = delete;
  CLPCISP& operator=(const CLPCISP&) = delete;

  void Set_ConnectRetries(unsigned long Retries) { m_ConnectRetries = static_cast<UINT32>(Retries); }
  bool Connect(char* pDeviceName, UINT16 OwnAddress, unsigned long Target, bool ForceDirect, bool ReInvokeISP);
  void Release();

  static const T_FlashBlockInfo* Get_FlashBlockInfo(unsigned long Target);
  static const T_ISPTargetInfo* Get_TargetInfo(unsigned long Target);
  int Get_SectorByAddress(unsigned long Address);

  bool ReadLine(char* pLine, int Size, unsigned int TimeoutMS);
  int WaitForReturnCode(unsigned int TimeoutMS);

  bool EchoOff();
  bool ReadBootCodeVersion();
  bool ReadPartID();
  bool ReadUID();

  int Unlock();
  int PrepareSector(int Sector);
  int EraseSector(int Sector);
  int CopyRAM2Flash(unsigned long FlashAddress, unsigned long RAMAddress, unsigned int Len);
  int Go(unsigned long Address);
  int WriteRAM(unsigned long Address, unsigned char* pData, unsigned int Len);
  int ReadMemory(unsigned long Address, unsigned char* pData, unsigned int Len);
  int WriteFLASH(unsigned long Address, unsigned char* pData, unsigned int Len);

  // One UU line of at most 45 bytes, zero-terminated (61 characters for a
  // full line); a zero value is written as the grave accent. Returns the
  // byte count, 0 for fewer than 1 byte (nothing written).
  static int UUEncodeLine(char* pLine, unsigned char* pData, int Length);
  // The bytes of one line; returns the count its first character gives.
  // The caller checks the line first (UUCheckLine).
  static int UUDecodeLine(char* pLine, unsigned char* pData);
  // The byte count of a well-formed line of a transfer with Remaining bytes
  // still to come, else -1. Such a line carries exactly 45 bytes, or all that
  // remain when fewer do; its length character says so, and it has as many
  // characters as that count needs. A trailing line feed is allowed.
  static int UUCheckLine(const char* pLine, unsigned int Remaining);
  // The sum of a block's checksum line: decimal digits and nothing else (a
  // trailing line feed allowed), within 64 bits. False for anything else.
  static bool UUCheckSumLine(const char* pLine, UINT64& Sum);

  UINT32 PartID() const { return m_PartID; }
  UINT32 BootCodeVersion() const { return m_BootCodeVersion; }
  bool IsConnected() const { return m_Connected != 0; }

 private:
  bool Send(const char* pText);  // traced
  bool SendBytes(const char* pData, size_t Len);
  int Command(const char* pText);  // send, then the return code
  bool ReadNumberLine(unsigned long long& Value, unsigned int TimeoutMS);
  bool SkipEchoReadLine(char* pLine, int Size, const char* pCommand);
  bool Synchronize();
  void Abort();  // ESC LF: ends a transfer on the chip's side
  void CloseLink();
  void DeleteLink();

  UINT32 m_Connected;
  int m_TargetIndex;
  CComm* m_pComm;
  UINT32 m_PartID;
  UINT32 m_BootCodeVersion;
  UINT64 m_UID[4];
  UINT32 m_ConnectRetries;
};

// The flasher's ISP operations; they return the flasher's result codes.
int ReadNXPISP(char* pDevice, UINT16 OwnAddress, UINT16 Target, bool ForceDirect, unsigned long Attempts,
               bool ReInvokeISP, char* pFileName, unsigned long Length, unsigned long Address);
int WriteNXPISP(char* pDevice, UINT16 OwnAddress, UINT16 Target, bool ForceDirect, unsigned long Attempts,
                bool ReInvokeISP, char* pFileName);

#endif
