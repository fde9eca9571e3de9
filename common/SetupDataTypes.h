// Device-wide setup-data definitions: which controller owns a piece of setup
// data (its bit in an address mask), receiver types and sum-signal options.
#ifndef HX420_COMMON_SETUPDATATYPES_H
#define HX420_COMMON_SETUPDATATYPES_H

// The bit of each setup-data owner in an address mask.
typedef enum {
  SETUPADDRESS_Transceiver = 0x01,  // bus address 0x60
  SETUPADDRESS_Housekeeper = 0x02,  // bus address 0x61
  SETUPADDRESS_RxMain = 0x10,       // bus address 0x20
  SETUPADDRESS_RxSub1 = 0x20,       // bus address 0x21
  SETUPADDRESS_RxSub2 = 0x40,       // bus address 0x22
  SETUPADDRESS_Linux = 0x80         // the Linux side itself; no bus address
} E_SetupDataAddessBit;

#define SETUPADDRESS_RxALL (SETUPADDRESS_RxMain | SETUPADDRESS_RxSub1 | SETUPADDRESS_RxSub2)
#define SETUPADDRESS_TRxRx (SETUPADDRESS_RxALL | SETUPADDRESS_Transceiver)
#define SETUPADDRESS_ALL \
  (SETUPADDRESS_RxALL | SETUPADDRESS_Transceiver | SETUPADDRESS_Housekeeper | SETUPADDRESS_Linux)

// A receiver's 16-bit device type. The types named here have no sum-signal
// servo outputs; every other type has them.
typedef enum : int {
  RXTYPE_None = 0,
  RXTYPE_C020 = 0xC020,
  RXTYPE_C025 = 0xC025,
  RXTYPE_C220 = 0xC220,
  RXTYPE_C320 = 0xC320,
  RXTYPE_C321 = 0xC321,
  RXTYPE_C325 = 0xC325,
  RXTYPE_C331 = 0xC331,
  RXTYPE_F020 = 0xF020,
  RXTYPE_F030 = 0xF030,
  RXTYPE_F031 = 0xF031,
  RXTYPE_F033 = 0xF033,
  RXTYPE_F040 = 0xF040,
  RXTYPE_F041 = 0xF041,
  RXTYPE_F043 = 0xF043
} E_RX_TYPES;

// A receiver's sum-signal option and the channel count it gives.
typedef enum : int {
  SUMSIG_None = 0,
  SUMSIG_6Channels = 1,
  SUMSIG_8Channels = 2,
  SUMSIG_12Channels = 3,
  SUMSIG_16Channels = 4
} E_SUMSIG_OUTPUT;

#endif
