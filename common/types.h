// Device-wide types, shared with the controllers' firmware, the daemons and
// the serial tools. Every record here that crosses a process or a wire is
// packed and little-endian.
#ifndef HX420_COMMON_TYPES_H
#define HX420_COMMON_TYPES_H

#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t SINT8;
typedef int16_t SINT16;

// ---------------------------------------------------------------------------
// Roles of the receivers bound to the transmitter.
typedef enum {
  RXROLE_Main = 0,
  RXROLE_Sub1 = 1,
  RXROLE_Sub2 = 2,
  RXROLE_Count = 3,
  TXROLE_Transmitter = 254,
  ROLE_Invalid = 255
} E_RxRoleIndex;

// Baud rates as the frame protocol carries them: 4 bytes, value = rate.
typedef enum : UINT32 {
  BAUDRate_Invalid = 0,
  BAUDRate_9600 = 9600,
  BAUDRate_38400 = 38400,
  BAUDRate_57600 = 57600,
  BAUDRate_115200 = 115200,
  BAUDRate_750000 = 750000,
  BAUDRate_921600 = 921600
} E_Baudrate;
static_assert(sizeof(E_Baudrate) == 4, "E_Baudrate is 4 bytes on the wire");

// State of the frame receiver, 4 bytes.
typedef enum : UINT32 {
  FRAMESTATE_Empty = 0,
  FRAMESTATE_StartDLE = 1,
  FRAMESTATE_Data = 2,
  FRAMESTATE_EndDLE = 3,
  FRAMESTATE_CRC1 = 4,
  FRAMESTATE_CRC2 = 5,
  FRAMESTATE_Complete = 6,
  FRAMESTATE_Handled = 7,
  FRAMESTATE_Off = 8
} E_CommFrameState;
static_assert(sizeof(E_CommFrameState) == 4, "E_CommFrameState is 4 bytes");

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Device identity, as stored in a controller. The checksum lies in the last
// two of the Length bytes (sealed with CRC16_Append), not in the CRC field.
typedef struct {
  UINT8 UseAS5410;  // bool: AS5410 position sensor (else MLX90363)
  UINT8 StickTopControl;
} T_DeviceIDStickController;

typedef struct {
  UINT8 CellCount;
  UINT8 MaxChargeTemperature;
  UINT16 NominalCapacity;
  UINT16 NominalVoltage;
  UINT16 ChargeVoltage;
  UINT16 MaxChargeCurrent;
  UINT16 LowVoltage;
  UINT16 LowVoltageHyst;
  UINT16 CutOffVoltage;
} T_DeviceIDChargeController;

typedef struct {
  UINT8 IsItHX420;  // bool
} T_DeviceIDHousekeeper;

typedef struct {
  UINT16 Header;   // DEVICEID_HEADER
  UINT16 Version;  // DEVICEID_VERSION
  UINT32 DeviceID; // DEVICEID_*
  UINT64 Serial;
  UINT32 Length;   // bytes in use from offset 0, checksum included
  union {
    UINT8 Raw[16];
    T_DeviceIDStickController StickController;
    T_DeviceIDChargeController ChargeController;
    T_DeviceIDHousekeeper Housekeeper;
  } Details;
  UINT16 CRC;  // not used by the tools
} T_DeviceID, *pT_DeviceID;
static_assert(sizeof(T_DeviceIDChargeController) == 16, "charge controller details");
static_assert(sizeof(T_DeviceID) == 38, "T_DeviceID is 38 bytes");

// ---------------------------------------------------------------------------
// Firmware versions of all controllers behind one node.
#define MAX_VERSIONCOUNT 32
typedef struct {
  UINT16 CommAddress;
  UINT16 Version;  // major in the high byte, minor in the low byte
} T_VersionItem;

typedef struct {
  UINT16 ItemCount;
  T_VersionItem Item[MAX_VERSIONCOUNT];
} T_VersionsFW, *pT_VersionsFW;
static_assert(sizeof(T_VersionsFW) == 130, "T_VersionsFW is 130 bytes");

typedef struct BindingStartInfo {
  UINT8 Role;  // E_RxRoleIndex
  UINT16 ConnectionID;
  UINT16 DevType;
} T_BindingStartInfo;
static_assert(sizeof(T_BindingStartInfo) == 5, "T_BindingStartInfo is 5 bytes");

// Firmware information block at the start of a firmware image.
typedef union {
  UINT8 Raw[256];
  struct {
    UINT32 StructVersion;  // 0x100
    UINT32 StructSize;     // bytes covered by the block's checksum
    UINT32 FWProductCode;
    UINT32 FWCRC;          // CRC-16 of the image after this block
    UINT32 FWSize;         // bytes of the image, this block included
    UINT32 FWVectorTable;
    UINT32 FWOn_Reset;
    UINT32 FWVersion;      // major in bits 15..8, minor in bits 7..0
    char FWDate[12];
    char FWTime[12];
    UINT32 StructCRC;
  } Data;
} T_FWInfo;
static_assert(sizeof(T_FWInfo) == 256, "T_FWInfo is 256 bytes");

typedef union {
  struct {
    UINT32 TotalLength;
    UINT32 IDCount;
    UINT16 ID[(1536 - 8) / 2];
  } Data;
  UINT8 Raw[1536];
} T_MeasValuesBlock;
static_assert(sizeof(T_MeasValuesBlock) == 1536, "T_MeasValuesBlock fills a long frame");

