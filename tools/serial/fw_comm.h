// The host's end of the controllers' frame protocol: bus addresses of both
// ends, the receive machine, framing of outgoing frames, and one blocking
// request/answer exchange with a time-out and a number of tries.
//
// Build variants. This file and its sources are compiled into each serial
// program; the flasher (hx420_isp) compiles them with HX420_FLASHER defined
// (tools/serial/CMakeLists.txt: hx420_serial_library(NAME FLASHER)). The
// switch selects the flasher's port details (comm.cpp), its sequence numbers
// from 0xA55A, 5 ms polling, its dispatch of received frames, its byte-wise
// writes and its query time-outs (fw_comm.cpp). The command tool's command
// set lives in fw_comm_commands.cpp and is compiled only without the switch;
// the flasher adds its routed link and bootloader commands in sources of its
// own and declares them in the HX420_FLASHER block of the class below.
#ifndef HX420_TOOLS_SERIAL_FW_COMM_H
#define HX420_TOOLS_SERIAL_FW_COMM_H

#include "common/defines.h"
#include "common/types.h"
#include "tools/serial/circular_fifo.h"
#include "tools/serial/comm.h"
#include "tools/serial/frame_codec.h"

class CFWComm : public CComm {
 public:
  static const UINT32 DEFAULT_CmdTimeout = 300;     // ms
  static const UINT32 DEFAULT_CmdTRetries = 5;      // tries
  static const UINT32 DEFAULT_FLASHTimeout = 15000; // ms

  CFWComm();
  // Closes the link when a target is set.
  ~CFWComm() override;

#ifndef HX420_FLASHER
  // Opens the port; on success stores both addresses.
  bool Open(char* pDeviceName, unsigned long Baudrate, UINT16 OwnAddress, UINT16 Target);
  // Closes the port and clears both addresses.
  void Close() override;

  // The command tool's controller commands (fw_comm_commands.cpp).
  bool GetAllVersions(pT_VersionsFW pAllVersionFW);
  bool BL_Reset();
  bool ReInvokeISP();
  bool Reset();
  bool WDTReset();
  // The identity record commands copy at most one record, and only the bytes
  // that arrived; the record keeps the Length it was given, whatever it says.
  // pArrived, when given, receives the bytes of the record that arrived.
  bool GetDevInfo(pT_DeviceID pDID, UINT32* pArrived = nullptr);
  bool SetDevInfo(pT_DeviceID pDID, UINT32* pArrived = nullptr);
  bool SemiTransparency(bool OnOff, UINT16 SemiDestination, int SemiBaudrate);
  bool StartBinding(E_RxRoleIndex Role, UINT16 DevType, UINT16 ConnectionID);
  bool SetPPMMUXAddress(UINT8 PPMMUXAddress);
  bool Calibrate(bool OnOff);
  bool SD_Defaults();
  bool ShutDown();
  UINT8 GetTransmitterVersion();
  bool TRXCOMMStressTest(UINT32 Count, UINT32 FrameLen, UINT32* pAnswersCount);
#else
  // The flasher's routed link (fw_comm_route.cpp): the port, then the
  // routes through semi-transparency and transparency set up; Read, Write and
  // Purge then work on the byte stream tunnelled to the target.
  bool Open(char* pDeviceName, E_Baudrate Baudrate, UINT16 OwnAddress, UINT16 TransparencyNode,
            UINT16 SemiTransparencyNode, UINT16 Target, E_Baudrate LinkBaud, E_Baudrate SemiBaud,
            E_Baudrate TransparencyBaud, unsigned long TransparencyTimeOut, bool ReInvokeISP);
  using CComm::Open;
  // Takes the routes down, clears the addresses and closes the port.
  void Close() override;
  int Read(char* pData, size_t Len) override;
  int Write(const char* pData, size_t Len) override;
  void Purge() override;

  bool FWComm_EnableSemiTransparency(int Baudrate);
  bool FWComm_DisableSemiTransparency();
  bool FWComm_EnableTransparency(int Baudrate);
  bool FWComm_DisableTransparency();
  bool FWComm_SendTransparentData(const char* pData, size_t Len);

