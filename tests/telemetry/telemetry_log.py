"""Builds telemetry log records byte by byte: each record is its 4-byte
length, 8-byte time, type byte, payload and CRC-16/KERMIT, little-endian."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from crc16 import crc16  # noqa: E402

DATA, HEADER = 1, 2


def record(rtype, time, payload=b""):
    """A whole record with a valid CRC."""
    length = 13 + len(payload) + 2
    body = struct.pack("<IQB", length, time, rtype) + payload
    return body + struct.pack("<H", crc16(body))


def config(interval, ids):
    return struct.pack("<HB", len(ids), interval) + b"".join(struct.pack("<H", i) for i in ids)


def data(interval, values=b"", length=None):
    """A data section; length defaults to the true one."""
    return struct.pack("<IB", 5 + len(values) if length is None else length, interval) + values


def data_payload(configs, sections):
    return bytes([len(configs)]) + b"".join(configs) + b"".join(sections)


def text(value, width):
    raw = value.encode()
    return raw[:width] + b"\0" * (width - len(raw))


def description(name, vid, vtype, factor_a, factor_m, unit):
    return text(name, 64) + struct.pack("<HBdd", vid, vtype, factor_a, factor_m) + text(unit, 8)


def header_payload(model, descriptions, count=None):
    n = len(descriptions) if count is None else count
    return text(model, 256) + struct.pack("<H", n) + b"".join(descriptions)


def u8(v):
    return struct.pack("<B", v)


def s8(v):
    return struct.pack("<b", v)


def u16(v):
    return struct.pack("<H", v)


def s16(v):
    return struct.pack("<h", v)


def s32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def f32(v):
    return struct.pack("<f", v)
