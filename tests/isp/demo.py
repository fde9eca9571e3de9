"""Shows hx420_isp flashing and reading back simulated controllers: an NXP LPC
chip on the tty, one behind the housekeeper's byte tunnel, and a controller's
bootloader behind the housekeeper's frame forwarding.

    /usr/bin/python3 tests/isp/demo.py BUILD_DIR
"""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "sim"))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
from lpc_chip import LpcChip, PARTS  # noqa: E402
from routes import BootloaderNode, Housekeeper, LPC11_SECTORS  # noqa: E402


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
    isp = os.path.join(build, "tools", "hx420_isp", "hx420_isp")
    os.environ.setdefault("HX420_BUILD", build)
    from isptest import fw_file  # noqa: E402
    tmp = tempfile.mkdtemp(prefix="hx420-isp-demo-")
    ok = True

    def run(args, shown):
        r = subprocess.run([isp, "-vvv", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=300)
        print("$ hx420_isp -vvv " + " ".join(shown))
        for line in r.stderr.decode(errors="replace").splitlines():
            print("  " + line)
        print("  exit code %d" % r.returncode)
        return r.returncode

    def check(what, good):
        nonlocal ok
        ok = ok and good
        print("  %s: %s" % (what, "byte-exact" if good else "DIFFERS"))

    def path(name, data=None):
        p = os.path.join(tmp, name)
        if data is not None:
            with open(p, "wb") as f:
                f.write(data)
        return p

    rng = random.Random(4)
    data = bytes(rng.randrange(256) for _ in range(8192))
    img, back = path("image.bin", data), path("back.bin")
    try:
        print("== NXP ISP, the housekeeper's chip (0x61, LPC1758) on the tty")
        with LpcChip(PARTS["LPC1758"], crystal_khz=4000) as chip:
            run(["-d", chip.tty, "--writefile=0x61," + img], ["-d", "TTY", "--writefile=0x61,image.bin"])
            check("flash after writing", bytes(chip.flash[:len(data)]) == data)
            run(["-d", chip.tty, "--reinvokeisp", "--readfile=0x61,0,8192," + back],
                ["-d", "TTY", "--reinvokeisp", "--readfile=0x61,0,8192,back.bin"])
            check("file read back", open(back, "rb").read() == data)

        print("== NXP ISP, the left switch (0x63, LPC1114) through the housekeeper's tunnel")
        with Housekeeper() as hk:
            chip = hk.add_chip(0x63, lambda out: LpcChip(PARTS["LPC1114"], output=out))
            run(["-d", hk.path, "--writefile=0x63," + img], ["-d", "TTY", "--writefile=0x63,image.bin"])
            check("flash after writing", bytes(chip.flash[:len(data)]) == data)
            run(["-d", hk.path, "--reinvokeisp", "--readfile=0x63,0,8192," + back],
                ["-d", "TTY", "--reinvokeisp", "--readfile=0x63,0,8192,back.bin"])
            check("file read back", open(back, "rb").read() == data)

        print("== bootloader, the left switch (0x63) through the housekeeper's forwarding")
        fw = fw_file(0x2003, data[:3000], flash_address=0x1000, sectors=(1,))
        node = BootloaderNode(0x63, 921600, 38400, 0x20FF, sectors=LPC11_SECTORS)
        with Housekeeper([node]) as hk:
            run(["-d", hk.path, "--writebootloader=0x63," + path("switch.fw", fw)],
                ["-d", "TTY", "--writebootloader=0x63,switch.fw"])
        check("controller's flash", bytes(node.flash[0x1000:0x1000 + len(fw) - 512]) == fw[512:])
    finally:
        for name in os.listdir(tmp):
            os.remove(os.path.join(tmp, name))
        os.rmdir(tmp)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
