#include "tools/hx420_cmd/executions.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/defines.h"
#include "shared/crc.h"
#include "shared/debug.h"
#include "tools/serial/number.h"

namespace {

const UINT32 kDeviceIDLength = 22;       // record in use without details
const UINT32 kDeviceIDStickLength = 24;  // with the two stick bytes

// ---------------------------------------------------------------------------
// Argument readers: true when the argument parses. Each number is taken whole
// and must fit the field it fills; it ends at the next comma or, where it is
// the last, at the end of the argument.

// Steps p over Text.
bool Literal(const char*& p, const char* Text) {
  const size_t n = std::strlen(Text);
  if (std::strncmp(p, Text, n) != 0) return false;
  p += n;
  return true;
}

// A number of Min..Max at p, followed by a comma (p moves past it) or, when
// Last, by the end of the argument.
bool Field(const char*& p, int64_t Min, int64_t Max, int64_t& Value, bool Last) {
  return ParseField(p, Min, Max, Value, !Last, Last);
}

// A serial number: 64 bits, given unsigned or as a negative value of its
// two's complement; followed by the end or by a comma and device options.
bool SerialField(const char* p, UINT64& Value) {
  const char* end = nullptr;
  uint64_t u = 0;
  int64_t s = 0;
  if (ParseUnsignedNumber(p, UINT64_MAX, u, &end)) {
    Value = u;
  } else if (ParseNumber(p, INT64_MIN, 0, s, &end)) {  // "-0" is 0 too
    Value = static_cast<UINT64>(s);
  } else {
    return false;
  }
  return *end == '\0' || *end == ',';
}

// "as5410,%i" or "mlx90363,%i" at p: the top control byte.
bool StickField(const char* p, const char* Word, UINT8& Top) {
  int64_t top = 0;
  if (p == nullptr || !Literal(p, Word) || !Literal(p, ",")) return false;
  const char* end = nullptr;
  if (!ParseNumber(p, 0, 0xFF, top, &end) || (*end != '\0' && *end != ',')) return false;
  Top = static_cast<UINT8>(top);
  return true;
}

bool ParseSetDevInfo(const char* Arg, T_Execution& E) {
  const char* p = Arg;
  int64_t id = 0;
  UINT64 serial = 0;
  if (!Literal(p, "setdevinfo,") || !Field(p, 0, UINT32_MAX, id, false) || !SerialField(p, serial)) return false;
  T_DeviceID& d = E.Param.DevInfo;
  d.DeviceID = static_cast<UINT32>(id);
  d.Serial = serial;
  switch (id) {
    case DEVICEID_TRXCONTROLLER:
    case DEVICEID_SWITCHCONTROLLER:
    case DEVICEID_HOUSEKEEPER:
      return true;
    case DEVICEID_HSEXT:
    case DEVICEID_HSINT: {
      UINT8 top = 0;
      // Found without regard to case, read with the lower-case pattern.
      if (StickField(strcasestr(Arg, "as5410"), "as5410", top)) {
        d.Details.StickController.UseAS5410 = 1;
        d.Details.StickController.StickTopControl = top;
        return true;
      }
      if (StickField(strcasestr(Arg, "mlx90363"), "mlx90363", top)) {
        d.Details.StickController.UseAS5410 = 0;
        d.Details.StickController.StickTopControl = top;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

bool ParseSemiTransparency(const char* Arg, T_Execution& E) {
  const char* p = Arg;
  int64_t onOff = 0, dest = 0, baud = 0;
  // The destination is a bus address; cut to 0 it would send nothing.
  if (!Literal(p, "semitransparency,") || !Field(p, INT32_MIN, INT32_MAX, onOff, false) ||
      !Field(p, 0, 0xFFFF, dest, false) || !Field(p, 0, INT32_MAX, baud, true)) {
    return false;
  }
  E.Param.SemiTransparancy.OnOff = onOff != 0;
  E.Param.SemiTransparancy.Destination = static_cast<UINT16>(dest);
  E.Param.SemiTransparancy.Baudrate = static_cast<int>(baud);
  return true;
}

bool ParseBinding(const char* Arg, T_Execution& E) {
  // "binding," then a role word of four letters and a comma, then the numbers.
  static const struct {
    const char* Word;
    E_RxRoleIndex Role;
  } roles[] = {{"main", RXROLE_Main}, {"sub1", RXROLE_Sub1}, {"sub2", RXROLE_Sub2}};
  const size_t len = std::strlen(Arg);
  if (len < 13) return false;
  const E_RxRoleIndex* pRole = nullptr;
  for (const auto& r : roles) {
    if (std::strstr(Arg + 8, r.Word) != nullptr) {
      pRole = &r.Role;
      break;
    }
  }
  if (pRole == nullptr) return false;
  const char* p = Arg + 13;
  int64_t devType = 0, connectionID = 0;
  if (!Field(p, 0, 0xFFFF, devType, false) || !Field(p, 0, 0xFFFF, connectionID, true)) return false;
  E.Param.Binding.Role = *pRole;
  E.Param.Binding.DevType = static_cast<UINT16>(devType);
  E.Param.Binding.ConnectionID = static_cast<UINT16>(connectionID);
  return true;
}

bool ParsePPMMUX(const char* Arg, T_Execution& E) {
  const char* p = Arg;
  int64_t address = 0;
  if (!Literal(p, "ppmmux,") || !Field(p, 0, 0xFF, address, true)) return false;
  E.Param.PPMMUXAddress = static_cast<UINT8>(address);
  return true;
}

bool ParseCalibrate(const char* Arg, T_Execution& E) {
  const char* p = Arg;
  int64_t onOff = 0;
  if (!Literal(p, "calibrate,") || !Field(p, INT32_MIN, INT32_MAX, onOff, true)) return false;
  E.Param.OnOff = onOff != 0;
  return true;
}

bool ParseStressTest(const char* Arg, T_Execution& E) {
  const char* p = Arg;
  int64_t count = 0, frameLen = 0;
  // Not negative: -1 would be 4294967295 frames.
  if (!Literal(p, "trxcommstresstest,") || !Field(p, 0, INT32_MAX, count, false) ||
      !Field(p, 0, INT32_MAX, frameLen, true)) {
    return false;
  }
  E.Param.StressTest.Count = static_cast<UINT32>(count);
  E.Param.StressTest.FrameLen = static_cast<UINT32>(frameLen);
  return true;
}

// ---------------------------------------------------------------------------
// The execute words, tried in this order; the first whose word begins the
// argument wins.
struct T_ExecuteWord {
  const char* Word;
  E_EXECUTIONValue Cmd;
  bool (*Parse)(const char* Arg, T_Execution& E);  // nullptr: the word takes no argument
  // A bad argument lets the search go on with the next words instead of
  // reporting the word's own parse error.
  bool TryNextOnBadArgument;
  int (*Run)(CFWComm* pLink, UINT16 Target, T_Execution& E);
};

const T_ExecuteWord ExecuteWords[] = {
    {"getversion", EXECUTIONVALUE_GetVersion, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return GetVersion(l); }},
    {"getallversions", EXECUTIONVALUE_GetAllVersions, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return GetAllVersions(l); }},
    {"getblversion", EXECUTIONVALUE_GetBLVersion, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return GetBLVersion(l); }},
    {"reinvokeisp", EXECUTIONVALUE_ReInvokeISP, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return ReInvokeISP(l); }},
    {"reset", EXECUTIONVALUE_Reset, nullptr, false, [](CFWComm* l, UINT16, T_Execution&) { return Reset(l); }},
    {"blreset", EXECUTIONVALUE_BLReset, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return BLReset(l); }},
    {"wdtreset", EXECUTIONVALUE_WDTReset, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return WDTReset(l); }},
    {"getdevinfo", EXECUTIONVALUE_GetDevInfo, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return GetDevInfo(l); }},
    {"setdevinfo", EXECUTIONVALUE_SetDevInfo, ParseSetDevInfo, false,
     [](CFWComm* l, UINT16 t, T_Execution& e) { return SetDevInfo(l, t, &e.Param.DevInfo); }},
    {"semitransparency", EXECUTIONVALUE_SemiTransparency, ParseSemiTransparency, false,
     [](CFWComm* l, UINT16, T_Execution& e) {
       return SemiTransparancy(l, e.Param.SemiTransparancy.OnOff, e.Param.SemiTransparancy.Destination,
                               e.Param.SemiTransparancy.Baudrate);
     }},
    {"binding", EXECUTIONVALUE_Binding, ParseBinding, false,
     [](CFWComm* l, UINT16, T_Execution& e) {
       return Binding(l, e.Param.Binding.Role, e.Param.Binding.DevType, e.Param.Binding.ConnectionID);
     }},
    {"ppmmux", EXECUTIONVALUE_SetPPMMUX, ParsePPMMUX, false,
     [](CFWComm* l, UINT16, T_Execution& e) { return PPMMUX(l, e.Param.PPMMUXAddress); }},
    {"calibrate", EXECUTIONVALUE_Calibrate, ParseCalibrate, false,
     [](CFWComm* l, UINT16, T_Execution& e) { return Calibrate(l, e.Param.OnOff); }},
    {"sddefaults", EXECUTIONVALUE_SDDeafults, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return SD_Defaults(l); }},
    {"shutdown", EXECUTIONVALUE_ShutDown, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return ShutDown(l); }},
    {"trxcommstresstest", EXECUTIONVALUE_TRXCOMMStressTest, ParseStressTest, true,
     [](CFWComm* l, UINT16, T_Execution& e) {
       return TRXCOMMStressTest(l, e.Param.StressTest.Count, e.Param.StressTest.FrameLen);
     }},
    {"transmitterversion", EXECUTIONVALUE_GetTransmitterVersion, nullptr, false,
     [](CFWComm* l, UINT16, T_Execution&) { return GetTransmitterVersion(l); }},
};
static_assert(sizeof ExecuteWords / sizeof ExecuteWords[0] == EXECUTIONVALUE_Count, "one word per command");

