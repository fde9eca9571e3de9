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

#endif
