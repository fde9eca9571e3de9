"""Shows hx420_cmd talking to the controller simulator on a pseudo-terminal.

    /usr/bin/python3 tests/serial/demo.py BUILD_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sim.controller import Controller, device_record  # noqa: E402


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "build")
    cmd = os.path.join(build, "tools", "hx420_cmd", "hx420_cmd")
    with Controller() as sim:
        sim.devinfo[0x65] = device_record(1, 4711, 24, details=b"\x01\x02")
        runs = [
            ["-t", "0x60", "--execute=getversion", "--execute=getallversions", "--execute=getblversion"],
            ["-t", "0x65", "--execute=setdevinfo,1,4712,as5410,1", "--execute=getdevinfo"],
            ["-t", "0x61", "--execute=transmitterversion", "--execute=calibrate,1", "--execute=reset"],
        ]
        status = 0
        for args in runs:
            argv = [cmd, "-d", sim.path, "-v"] + args
            print("$ hx420_cmd " + " ".join(argv[1:]), flush=True)
            p = subprocess.run(argv, capture_output=True, text=True, timeout=60)
            sys.stdout.write(p.stdout)
            sys.stdout.write("".join("  (stderr) " + line + "\n" for line in p.stderr.splitlines()))
            print("  exit code %d" % p.returncode)
            status |= p.returncode
        sim.settle()
        print("frames the simulated controller received:")
        for r in sim.received:
            f = r.frame
            print("  cmd 0x%04X  %02X->%02X  seq 0x%04X  data %s" % (f.cmd, f.src, f.dst, f.seq, f.data.hex(" ") or "-"))
    return status


if __name__ == "__main__":
    sys.exit(main())
