"""Helpers for the end-to-end tests: where the built programs are, and runs
inside the sandbox (tests/sandbox/sandbox.sh) with the syslog lines parsed."""
import json
import os
import re
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field

BUILD = os.environ.get("HX420_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SANDBOX = os.environ.get(
    "HX420_SANDBOX", os.path.join(os.path.dirname(__file__), "..", "sandbox", "sandbox.sh"))
# The directory of these helpers; among them, programs for the sandbox.
LIB = os.path.dirname(os.path.abspath(__file__))
# Kills a command at each system call of a stretch of its run (see the file).
KILL_EACH_CALL = os.path.join(LIB, "kill_each_call.py")

_SYSLOG_RE = re.compile(r"^<(\d+)>(\w{3} [ \d]\d \d\d:\d\d:\d\d) (.*?)(?:\[(\d+)\])?: (.*)$", re.S)


def program(*parts):
    """Path of a built program, e.g. program("shared_test", "shared_test")."""
    return os.path.join(BUILD, *parts)


@dataclass
class SyslogLine:
    priority: int
    ident: str
    pid: int  # None when the line carries no pid
    text: str
    raw: str


def parse_syslog(raw):
    m = _SYSLOG_RE.match(raw)
    if not m:
        raise ValueError("not a syslog datagram: %r" % raw)
    pid = int(m.group(4)) if m.group(4) else None
    return SyslogLine(int(m.group(1)), m.group(3), pid, m.group(5), raw)


@dataclass
class Result:
    returncode: int
    stdout: bytes
    stderr: bytes
    syslog: list = field(default_factory=list)  # of SyslogLine

    @property
    def out(self):
        return self.stdout.decode("utf-8", "replace")

    @property
    def err(self):
        return self.stderr.decode("utf-8", "replace")


class TempDir:
    """A directory under /tmp, unique per run and removed afterwards."""

    def __init__(self, prefix="hx420-test-", dir=None):
        self.path = tempfile.mkdtemp(prefix=prefix, dir=dir)

    def file(self, name, content=b""):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        return path

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


class UserCopy:
    """A copy of a built program that other users can start wherever the
    checkout lies: a build tree under a directory they cannot enter (root's
    home, mode 0700) is out of their reach. The copy lies in a fresh
    directory under /tmp, open to all; cleanup() removes it."""

    def __init__(self, built):
        self._dir = TempDir("hx420-user-copy-", dir="/tmp")
        os.chmod(self._dir.path, 0o755)
        self.path = os.path.join(self._dir.path, os.path.basename(built))
        shutil.copy(built, self.path)
        os.chmod(self.path, 0o755)

    def cleanup(self):
        self._dir.cleanup()


def user_copy(test_class, built):
    """A UserCopy of built for the tests of test_class (call it from
    setUpClass), removed once they have run."""
    copy = UserCopy(built)
    test_class.addClassCleanup(copy.cleanup)
    return copy


# What setpriv, /usr/bin/time and the shell say when they could not start a
# program at all.
_NOT_STARTED = re.compile(r"^(?:setpriv: failed to execute .*|/usr/bin/time: cannot run .*"
                          r"|(?:/bin/)?sh: \d+: .*: (?:Permission denied|not found))$", re.M)


def not_started(code, *outputs):
    """Why a program started through setpriv, /usr/bin/time or the shell did
    not run at all: their word for it in any of the outputs (text or bytes),
    or their status 126 or 127; None when it ran."""
    for text in outputs:
        if isinstance(text, bytes):
            text = text.decode(errors="replace")
        m = _NOT_STARTED.search(text or "")
        if m:
            return m.group(0)
    return "status %d" % code if code in (126, 127) else None


def sandbox_run(cmd, general_ini=None, put=None, net=False, syslog=True, stdin=None,
                timeout=120, cwd=None, env=None, veth=None, private_tmp=False):
    """Runs cmd (a list) in the sandbox and returns a Result.

    general_ini: text (str or bytes) written to /etc/daemons/general.ini;
    put: {dest_path_in_sandbox: content or ("file", host_path)};
    syslog: catch the lines sent to /dev/log;
    veth: name of a veth pair (name and name + "p") in a private network namespace;
    private_tmp: a fresh /tmp for the command (invisible from the host)."""
    tmp = TempDir("hx420-sbx-")
    try:
        args = [SANDBOX]
        if net:
            args.append("--net")
        if veth:
            args += ["--veth", veth]
        if private_tmp:
            args.append("--tmp")
        log_path = None
        if syslog:
            log_path = os.path.join(tmp.path, "syslog.jsonl")
            args += ["--syslog", log_path]
        items = dict(put or {})
        if general_ini is not None:
            items["/etc/daemons/general.ini"] = general_ini
        for i, (dest, content) in enumerate(items.items()):
            if isinstance(content, tuple) and content[0] == "file":
                src = content[1]
            else:
                src = tmp.file("put%d" % i, content)
            args += ["--put", "%s=%s" % (dest, src)]
        args.append("--")
        args += list(cmd)
        proc = subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, cwd=cwd, env=env)
        lines = []
        if log_path and os.path.exists(log_path):
            with open(log_path, encoding="utf-8") as f:
                for line in f:
                    raw = json.loads(line)
                    lines.append(parse_syslog(raw))
        return Result(proc.returncode, proc.stdout, proc.stderr, lines)
    finally:
        tmp.cleanup()


def with_peer(peer, ready, cmd, wait_s=10):
    """A command for sandbox_run that first starts the peer (a list) in the
    background inside the sandbox, waits until the path `ready` exists there
    (e.g. the peer's socket), then runs cmd (a list) in its place. When the
    peer ends or the wait runs out first, the command ends with status 125."""
    import shlex
    script = ("%s & peer=$!; n=0; "
              "while [ ! -e %s ]; do "
              "kill -0 $peer 2>/dev/null || { echo 'peer ended before it was ready' >&2; exit 125; }; "
              "n=$((n+1)); [ $n -le %d ] || { echo 'peer not ready' >&2; exit 125; }; "
              "sleep 0.01; done; exec %s") % (
        " ".join(shlex.quote(a) for a in peer), shlex.quote(ready), wait_s * 100,
        " ".join(shlex.quote(a) for a in cmd))
    return ["/bin/sh", "-c", script]