  // The flasher's bootloader commands (fw_comm_boot.cpp).
  bool StartBootloader();
  bool BL_GetFWInfo(T_FWInfo* pFWInfo);
  bool BL_SwitchBaudrate(E_Baudrate Baudrate);
  bool BL_EraseSector(UINT8 Sector);
  bool BL_FlashWrite(UINT32 Address, UINT32 Len, UINT8* pData);
  bool BL_StartFirmware();

 protected:
  // Takes the tunnelled bytes of a CMD_LONG_RECV_TRANSPARENCY frame addressed
  // to the tool (FrameRx_IsLong holds); defined by the flasher.
  void FWComm_ReceiveTransparentData(const T_CommFrameLong& Frame, UINT32 DataLen);
  // Writes a frame's wire image, waiting for room on the tty within a bound;
  // false when a byte could not be written.
  bool FWComm_WriteWire(const UINT8* pWire, size_t Len);

  UINT16 m_TransparencyNode = 0;
  UINT16 m_SemiTransparencyNode = 0;
  E_Baudrate m_LinkBaud = BAUDRate_Invalid;
  E_Baudrate m_SemiBaud = BAUDRate_Invalid;
  E_Baudrate m_TransparencyBaud = BAUDRate_Invalid;
  UINT32 m_TransparencyTimeOut = 0;
  C_CircularFifo<char, COMM_MAXLONGDATALEN> m_RxFifo;

 public:
#endif

  // Commands both programs carry.
  bool GetVersion(UINT16* pVersion);
  bool BL_GetVersion(UINT16* pVersion, UINT16* pProductCode);

 protected:
  // One request/answer exchange: true when a frame was received (it is then
  // in m_CommInfoRead). Retries counts all tries and is at least 1. pSent,
  // when given, tells whether the last try's frame was written whole.
  bool FWComm_ProtocolTxRx(pT_CommFrame pCFTx, UINT32 Timeout, UINT32 Retries, bool* pSent = nullptr);
  // Takes the waiting bytes through the receive machine; returns at the first
  // complete frame that is not dropped, or when nothing is waiting.
  void FWComm_ProtocolRx();
  // Frames, stuffs and sends one frame; false when it could not be written
  // whole (the line refused its bytes up to the bound of failed writes).
  bool FWComm_ProtocolTx(pT_CommFrame pCF);
  // Keeps a received frame as the answer or drops it.
  void FWComm_HandleFrame();

  // Fills a long request from m_OwnAddress to Dst with a fresh sequence number.
  void FWComm_BuildRequest(T_CommFrame& Frame, UINT16 Dst, UINT16 Cmd, UINT32 DataLen);
  // Runs the exchange for a request that awaits an answer and checks the
  // answer: a long frame to m_OwnAddress with the request's sequence number
  // and AnswerCmd, and from m_Target when FromTarget is set. Returns the
  // answer's data length, or -1 when nothing acceptable came.
  int FWComm_Request(pT_CommFrame pCFTx, UINT32 Timeout, UINT32 Retries, UINT16 AnswerCmd, bool FromTarget);
  // Sends a request that awaits no answer; true when it was written whole.
  bool FWComm_Send(pT_CommFrame pCFTx);
  // A command that awaits no answer: a request to m_Target with DataLen bytes
  // of pData, the trace line (level 7), one send. True on a closed link and
  // when the frame was written whole; false when the line refused it.
  bool FWComm_SendOnly(UINT16 Cmd, const void* pData, UINT32 DataLen, const char* pTraceFormat, ...)
      __attribute__((format(printf, 5, 6)));
  // Copies the data of the answer last received into a record: Wanted bytes
  // (the size the answer gives its record), at most RecordSize, and never
  // more than the Arrived bytes of data. Returns the bytes copied.
  UINT32 FWComm_CopyAnswer(void* pRecord, UINT32 RecordSize, UINT32 Wanted, int Arrived) const;
  // The long frame last received.
  const T_CommFrameLong& FWComm_Answer() const { return m_CommInfoRead.Data.CommFrame.Frame.Long; }
  // The link is closed: commands succeed without I/O.
  bool FWComm_IsClosed() const { return m_OwnAddress == 0 || m_Target == 0; }

  UINT16 m_OwnAddress;
  UINT16 m_Target;
  T_CommInfoRead m_CommInfoRead;
};

// Sequence number of the next request (the program's counter, incremented).
UINT16 FWComm_NextSeqNum();

#endif
