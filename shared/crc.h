// CRC-16/KERMIT: reflected polynomial 0x1021, initial value 0, no final XOR.
#ifndef HX420_SHARED_CRC_H
#define HX420_SHARED_CRC_H

#include "common/types.h"

// Entry i is the remainder of the single byte i.
extern const UINT16 CRC16_LookUp[256];

// The checksum of the first Size bytes; 0 for no bytes.
UINT16 CRC16(const UINT8* pData, UINT32 Size);

// One step of the checksum, for code that runs it byte by byte.
inline UINT16 CRC16_Update(UINT16 crc, UINT8 byte) {
  return static_cast<UINT16>((crc >> 8) ^ CRC16_LookUp[(crc ^ byte) & 0xFF]);
}

// Seals a record of Size bytes: the checksum of the first Size - 2 bytes goes
// little-endian into the last two, so that CRC16 over all Size bytes is 0.
// Returns the checksum. A Size below 2 leaves the buffer untouched and gives 0.
UINT16 CRC16_Append(UINT8* pData, UINT32 Size);

#endif
