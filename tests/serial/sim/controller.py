"""A controller on the far end of a pseudo-terminal.

It decodes every frame the program sends, records it with its arrival time,
and answers long requests the way a controller does. A test can script the
next answers to a command: stay silent, answer with other fields (sequence
number, sender, code, data), send a NACK, send another frame first, or split
the answer over time.

Extending it: subclass Controller and put handlers into self.handlers
(request code -> function(request) returning the answer LongFrame or None),
override on_bytes() to see the raw byte stream, or call send() at any time.
"""
import os
import struct
import threading
import time
from dataclasses import dataclass

from . import frame as fr
from .frame import LongFrame
from .ptypair import PtyPair

# Request codes answered with an acknowledgement.
ACKED = {
    0x0103,  # set-up data defaults
    0x0211,  # PPM multiplexer address
    0x0215,  # shut down
    0x0220,  # start binding
    0x0300, 0x0301,  # transparency on/off
    0x0302, 0x0303,  # semi-transparency on/off
    0x0312, 0x0313,  # calibration on/off
    0xFEFF,  # link stress test
}

DEVICEID_HEADER = 0x55AA
DEVICE_RECORD = struct.Struct("<HHIQI16sH")  # 38 bytes


def device_record(device_id, serial, length=22, details=b"", version=0x0100, seal=True):
    """A device identity record of 38 bytes, sealed at Length - 2."""
    rec = bytearray(DEVICE_RECORD.pack(DEVICEID_HEADER, version, device_id, serial, length,
                                       bytes(details).ljust(16, b"\0"), 0))
    if seal and 2 <= length <= len(rec):
        rec[length - 2:length] = struct.pack("<H", fr.crc16(rec[:length - 2]))
    return bytes(rec)


@dataclass
class Received:
    time: float   # time.monotonic() of arrival
    body: bytes   # de-stuffed body
    frame: LongFrame  # None when the body is not a well-formed long frame


# ---------------------------------------------------------------------------
# Behaviours: what to do with one request. Each is a function
# (controller, request) -> list of (delay in seconds, bytes to send).

def answer(**fields):
    """The usual answer, with fields replaced (cmd, src, dst, seq, data,
    length) or the sequence number moved (seq_delta)."""
    def behaviour(ctl, req):
        a = ctl.default_answer(req) or LongFrame(fr.CMD_ACK, req.dst, req.src, req.seq)
        delta = fields.get("seq_delta", 0)
        for k, v in fields.items():
            if k != "seq_delta":
                setattr(a, k, v)
        a.seq = (a.seq + delta) & 0xFFFF
        return [(0.0, a.wire())]
    return behaviour


def silent():
    return lambda ctl, req: []


def nack():
    return answer(cmd=fr.CMD_NACK, data=b"")


def first(wire, then=None):
    """Send the bytes wire (another frame) before the answer."""
    then = then or answer()
    return lambda ctl, req: [(0.0, bytes(wire))] + then(ctl, req)


def split(delay, then=None):
    """Send the answer in two halves, delay seconds apart."""
    then = then or answer()

    def behaviour(ctl, req):
        out = []
        for d, data in then(ctl, req):
            half = len(data) // 2
            out += [(d, data[:half]), (d + delay, data[half:])]
        return out
    return behaviour


def later(delay, then=None):
    """Send the answer after delay seconds."""
    then = then or answer()
    return lambda ctl, req: [(d + delay, data) for d, data in then(ctl, req)]


def hang_up(delay=0.0):
    """Say nothing and, delay seconds later, close the line the way a pulled
    USB adapter does: from then on every write of the program fails and its
    reads find nothing. (Nothing can be settled on such a line.)"""
    return lambda ctl, req: [(delay, None)]


def raw(data):
    """Send these bytes instead of an answer."""
    return lambda ctl, req: [(0.0, bytes(data))]


