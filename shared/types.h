// The daemon library's own types: data types and units of typed values,
// measurement data sizes, ID/name tables and servo plugs.
#ifndef HX420_SHARED_TYPES_H
#define HX420_SHARED_TYPES_H

#include "common/types.h"

// Data type of a typed value. The underlying type is fixed so that any
// 32-bit code read from a record is a valid value of the enumeration.
enum E_DataTypes : UINT32 {
  DATATYPE_None = 0,
  DATATYPE_Int16A = 2,
  DATATYPE_Int16B = 3,
  DATATYPE_UInt32C = 8,
  DATATYPE_Double = 16,
  DATATYPE_ID = 21,
  DATATYPE_UInt32A = 22,
  DATATYPE_Int8A = 23,
  DATATYPE_Int16C = 24,
  DATATYPE_Int32A = 25,
  DATATYPE_Int64A = 26,
  DATATYPE_NumberList = 28,
  DATATYPE_Int8B = 43,
  DATATYPE_Int16D = 44,
  DATATYPE_Int32B = 45,
  DATATYPE_Int64B = 46,
  DATATYPE_String = 47,
  DATATYPE_UInt8 = 52,
  DATATYPE_UInt16 = 53,
  DATATYPE_UInt32B = 54,
  DATATYPE_UInt64 = 55,
  DATATYPE_Invalid = 0xFFFF
};

// Measurement unit of a value. Stored as 32 bits in the general settings.
// The converter knows the codes below; any other code has no text and no
// conversion.
enum E_MEASUnitID : UINT32 {
  MEASUNIT_Function12Bit = 0x010,  // 12-bit function value, -2048..2048 for -100..100 %
  MEASUNIT_Servo12Bit = 0x021,     // 12-bit servo value, -2048..2048 for -200..200 %
  MEASUNIT_Ampere = 0x030,
  MEASUNIT_DegreeC = 0x070,
  MEASUNIT_DegreeF = 0x071,
  MEASUNIT_Foot = 0x081,
  MEASUNIT_MeterPerSecond = 0x0D2,
  MEASUNIT_Second = 0x0E0,
  MEASUNIT_Millisecond = 0x0E1,
  MEASUNIT_TenthSecond = 0x0E2,
  MEASUNIT_Percent = 0x0F0,
  MEASUNIT_Volt = 0x110,
  MEASUNIT_Millivolt = 0x111,
  MEASUNIT_Milliampere = 0x113
};

// Size code of a measured value: bits 11 to 15 of its value ID.
enum E_MEASDataSize : UINT32 {
  MEASDataSize_SINT8 = 0,
  MEASDataSize_UINT8 = 1,
  MEASDataSize_SINT16 = 2,
  MEASDataSize_UINT16 = 3,
  MEASDataSize_SINT32 = 4,
  MEASDataSize_UINT32 = 5,
  MEASDataSize_Float = 6,
  MEASDataSize_Block20 = 12,
  MEASDataSize_Block24A = 13,
  MEASDataSize_Block24B = 14,
  MEASDataSize_Block64 = 16,
  MEASDataSize_Block32 = 17
};

// Decimals of a measurement value's text.
enum E_OUTPUTResolution : int {
  OUTPUTRES_OneDecimal = 2,
  OUTPUTRES_NoDecimal = 3
};

#define INVALID_ID 0xFFFF          // ID of a table's end row and of an unknown name
#define INVALID_ID_STR "INVALID"   // text of an ID that a table does not hold
#define MAX_IDLKUP_NAME 128        // bytes of a table row's name, NUL included

// One row of an ID/name table. A table ends with a row whose ID is INVALID_ID.
struct T_IDLkupTableElement {
  UINT16 ID;
  char Name[MAX_IDLKUP_NAME];
};

// A servo plug: the receiver (0 main, 1 and 2 the sub receivers) and the
// connector, whose bit 7 marks the sum-signal output.
struct __attribute__((packed)) T_Plug {
  UINT8 RxRole;
  UINT8 Connector;
};
static_assert(sizeof(T_Plug) == 2, "a servo plug is two bytes");

#define GET_SERVOPLUGCONNECTOR(c) ((c) & 0x7F)
#define IS_SERVOSUMSIGNAL(c) (((c) & 0x80) != 0)

// Servo group byte: group number in bits 0 to 4 (0: no group), master flag in bit 7.
#define SERVO_GROUP_MASK 0x1F
#define SERVO_GROUP_MASTER 0x80
#define GET_SERVOGROUPLETTER(g) ((char)(0x40 + ((g) & SERVO_GROUP_MASK)))

// Separator of the values in a number list's text.
#define DELIMITER_INDEX_LIST ", "

// Message type of each process of the daemon system on the daemon queues,
// also the sender of the messages it sends.
enum E_Priority : UINT32 {
  WTCHDGD_PRIOR = 1,    // hx420_wtchdgd
  TRXD_PRIOR = 2,       // hx420_trxd, the transceiver daemon
  HSKPRD_PRIOR = 3,     // hx420_hskprd
  LOGD_PRIOR = 4,       // hx420_logd
  GUID_PRIOR = 5,       // hx420_guid
  VOXD_PRIOR = 6,       // hx420_voxd
  TCPD_PRIOR = 7,       // hx420_tcpd
  FCGI_PRIOR = 8,       // hx420_fcgi
  MSNGR_PRIOR_BASE = 19,  // first value of the messenger hx420_msngr
  TEST_PRIOR = 254,     // test programs
  PRIORITY_Invalid = 255
};
static_assert(sizeof(E_Priority) == 4, "E_Priority is 4 bytes");

// A command's parameters on a daemon queue; the daemons own the layout, the
// library copies the block whole.
struct CmdParam {
  UINT8 Data[1548];
};
static_assert(sizeof(CmdParam) == 1548, "CmdParam is 1548 bytes");

// One message of a daemon queue, little-endian as the processes share it.
struct MSG {
  int32_t Sender;  // message type of the sending end point
  UINT32 Flags;    // MSG_* bits
  int32_t Cmd;     // command code, defined by the receiving daemon
  CmdParam Param;  // the command's parameters
};
static_assert(sizeof(MSG) == 1560, "MSG is 1560 bytes");

#endif