// ---------------------------------------------------------------------------
// General settings of the housekeeper and the transceiver, as the daemons
// share them and as CMD_LONG_GENERALSETTINGS_HK/_TRX carry them.
typedef UINT16 T_Control;  // a control ID, CONTROLID_*

typedef struct {
  SINT16 Hi;
  SINT16 Center;
  SINT16 Lo;
} T_TriVal;

typedef struct {
  T_TriVal TriVal;
  T_Control ControlID;
} T_ControlAndTriVal;

typedef struct {
  UINT16 ChargeCurrent;
  UINT16 MinInputVoltage;
} T_BatterySettings;

typedef struct {
  UINT16 ID;  // a control ID
  SINT16 CenterDZ;
} T_CalibrationSettings;

#define MAX_CALIBRATIONCONTROLS 40

typedef struct {
  UINT16 Header;   // GENSETTINGS_HEADER
  UINT16 Version;  // GENSETTINGSHK_VERSION
  UINT32 Length;   // bytes of the block
  UINT32 DebugLevel;
  UINT32 CaseLEDRGBValue;
  T_ControlAndTriVal VolumeBeep;
  T_Control IDVolumeVario;
  T_BatterySettings BatterySettings;
  T_CalibrationSettings CalibrationSettings[MAX_CALIBRATIONCONTROLS];
  UINT16 CRC;  // not computed by the tools
} T_GeneralSettingsHK;
static_assert(sizeof(T_ControlAndTriVal) == 8, "T_ControlAndTriVal is 8 bytes");
static_assert(sizeof(T_GeneralSettingsHK) == 192, "T_GeneralSettingsHK is 192 bytes");

typedef struct {
  UINT16 Header;   // GENSETTINGS_HEADER
  UINT16 Version;  // GENSETTINGSTRX_VERSION
  UINT32 Length;   // bytes of the block
  UINT32 DebugLevel;
  UINT16 CRC;  // not computed by the tools
} T_GeneralSettingsTRX;
static_assert(sizeof(T_GeneralSettingsTRX) == 14, "T_GeneralSettingsTRX is 14 bytes");

// ---------------------------------------------------------------------------
// Frames. Every frame starts with its FRAMEID_*; short and long frames follow
// with their body. Len counts the body after FrameID, Len itself included.
typedef struct {
  UINT8 ItemCount;
  UINT8 Sequence;
  SINT16 Value[64];
} T_ControlData;

typedef struct {
  UINT8 ItemCount;
  UINT8 Sequence;
  SINT16 ID[64];
} T_ControlID;

typedef struct {
  UINT8 Raw[64];
} T_PowerSupply;

typedef struct {
  UINT16 Len;
  UINT8 Cmd;  // CMD_SHORT_*
  union {
    UINT8 Raw[256];
    struct {
      UINT32 DeviceID;
      UINT64 Serial;
      UINT16 FWVersion;
    } DevInfo;
    T_ControlData ControlData;
    T_ControlID ControlID;
    T_PowerSupply PowerSupply;
    struct {
      UINT32 Frequency;
      UINT32 SoundPattern;
      UINT32 SoundBitDuration;
      UINT32 MotorPattern;
      UINT32 MotorBitDuration;
    } SoundMotor;
  } Data;
} T_CommFrameShort;
static_assert(sizeof(T_CommFrameShort) == 259, "T_CommFrameShort is 259 bytes");

typedef struct {
  UINT16 Len;     // 10 + data bytes
  UINT16 Cmd;     // CMD_LONG_*, CMD_LONGBOOT_*, CMD_ACK
  UINT16 Src;
  UINT16 Dst;
  UINT16 SeqNum;  // an answer repeats its request's number
  union {
    UINT8 Raw[1536];
    UINT16 Version;
    T_VersionsFW VersionsFW;
    T_DeviceID DeviceID;
    T_BindingStartInfo BindingStart;
    UINT8 PPMMUXAddress;
    struct {
      E_Baudrate Baudrate;
      UINT8 Dest;
    } SemiTransparencySettings;
    struct {
      E_Baudrate Baudrate;
      UINT32 TimeOut;
      UINT8 Dest;
      UINT8 Src;
    } TransparencySettings;
    struct {
      UINT8 Dest;
      UINT8 Src;
      UINT16 DataLen;
      UINT8 Data[1536 - 4];
    } TransparencyData;
    struct {
      UINT16 Version;
      UINT16 ProductCode;
    } BLVersion;
    T_FWInfo FWInfo;
    E_Baudrate Baudrate;
    UINT8 Sector;
    struct {
      UINT32 Address;
      UINT32 Len;
      UINT8 Data[1536 - 8];
    } Memory;
    T_MeasValuesBlock MeasValuesBlock;
    UINT8 TransmitterVersion;
    UINT32 PartID;
    UINT32 PartSerial[4];
    T_GeneralSettingsHK GeneralSettingsHK;
    T_GeneralSettingsTRX GeneralSettingsTRX;
  } Data;
} T_CommFrameLong;
static_assert(sizeof(T_CommFrameLong) == 1546, "T_CommFrameLong is 1546 bytes");

typedef union {
  T_CommFrameShort Short;
  T_CommFrameLong Long;
} T_Frames;

typedef struct {
  UINT8 FrameID;  // FRAMEID_*
  T_Frames Frame;
} T_CommFrame, *pT_CommFrame;
static_assert(sizeof(T_CommFrame) == 1547, "T_CommFrame is 1547 bytes");

#pragma pack(pop)

#endif
