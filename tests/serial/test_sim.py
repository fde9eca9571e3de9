"""The simulator's own codec, against fixed wire images: the end-to-end tests
rely on it to judge the programs' bytes."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sim import frame as fr  # noqa: E402


class FrameCodec(unittest.TestCase):
    def test_known_images(self):
        self.assertEqual(fr.crc16(b"123456789"), 0x2189)
        self.assertEqual(fr.encode(bytes([0xF1])).hex(" "), "10 02 f1 10 03 e2 71")
        req = fr.LongFrame(0x0200, 0x01, 0x60, 0xEEEF)
        self.assertEqual(req.body().hex(" "), "02 0a 00 00 02 01 00 60 00 ef ee")

    def test_round_trip_in_pieces(self):
        f = fr.LongFrame(0x0311, 0x61, 0x01, 0x1010, bytes([0x10] * 5 + [0x02, 0x03]))
        wire = f.wire()
        body = f.body()
        self.assertEqual(len(wire), 2 + len(body) + body.count(0x10) + 4)
        dec = fr.Decoder()
        got = []
        for i in range(len(wire)):
            got += dec.feed(wire[i:i + 1])
        self.assertEqual([fr.LongFrame.parse(b) for b in got], [fr.LongFrame.parse(f.body())])
        self.assertEqual(fr.LongFrame.parse(got[0]).data, f.data)

    def test_damaged_streams(self):
        good = fr.LongFrame(0x0201, 0x60, 0x01, 7, b"\x0a\x01").wire()
        bad = good[:-1] + bytes([good[-1] ^ 1])
        dec = fr.Decoder()
        self.assertEqual(dec.feed(bad), [])
        self.assertEqual(dec.bad_frames, 1)
        # half a frame, then a new DLE STX: only the second frame counts
        self.assertEqual(len(dec.feed(good[:6] + good)), 1)
        self.assertIsNone(fr.LongFrame.parse(b"\x02\x0a\x00"))
        self.assertIsNone(fr.LongFrame.parse(fr.LongFrame(1, 2, 3, 4, b"ab", length=20).body()))


if __name__ == "__main__":
    unittest.main()
