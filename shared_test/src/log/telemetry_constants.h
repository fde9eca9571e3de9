// Constant tables of the telemetry log format, indexed by logging interval
// (E_MeasInterval 0 to 13) or by value size code (E_MEASDataSize 0 to 31).
#ifndef HX420_SHARED_TEST_LOG_TELEMETRY_CONSTANTS_H
#define HX420_SHARED_TEST_LOG_TELEMETRY_CONSTANTS_H

#include "common/measurement.h"
#include "common/types.h"

#define TELEMETRY_INVALIDDATA_BYTES 64  // bytes of one row of Telemetry_InvalidData

// Rate of each interval per second; 1 for the three slowest.
extern const UINT16 Telemetry_LogIntervals[MEASINTERVAL_COUNT];
// Period of each interval in milliseconds.
extern const UINT16 Telemetry_LogPeriodsMS[MEASINTERVAL_COUNT];
// Bytes that one value of each size code takes; 0 for reserved codes.
extern const UINT8 Telemetry_DataSize[MEASDATASIZE_CODES];
// The pattern that marks a value of each size code as invalid, in its
// leading Telemetry_DataSize bytes; every other byte is 0.
extern const UINT8 Telemetry_InvalidData[MEASDATASIZE_CODES][TELEMETRY_INVALIDDATA_BYTES];

#endif
