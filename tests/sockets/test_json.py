"""shared_test --json end to end: the request goes as one framed string to a
peer bound at /var/run/xmlrq.sock inside the sandbox, and the answer is
printed, whatever the peer does."""
import os
import re
import unittest

from hx420test import TempDir, program, sandbox_run, with_peer

SHARED_TEST = program("shared_test", "shared_test")
PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xmlrq_peer.py")
SOCKET = "/var/run/xmlrq.sock"
REQUEST = '{"Action": "Browse", "LocationLeft": {"Path": "/", "Sort": [1, 2]}, "Text": "\u00e4\\"x"}'
STYLED = ('{\n   "Action" : "Browse",\n   "LocationLeft" : {\n      "Path" : "/",\n'
          '      "Sort" : [ 1, 2 ]\n   },\n   "Text" : "\\u00e4\\"x"\n}\n')
OUTPUT = re.compile(r"TestJson:\n(.*)\nRequest: \n(.*)\n\nAnswer: \n(.*)\n", re.S)


def run_json(request_file, mode=None, record=None):
    cmd = [SHARED_TEST, "--json", request_file]
    if mode:
        peer = ["/usr/bin/python3", PEER, mode, SOCKET] + ([record] if record else [])
        cmd = with_peer(peer, SOCKET, cmd)
    return sandbox_run(cmd, timeout=60)


class Answers(unittest.TestCase):
    def test_request_goes_as_printed_and_the_answer_is_printed(self):
        with TempDir() as tmp:
            req = tmp.file("request.json", REQUEST)
            for mode in ("echo", "split"):
                with self.subTest(mode=mode):
                    record = os.path.join(tmp.path, mode + ".wire")
                    r = run_json(req, mode, record)
                    self.assertEqual((r.returncode, r.err), (0, ""))
                    self.assertEqual(r.out, "TestJson:\n%s\nRequest: \n%s\n\nAnswer: \n%s\n"
                                     % (req, STYLED, STYLED))
                    with open(record, "rb") as f:
                        wire = f.read()
                    body = STYLED.encode()
                    self.assertEqual(wire, b"%016d" % len(body) + body)

    def test_peer_that_gives_no_answer_prints_null(self):
        with TempDir() as tmp:
            req = tmp.file("request.json", REQUEST)
            # A request larger than the socket's buffers, so that the peer
            # that hangs up is gone while it is still being sent.
            big = tmp.file("big.json", '{"Data": "%s"}' % ("x" * (4 << 20)))
            for mode, file in (("close", req), ("garbage", req), ("notjson", req),
                               ("deep", req), ("hangup", big)):
                with self.subTest(mode=mode):
                    r = run_json(file, mode)
                    self.assertEqual((r.returncode, r.err), (0, ""))
                    m = OUTPUT.fullmatch(r.out)
                    self.assertIsNotNone(m, r.out[:300])
                    self.assertEqual(m.group(1), file)
                    self.assertEqual(m.group(3), "null\n")
                    closed = [l for l in r.syslog if l.text == "Connection closed by other side"]
                    if mode == "hangup":
                        self.assertTrue(closed, r.syslog)
                        self.assertEqual(closed[0].priority, 134)


class Failures(unittest.TestCase):
    def test_no_daemon_listening_ends_the_test_after_the_request(self):
        with TempDir() as tmp:
            req = tmp.file("request.json", REQUEST)
            r = run_json(req)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.out, "TestJson:\n%s\nRequest: \n%s\n\n" % (req, STYLED))
            self.assertEqual(r.err, "error: Connection failed /var/run/xmlrq.sock: "
                                    "No such file or directory\n")

    def test_answer_larger_than_any_is_refused_unread(self):
        # Announced 100 MiB: refused at the header, with nothing taken for it.
        with TempDir() as tmp:
            req = tmp.file("request.json", REQUEST)
            r = run_json(req, "huge")
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.out, "TestJson:\n%s\nRequest: \n%s\n\n" % (req, STYLED))
            self.assertRegex(r.err, r"^error: Answer larger than the limit of 16 MiB refused "
                                    r"test-json\.cpp:\d+,\n\Z")

    def test_request_file_that_is_no_json_is_refused_before_the_request(self):
        with TempDir() as tmp:
            for name, content in (("syntax.json", '{"Action": }'), ("missing.json", None)):
                with self.subTest(name=name):
                    path = tmp.file(name, content) if content else os.path.join(tmp.path, name)
                    r = run_json(path, "echo")
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.out, "TestJson:\n%s\n" % path)
                    self.assertRegex(r.err, r"^MsgException: code - 1793 text -  Error parsing "
                                     r"file %s: \* Line 1, Column \d+\n" % re.escape(path))
                    self.assertRegex(r.err, r" test-json\.cpp:\d+\n$")


if __name__ == "__main__":
    unittest.main()
