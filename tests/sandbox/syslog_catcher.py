"""Binds a datagram socket at a path and records each datagram it receives
as one JSON string per line, until SIGTERM; then drains what is queued,
for at most DRAIN seconds when senders are still writing."""
import json
import os
import signal
import socket
import sys
import time

DRAIN = 2.0
path, out_path, ready_path = sys.argv[1:4]
stop = None  # when SIGTERM came


def on_term(_signo, _frame):
    global stop
    stop = time.monotonic()


signal.signal(signal.SIGTERM, on_term)
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 * 1024 * 1024)
sock.bind(path)
os.chmod(path, 0o666)
sock.settimeout(0.05)
# Room for the largest datagram a sender can pass, so that no line is cut.
buf = bytearray(1 << 20)
with open(out_path, "a", encoding="utf-8") as out:
    open(ready_path, "w").close()
    while True:
        try:
            data = bytes(buf[:sock.recv_into(buf)])
        except socket.timeout:
            if stop is not None:
                break
            continue
        except InterruptedError:
            continue
        out.write(json.dumps(data.decode("utf-8", "surrogateescape")) + "\n")
        out.flush()
        if stop is not None and time.monotonic() - stop > DRAIN:
            break
sock.close()
os.unlink(path)
