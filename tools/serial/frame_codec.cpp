#include "tools/serial/frame_codec.h"

#include <cstring>

#include "shared/crc.h"

namespace {
const UINT32 kLongHeaderLen = sizeof(T_CommFrameLong) - sizeof(T_CommFrameLong::Data);  // 10
}

size_t FrameBodyLength(const T_CommFrame& Frame) {
  if (Frame.FrameID != FRAMEID_SHORTFRAME && Frame.FrameID != FRAMEID_LONGFRAME) return 1;
  // Len sits at the same place in both bodies.
  const size_t len = Frame.Frame.Long.Len;
  const size_t limit =
      Frame.FrameID == FRAMEID_SHORTFRAME ? sizeof(T_CommFrameShort) : sizeof(T_CommFrameLong);
  return 1 + (len < limit ? len : limit);
}

size_t FrameEncode(const UINT8* pBody, size_t BodyLen, UINT8* pWire) {
  if (BodyLen > sizeof(T_CommFrame)) BodyLen = sizeof(T_CommFrame);
  size_t n = 0;
  UINT16 crc = 0;
  auto put = [&](UINT8 b) {
    pWire[n++] = b;
    crc = CRC16_Update(crc, b);
  };
  pWire[n++] = DLE;
  pWire[n++] = STX;
  for (size_t i = 0; i < BodyLen; ++i) {
    put(pBody[i]);
    if (pBody[i] == DLE) put(DLE);
  }
  put(DLE);
  put(ETX);
  pWire[n++] = static_cast<UINT8>(crc & 0xFF);
  pWire[n++] = static_cast<UINT8>(crc >> 8);
  return n;
}

void FrameRx_Reset(T_CommInfoRead& Info) {
  Info.FrameState = FRAMESTATE_Empty;
  Info.Index = 0;
  Info.FrameLen = 0;
}

E_FrameRxEvent FrameRx_Feed(T_CommInfoRead& Info, UINT8 Byte, UINT32 Tick) {
  auto store = [&](UINT8 b) { Info.Data.Buf[Info.Index++] = b; };
  auto cancel = [&]() {
    FrameRx_Reset(Info);
    return FRAMERX_Cancel;
  };

  switch (Info.FrameState) {
    case FRAMESTATE_Empty:
      if (Byte == DLE) {
        Info.FrameState = FRAMESTATE_StartDLE;
        Info.TimeStart = Tick;
      }
      return FRAMERX_None;
    case FRAMESTATE_StartDLE:
      if (Byte != STX) return cancel();
      Info.FrameState = FRAMESTATE_Data;
      Info.Index = 0;
      Info.CRC = 0;
      return FRAMERX_None;
    case FRAMESTATE_Data:
      store(Byte);
      Info.CRC = CRC16_Update(Info.CRC, Byte);
      if (Byte == DLE) Info.FrameState = FRAMESTATE_EndDLE;
      break;
    case FRAMESTATE_EndDLE:
      if (Byte == ETX) {
        store(Byte);
        Info.CRC = CRC16_Update(Info.CRC, Byte);
        Info.FrameState = FRAMESTATE_CRC1;
      } else if (Byte == DLE) {
        // The doubled DLE counts in the CRC; its first copy is stored already.
        Info.CRC = CRC16_Update(Info.CRC, Byte);
        Info.FrameState = FRAMESTATE_Data;
      } else if (Byte == STX) {
        Info.FrameState = FRAMESTATE_Data;  // a new frame starts; TimeStart stays
        Info.Index = 0;
        Info.CRC = 0;
        return FRAMERX_None;
      } else {
        return cancel();
      }
      break;
    case FRAMESTATE_CRC1:
      store(Byte);
      Info.FrameState = FRAMESTATE_CRC2;
      break;
    case FRAMESTATE_CRC2: {
      store(Byte);
      const UINT16 got = static_cast<UINT16>(Info.Data.Buf[Info.Index - 2] | (Info.Data.Buf[Info.Index - 1] << 8));
      if (got != Info.CRC) return cancel();
      Info.FrameState = FRAMESTATE_Complete;
      Info.FrameLen = Info.Index - 4;
      return FRAMERX_Complete;
    }
    default:
      return cancel();
  }
  // More stored than a frame can hold, without the frame being complete.
  if (Info.Index >= sizeof(Info.Data.Buf)) return cancel();
  return FRAMERX_None;
}

bool FrameRx_IsLong(const T_CommInfoRead& Info) {
  if (Info.FrameState != FRAMESTATE_Complete && Info.FrameState != FRAMESTATE_Handled) return false;
  if (Info.FrameLen < 1 + kLongHeaderLen) return false;
  if (Info.Data.CommFrame.FrameID != FRAMEID_LONGFRAME) return false;
  return Info.Data.CommFrame.Frame.Long.Len == Info.FrameLen - 1;
}

UINT32 FrameRx_LongDataLen(const T_CommInfoRead& Info) {
  return FrameRx_IsLong(Info) ? Info.FrameLen - 1 - kLongHeaderLen : 0;
}
