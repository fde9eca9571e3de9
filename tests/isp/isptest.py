"""What the flasher's tests share: the program, a run of it, .fw files."""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "sim"))

from hx420test import program  # noqa: E402
from lpc_chip import LpcChip, PARTS  # noqa: E402,F401
from routes import (BootloaderController, BootloaderNode, Housekeeper,  # noqa: E402,F401
                    LPC11_SECTORS, fr)

HX420_ISP = program("tools", "hx420_isp", "hx420_isp")


def run_isp(*args, timeout=300):
    """Runs the flasher; returns the CompletedProcess (stdout and stderr bytes)."""
    return subprocess.run([HX420_ISP, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=timeout)


def image(size, seed=1):
    """size bytes that are hard to get right by accident (every value, DLEs too)."""
    import random
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


def fw_info(product_code, body, version=0x100, struct_size=60, seal=True):
    """A 256-byte firmware information block for an image body that follows it."""
    info = bytearray(256)
    struct.pack_into("<IIIII", info, 0, version, struct_size, product_code, fr.crc16(body), 256 + len(body))
    struct.pack_into("<I", info, 28, 0x0105)
    info[32:44] = b"Oct 27 2014\0"
    if seal and 2 <= struct_size <= 256:
        info[struct_size - 2:struct_size] = struct.pack("<H", fr.crc16(info[:struct_size - 2]))
    return bytes(info)


def fw_file(product_code, body, flash_address=0x2000, sectors=(2, 3), header_length=64, seal=True,
            info=None):
    """A .fw file: a 512-byte header sealed over header_length bytes, then the
    image (its information block, then the body)."""
    head = bytearray(512)
    struct.pack_into("<H", head, 2, header_length)
    struct.pack_into("<IB", head, 18, flash_address, len(sectors))
    head[23:23 + len(sectors)] = bytes(sectors)
    if seal:
        head[header_length - 2:header_length] = struct.pack("<H", fr.crc16(head[:header_length - 2]))
    return bytes(head) + (info if info is not None else fw_info(product_code, body)) + bytes(body)


def settle(ctl):
    """Waits until the controller has taken every byte the program left behind."""
    ctl.settle()
