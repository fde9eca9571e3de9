"""Frame codec of the controllers' serial links, written from the wire format.

A frame on the wire: DLE STX, the body with every DLE doubled, DLE ETX, then
the CRC-16/KERMIT (low byte first, not stuffed) over the body as sent plus the
closing DLE ETX. The body is the frame identifier followed, for short and long
frames, by the frame's Len bytes.
"""
import os
import struct
import sys
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
from crc16 import crc16  # noqa: E402  (re-exported: the simulator's users call frame.crc16)

DLE, STX, ETX = 0x10, 0x02, 0x03

FRAMEID_SHORTFRAME = 0x01
FRAMEID_LONGFRAME = 0x02
FRAMEID_REVOKEISP = 0xF1

CMD_ACK = 0xFE
CMD_NACK = 0xFF

LONG_HEADER = struct.Struct("<HHHHH")  # Len, Cmd, Src, Dst, SeqNum
MAX_LONG_DATA = 1536


def crc16_append(record):
    """The record with its last two bytes replaced by the CRC of the others."""
    record = bytes(record)
    return record[:-2] + struct.pack("<H", crc16(record[:-2]))


def encode(body):
    """Wire image of a frame body."""
    stuffed = bytearray()
    for b in body:
        stuffed.append(b)
        if b == DLE:
            stuffed.append(DLE)
    stuffed += bytes([DLE, ETX])
    return bytes([DLE, STX]) + bytes(stuffed) + struct.pack("<H", crc16(stuffed))


class Decoder:
    """Feeds wire bytes, returns the bodies of the frames whose CRC matches.

    A DLE STX inside a frame starts a new frame; any other DLE sequence but
    DLE DLE and DLE ETX throws the partial frame away. Frames with a wrong CRC
    are counted in bad_frames.
    """

    def __init__(self):
        self.bad_frames = 0
        self._reset()

    def _reset(self):
        self._state = "idle"
        self._body = bytearray()
        self._sent = bytearray()  # the stretch of wire the CRC covers

    def feed(self, data):
        frames = []
        for b in data:
            st = self._state
            if st == "idle":
                if b == DLE:
                    self._state = "start"
            elif st == "start":
                if b == STX:
                    self._state = "body"
                    self._body, self._sent = bytearray(), bytearray()
                else:
                    self._reset()
            elif st == "body":
                self._sent.append(b)
                if b == DLE:
                    self._state = "escape"
                else:
                    self._body.append(b)
            elif st == "escape":
                if b == DLE:
                    self._sent.append(b)
                    self._body.append(DLE)
                    self._state = "body"
                elif b == ETX:
                    self._sent.append(b)
                    self._state = "crc1"
                elif b == STX:
                    self._state = "body"
                    self._body, self._sent = bytearray(), bytearray()
                else:
                    self._reset()
            elif st == "crc1":
                self._crc = b
                self._state = "crc2"
            elif st == "crc2":
                if self._crc | (b << 8) == crc16(self._sent):
                    frames.append(bytes(self._body))
                else:
                    self.bad_frames += 1
                self._reset()
        return frames


@dataclass
class LongFrame:
    cmd: int
    src: int
    dst: int
    seq: int
    data: bytes = b""
    length: int = None  # Len as sent; None: 10 + len(data)

    def body(self):
        length = 10 + len(self.data) if self.length is None else self.length
        return bytes([FRAMEID_LONGFRAME]) + LONG_HEADER.pack(
            length, self.cmd, self.src, self.dst, self.seq) + bytes(self.data)

    def wire(self):
        return encode(self.body())

    @staticmethod
    def parse(body):
        """The long frame in a body, or None when it is not a well-formed one."""
        if len(body) < 11 or body[0] != FRAMEID_LONGFRAME:
            return None
        length, cmd, src, dst, seq = LONG_HEADER.unpack_from(body, 1)
        if length != len(body) - 1:
            return None
        return LongFrame(cmd, src, dst, seq, bytes(body[11:]), length)


def short_frame(cmd, data=b""):
    """Body of a short frame."""
    return bytes([FRAMEID_SHORTFRAME]) + struct.pack("<HB", 3 + len(data), cmd) + bytes(data)
