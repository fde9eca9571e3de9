"""A stand-in for the JSON request daemon: binds a Unix stream socket, takes
one connection, reads one framed string (16 zero-padded decimal digits, then
the bytes) and answers as the mode says.

Usage: xmlrq_peer.py MODE SOCKET [RECORD]
  echo      answers the request text as it came, in one write
  split     answers the request text in pieces of 1 to 7 bytes, header too
  close     reads the request, then closes without answering
  hangup    closes the connection before reading anything
  garbage   answers a header that is not all digits
  notjson   answers the text "not json"
  deep      answers arrays nested deeper than a JSON reader goes
  huge      announces an answer of 100 MiB, sends 4 KiB of it and closes
RECORD, when given, receives the request bytes as they came, header included.
"""
import os
import socket
import sys
import time


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            break
        data += part
    return data


def frame(text):
    return b"%016d" % len(text) + text


def main():
    mode, path = sys.argv[1], sys.argv[2]
    record = sys.argv[3] if len(sys.argv) > 3 else None
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    srv.bind(path + ".new")  # appears under its name only once listening
    srv.listen(1)
    os.rename(path + ".new", path)
    conn, _ = srv.accept()
    if mode == "hangup":
        conn.close()
        return
    header = read_exact(conn, 16)
    body = read_exact(conn, int(header)) if header.isdigit() else b""
    if record:
        with open(record, "wb") as f:
            f.write(header + body)
    if mode == "echo":
        conn.sendall(frame(body))
    elif mode == "split":
        data = frame(body)
        i, step = 0, 1
        while i < len(data):
            conn.sendall(data[i:i + step])
            time.sleep(0.001)
            i += step
            step = step % 7 + 1
    elif mode == "garbage":
        conn.sendall(b"0000000000abcdef" + body)
    elif mode == "notjson":
        conn.sendall(frame(b"not json"))
    elif mode == "deep":
        conn.sendall(frame(b"[" * 2000 + b"]" * 2000))
    elif mode == "huge":
        conn.sendall(b"%016d" % (100 << 20) + b"x" * 4096)
    conn.close()


if __name__ == "__main__":
    main()
