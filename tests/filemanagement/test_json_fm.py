"""shared_test --json-fm from outside: a request file answered by the file
manager on a temporary tree, printed request and answer, run in the sandbox
with the working directory as the sides' root."""
import collections
import json
import os
import re
import socket
import unittest

from hx420test import TempDir, program, sandbox_run

SHARED_TEST = program("shared_test", "shared_test")


def json_fm(tmp, request, card=None):
    """Runs shared_test --json-fm on the request (a text) with tmp/tree as the
    working directory; the internal store lives below tmp/card."""
    req = tmp.file("request.json", request)
    ini = "[dirs]\nsdcard_internal=%s\n" % (card or os.path.join(tmp.path, "card"))
    return sandbox_run([SHARED_TEST, "--json-fm", req], general_ini=ini, syslog=False,
                       cwd=os.path.join(tmp.path, "tree"))


def status_calls(trace, directory):
    """Stat-family calls in an strace record, counted by the name of the entry
    of directory that each one reads (a bare name is taken as relative to the
    directory's descriptor)."""
    counts = collections.Counter()
    with open(trace) as f:
        for line in f:
            m = re.search(r'\b\w*stat\w*\((?:(?:AT_FDCWD|\d+), )?"([^"]*)"', line)
            if m and (os.path.dirname(m.group(1)) == directory or "/" not in m.group(1)):
                counts[os.path.basename(m.group(1))] += 1
    return counts


def result(out):
    """The answer printed after "Result: "."""
    return json.loads(out.split("Result: \n", 1)[1])


