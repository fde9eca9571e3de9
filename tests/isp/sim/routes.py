"""Controllers for the flasher's tests, on top of the serial simulator
(tests/serial/sim): a controller with firmware and a bootloader that keeps a
flash image, and a housekeeper that routes frames (semi-transparency) and
byte streams (transparency) to the controllers behind it.

Rates: a pty carries no rate, but the program's setting can be read back from
the master. A controller answers only frames that reach it at the rate it
listens at in its present state, as a UART would; behind the housekeeper that
rate is the one the semi-transparency request named.
"""
import os
import random
import struct
import sys
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "serial"))
from sim import frame as fr  # noqa: E402
from sim.controller import Controller, Received  # noqa: E402
from sim.frame import LongFrame  # noqa: E402

RATES = {getattr(termios, "B%d" % b): b for b in (9600, 38400, 57600, 115200, 921600)}

GETVERSION, VERSION = 0x0200, 0x0201
STARTBOOTLOADER = 0x020D
BL_GETVERSION, BL_VERSION = 0xFF00, 0xFF01
BL_GETFWINFO, BL_FWINFO = 0xFF02, 0xFF03
BL_STARTFW, BL_SWITCHBAUD = 0xFF11, 0xFF12
BL_ERASE, BL_WRITE = 0xFF30, 0xFF31
ENABLE_TRANSP, DISABLE_TRANSP = 0x0300, 0x0301
ENABLE_SEMI, DISABLE_SEMI = 0x0302, 0x0303
SEND_TRANSP, RECV_TRANSP = 0x0310, 0x0311

HOUSEKEEPER = 0x61
# Who hangs off whom behind the housekeeper.
PARENT = {0x63: 0x61, 0x64: 0x61, 0x65: 0x61, 0x66: 0x65, 0x68: 0x61, 0x69: 0x68}

LPC17_SECTORS = [(i * 4096, 4096) for i in range(16)] + [(0x10000 + i * 32768, 32768) for i in range(14)]
LPC11_SECTORS = [(i * 4096, 4096) for i in range(8)]


class BootloaderNode:
    """A controller that runs its firmware or its bootloader, with a flash
    image the bootloader erases and writes."""

    def __init__(self, address, fw_baud, bl_start_baud, bl_product, sectors=LPC17_SECTORS,
                 fw_address=0x2000, in_bootloader=False, nack=()):
        self.address = address
        self.fw_baud, self.bl_start_baud, self.bl_product = fw_baud, bl_start_baud, bl_product
        self.sectors = sectors
        self.flash = bytearray(b"\xff" * sum(size for _, size in sectors))
        self.fw_address = fw_address
        self.state = "bootloader" if in_bootloader else "firmware"
        self.bl_baud = bl_start_baud
        # bootloader commands answered with a NACK: always (a set), or the
        # first n requests of each (a dict of command to n)
        self.nack = dict(nack) if isinstance(nack, dict) else {c: None for c in nack}
        # the bootloader's product code, or the codes of its successive version
        # answers (the last one stays)
        self.bl_products = list(bl_product) if isinstance(bl_product, (list, tuple)) else [bl_product]
        self.log = []                # (state, rate, cmd) of every request taken
        self.ignored = 0             # requests that came at another rate
        self.fw_starts = 0

    def rate(self):
        return self.fw_baud if self.state == "firmware" else self.bl_baud

    def handle(self, req, rate):
        """The answers (LongFrames) to a request that reached the node at rate."""
        # A command that awaits no answer is the last thing the host sends
        # before it closes the tty and so puts the tty's earlier rate back,
        # often before the model reads it: such commands are taken at any rate.
        if rate != self.rate() and req.cmd not in (STARTBOOTLOADER, BL_SWITCHBAUD, BL_STARTFW):
            self.ignored += 1
            return []
        self.log.append((self.state, rate, req.cmd))

        def reply(cmd, data=b""):
            return [LongFrame(cmd, self.address, req.src, req.seq, bytes(data))]

        if self.state == "firmware":
            if req.cmd == GETVERSION:
                return reply(VERSION, struct.pack("<H", 0x0105))
            if req.cmd == STARTBOOTLOADER:
                self.state, self.bl_baud = "bootloader", self.bl_start_baud
            return []
        if req.cmd in self.nack:
            left = self.nack[req.cmd]
            if left is None or left > 0:
                if left is not None:
                    self.nack[req.cmd] = left - 1
                return reply(fr.CMD_NACK)
        if req.cmd == BL_GETVERSION:
            product = self.bl_products.pop(0) if len(self.bl_products) > 1 else self.bl_products[0]
            return reply(BL_VERSION, struct.pack("<HH", 0x0102, product))
        if req.cmd == BL_GETFWINFO:
            return reply(BL_FWINFO, self.flash[self.fw_address:self.fw_address + 256])
        if req.cmd == BL_SWITCHBAUD:
            self.bl_baud = struct.unpack_from("<I", req.data)[0]
            return []
        if req.cmd == BL_ERASE:
            start, size = self.sectors[req.data[0]]
            self.flash[start:start + size] = b"\xff" * size
            return reply(fr.CMD_ACK)
        if req.cmd == BL_WRITE:
            addr, n = struct.unpack_from("<II", req.data)
            self.flash[addr:addr + n] = req.data[8:8 + n]
            return reply(fr.CMD_ACK)
        if req.cmd == BL_STARTFW:
            self.state = "firmware"
            self.fw_starts += 1
        return []