// ---------------------------------------------------------------------------
// Targets that take a device record, with the kind they must carry.
struct T_DeviceTarget {
  UINT16 Target;
  UINT32 DeviceID;
  const char* Name;
  UINT32 Length;
};
const T_DeviceTarget DeviceTargets[] = {
    {COMM_ADDRESS_TRANSCEIVER, DEVICEID_TRXCONTROLLER, "TRXCONTROLLER", kDeviceIDLength},
    {COMM_ADDRESS_HOUSEKEEPER, DEVICEID_HOUSEKEEPER, "HOUSEKEEPER", kDeviceIDLength},
    {COMM_ADDRESS_SWITCH_LEFT, DEVICEID_SWITCHCONTROLLER, "SWITCHCONTROLLER", kDeviceIDLength},
    {COMM_ADDRESS_SWITCH_RIGHT, DEVICEID_SWITCHCONTROLLER, "SWITCHCONTROLLER", kDeviceIDLength},
    {COMM_ADDRESS_STICK_LEFT_EXT, DEVICEID_HSEXT, "Stick EXT", kDeviceIDStickLength},
    {COMM_ADDRESS_STICK_RGHT_EXT, DEVICEID_HSEXT, "Stick EXT", kDeviceIDStickLength},
    {COMM_ADDRESS_STICK_LEFT_INT, DEVICEID_HSINT, "Stick INT", kDeviceIDStickLength},
    {COMM_ADDRESS_STICK_RGHT_INT, DEVICEID_HSINT, "Stick INT", kDeviceIDStickLength},
};

