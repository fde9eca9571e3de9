"""A model of an NXP LPC boot ROM speaking the UART in-system-programming
protocol on a pseudo-terminal.

What it keeps: flash (erased to 0xFF, programmed by AND as NOR flash is), RAM,
the echo, the lock, the prepared sectors. What it checks the way the ROM does:
autobaud with "?", "Synchronized", the crystal frequency, then one command per
line answered by a decimal return code; UU-encoded data lines with a decimal
checksum after every 20 lines and at the end ("OK" or "RESEND"); word alignment
and count rules; prepare before erase and copy; unlock before erase, copy and go;
ESC ends a transfer.

With `baud_timing` the model spends on every byte the time the line would take
at the rate the host has set on the tty (read back from the master's settings),
so that hosts can be compared at one rate.

Use in a test:
    chip = LpcChip(PARTS["LPC1758"]); chip.start()
    ... run a host on chip.tty ...
    chip.stop(); chip.flash
Or as a program: lpc_chip.py --part LPC1758 --link /tmp/x/tty [--baud-timing]
"""
import argparse
import os
import pty
import select
import signal
import sys
import termios
import threading
import time
import tty

REVOKE_ISP = bytes([0x10, 0x02, 0xF1, 0x10, 0x03, 0xE2, 0x71])
UNLOCK_CODE = 23130

# Return codes of the ROM.
CMD_SUCCESS = 0
INVALID_COMMAND = 1
SRC_ADDR_ERROR = 2
DST_ADDR_ERROR = 3
SRC_ADDR_NOT_MAPPED = 4
DST_ADDR_NOT_MAPPED = 5
COUNT_ERROR = 6
INVALID_SECTOR = 7
SECTOR_NOT_BLANK = 8
SECTOR_NOT_PREPARED = 9
COMPARE_ERROR = 10
PARAM_ERROR = 12
ADDR_ERROR = 13
ADDR_NOT_MAPPED = 14
CMD_LOCKED = 15
INVALID_CODE = 16
INVALID_BAUD_RATE = 17
INVALID_STOP_BIT = 18

BAUDS = (9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600)


def _sectors(layout):
    out, start = [], 0
    for count, size in layout:
        for _ in range(count):
            out.append((start, size))
            start += size
    return out


class Part:
    def __init__(self, name, part_id, sectors, ram_start, ram_size, boot_version=(4, 1)):
        self.name, self.part_id, self.sectors = name, part_id, sectors
        self.flash_size = sum(s for _, s in sectors)
        self.ram_start, self.ram_size, self.boot_version = ram_start, ram_size, boot_version


PARTS = {
    "LPC1778": Part("LPC1778", 0x27193F47, _sectors([(16, 4096), (14, 32768)]), 0x10000000, 0x10000),
    "LPC1758": Part("LPC1758", 0x25013F37, _sectors([(16, 4096), (14, 32768)]), 0x10000000, 0x8000),
    "LPC1114": Part("LPC1114", 0x2540102B, _sectors([(8, 4096)]), 0x10000000, 0x2000, (1, 7)),
}


def uu_char(v):
    return 0x60 if v == 0 else 0x20 + v


def uu_encode_line(data):
    out = bytearray([uu_char(len(data))])
    for i in range(0, len(data), 3):
        g = data[i:i + 3] + bytes(3 - len(data[i:i + 3]))
        n = (g[0] << 16) | (g[1] << 8) | g[2]
        out += bytes(uu_char((n >> s) & 0x3F) for s in (18, 12, 6, 0))
    return bytes(out)


