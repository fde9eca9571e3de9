#!/bin/sh
# Writes the same 64 KiB image through the direct NXP ISP path to the chip
# model, with hx420_isp and with Debian's lpc21isp, at the same rate, runs of
# the two alternating; prints both medians and their ratio, and what hx420_isp
# spends besides the line. Rates: 115200 (the housekeeper, an LPC1758 on a
# 4 MHz crystal) and 57600 (the transceiver, an LPC1778 on 12 MHz).
# The chip model spends the line time of every byte at the rate the host set.
# Usage: bench/isp.sh [RUNS [RATE...]]   (default: 5 runs, both rates)
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$src/build" -j4 --target hx420_isp >/dev/null
runs=${1:-5}
[ $# -gt 0 ] && shift
exec /usr/bin/python3 - "$src" "$runs" "${@:-115200 57600}" <<'PY'
import os, random, statistics, subprocess, sys, tempfile, time
src, runs = sys.argv[1], int(sys.argv[2])
rates = [int(r) for a in sys.argv[3:] for r in a.split()]
# by rate: the target address, its chip and crystal
TARGETS = {115200: ("0x61", "LPC1758", 4000), 57600: ("0x60", "LPC1778", 12000)}
sys.path.insert(0, os.path.join(src, "tests", "isp", "sim"))
from lpc_chip import LpcChip, PARTS

isp = os.path.join(src, "build", "tools", "hx420_isp", "hx420_isp")
tmp = tempfile.mkdtemp(prefix="hx420-bench-isp-")
image = bytes(random.Random(420).randrange(256) for _ in range(65536))
path = os.path.join(tmp, "image.bin")
with open(path, "wb") as f:
    f.write(image)

def run(part, crystal, cmd_for, check):
    with LpcChip(PARTS[part], crystal_khz=crystal, baud_timing=True) as chip:
        t = time.monotonic()
        r = subprocess.run(cmd_for(chip.tty), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=600)
        elapsed = time.monotonic() - t
        if r.returncode != 0 or not check(chip):
            sys.exit("run failed (%d): %s" % (r.returncode, r.stderr[-500:]))
        return elapsed, list(chip.log)

ours_ok = lambda chip: bytes(chip.flash[:65536]) == image
theirs_ok = lambda chip: bytes(chip.flash[32:65536]) == image[32:]   # it seals the vector table
for rate in rates:
    target, part, crystal = TARGETS[rate]
    ours_cmd = lambda tty: [isp, "-d", tty, "--writefile=%s,%s" % (target, path)]
    theirs_cmd = lambda tty: ["lpc21isp", "-bin", path, tty, str(rate), str(crystal)]
    ours, theirs = [], []
    for i in range(runs):
        t, ours_log = run(part, crystal, ours_cmd, ours_ok)
        ours.append(t)
        t, theirs_log = run(part, crystal, theirs_cmd, theirs_ok)
        theirs.append(t)
    # the fixed cost of a session: connect, a 4-byte read, start
    connect, _ = run(part, crystal, lambda tty: [isp, "-d", tty, "--readfile=%s,0,4,%s" % (
        target, os.path.join(tmp, "x"))], lambda c: True)
    mo, mt = statistics.median(ours), statistics.median(theirs)
    wire = 65536 * 4 / 3 * 62 / 60 * 10 / rate   # the UU lines alone on the line
    print("image 64 KiB, direct ISP, %s, %d Bd, %d runs each" % (part, rate, runs))
    print("hx420_isp  median %6.2f s  (runs: %s)" % (mo, " ".join("%.2f" % x for x in ours)))
    print("lpc21isp   median %6.2f s  (runs: %s)" % (mt, " ".join("%.2f" % x for x in theirs)))
    print("ratio hx420_isp/lpc21isp  %.2f" % (mo / mt))
    print("where hx420_isp's time goes:")
    # hx420_isp's pacing: each line is given the time of the line and ten more
    # characters, in whole ms
    pacing = 0
    for chunk in range(64):
        for off in range(0, 1024, 45):
            n = min(45, 1024 - off)
            pacing += ((1 + 4 * ((n + 2) // 3) + 1) * 10000 + 100000) // rate
    print("  UU data lines on the line      %5.2f s" % wire)
    print("  hx420_isp's pacing of lines    %5.2f s" % (pacing / 1000))
    print("  session: connect, read, start  %5.2f s" % connect)
    print("  commands sent: hx420_isp %d, lpc21isp %d" % (len(ours_log), len(theirs_log)))
    print("  erases: hx420_isp %d sectors, lpc21isp %d commands" % (
        sum(1 for l in ours_log if l.startswith("E ")), sum(1 for l in theirs_log if l.startswith("E "))))
    print("  copies: hx420_isp %d, lpc21isp %d" % (
        sum(1 for l in ours_log if l.startswith("C ")), sum(1 for l in theirs_log if l.startswith("C "))))
os.remove(path)
for name in os.listdir(tmp):
    os.remove(os.path.join(tmp, name))
os.rmdir(tmp)
PY