int Status(bool ok) { return ok ? RESULT_Success : RESULT_TargetError; }

}  // namespace

E_ParseResult ParseExecution(const char* Arg, T_Execution& Entry) {
  for (const T_ExecuteWord& w : ExecuteWords) {
    if (std::strncmp(Arg, w.Word, std::strlen(w.Word)) != 0) continue;
    T_Execution e;
    std::memset(&e, 0, sizeof e);
    e.Cmd = w.Cmd;
    if (w.Parse != nullptr && !w.Parse(Arg, e)) {
      if (w.TryNextOnBadArgument) continue;
      return PARSE_BadArgument;
    }
    Entry = e;
    return PARSE_Ok;
  }
  return PARSE_NoWord;
}

int RunExecution(CFWComm* pLink, UINT16 Target, const T_Execution& Entry) {
  if (Entry.Cmd < 0 || Entry.Cmd >= EXECUTIONVALUE_Count) {
    Debug_Printf(DEBUGLEVEL_ERR, "Unknown command: %d!", static_cast<int>(Entry.Cmd));
    return RESULT_Error;
  }
  T_Execution e = Entry;
  return ExecuteWords[Entry.Cmd].Run(pLink, Target, e);
}

// ---------------------------------------------------------------------------
int GetVersion(CFWComm* pLink) {
  UINT16 v = 0;
  if (!pLink->GetVersion(&v)) return RESULT_TargetError;
  std::printf("V%d.%02d\n", v >> 8, v & 0xFF);
  return RESULT_Success;
}

