// Device-wide constants, shared with the controllers' firmware, the daemons
// and the serial tools.
#ifndef HX420_COMMON_DEFINES_H
#define HX420_COMMON_DEFINES_H

#include "common/types.h"

#endif