def uu_decode_line(line):
    """Bytes of one UU line, or None when the line's length character does not
    match its length."""
    if not line:
        return None
    n = (line[0] - 0x20) & 0x3F
    groups = (n + 2) // 3
    if n == 0 or len(line) < 1 + 4 * groups:
        return None
    out = bytearray()
    for g in range(groups):
        c = [(line[1 + 4 * g + k] - 0x20) & 0x3F for k in range(4)]
        v = (c[0] << 18) | (c[1] << 12) | (c[2] << 6) | c[3]
        out += bytes([(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF])
    return bytes(out[:n])


_SPEEDS = {getattr(termios, "B%d" % b): b for b in BAUDS if hasattr(termios, "B%d" % b)}


class LpcChip:
    """The chip behind a pty. `tty` is the path a host opens."""

    def __init__(self, part, crystal_khz=12000, baud_timing=False, in_firmware=False,
                 resend_blocks=0, corrupt_read_checksums=0, silent=False, uid=(1, 2, 3, 4),
                 output=None, fail=None, corrupt_read_lines=0, garble_read_checksums=0,
                 unknown_answers=0, silent_reads=False, silent_read_sums=False, shift_read_lines=0):
        """output: where the chip's bytes go (a function); None puts the chip
        on a pty of its own, whose path is `tty`."""
        self.part = part
        self.flash = bytearray(b"\xff" * part.flash_size)
        self.ram = bytearray(part.ram_size)
        self.crystal_khz = crystal_khz
        self.baud_timing = baud_timing
        self.resend_blocks = resend_blocks           # W blocks to answer with RESEND
        self.corrupt_read_checksums = corrupt_read_checksums  # R blocks sent with a wrong sum
        self.silent = silent
        self.uid = uid
        self.corrupt_read_lines = corrupt_read_lines  # R blocks whose first line is cut short
        self.garble_read_checksums = garble_read_checksums  # R blocks whose sum line is no number
        # command letter -> the return code it gets instead, or a list of codes
        # for its next commands (then it is carried out again)
        self.fail = {k: (list(v) if isinstance(v, (list, tuple)) else v) for k, v in (fail or {}).items()}
        self.unknown_answers = unknown_answers  # W blocks answered with neither OK nor RESEND
        self.silent_reads = silent_reads  # R accepted, then no data lines
        self.silent_read_sums = silent_read_sums  # R blocks sent without their sum line
        # R blocks whose first full line says 44 bytes (it carries 45) and whose
        # short last line says one byte more than it carries: with a zero as the
        # 45th byte the block's sum still matches
        self.shift_read_lines = shift_read_lines
        self.log = []          # command lines received, in order
        self.go_count = 0
        self.revoke_count = 0
        self._state = "firmware" if in_firmware else "autobaud"
        self._echo = True
        self._locked = True
        self._prepared = set()
        self._line = bytearray()
        self._fw_tail = b""
        self._data = None      # transfer in progress
        self._stop = threading.Event()
        self._rx_clock = 0.0
        self._tx_clock = 0.0
        self.output = output
        self.master = self.slave = None
        self.tty = None
        if output is None:  # on a pty of its own
            self.master, self.slave = pty.openpty()
            tty.setraw(self.slave)
            self.tty = os.ttyname(self.slave)
        self._thread = threading.Thread(target=self._run, daemon=True)

    # -- running -------------------------------------------------------------
    def start(self):
        if self.output is None:
            self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread.is_alive():
            self._thread.join(5)
        for fd in (self.master, self.slave):
            try:
                if fd is not None:
                    os.close(fd)
            except OSError:
                pass

    def feed(self, data):
        """Bytes from the host, for a chip without a pty of its own."""
        for b in data:
            self._byte(b)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _baud(self):
        try:
            return _SPEEDS.get(termios.tcgetattr(self.master)[5], 115200)
        except termios.error:
            return 115200

    def _run(self):
        while not self._stop.is_set():
            r, _, _ = select.select([self.master], [], [], 0.05)
            if not r:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                time.sleep(0.01)   # no host has the tty open
                continue
            if self.baud_timing:
                now = time.monotonic()
                self._rx_clock = max(self._rx_clock, now) + len(chunk) * 10.0 / self._baud()
                if self._rx_clock > now:
                    time.sleep(self._rx_clock - now)
            for b in chunk:
                self._byte(b)

    def _send(self, data):
        if isinstance(data, str):
            data = data.encode()
        if self.silent:
            return
        if self.output is not None:
            self.output(data)
            return
        if self.baud_timing:
            now = time.monotonic()
            self._tx_clock = max(self._tx_clock, now)
            if self._tx_clock > now:
                time.sleep(self._tx_clock - now)
            self._tx_clock += len(data) * 10.0 / self._baud()
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.master, view)
                view = view[n:]
            except BlockingIOError:
                time.sleep(0.001)

    def _reply(self, *values):
        self._send("".join("%s\r\n" % v for v in values))

    # -- byte and line level -------------------------------------------------
    def _byte(self, b):
        if self._state == "firmware":
            self._fw_tail = (self._fw_tail + bytes([b]))[-len(REVOKE_ISP):]
            if self._fw_tail == REVOKE_ISP:
                self.revoke_count += 1
                self._fw_tail = b""
                self._enter_isp()
            return
        if self._state == "autobaud":
            if b == ord("?"):
                self._send("Synchronized\r\n")
                self._state = "sync"
            return
        self._line.append(b)
        if b == 0x0A:
            raw = bytes(self._line)
            self._line.clear()
            self._on_line(raw)

    def _enter_isp(self):
        self._state = "autobaud"
        self._echo, self._locked = True, True
        self._prepared.clear()
        self._line.clear()
        self._data = None

    def _on_line(self, raw):
        text = raw.rstrip(b"\r\n")
        if self._state == "sync":
            if text == b"Synchronized":
                self._send(raw)
                self._reply("OK")
                self._state = "crystal"
            else:
                self._state = "autobaud"
                if b"?" in raw:
                    self._byte(ord("?"))
            return
        if b"\x1b" in raw and self._state in ("command", "write", "read"):
            # ESC: whatever the ROM was taking or sending is dropped, and it
            # waits for a new command
            self._state, self._data = "command", None
            return
        if self._echo:
            self._send(raw)
        if self._state == "crystal":
            self._reply("OK")
            self._state = "command"
        elif self._state == "command":
            self.log.append(text.decode("ascii", "replace"))
            self._command(text.decode("ascii", "replace").split())
        elif self._state == "write":
            self._write_line(text)
        elif self._state == "read":
            self._read_answer(text)

    # -- commands ------------------------------------------------------------
    def _command(self, words):
        if not words:
            return
        name, args = words[0], words[1:]
        handler = getattr(self, "_cmd_" + name, None) if len(name) == 1 else None
        failure = self.fail.get(name)
        if isinstance(failure, list):
            if failure:
                self._reply(failure.pop(0))
                return
        elif failure is not None:
            self._reply(failure)
            return
        if handler is None:
            self._reply(INVALID_COMMAND)
            return
        try:
            nums = [int(a) for a in args if a not in ("T", "A")]
        except ValueError:
            self._reply(PARAM_ERROR)
            return
        handler(nums, args)

    def _need(self, nums, n):
        if len(nums) < n:
            self._reply(PARAM_ERROR)
            return False
        return True

    def _in_ram(self, addr, count):
        return self.part.ram_start <= addr and addr + count <= self.part.ram_start + self.part.ram_size

    def _in_flash(self, addr, count):
        return 0 <= addr and addr + count <= self.part.flash_size

    def _sector_of(self, addr):
        for i, (start, size) in enumerate(self.part.sectors):
            if start <= addr < start + size:
                return i
        return -1

    def _valid_sectors(self, nums):
        return (0 <= nums[0] <= nums[1] < len(self.part.sectors))

    def _cmd_U(self, nums, args):
        if not self._need(nums, 1):
            return
        if nums[0] == UNLOCK_CODE:
            self._locked = False
            self._reply(CMD_SUCCESS)
        else:
            self._reply(INVALID_CODE)

    def _cmd_B(self, nums, args):
        if not self._need(nums, 2):
            return
        if nums[0] not in BAUDS:
            self._reply(INVALID_BAUD_RATE)
        elif nums[1] not in (1, 2):
            self._reply(INVALID_STOP_BIT)
        else:
            self._reply(CMD_SUCCESS)

    def _cmd_A(self, nums, args):
        if not self._need(nums, 1):
            return
        if nums[0] not in (0, 1):
            self._reply(PARAM_ERROR)
            return
        self._reply(CMD_SUCCESS)
        self._echo = nums[0] == 1

    def _cmd_J(self, nums, args):
        self._reply(CMD_SUCCESS, self.part.part_id)

    def _cmd_K(self, nums, args):
        self._reply(CMD_SUCCESS, self.part.boot_version[0], self.part.boot_version[1])

    def _cmd_N(self, nums, args):
        self._reply(CMD_SUCCESS, *self.uid)

    def _cmd_P(self, nums, args):
        if not self._need(nums, 2):
            return
        if not self._valid_sectors(nums):
            self._reply(INVALID_SECTOR)
            return
        self._prepared.update(range(nums[0], nums[1] + 1))
        self._reply(CMD_SUCCESS)

    def _cmd_E(self, nums, args):
        if not self._need(nums, 2):
            return
        if self._locked:
            self._reply(CMD_LOCKED)
        elif not self._valid_sectors(nums):
            self._reply(INVALID_SECTOR)
        elif not all(s in self._prepared for s in range(nums[0], nums[1] + 1)):
            self._reply(SECTOR_NOT_PREPARED)
        else:
            for s in range(nums[0], nums[1] + 1):
                start, size = self.part.sectors[s]
                self.flash[start:start + size] = b"\xff" * size
            self._prepared.clear()
            self._reply(CMD_SUCCESS)

    def _cmd_I(self, nums, args):
        if not self._need(nums, 2):
            return
        if not self._valid_sectors(nums):
            self._reply(INVALID_SECTOR)
            return
        start = self.part.sectors[nums[0]][0]
        end = sum(self.part.sectors[nums[1]])
        for a in range(start, end, 4):
            if self.flash[a:a + 4] != b"\xff\xff\xff\xff":
                self._reply(SECTOR_NOT_BLANK, a, int.from_bytes(self.flash[a:a + 4], "little"))
                return
        self._reply(CMD_SUCCESS)

    def _cmd_C(self, nums, args):
        if not self._need(nums, 3):
            return
        dst, src, count = nums[:3]
        if self._locked:
            self._reply(CMD_LOCKED)
        elif dst % 256:
            self._reply(DST_ADDR_ERROR)
        elif src % 4:
            self._reply(SRC_ADDR_ERROR)
        elif count not in (256, 512, 1024, 4096):
            self._reply(COUNT_ERROR)
        elif not self._in_flash(dst, count):
            self._reply(DST_ADDR_NOT_MAPPED)
        elif not self._in_ram(src, count):
            self._reply(SRC_ADDR_NOT_MAPPED)
        elif not all(self._sector_of(a) in self._prepared for a in (dst, dst + count - 1)):
            self._reply(SECTOR_NOT_PREPARED)
        else:
            r = src - self.part.ram_start
            for i in range(count):
                self.flash[dst + i] &= self.ram[r + i]
            self._prepared.clear()
            self._reply(CMD_SUCCESS)

    def _cmd_M(self, nums, args):
        if not self._need(nums, 3):
            return
        a, b, count = nums[:3]
        if a % 4 or b % 4:
            self._reply(ADDR_ERROR)
            return
        if count % 4:
            self._reply(COUNT_ERROR)
            return
        x, y = self._memory(a, count), self._memory(b, count)
        if x is None or y is None:
            self._reply(ADDR_NOT_MAPPED)
            return
        for i in range(0, count, 4):
            if x[i:i + 4] != y[i:i + 4]:
                self._reply(COMPARE_ERROR, i)
                return
        self._reply(CMD_SUCCESS)

    def _cmd_G(self, nums, args):
        if not self._need(nums, 1) or len(args) < 2 or args[1] not in ("T", "A"):
            if len(nums) >= 1:
                self._reply(PARAM_ERROR)
            return
        if self._locked:
            self._reply(CMD_LOCKED)
            return
        if nums[0] % 4:
            self._reply(ADDR_ERROR)
            return
        if self._memory(nums[0], 4) is None:
            self._reply(ADDR_NOT_MAPPED)
            return
        self._reply(CMD_SUCCESS)
        self.go_count += 1
        self._state = "firmware"
        self._fw_tail = b""

    def _memory(self, addr, count):
        if self._in_flash(addr, count):
            return bytes(self.flash[addr:addr + count])
        if self._in_ram(addr, count):
            r = addr - self.part.ram_start
            return bytes(self.ram[r:r + count])
        return None

    def _cmd_W(self, nums, args):
        if not self._need(nums, 2):
            return
        addr, count = nums[:2]
        if addr % 4:
            self._reply(ADDR_ERROR)
        elif count % 4:
            self._reply(COUNT_ERROR)
        elif not self._in_ram(addr, count):
            self._reply(ADDR_NOT_MAPPED)
        else:
            self._reply(CMD_SUCCESS)
            self._data = {"addr": addr, "left": count, "block": bytearray(), "lines": 0, "bad": False}
            self._state = "write" if count else "command"

    def _write_line(self, text):
        d = self._data
        if d["lines"] == 20 or d["left"] - len(d["block"]) <= 0:
            # the checksum line of the block
            ok = (not d["bad"]) and text.isdigit() and int(text) == sum(d["block"])
            if ok and self.resend_blocks > 0:
                self.resend_blocks -= 1
                ok = False
            if self.unknown_answers > 0:
                self.unknown_answers -= 1
                self._reply("WHAT")
            elif ok:
                r = d["addr"] - self.part.ram_start
                self.ram[r:r + len(d["block"])] = d["block"]
                d["addr"] += len(d["block"])
                d["left"] -= len(d["block"])
                self._reply("OK")
            else:
                self._reply("RESEND")
            d["block"], d["lines"], d["bad"] = bytearray(), 0, False
            if d["left"] == 0:
                self._state, self._data = "command", None
            return
        data = uu_decode_line(text)
        if data is None or len(data) > d["left"] - len(d["block"]):
            d["bad"] = True
            data = data or b""
        d["block"] += data[:max(0, d["left"] - len(d["block"]))]
        d["lines"] += 1
        if d["bad"] and d["left"] - len(d["block"]) <= 0:
            d["lines"] = 20

    def _cmd_R(self, nums, args):
        if not self._need(nums, 2):
            return
        addr, count = nums[:2]
        if addr % 4:
            self._reply(ADDR_ERROR)
            return
        if count % 4:
            self._reply(COUNT_ERROR)
            return
        mem = self._memory(addr, count)
        if mem is None:
            self._reply(ADDR_NOT_MAPPED)
            return
        self._reply(CMD_SUCCESS)
        self._data = {"mem": mem, "pos": 0}
        self._state = "read"
        if not self.silent_reads:
            self._send_read_block()

    def _send_read_block(self):
        d = self._data
        block = d["mem"][d["pos"]:d["pos"] + 900]
        lines = [uu_encode_line(block[i:i + 45]) for i in range(0, len(block), 45)]
        last = len(block) % 45
        if self.shift_read_lines > 0 and len(lines) >= 2 and last % 3 != 0:
            self.shift_read_lines -= 1
            lines[0] = bytes([uu_char(44)]) + lines[0][1:]
            lines[-1] = bytes([uu_char(last + 1)]) + lines[-1][1:]
        if self.corrupt_read_lines > 0:
            self.corrupt_read_lines -= 1
            lines[0] = lines[0][:-4]
        out = bytearray()
        for line in lines:
            out += line + b"\r\n"
        total = sum(block)
        if self.corrupt_read_checksums > 0:
            self.corrupt_read_checksums -= 1
            total += 1
        if self.garble_read_checksums > 0:
            self.garble_read_checksums -= 1
            out += b"?\r\n"
        elif self.silent_read_sums:
            pass
        else:
            out += b"%d\r\n" % total
        d["len"] = len(block)
        self._send(bytes(out))

    def _read_answer(self, text):
        d = self._data
        if text == b"OK":
            d["pos"] += d["len"]
            if d["pos"] >= len(d["mem"]):
                self._state, self._data = "command", None
                return
        elif text != b"RESEND":
            # the host sent something else: the ROM ends the transfer
            self._state, self._data = "command", None
            return
        self._send_read_block()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--part", default="LPC1758", choices=sorted(PARTS))
    ap.add_argument("--link", required=True, help="symbolic link to create to the tty")
    ap.add_argument("--crystal", type=int, default=12000)
    ap.add_argument("--baud-timing", action="store_true")
    ap.add_argument("--in-firmware", action="store_true")
    ap.add_argument("--dump", help="file to write the flash to when stopped")
    a = ap.parse_args()
    chip = LpcChip(PARTS[a.part], a.crystal, a.baud_timing, a.in_firmware).start()
    os.symlink(chip.tty, a.link)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    print("ready", flush=True)
    while not done.wait(0.2):
        pass
    chip.stop()
    os.unlink(a.link)
    if a.dump:
        with open(a.dump, "wb") as f:
            f.write(chip.flash)


if __name__ == "__main__":
    main()