int GetAllVersions(CFWComm* pLink) {
  T_VersionsFW all;
  std::memset(&all, 0, sizeof all);
  if (!pLink->GetAllVersions(&all)) return RESULT_TargetError;
  const UINT16 count = all.ItemCount < MAX_VERSIONCOUNT ? all.ItemCount : MAX_VERSIONCOUNT;
  for (UINT16 i = 0; i < count; ++i) {
    std::printf("CommAddress: 0x%02X, V%d.%02d\n", all.Item[i].CommAddress, all.Item[i].Version >> 8,
                all.Item[i].Version & 0xFF);
  }
  return RESULT_Success;
}

int GetBLVersion(CFWComm* pLink) {
  UINT16 v = 0, code = 0;
  if (!pLink->BL_GetVersion(&v, &code)) return RESULT_TargetError;
  std::printf("V%d.%02d, Productcode: 0x%04X\n", v >> 8, v & 0xFF, code);
  return RESULT_Success;
}

int ReInvokeISP(CFWComm* pLink) {
  UINT16 v = 0;
  if (!pLink->GetVersion(&v)) return RESULT_TargetError;
  return Status(pLink->ReInvokeISP());
}

int Reset(CFWComm* pLink) { return Status(pLink->Reset()); }
int BLReset(CFWComm* pLink) { return Status(pLink->BL_Reset()); }
int WDTReset(CFWComm* pLink) { return Status(pLink->WDTReset()); }

bool DeviceIDIsValid(const T_DeviceID& DID, UINT32 Arrived) {
  if (DID.Header != DEVICEID_HEADER) return false;
  if (DID.Length < kDeviceIDLength || DID.Length > sizeof(T_DeviceID)) return false;
  if (DID.Length > Arrived) return false;  // its end never came
  return CRC16(reinterpret_cast<const UINT8*>(&DID), DID.Length) == 0;
}

namespace {
// RESULT_Success for a valid answered record; otherwise reports what the
// record holds where its checksum should be, reading only inside the record
// whatever its Length says, and gives RESULT_TargetError.
int CheckDeviceID(const T_DeviceID& DID, UINT32 Arrived) {
  if (DeviceIDIsValid(DID, Arrived)) return RESULT_Success;
  UINT32 len = DID.Length;
  if (len < 2) len = 2;
  if (len > sizeof DID) len = sizeof DID;
  const UINT8* p = reinterpret_cast<const UINT8*>(&DID);
  Debug_Printf(DEBUGLEVEL_ERR, "Data corrupt! Header: 0x%04X, CRC: 0x%02X%02X, (0x%04X)\n", DID.Header, p[len - 2],
               p[len - 1], CRC16(p, len - 2));
  return RESULT_TargetError;
}
}  // namespace

