// The frame codec of the controllers' serial links, apart from any port:
// DLE STX, the body with every DLE doubled, DLE ETX, then the CRC-16 (low byte
// first, not stuffed) over the body as sent and the closing DLE ETX. The
// receive machine is fed one byte at a time.
#ifndef HX420_TOOLS_SERIAL_FRAME_CODEC_H
#define HX420_TOOLS_SERIAL_FRAME_CODEC_H

#include <cstddef>

#include "common/defines.h"
#include "common/types.h"

// Bytes a frame takes on the wire at most: a body made of DLEs.
#define FRAME_WIRE_MAX (2 + 2 * sizeof(T_CommFrame) + 2 + 2)

// Bytes of a frame's body: the identifier, then Len bytes for short and long
// frames (bounded by the frame record); the identifier alone otherwise.
size_t FrameBodyLength(const T_CommFrame& Frame);

// Wraps the body into its wire image; pWire holds FRAME_WIRE_MAX bytes.
// Returns the bytes written.
size_t FrameEncode(const UINT8* pBody, size_t BodyLen, UINT8* pWire);

// Receive state of one link.
struct T_CommInfoRead {
  E_CommFrameState FrameState;
  UINT32 FrameLen;  // identifier and body of the last accepted frame
  union {
    UINT8 Buf[sizeof(T_CommFrame)];  // de-stuffed frame, then DLE ETX and the CRC
    T_CommFrame CommFrame;
  } Data;
  UINT32 TimeStart;  // tick of the DLE that began the frame
  UINT32 Index;      // bytes stored in Buf
  UINT16 CRC;        // running checksum
  bool IsWaitForAnswer;
};

enum E_FrameRxEvent {
  FRAMERX_None,      // byte taken, frame not complete
  FRAMERX_Complete,  // a frame with a matching CRC: FrameState is FRAMESTATE_Complete
  FRAMERX_Cancel,    // the partial frame was thrown away (bad escape, CRC, overflow)
};

// Empty state: FRAMESTATE_Empty, Index 0, FrameLen 0.
void FrameRx_Reset(T_CommInfoRead& Info);
// Takes one received byte at tick Tick. Call only in the states Empty to CRC2.
E_FrameRxEvent FrameRx_Feed(T_CommInfoRead& Info, UINT8 Byte, UINT32 Tick);

// The received frame is a long frame whose header arrived whole and whose Len
// agrees with the bytes received.
bool FrameRx_IsLong(const T_CommInfoRead& Info);
// Data bytes of a received long frame (0 when it is not one).
UINT32 FrameRx_LongDataLen(const T_CommInfoRead& Info);

#endif