class Controller:
    HOST = 0x01

    def __init__(self, addresses=None, version=0x010A, bl_version=0x0102, product_code=0x20FD,
                 all_versions=((0x60, 0x010A), (0x20, 0x0203), (0x21, 0x0310))):
        """addresses: the bus addresses answered for (None: any)."""
        self.pty = PtyPair()
        self.path = self.pty.path
        self.addresses = None if addresses is None else set(addresses)
        self.version = version
        self.bl_version = bl_version
        self.product_code = product_code
        self.all_versions = list(all_versions)
        self.devinfo = {}  # address -> 38-byte record
        self.received = []
        self.wire = bytearray()  # every byte received
        self.decoder = fr.Decoder()
        self.handlers = {
            0x0200: lambda r: self._reply(r, 0x0201, struct.pack("<H", self.version)),
            0x0202: self._all_versions,
            0xFF00: lambda r: self._reply(r, 0xFF01, struct.pack("<HH", self.bl_version, self.product_code)),
            0x0204: lambda r: self._reply(r, 0x0206, self.devinfo.get(r.dst, device_record(4, 1))),
            0x0205: self._set_devinfo,
        }
        for code in ACKED:
            self.handlers[code] = lambda r: self._reply(r, fr.CMD_ACK)
        self._scripts = {}
        self._pending = []  # (due, bytes)
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self._stop = threading.Event()
        self._reading = threading.Event()
        self._reading.set()
        self._marks = []   # settle marks written on the line, not yet read
        self._held = b""   # bytes read that may begin the next mark
        self.hung_up = False
        self._thread = threading.Thread(target=self._run, daemon=True)

    # -- life --------------------------------------------------------------
    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread.is_alive():
            self._thread.join(5)
        self.pty.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- what a test uses ---------------------------------------------------
    def script(self, cmd, *behaviours):
        """The next requests with this code get these behaviours, in order;
        afterwards the usual answer comes again."""
        with self._lock:
            self._scripts.setdefault(cmd, []).extend(behaviours)

    def send(self, data, delay=0.0):
        """Send bytes to the program, after delay seconds."""
        with self._lock:
            self._pending.append((time.monotonic() + delay, bytes(data)))

    def hold_reading(self, hold=True):
        """Leave the bytes in the line unread while held (a slow controller)."""
        if hold:
            self._reading.clear()
        else:
            self._reading.set()

    def requests(self, cmd=None):
        """The long frames received so far (of one code, if given)."""
        with self._lock:
            return [r.frame for r in self.received
                    if r.frame is not None and (cmd is None or r.frame.cmd == cmd)]

    def settle(self, timeout=30.0):
        """Waits until every byte written on the line so far has been read and
        handled: a mark written on the program's side comes after them, and
        is taken out of the stream when it arrives. For when the program has
        ended and the line is being read (not held)."""
        mark = b"\xfe\xedsettle-" + os.urandom(6).hex().encode()
        with self._cond:
            self._marks.append(mark)
        os.write(self.pty.slave, mark)
        deadline = time.monotonic() + timeout
        with self._cond:
            while mark in self._marks:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("the simulator did not read the line within %s s" % timeout)
                self._cond.wait(left)

    def _take_marks(self, data):
        """data without the settle marks in it; the marks found (bytes that
        may begin a mark are held back until the rest comes)."""
        with self._lock:
            if not self._marks:
                return data, []
            buf = self._held + data
            found = []
            while self._marks:
                i = buf.find(self._marks[0])
                if i < 0:
                    break
                buf = buf[:i] + buf[i + len(self._marks[0]):]
                found.append(self._marks.pop(0))
            self._held = b""
            if self._marks:
                mark = self._marks[0]
                for k in range(min(len(mark) - 1, len(buf)), 0, -1):
                    if buf.endswith(mark[:k]):
                        buf, self._held = buf[:-k], buf[-k:]
                        break
            return buf, found

    def wait_frames(self, count, timeout=10.0):
        """Waits until count frames have come; returns them (Received)."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.received) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._cond.wait(left)
            return list(self.received)

    # -- the model ------------------------------------------------------------
    def answers_for(self, address):
        return self.addresses is None or address in self.addresses

    def default_answer(self, req):
        """The answer a controller gives to a request, or None."""
        handler = self.handlers.get(req.cmd)
        return handler(req) if handler else None

    def _reply(self, req, cmd, data=b""):
        return LongFrame(cmd, req.dst, req.src, req.seq, bytes(data))

    def _all_versions(self, req):
        data = struct.pack("<H", len(self.all_versions))
        for addr, ver in self.all_versions:
            data += struct.pack("<HH", addr, ver)
        return self._reply(req, 0x0203, data)

    def _set_devinfo(self, req):
        self.devinfo[req.dst] = bytes(req.data).ljust(38, b"\0")[:38]
        return self._reply(req, 0x0206, self.devinfo[req.dst])

    # -- the loop -------------------------------------------------------------
    def on_bytes(self, data):
        """Raw bytes from the program; decodes and answers frames."""
        for body in self.decoder.feed(data):
            self.on_frame(body)

    def on_frame(self, body):
        req = LongFrame.parse(body)
        with self._cond:
            self.received.append(Received(time.monotonic(), body, req))
            self._cond.notify_all()
            if req is None or req.src == req.dst or not self.answers_for(req.dst):
                return
            queue = self._scripts.get(req.cmd)
            behaviour = queue.pop(0) if queue else answer() if req.cmd in self.handlers else None
        if behaviour is None:
            return
        now = time.monotonic()
        out = behaviour(self, req)
        with self._lock:
            self._pending += [(now + d, data) for d, data in out]

    def _run(self):
        while not self._stop.is_set():
            with self._lock:
                self._pending.sort(key=lambda p: p[0])
                wait = 0.005
                if self._pending:
                    wait = max(0.0, min(wait, self._pending[0][0] - time.monotonic()))
            if not self._reading.is_set() or self.hung_up:
                self._reading.wait(wait or 0.005)
                continue
            data = self.pty.read(wait)
            data, marks = self._take_marks(data)
            if data:
                with self._lock:
                    self.wire += data
                self.on_bytes(data)
            if marks:
                with self._cond:
                    self._cond.notify_all()
            now = time.monotonic()
            with self._lock:
                due = [p for p in self._pending if p[0] <= now]
                self._pending = [p for p in self._pending if p[0] > now]
            for _, out in due:
                if out is None:
                    self._hang_up()
                elif not self.hung_up:
                    self.pty.write(out)

    def _hang_up(self):
        """Closes the master: the tty hangs up for everything that has it open."""
        if not self.hung_up:
            self.hung_up = True
            os.close(self.pty.master)
            self.pty.master = -1