int GetDevInfo(CFWComm* pLink) {
  T_DeviceID d;
  std::memset(&d, 0, sizeof d);
  UINT32 arrived = 0;
  if (!pLink->GetDevInfo(&d, &arrived)) return RESULT_TargetError;

  const int result = CheckDeviceID(d, arrived);
  std::printf("struct-Version: %d.%02d\nDevice-ID:      0x%08X\nSerial:         %lld\n", d.Version >> 8,
              d.Version & 0xFF, d.DeviceID, static_cast<long long>(d.Serial));
  if (d.DeviceID == DEVICEID_HSEXT || d.DeviceID == DEVICEID_HSINT) {
    std::printf("Stick:\n  Sensor:           %s\n  TopControl:       %d\n",
                d.Details.StickController.UseAS5410 ? "as5410" : "mlx90363", d.Details.StickController.StickTopControl);
  } else if (d.DeviceID == DEVICEID_CHARGECONTROLLER) {
    const T_DeviceIDChargeController& c = d.Details.ChargeController;
    std::printf(
        "ChargeController:\n  CellCount:       %d\n  MaxChargeTemp.:  %d\n  NominalCapacity: %d\n  NominalVoltage:  "
        "%d\n  ChargeVoltage:   %d\n  MaxChargeCurrent:%d\n  LowVoltage:      %d\n  LowVoltageHyst:  %d\n  "
        "CutOffVoltage:   %d\n",
        c.CellCount, c.MaxChargeTemperature, c.NominalCapacity, c.NominalVoltage, c.ChargeVoltage, c.MaxChargeCurrent,
        c.LowVoltage, c.LowVoltageHyst, c.CutOffVoltage);
  }
  return result;
}

int SetDevInfo(CFWComm* pLink, UINT16 TargetAddress, T_DeviceID* pDID) {
  const T_DeviceTarget* pTarget = nullptr;
  for (const T_DeviceTarget& t : DeviceTargets) {
    if (t.Target == TargetAddress) {
      pTarget = &t;
      break;
    }
  }
  if (pTarget == nullptr) {
    Debug_Printf(DEBUGLEVEL_ERR, "unknown TargetAddress %04X for setdevinfo\n", TargetAddress);
    return RESULT_Error;
  }
  if (pDID->DeviceID != pTarget->DeviceID) {
    Debug_Printf(DEBUGLEVEL_ERR, "wrong DeviceID %08X for %s, %08X expected\n", pDID->DeviceID, pTarget->Name,
                 pTarget->DeviceID);
    return RESULT_Error;
  }

  T_DeviceID d;
  std::memset(&d, 0, sizeof d);
  d.Header = DEVICEID_HEADER;
  d.Version = DEVICEID_VERSION;
  d.DeviceID = pDID->DeviceID;
  d.Serial = pDID->Serial;
  d.Length = pTarget->Length;
  if (d.Length == kDeviceIDStickLength) d.Details.StickController = pDID->Details.StickController;
  CRC16_Append(reinterpret_cast<UINT8*>(&d), d.Length);
  UINT32 arrived = d.Length;  // a closed link leaves the record as it was sent
  if (!pLink->SetDevInfo(&d, &arrived)) return RESULT_TargetError;
  return CheckDeviceID(d, arrived);  // the record as the controller now holds it
}

int SemiTransparancy(CFWComm* pLink, bool OnOff, UINT16 Destination, int Baudrate) {
  return Status(pLink->SemiTransparency(OnOff, Destination, Baudrate));
}

int Binding(CFWComm* pLink, E_RxRoleIndex Role, UINT16 DevType, UINT16 ConnectionID) {
  return Status(pLink->StartBinding(Role, DevType, ConnectionID));
}

int PPMMUX(CFWComm* pLink, UINT8 Address) { return Status(pLink->SetPPMMUXAddress(Address)); }
int Calibrate(CFWComm* pLink, UINT8 OnOff) { return Status(pLink->Calibrate(OnOff != 0)); }
int SD_Defaults(CFWComm* pLink) { return Status(pLink->SD_Defaults()); }
int ShutDown(CFWComm* pLink) { return Status(pLink->ShutDown()); }

int TRXCOMMStressTest(CFWComm* pLink, UINT32 Count, UINT32 FrameLen) {
  UINT32 answers = 0;
  pLink->TRXCOMMStressTest(Count, FrameLen, &answers);
  // With no frame at all the share is 0/0: the formatter shows it as NaN.
  std::printf("%.2lf%%\n", answers * 100.0 / Count);
  return RESULT_Success;
}

int GetTransmitterVersion(CFWComm* pLink) {
  std::printf("%02d\n", pLink->GetTransmitterVersion() & 0xFF);
  return RESULT_Success;
}
