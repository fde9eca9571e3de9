// The measurement vocabulary of the device's telemetry: value IDs and logging
// intervals. The size codes of the values are E_MEASDataSize. Shared with the logging
// daemon that writes the telemetry log files.
#ifndef HX420_COMMON_MEASUREMENT_H
#define HX420_COMMON_MEASUREMENT_H

#include "common/types.h"

// A 16-bit measurement identifier. Bits 11 to 15 hold the E_MEASDataSize code
// of its value, bits 0 to 10 complete the identifier.
enum E_MEASValueID : UINT16 {};

#define MEASDATASIZE_CODES 32  // number of 5-bit size codes (E_MEASDataSize)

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
