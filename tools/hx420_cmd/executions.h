// The execute words of hx420_cmd: one table of word, argument reader and
// wrapper. A wrapper runs one command over an open link, prints what came
// back and returns 0 or a failure code.
#ifndef HX420_TOOLS_HX420_CMD_EXECUTIONS_H
#define HX420_TOOLS_HX420_CMD_EXECUTIONS_H

#include "common/types.h"
#include "tools/serial/fw_comm.h"

enum E_EXECUTIONValue {
  EXECUTIONVALUE_Invalid = -1,
  EXECUTIONVALUE_GetVersion = 0,
  EXECUTIONVALUE_GetAllVersions = 1,
  EXECUTIONVALUE_GetBLVersion = 2,
  EXECUTIONVALUE_ReInvokeISP = 3,
  EXECUTIONVALUE_Reset = 4,
  EXECUTIONVALUE_BLReset = 5,
  EXECUTIONVALUE_WDTReset = 6,
  EXECUTIONVALUE_GetDevInfo = 7,
  EXECUTIONVALUE_SetDevInfo = 8,
  EXECUTIONVALUE_SemiTransparency = 9,
  EXECUTIONVALUE_Binding = 10,
  EXECUTIONVALUE_SetPPMMUX = 11,
  EXECUTIONVALUE_Calibrate = 12,
  EXECUTIONVALUE_SDDeafults = 13,
  EXECUTIONVALUE_ShutDown = 14,
  EXECUTIONVALUE_TRXCOMMStressTest = 15,
  EXECUTIONVALUE_GetTransmitterVersion = 16,
  EXECUTIONVALUE_Count = 17
};

// Result codes of the program.
enum {
  RESULT_Success = 0,
  RESULT_Error = 1,
  RESULT_SerialError = 2,
  RESULT_TargetError = 4,
};

// One entry of the execution list.
struct T_Execution {
  E_EXECUTIONValue Cmd;
  union {
    struct {
      bool OnOff;
      UINT16 Destination;
      int Baudrate;
    } SemiTransparancy;
    struct {
      E_RxRoleIndex Role;
      UINT16 DevType;
      UINT16 ConnectionID;
    } Binding;
    T_DeviceID DevInfo;  // only DeviceID, Serial and the first two Details bytes
    UINT8 PPMMUXAddress;
    UINT8 OnOff;
    struct {
      UINT32 Count;
      UINT32 FrameLen;
    } StressTest;
  } Param;
};

#define MAX_EXECUTIONS 64

enum E_ParseResult {
  PARSE_Ok,
  PARSE_NoWord,       // the argument begins with no execute word
  PARSE_BadArgument,  // a word matched, its argument does not parse
};

// Reads one --execute argument into Entry (cleared first).
E_ParseResult ParseExecution(const char* Arg, T_Execution& Entry);

// Runs one entry over the open link to Target; its result code.
int RunExecution(CFWComm* pLink, UINT16 Target, const T_Execution& Entry);

// The wrappers.
int GetVersion(CFWComm* pLink);
int GetAllVersions(CFWComm* pLink);
int GetBLVersion(CFWComm* pLink);
int ReInvokeISP(CFWComm* pLink);
int Reset(CFWComm* pLink);
int BLReset(CFWComm* pLink);
int WDTReset(CFWComm* pLink);
int GetDevInfo(CFWComm* pLink);
int SetDevInfo(CFWComm* pLink, UINT16 TargetAddress, T_DeviceID* pDID);
int SemiTransparancy(CFWComm* pLink, bool OnOff, UINT16 Destination, int Baudrate);
int Binding(CFWComm* pLink, E_RxRoleIndex Role, UINT16 DevType, UINT16 ConnectionID);
int PPMMUX(CFWComm* pLink, UINT8 Address);
int Calibrate(CFWComm* pLink, UINT8 OnOff);
int SD_Defaults(CFWComm* pLink);
int ShutDown(CFWComm* pLink);
int TRXCOMMStressTest(CFWComm* pLink, UINT32 Count, UINT32 FrameLen);
int GetTransmitterVersion(CFWComm* pLink);

// A device record is valid: its header, a Length from 22 to 38 bytes, all of
// them among the Arrived bytes, and a checksum over them that gives 0.
bool DeviceIDIsValid(const T_DeviceID& DID, UINT32 Arrived);

#endif
