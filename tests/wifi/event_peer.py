"""A control socket that sends event messages: as fast as they go to the
first client that attached, until it goes (a daemon flooding a monitor), or
one every PERIOD seconds to every client that attached.

Usage: event_peer.py [--answer] [--no-attach-reply] [--period S] [--backlog] PATH
  --answer           answers the commands of a wpa_test run as wpa_supplicant
                     would (otherwise only "ATTACH" is answered)
  --no-attach-reply  "ATTACH" gets no reply: only the events follow
  --period S         one event to each attached client every S seconds
                     instead of a flood
  --backlog          a send buffer of 32 MiB, so that the queue of the flooded
                     client holds tens of thousands of events
The flood fills at most half of the send buffer, which every client's queue
draws on: a reply always finds room."""
import argparse
import array
import fcntl
import os
import socket
import termios
import time

REPLIES = {
    "PING": "PONG\n",
    "INTERFACES": "wl0\n",
    "GET_CAPABILITY eap": "MD5 TLS PEAP\n",
    "LIST_NETWORKS": "network id / ssid / bssid / flags\n0\tHome\tany\t[CURRENT]\n",
    "STATUS": "wpa_state=COMPLETED\nssid=Home\n",
    "SAVE_CONFIG": "OK\n",
}
EVENT = b"<2>CTRL-EVENT-SCAN-RESULTS "


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--answer", action="store_true")
    p.add_argument("--no-attach-reply", action="store_true")
    p.add_argument("--period", type=float)
    p.add_argument("--backlog", action="store_true")
    p.add_argument("path")
    a = p.parse_args()

    os.makedirs(os.path.dirname(a.path), exist_ok=True)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    if a.backlog:
        s.setsockopt(socket.SOL_SOCKET, getattr(socket, "SO_SNDBUFFORCE", 32), 32 << 20)
    s.bind(a.path)
    s.setblocking(False)
    room = s.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF) // 2

    def queued():
        n = array.array("i", [0])
        fcntl.ioctl(s.fileno(), termios.TIOCOUTQ, n)  # SIOCOUTQ: what the clients have not read
        return n[0]

    clients = []  # those still there, in the order they attached
    flooded = None  # the first client that attached, until it goes
    next_event = time.monotonic()

    def send(data, to, wait):  # waits up to `wait` seconds for room
        end = time.monotonic() + wait
        while True:
            try:
                s.sendto(data, to)
                return True
            except BlockingIOError:
                if time.monotonic() >= end:
                    return False
                time.sleep(0.0001)
            except OSError:  # the client has gone
                if to in clients:
                    clients.remove(to)
                return False

    while True:
        while True:
            try:
                data, client = s.recvfrom(8192)
            except BlockingIOError:
                break
            command = data.decode(errors="replace")
            reply = None
            if command == "ATTACH":
                clients.append(client)
                if flooded is None:
                    flooded = client
                reply = None if a.no_attach_reply else "OK\n"
            elif a.answer:
                reply = REPLIES.get(command, "UNKNOWN COMMAND\n")
            if reply is not None:
                send(reply.encode(), client, 1)
        if a.period is None:
            if flooded in clients and queued() < room:
                for _ in range(100):  # a burst between the looks at the queue
                    if not send(EVENT, flooded, 0):
                        break
            else:
                time.sleep(0.0001)
        else:
            now = time.monotonic()
            if now >= next_event:
                for client in list(clients):
                    send(EVENT, client, 0)
                next_event = now + a.period
            time.sleep(0.01)


if __name__ == "__main__":
    main()
