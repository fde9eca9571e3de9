"""shared_test --mount in the sandbox's private mount namespace: tmpfs, an
ext2 image on a loop device (attached and detached by the test), read-only
remounts seen by findmnt, and the errors."""
import json
import re
import os
import subprocess
import unittest

from hx420test import TempDir, program, sandbox_run

SHARED_TEST = program("shared_test", "shared_test")
MOUNT_PROBE = program("tests", "console", "mount_probe")

# Runs shared_test --mount on each request file given, printing after each
# run "rc=N" and what findmnt says of the point (or "none").
STEPS = r"""
point=$1; shift
for req in "$@"; do
  case "$req" in
    umount) umount "$point"; continue ;;
  esac
  "$SHARED_TEST" --mount "$req" 2>&1
  echo "rc=$?"
  findmnt -n -o FSTYPE,OPTIONS --mountpoint "$point" | tail -n 1 | cut -d, -f1 || true
  [ -n "$(findmnt -n --mountpoint "$point")" ] || echo none
done
"""


def request(tmp, name, **members):
    return tmp.file(name, json.dumps(members))


def run_steps(point, requests, prelude="", wrap=()):
    script = prelude + "\nmkdir -p " + point + "\n" + STEPS
    cmd = list(wrap) + ["/bin/bash", "-c", script, "steps", point] + list(requests)
    r = sandbox_run(cmd, syslog=False, env=dict(os.environ, SHARED_TEST=SHARED_TEST))
    return r


class Tmpfs(unittest.TestCase):
    def test_mount_remount_and_flags(self):
        with TempDir() as tmp:
            p = "/run/m"
            steps = [
                request(tmp, "rw.json", mount=1, dev="tmpfs", point=p, fs="tmpfs", rw=1),
                request(tmp, "ro-remount.json", mount=3, dev="tmpfs", point=p, fs="tmpfs", rw=0),
                request(tmp, "rw-remount.json", mount="3", dev="tmpfs", point=p, fs="tmpfs",
                        rw="2"),
                "umount",
                request(tmp, "ro.json", mount=1, dev="tmpfs", point=p, fs="tmpfs", rw=0),
            ]
            r = run_steps(p, steps)
            self.assertEqual(r.returncode, 0, r.err)
            self.assertEqual(r.out.split("\n"), [
                "rc=0", "tmpfs  rw",
                "rc=0", "tmpfs  ro",
                "rc=0", "tmpfs  rw",
                "rc=0", "tmpfs  ro", ""])


class Ext2OnLoop(unittest.TestCase):
    def test_image_mounted_refused_twice_remounted_read_only_and_back(self):
        with TempDir() as tmp:
            image = os.path.join(tmp.path, "card.img")
            with open(image, "wb") as f:
                f.truncate(4 << 20)
            subprocess.run(["mkfs.ext2", "-q", "-F", image], check=True)
            p = "/run/card"
            # The device is known only inside: the requests are written there.
            prelude = r"""
dev=$(losetup -f --show "%s") || exit 99
trap 'umount -R %s 2>/dev/null; losetup -d "$dev"' EXIT
while read -r kind rw name; do
  printf '{"mount": %%s, "dev": "%%s", "point": "%s", "fs": "ext2", "rw": %%s}' \
    "$kind" "$dev" "$rw" > "%s/$name.json"
done <<'END'
1 1 rw
3 0 ro-remount
3 1 rw-remount
END
""" % (image, p, p, tmp.path)
            d = tmp.path + "/"
            steps = [d + "rw.json", d + "rw.json", d + "ro-remount.json", d + "rw-remount.json"]
            r = run_steps(p, steps, prelude=prelude)
            self.assertEqual(r.returncode, 0, r.err)
            self.assertEqual(r.out.split("\n"), [
                "rc=0", "ext2   rw",
                "error: Error while mounting: Device or resource busy", "rc=1", "ext2   rw",
                "rc=0", "ext2   ro",
                "rc=0", "ext2   rw", ""])
            # The test's loop device is gone again.
            listed = subprocess.run(["losetup", "-j", image], stdout=subprocess.PIPE, text=True)
            self.assertEqual(listed.stdout, "")


class Errors(unittest.TestCase):
    def test_errors_of_the_request_and_of_the_mount(self):
        with TempDir() as tmp:
            p = "/run/m"
            not_json = tmp.file("bad%s.json", '{"mount": 1,')
            cases = [
                (request(tmp, "no-point.json", mount=1, dev="tmpfs", point="/run/none",
                         fs="tmpfs", rw=1),
                 "error: Error while mounting: No such file or directory\nrc=1\nnone\n"),
                (request(tmp, "no-fs.json", mount=1, dev="tmpfs", point=p, rw=1),
                 "error: No such node (fs)\nrc=1\nnone\n"),
                (request(tmp, "no-such-fs.json", mount=1, dev="tmpfs", point=p, fs="nofs", rw=1),
                 "error: Error while mounting: No such device\nrc=1\nnone\n"),
                (request(tmp, "remount-nothing.json", mount=3, dev="tmpfs", point=p, fs="tmpfs",
                         rw=0),
                 "error: Error while mounting: Invalid argument\nrc=1\nnone\n"),
                (not_json, None),
                (os.path.join(tmp.path, "missing.json"), None),
            ]
            for req, out in cases:
                with self.subTest(request=os.path.basename(req)):
                    r = run_steps(p, [req])
                    if out is None:
                        self.assertRegex(r.out, r"^MsgException: code - 1793 text -  Error parsing "
                                         + re.escape(req)
                                         + r" test-mount\.cpp:\d+\nrc=1\nnone\n$")
                    else:
                        self.assertEqual(r.out, out)

    def test_without_the_right_to_mount(self):
        with TempDir() as tmp:
            p = "/run/m"
            req = request(tmp, "rw.json", mount=1, dev="tmpfs", point=p, fs="tmpfs", rw=1)
            r = run_steps(p, [req], wrap=["setpriv", "--bounding-set=-sys_admin",
                                          "--inh-caps=-sys_admin", "--"])
            self.assertEqual(r.out, "error: Error while mounting: Operation not permitted\n"
                                    "rc=1\nnone\n")


class RemountOfMediaMountTest(unittest.TestCase):
    def test_device_remounted_read_only(self):
        script = r"""
mount -t tmpfs tmpfs /media && mkdir /media/mount-test || exit 99
"$1" tmpfs
mount -t tmpfs card /media/mount-test
"$1" card
findmnt -n -o SOURCE,OPTIONS --mountpoint /media/mount-test | cut -d, -f1
"""
        r = sandbox_run(["/bin/bash", "-c", script, "probe", MOUNT_PROBE], syslog=False)
        self.assertEqual(r.out, "error: Error while mounting: Invalid argument\n0\ncard   ro\n")


if __name__ == "__main__":
    unittest.main()