class JsonFm(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        # One entry of each kind, so that the printed order is fixed.
        self.tmp.file("tree/docs/a.txt", "a")
        self.tmp.file("tree/notes", "n")
        os.symlink("missing", os.path.join(self.tmp.path, "tree", "dangling"))
        os.mkfifo(os.path.join(self.tmp.path, "tree", "fifo"))
        self.tmp.file("card/user-space/internal.txt", "i")

    def tearDown(self):
        self.tmp.cleanup()

    def test_list_prints_the_request_and_the_answer_in_styled_form(self):
        r = json_fm(self.tmp, '{"Browse": {"Action": {"Cmd": 6, "Flags": 1,'
                              ' "LocationLeft": {"Path": "/"}}}}')
        self.assertEqual((r.returncode, r.err), (0, ""))
        self.assertEqual(r.out, """Request: 
{
   "Browse" : {
      "Action" : {
         "Cmd" : 6,
         "Flags" : 1,
         "LocationLeft" : {
            "Path" : "/"
         }
      }
   }
}


Result: 
{
   "Browse" : {
      "Action" : {
         "Cmd" : 6,
         "Flags" : 1,
         "LocationLeft" : {
            "Path" : "/"
         }
      },
      "LocationLeft" : {
         "DeviceId" : 0,
         "Path" : "/",
         "Struct" : {
            "Dirs" : [ "docs" ],
            "Files" : {
               "NoExtention" : [ "notes" ]
            },
            "Others" : [ "fifo" ],
            "SymLink" : {
               "dangling" : "missing"
            }
         }
      }
   },
   "error" : {
      "code" : 0,
      "text" : ""
   }
}

""")

    def test_a_listing_reads_a_status_only_to_see_where_a_link_leads(self):
        # One entry of every kind, listed under strace: where the directory
        # tells each entry's kind, only a link takes a status call, that of
        # its target; on a file system that tells no kinds (ext4 made without
        # file types, mounted in the sandbox), each entry takes one for its
        # own kind, and a link one more.
        links = {"to-notes": "notes", "to-docs": "docs", "dangling": "missing", "loop": "loop"}
        script = """set -e
            if [ -n "$2" ]; then
              truncate -s 4M "$2"
              mkfs.ext4 -q -F -O ^filetype,^has_journal "$2"
              mount -o loop "$2" "$1"
            fi
            mkdir "$1/tree" && cd "$1/tree"
            : >notes; : >.dot; mkdir docs; mkfifo fifo
            python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("socket")'
            """ + "".join("ln -s %s %s\n" % (t, n) for n, t in links.items()) + """
            shift 2
            exec strace -f -qq -e trace=%stat,%lstat,%fstat -e signal=none "$@"
            """
        env = dict(os.environ)  # the leak checker cannot run under ptrace
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        req = self.tmp.file("request.json", '{"Browse": {"Action": {"Cmd": 6,'
                                            ' "LocationLeft": {"Path": "/"}}}}')
        for image, own, link in ((None, 0, 1), ("untyped.ext4", 1, 2)):
            with self.subTest(image=image):
                root = os.path.join(self.tmp.path, image or "typed")
                os.mkdir(root + ".d")
                trace = root + ".strace"
                r = sandbox_run(["sh", "-c", script, "sh", root + ".d",
                                 root if image else "", "-o", trace, SHARED_TEST, "--json-fm",
                                 req], general_ini="", syslog=False, env=env)
                self.assertEqual((r.returncode, r.err), (0, ""))
                listing = result(r.out)["Browse"]["LocationLeft"]["Struct"]
                self.assertEqual({k: sorted(v) if isinstance(v, list) else v
                                  for k, v in listing.items()}, {
                    "Dirs": ["docs", "to-docs"], "Files": [".dot", "notes"],
                    "Others": ["fifo", "socket"],
                    "SymLink": {"to-notes": "notes", "dangling": "missing", "loop": "loop"}})
                calls = status_calls(trace, os.path.join(root + ".d", "tree"))
                names = ["notes", ".dot", "docs", "fifo", "socket"] + list(links)
                self.assertEqual({n: calls[n] for n in names},
                                 {n: link if n in links else own for n in names})

    def test_device_254_roots_the_side_at_the_internal_store(self):
        r = json_fm(self.tmp, '{"Browse": {"Action": {"Cmd": 6,'
                              ' "LocationRight": {"Path": "/", "DeviceId": 254}}}}')
        self.assertEqual((r.returncode, r.err), (0, ""))
        side = result(r.out)["Browse"]["LocationRight"]
        self.assertEqual(side, {"DeviceId": 254, "Path": "/",
                                "Struct": {"Files": ["internal.txt"]}})

    def test_device_list_on_this_machine_holds_only_the_internal_store(self):
        for request, devices in (
                ('{"DeviceList": {}}', [{"Index": 254, "Name": "internal"}]),
                ('{"DeviceList": {"DeviceListGroup": 1}}',
                 {"mmc": [{"Index": 254, "Name": "internal"}], "usb": []})):
            with self.subTest(request=request):
                r = json_fm(self.tmp, request)
                self.assertEqual((r.returncode, r.err), (0, ""))
                self.assertTrue(r.out.startswith("Request: \n"))  # no device announced
                self.assertEqual(result(r.out), {"error": {"code": 0, "text": ""},
                                                 "DeviceList": {"Devices": devices}})

    def test_errors_travel_in_the_answer_and_the_test_succeeds(self):
        cases = [
            ('{"Browse": {"Action": {"Cmd": 2}}}', 1857, r"No location location given\."),
            ('{"Browse": {"Action": {"Cmd": 5, "LocationLeft": {"Path": "/%s%n"}}}}', 6,
             r"No such file or directory: /%s%n\."),
            ('{"Browse": {"Action": {"Cmd": 3, "Direction": 0, "LocationLeft": {"Path": "/"},'
             ' "LocationRight": {"Path": "/docs"}}}}', 0x748, r"Cannot copy into itself: .*"),
            # The working directory is the sides' root: it stays.
            ('{"Browse": {"Action": {"Cmd": 5, "LocationLeft": {"Path": ""}}}}', 0x749,
             r"Cannot remove, move or overwrite a protected directory: .*"),
        ]
        for request, code, text in cases:
            with self.subTest(request=request):
                r = json_fm(self.tmp, request)
                self.assertEqual((r.returncode, r.err), (0, ""))
                error = result(r.out)["error"]
                self.assertEqual(error["code"], code)
                self.assertRegex(error["text"], "^" + text + r" [a-z-]+\.cpp:\d+,$")
        self.assertEqual(sorted(os.listdir(os.path.join(self.tmp.path, "tree", "docs"))),
                         ["a.txt"])

    def test_a_mounted_stick_and_the_internal_store_are_neither_removed_nor_moved(self):
        # A tmpfs mounted in the sandbox, named as a FAT stick in a mount
        # table laid over the program's own: the start-up moves both current
        # directories onto it, while the roots stay at the working directory.
        # The stick is mounted again below the tree, in holder/inner.
        # Each request runs in a fresh shared_test on the same mount; what is
        # left on the stick and in the internal store is listed at the end.
        stick = os.path.join(self.tmp.path, "usb0")
        os.mkdir(stick)
        table = self.tmp.file("mounts", "/dev/sda1 %s vfat rw 0 0\n" % stick)
        ini = self.tmp.file("general.ini", "[dirs]\nsdcard_internal=%s\n"
                            % os.path.join(self.tmp.path, "card"))
        refused = [
            # The stick, as each side's current directory, in every spelling.
            '"Cmd": 5, "LocationLeft": {"Path": ""}',
            '"Cmd": 5, "LocationLeft": {"Path": "."}',
            '"Cmd": 5, "LocationLeft": {"Path": "./"}',
            '"Cmd": 5, "LocationRight": {"Path": "photos/.."}',
            '"Cmd": 5, "LocationRight": {"Path": "photos//..//"}',
            '"Cmd": 5, "LocationLeft": {"Path": "/../usb0"}',
            # A directory that holds another mount of the stick.
            '"Cmd": 5, "LocationLeft": {"Path": "/holder"}',
            # Moved away, or replaced, from either side.
            '"Cmd": 2, "Direction": 0, "LocationLeft": {"Path": "."},'
            ' "LocationRight": {"Path": "/moved"}',
            '"Cmd": 2, "Direction": 1, "LocationLeft": {"Path": "/../usb0"},'
            ' "LocationRight": {"Path": "photos/.."}',
            # The internal store, and what holds it.
            '"Cmd": 5, "LocationLeft": {"Path": "../card/user-space/"}',
            '"Cmd": 5, "LocationRight": {"Path": "/../card"}',
            '"Cmd": 2, "Direction": 0, "LocationLeft": {"Path": "/../card/user-space"},'
            ' "LocationRight": {"Path": "/moved"}',
        ]
        allowed = [
            # A copy into the stick, and a remove of what lies on it.
            '"Cmd": 3, "Direction": 0, "LocationLeft": {"Path": "/docs/a.txt"},'
            ' "LocationRight": {"Path": ""}',
            '"Cmd": 5, "LocationLeft": {"Path": "/../usb0/photos/old"}',
        ]
        requests = [self.tmp.file("rq%d.json" % i, '{"Browse": {"Action": {%s}}}' % a)
                    for i, a in enumerate(refused + allowed)]
        script = """set -e
            stick=$1 table=$2 listing=$3; shift 3
            mount -t tmpfs tmpfs "$stick"
            mkdir -p "$stick/photos/old"; echo p >"$stick/photos/p.jpg"; echo n >"$stick/notes"
            mkdir -p holder/inner && mount --bind "$stick" holder/inner
            for rq in "$@"; do
              sh -c 'mount --bind "$1" /proc/$$/mounts && exec "$2" --json-fm "$3"' \\
                sh "$table" "$SHARED_TEST" "$rq" >"$rq.out"
            done
            cd "$stick" && find . | sort >"$listing"
            """
        listing = os.path.join(self.tmp.path, "listing")
        env = dict(os.environ, SHARED_TEST=SHARED_TEST)
        r = sandbox_run(["sh", "-c", script, "sh", stick, table, listing] + requests,
                        put={"/etc/daemons/general.ini": ("file", ini)}, syslog=False,
                        cwd=os.path.join(self.tmp.path, "tree"), env=env)
        self.assertEqual((r.returncode, r.err), (0, ""))
        for action, rq in zip(refused + allowed, requests):
            with self.subTest(action=action):
                with open(rq + ".out") as f:
                    out = f.read()
                self.assertTrue(out.startswith("Find a device\nRequest: \n"))
                error = result(out)["error"]
                if action in refused:
                    self.assertEqual(error["code"], 0x749)
                    self.assertRegex(error["text"], r"^Cannot remove, move or overwrite a "
                                     r"protected directory: /.* [a-z-]+\.cpp:\d+,$")
                else:
                    self.assertEqual(error, {"code": 0, "text": ""})
        with open(listing) as f:
            self.assertEqual(f.read().split(), [".", "./a.txt", "./notes", "./photos",
                                                "./photos/p.jpg"])
        self.assertEqual(os.listdir(os.path.join(self.tmp.path, "card", "user-space")),
                         ["internal.txt"])
        self.assertFalse(os.path.exists(os.path.join(self.tmp.path, "moved")))

    def test_a_request_file_that_is_not_json_ends_the_run_before_the_request(self):
        for content in ('{"Browse": ', None):
            with self.subTest(content=content):
                req = self.tmp.file("bad.json", content) if content else "/nonexistent.json"
                r = sandbox_run([SHARED_TEST, "--json-fm", req], syslog=False,
                                cwd=os.path.join(self.tmp.path, "tree"))
                self.assertEqual((r.returncode, r.out), (1, ""))
                self.assertRegex(r.err, re.compile(
                    r"^MsgException: code - 1793 text -  Error parsing file " + re.escape(req)
                    + r": \* Line 1, Column \d+\n.* test-json\.cpp:\d+\n$", re.S))


if __name__ == "__main__":
    unittest.main()
