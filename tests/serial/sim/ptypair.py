"""A raw pseudo-terminal pair: the program under test opens the slave's path,
the simulator reads and writes the master.

The slave is set raw before the program opens it, and one slave descriptor
stays open for the pair's life, so that the master does not read EIO while
the program closes and reopens the port.
"""
import os
import select
import termios
import tty


class PtyPair:
    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)

    def read(self, timeout):
        """Bytes that arrive within timeout seconds (b"" when none)."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return b""
        try:
            return os.read(self.master, 4096)
        except (BlockingIOError, OSError):
            return b""

    def write(self, data):
        view = memoryview(bytes(data))
        while view:
            try:
                n = os.write(self.master, view)
            except BlockingIOError:
                select.select([], [self.master], [], 0.1)
                continue
            view = view[n:]

    def speed(self):
        """The rate the program set on the line (termios constant)."""
        return termios.tcgetattr(self.master)[5]

    def slave_attrs(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
