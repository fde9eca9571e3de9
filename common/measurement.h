// The measurement vocabulary of the device's telemetry: value IDs, the size
// codes of their values and the logging intervals. Shared with the logging
// daemon that writes the telemetry log files.
#ifndef HX420_COMMON_MEASUREMENT_H
#define HX420_COMMON_MEASUREMENT_H

#include "common/types.h"

// A 16-bit measurement identifier. Bits 11 to 15 hold the E_MEASDataSize code
// of its value, bits 0 to 10 complete the identifier.
enum E_MEASValueID : UINT16 {};

// Size code of one measured value (5 bits). Codes 7 to 11, 15 and 18 to 31
// are reserved: such a value takes no bytes.
enum E_MEASDataSize : UINT8 {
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
  MEASDataSize_Block32 = 17,
};

#define MEASDATASIZE_CODES 32  // number of 5-bit size codes

// The size code that a value ID carries in its top five bits.
inline E_MEASDataSize MEASDataSizeOf(E_MEASValueID id) {
  return static_cast<E_MEASDataSize>((static_cast<UINT16>(id) >> 11) & 0x1F);
}

// Logging interval of a measurement; 255 for none.
enum E_MeasInterval : UINT8 {
  MEASInterval_1000Hz = 0,
  MEASInterval_500Hz = 1,
  MEASInterval_200Hz = 2,
  MEASInterval_100Hz = 3,
  MEASInterval_50Hz = 4,
  MEASInterval_20Hz = 5,
  MEASInterval_10Hz = 6,
  MEASInterval_5Hz = 7,
  MEASInterval_4Hz = 8,
  MEASInterval_2Hz = 9,
  MEASInterval_1Hz = 10,
  MEASInterval_2s = 11,
  MEASInterval_5s = 12,
  MEASInterval_10s = 13,
  MEASInterval_Invalid = 255,
};

#define MEASINTERVAL_COUNT 14  // intervals 0 to 13

#endif