class BootloaderController(Controller):
    """A bootloader node wired straight to the tty."""

    def __init__(self, node):
        super().__init__(addresses=[node.address])
        self.node = node

    def on_frame(self, body):
        req = LongFrame.parse(body)
        with self._cond:
            self.received.append(Received(0.0, body, req))
            self._cond.notify_all()
        if req is None or req.dst != self.node.address:
            return
        for a in self.node.handle(req, RATES.get(self.pty.speed())):
            self.send(a.wire())


class Housekeeper(Controller):
    """The housekeeper on the tty (at 921600) with controllers behind it:
    bootloader nodes it forwards frames to while a semi-transparency names
    them, and chips (LpcChip) it bridges a byte stream to while a transparency
    names them. Stream bytes go back in frames of random sizes, so that the
    host has to join them into lines itself."""

    def __init__(self, nodes=(), seed=1, max_chunk=40):
        super().__init__(addresses=[HOUSEKEEPER])
        self.nodes = {n.address: n for n in nodes}
        self.chips = {}
        self.semi = {}          # destination -> rate
        self.bridges = {}       # bridging node -> (destination, host address, rate)
        self.route_log = []     # (request code, node, destination, rate)
        self.silent_routes = False
        self.stream_in = {}     # destination -> bytes that came through the tunnel
        self._rng = random.Random(seed)
        self._max_chunk = max_chunk

    def add_chip(self, address, make_chip):
        """make_chip(output) builds the chip; output takes its bytes."""
        chip = make_chip(lambda data, a=address: self._from_chip(a, data))
        self.chips[address] = chip
        self.stream_in[address] = bytearray()
        return chip

    def _reachable(self, address):
        for dest in self.semi:
            n = dest
            while n is not None:
                if n == address:
                    return True
                n = PARENT.get(n)
        return False

    def on_frame(self, body):
        req = LongFrame.parse(body)
        with self._cond:
            self.received.append(Received(0.0, body, req))
            self._cond.notify_all()
        if req is None or RATES.get(self.pty.speed()) != 921600:
            return
        if req.dst == HOUSEKEEPER or (req.dst in (0x65, 0x68) and self._reachable(req.dst)):
            answers = self._at_bridge(req.dst, req)
        elif req.dst in self.nodes and self._reachable(req.dst):
            answers = self.nodes[req.dst].handle(req, self.semi.get(req.dst))
        else:
            answers = []
        for a in answers:
            self.send(a.wire())

    def _at_bridge(self, node, req):
        ack = [LongFrame(fr.CMD_ACK, node, req.src, req.seq)]
        if req.cmd in (ENABLE_SEMI, DISABLE_SEMI) and node == HOUSEKEEPER:
            rate, dest = struct.unpack_from("<IB", req.data)
            self.route_log.append((req.cmd, node, dest, rate))
            if req.cmd == ENABLE_SEMI:
                self.semi[dest] = rate
            else:
                self.semi.pop(dest, None)
            return [] if self.silent_routes else ack
        if req.cmd in (ENABLE_TRANSP, DISABLE_TRANSP):
            rate, _timeout, dest, src = struct.unpack_from("<IIBB", req.data)
            self.route_log.append((req.cmd, node, dest, rate))
            if req.cmd == ENABLE_TRANSP and PARENT.get(dest) == node:
                self.bridges[node] = (dest, src, rate)
            elif req.cmd == DISABLE_TRANSP:
                self.bridges.pop(node, None)
            return [] if self.silent_routes else ack
        if req.cmd == SEND_TRANSP:
            dest, src, n = struct.unpack_from("<BBH", req.data)
            bridge = self.bridges.get(node)
            if bridge and bridge[0] == dest and dest in self.chips:
                data = req.data[4:4 + n]
                self.stream_in[dest] += data
                self.chips[dest].feed(data)
        return []

    def _from_chip(self, address, data):
        for node, (dest, host, _rate) in self.bridges.items():
            if dest != address:
                continue
            while data:
                n = self._rng.randint(1, self._max_chunk)
                piece, data = data[:n], data[n:]
                payload = struct.pack("<BBH", dest, host, len(piece)) + piece
                self.send(LongFrame(RECV_TRANSP, node, host, 0, payload).wire())
            return
