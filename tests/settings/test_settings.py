"""Daemon settings read from the fixed /etc/daemons/general.ini, and the
connection ID kept in the settings' temporary directory, run in the sandbox."""
import os
import re
import unittest

from hx420test import not_started, program, sandbox_run, user_copy

PROBE = program("tests", "settings", "settings_probe")
LOCAL0_INFO = 134
READ_ERROR = "Error while reading general.ini"

DEFAULTS = {
    "DirConfig": "/etc/daemons/config",
    "DirDaemon": "/etc/daemons",
    "DirFtok": "/etc/daemons/ftok",
    "DirGui": "/srv/www/transmitterui/public",
    "DirSdCardInternal": "/media/card-internal",
    "DirUserExternal": "",
    "DirVolatile": "/var/volatile",
    "DirLocale": "/media/card-internal/locale",
    "DirTmp": "/media/card-internal/tmp",
    "DirLogInternal": "/media/card-internal/tmp/log",
    "DirUserInternal": "/media/card-internal/user-space",
    "DirXml": "/media/card-internal/xml",
    "FileConnectionId": "/media/card-internal/tmp/trx-connection-id",
    "FileTelemetryLog": "/media/card-internal/tmp/log/telemetry_log.ini",
    "FileTZDB": "/etc/daemons/date_time_zonespec.csv",
    "LangDomainName": "base",
    "FtokSetupData": "/etc/daemons/ftok/SetupDataFtokFile",
    "FtokSDTable": "/etc/daemons/ftok/SetupDataTableFtokFile",
    "FtokTelemetryData": "/etc/daemons/ftok/TelemetryDataFtokFile",
    "FtokTDTable": "/etc/daemons/ftok/TelemetryDataTableFtokFile",
    "FtokTDComputer": "/etc/daemons/ftok/TdComputeMsgFtokFile",
    "FtokGlobalStatus": "/etc/daemons/ftok/GlobalStatusFtokFile",
}

EVERY_KEY = """\
; every key set
[dirs]
config = /c/config
daemon=/c/daemon
ftok=/c/ftok
gui=/c/gui
log=L
ramdisk=/c/ramdisk
sdcard_internal=/card
tmp=T
user_space=U
user_external=/c/external
volatile=/c/volatile
xml=X
unknown=/c/unknown
[ftoks]
setup_data=sd
setup_data_table=sdt
telemetry_data=td
telemetry_data_table=tdt
td_compute_msg=tdc
global_status=gs
[misc]
file_connection_id=cid
time_zone_database=tz.csv
telemetry_log_config=tl.ini
daemon=/not/here
[other]
sdcard_internal=/not/here
"""


def dump(general_ini):
    r = sandbox_run([PROBE, "dump"], general_ini=general_ini)
    lines = r.out.splitlines()
    if len(lines) == 1:
        return lines[0], r
    return dict(line.split("=", 1) for line in lines), r


def with_defaults(**changes):
    values = dict(DEFAULTS)
    values.update(changes)
    return values


class Settings(unittest.TestCase):
    def test_files_that_are_read(self):
        cases = [
            ("empty file", "", DEFAULTS),
            ("comments and empty sections", "# comment\n[dirs]\n[misc]\n", DEFAULTS),
            ("internal card moved", "[dirs]\nsdcard_internal=/mnt/sd\n", with_defaults(
                DirSdCardInternal="/mnt/sd", DirLocale="/mnt/sd/locale", DirTmp="/mnt/sd/tmp",
                DirLogInternal="/mnt/sd/tmp/log", DirUserInternal="/mnt/sd/user-space",
                DirXml="/mnt/sd/xml", FileConnectionId="/mnt/sd/tmp/trx-connection-id",
                FileTelemetryLog="/mnt/sd/tmp/log/telemetry_log.ini")),
            ("ftok directory joined into the ftok files", "[dirs]\nftok=/x\n", with_defaults(
                DirFtok="/x", FtokSetupData="/x/SetupDataFtokFile",
                FtokSDTable="/x/SetupDataTableFtokFile", FtokTelemetryData="/x/TelemetryDataFtokFile",
                FtokTDTable="/x/TelemetryDataTableFtokFile", FtokTDComputer="/x/TdComputeMsgFtokFile",
                FtokGlobalStatus="/x/GlobalStatusFtokFile")),
            ("empty value is kept, not defaulted", "[dirs]\ntmp=\n[ftoks]\nsetup_data=\n",
             with_defaults(DirTmp="/media/card-internal/", DirLogInternal="/media/card-internal//log",
                           FileConnectionId="/media/card-internal//trx-connection-id",
                           FileTelemetryLog="/media/card-internal//log/telemetry_log.ini",
                           FtokSetupData="/etc/daemons/ftok/")),
            ("values are used as written", "[dirs]\nxml = a b/../c/ \nlog=..\n", with_defaults(
                DirXml="/media/card-internal/a b/../c/", DirLogInternal="/media/card-internal/tmp/..",
                FileTelemetryLog="/media/card-internal/tmp/../telemetry_log.ini")),
            ("keys outside a section are ignored", "sdcard_internal=/not/here\n", DEFAULTS),
            ("every key", EVERY_KEY, {
                "DirConfig": "/c/config", "DirDaemon": "/c/daemon", "DirFtok": "/c/ftok",
                "DirGui": "/c/gui", "DirSdCardInternal": "/card", "DirUserExternal": "",
                "DirVolatile": "/c/volatile", "DirLocale": "/card/locale", "DirTmp": "/card/T",
                "DirLogInternal": "/card/T/L", "DirUserInternal": "/card/U", "DirXml": "/card/X",
                "FileConnectionId": "/card/T/cid", "FileTelemetryLog": "/card/T/L/tl.ini",
                "FileTZDB": "/c/daemon/tz.csv", "LangDomainName": "base",
                "FtokSetupData": "/c/ftok/sd", "FtokSDTable": "/c/ftok/sdt",
                "FtokTelemetryData": "/c/ftok/td", "FtokTDTable": "/c/ftok/tdt",
                "FtokTDComputer": "/c/ftok/tdc", "FtokGlobalStatus": "/c/ftok/gs"}),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                got, r = dump(text)
                self.assertEqual(got, expected)
                self.assertEqual(r.syslog, [])

    def test_files_that_cannot_be_read_are_logged_and_passed_on(self):
        path = "/etc/daemons/general.ini"
        cases = [
            ("missing", None, path + ": cannot open file"),
            ("duplicate key", "[dirs]\ntmp=a\nlog=b\ntmp=c\n", path + "(4): duplicate key name"),
            ("duplicate section", "[dirs]\ntmp=a\n[misc]\n[dirs]\n", path + "(4): duplicate section name"),
            ("no equals sign", "[dirs]\nsdcard_internal /mnt\n",
             path + "(2): '=' character not found in line"),
            ("no key", "[dirs]\n=/mnt\n", path + "(2): key expected"),
            ("unmatched bracket", "[dirs\n", path + "(1): unmatched '['"),
        ]
        for name, text, what in cases:
            with self.subTest(name):
                got, r = dump(text)
                self.assertEqual(got, "ini_parser_error: " + what)
                self.assertEqual([(l.priority, l.text) for l in r.syslog], [(LOCAL0_INFO, READ_ERROR)])

    def test_directory_in_place_of_the_file_is_a_read_error(self):
        r = sandbox_run(["sh", "-c", "mkdir -p /etc/daemons/general.ini && exec " + PROBE + " dump"])
        self.assertEqual(r.out, "ini_parser_error: /etc/daemons/general.ini(1): read error\n")
        self.assertEqual([l.text for l in r.syslog], [READ_ERROR])

    def test_file_larger_than_any_settings_is_refused_unread(self):
        # 16 MiB and a byte, as a sparse file: refused by its size.
        path = "/etc/daemons/general.ini"
        r = sandbox_run(["sh", "-c", "mkdir -p /etc/daemons && truncate -s 16777217 %s && exec %s dump"
                         % (path, PROBE)])
        self.assertEqual(r.out, "ini_parser_error: %s: larger than the limit of 16 MiB\n" % path)
        self.assertEqual([l.text for l in r.syslog], [READ_ERROR])

    def test_only_a_regular_file_is_read_and_nothing_else_is_waited_on(self):
        # A FIFO without a writer, one whose writer never ends, one with a
        # whole settings text waiting in it, a device and a socket: each is
        # refused at once, directly or behind a link.
        path = "/etc/daemons/general.ini"
        refused = "ini_parser_error: %s: not a regular file\n" % path
        cases = [
            ("FIFO", "mkfifo " + path, refused),
            ("FIFO whose writer never ends",
             "mkfifo %s && { sleep 3600 > %s 2>/dev/null & }" % (path, path), refused),
            ("link to a FIFO with settings in it", "mkfifo /run/p && ln -s /run/p %s && "
             "{ printf '[dirs]\\ntmp=x\\n' > /run/p & }" % path, refused),
            ("device", "ln -s /dev/zero " + path, refused),
            ("socket", "python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"%s\")'"
             % path, refused),
        ]
        for name, make, out in cases:
            with self.subTest(name):
                r = sandbox_run(["sh", "-c", "mkdir -p /etc/daemons && %s && %s dump dump"
                                 % (make, PROBE)], timeout=30)
                self.assertEqual(r.out, out * 2)
                self.assertEqual([l.text for l in r.syslog], [READ_ERROR] * 2)

    def test_failed_read_is_tried_again_by_the_next_use(self):
        r = sandbox_run([PROBE, "dump", "dump", "write:[dirs]\ntmp=later\n", "dump", "write:[dirs\n",
                         "dump", "copy"])
        lines = r.out.splitlines()
        self.assertEqual(lines[:2], ["ini_parser_error: /etc/daemons/general.ini: cannot open file"] * 2)
        self.assertIn("DirTmp=/media/card-internal/later", lines)
        # Once made, the settings are kept: the file is not read again.
        self.assertEqual(lines.count("DirTmp=/media/card-internal/later"), 2)
        self.assertEqual(lines[-1], "copies=same")
        self.assertEqual([l.text for l in r.syslog], [READ_ERROR, READ_ERROR])


CARD_INI = "[dirs]\nsdcard_internal=/run/card\n"
# The error of an ID file that cannot be replaced, in the given directory.
WRITE_ERROR = r"^error: Failed to open %s/trx-connection-id file for new writing\. global\.cpp:\d+$"
ID_FILE = "/run/card/tmp/trx-connection-id"
# The error of an ID file that is there but cannot be read: path, reason.
READ_FAILURE = r"^error: Failed to read %s file: %s\. global\.cpp:\d+$"
# The error of an ID file whose directory cannot be locked: path, reason.
LOCK_FAILURE = r"^error: Failed to lock %s file: %s\. global\.cpp:\d+$"


def connection_id(content, *steps, general_ini=CARD_INI):
    # Without content the directory holds only another file.
    put = {"/run/card/tmp/other": "x"} if content is None else {ID_FILE: content}
    r = sandbox_run([PROBE] + list(steps), general_ini=general_ini, put=put)
    return r.out.splitlines(), [l.text for l in r.syslog], r


class ConnectionId(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The probe as another user starts it: a copy that user can reach.
        cls.probe_for_others = user_copy(cls, PROBE)

    def assert_ran(self, r):
        self.assertIsNone(not_started(r.returncode, r.out, r.err), "the probe did not run")

    def test_file_that_exists(self):
        cases = [
            # content, step, returned, file afterwards
            ("65535", "inc", 1, "1"),
            ("43689", "inc", 43691, "43691"),
            ("43688", "inc", 43689, "43689"),
            ("0x10", "get", 16, "0x10"),
            ("70000", "get", 4464, "70000"),
            ("70000", "inc", 4465, "4465"),
            ("", "get", 0, ""),
            ("", "inc", 1, "1"),
            ("-1", "get", 65535, "-1"),
            ("-1", "inc", 1, "1"),
            ("43690", "get", 43690, "43690"),
            ("  012\njunk\n", "get", 10, "  012\\njunk\\n"),
            ("abc", "get", 0, "abc"),
            ("41\n", "inc", 42, "42"),
        ]
        for content, step, returned, after in cases:
            with self.subTest(content=content, step=step):
                out, log, _ = connection_id(content, step, "show", "ls")
                self.assertEqual(out, ["id=%d" % returned, "file=" + after, "ls=trx-connection-id"])
                self.assertEqual(log, ["Conn-id %d" % returned])

    def test_missing_file_is_made_with_a_random_id(self):
        for step in ("get", "inc"):
            with self.subTest(step=step):
                # How an ID advances is shown with fixed IDs above; here the
                # random one is issued, stored, and advanced once.
                out, log, _ = connection_id(None, "ls", step, "show", "get", "inc", "show", "ls")
                self.assertEqual(out[0], "ls=other")
                first = int(out[1][3:])
                self.assertNotIn(first, (0, 0xAAAA))
                self.assertEqual(out[2:4], ["file=%d" % first, "id=%d" % first])
                second = int(out[4][3:])
                self.assertNotIn(second, (0, 0xAAAA, first))
                self.assertEqual(out[5:], ["file=%d" % second, "ls=other trx-connection-id"])
                self.assertEqual(log, ["Conn-id %d" % first, "Conn-id %d" % second])

    def test_directory_that_does_not_exist(self):
        out, log, _ = connection_id(None, "get", "inc", "show",
                                    general_ini="[dirs]\nsdcard_internal=/run/nowhere\n")
        self.assertRegex(out[0], WRITE_ERROR % "/run/nowhere/tmp")
        self.assertRegex(out[1], WRITE_ERROR % "/run/nowhere/tmp")
        self.assertEqual(out[2], "file missing")
        self.assertEqual(log, [])

    def test_settings_that_cannot_be_read_pass_out(self):
        out, log, _ = connection_id(None, "get", general_ini="[dirs]\ntmp=a\ntmp=b\n")
        self.assertEqual(out, ["ini_parser_error: /etc/daemons/general.ini(3): duplicate key name"])
        self.assertEqual(log, [READ_ERROR])

    def test_replaced_file_keeps_its_links_mode_and_owner(self):
        # The ID file may be a link to a file elsewhere (a relative one, then
        # an absolute one), and another daemon's user may own it: the new ID
        # goes to the linked file, and the links, mode and owner stay.
        script = """
set -e
mkdir -p /run/card/tmp /run/keep
printf 41 > /run/keep/id
chmod 640 /run/keep/id
chown 1234:5678 /run/keep/id
ln -s /run/keep/id /run/card/tmp/link
ln -s link /run/card/tmp/trx-connection-id
%s inc get
cat /run/keep/id; echo
stat -c '%%F %%a %%u:%%g' /run/keep/id /run/card/tmp/link /run/card/tmp/trx-connection-id
ls /run/keep /run/card/tmp
""" % PROBE
        r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
        self.assertEqual(r.out.splitlines(), [
            "id=42", "id=42", "42",
            "regular file 640 1234:5678", "symbolic link 777 0:0", "symbolic link 777 0:0",
            "/run/card/tmp:", "link", "trx-connection-id", "", "/run/keep:", "id"])
        self.assertEqual([l.text for l in r.syslog], ["Conn-id 42", "Conn-id 42"])

    def test_a_file_a_new_one_cannot_stand_for_is_written_in_place(self):
        # A file of two names (both show each new ID), a file of another user
        # that this one may write (it stays theirs), and then the same in a
        # directory that takes no new file: each is written where it lies.
        script = """
set -e
mkdir -p /run/card/tmp /run/keep
printf 41 > %(id)s
ln %(id)s /run/keep/other-name
%(probe)s inc
stat -c '%%h %%i' %(id)s /run/keep/other-name | uniq -c | sed 's/^ *//'
cat /run/keep/other-name; echo
rm /run/keep/other-name
chmod 777 /run/card/tmp
chmod 666 %(id)s
setpriv --reuid 1234 --regid 1234 --clear-groups %(other)s inc
chmod 755 /run/card/tmp
setpriv --reuid 1234 --regid 1234 --clear-groups %(other)s inc
stat -c '%%a %%u:%%g' %(id)s
cat %(id)s; echo
ls /run/card/tmp
""" % dict(id=ID_FILE, probe=PROBE, other=self.probe_for_others.path)
        r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
        self.assert_ran(r)
        out = r.out.splitlines()
        self.assertEqual(out[0], "id=42", r.err)
        self.assertRegex(out[1], r"^2 2 \d+$")  # two names, one file
        self.assertEqual(out[2:], ["42", "id=43", "id=44", "666 0:0", "44", "trx-connection-id"], r.err)

    def test_missing_file_behind_a_link_is_made_where_the_link_points(self):
        script = """
set -e
mkdir -p /run/card/tmp /run/keep
ln -s ../../keep/id /run/card/tmp/trx-connection-id
%s get
stat -c '%%F' /run/card/tmp/trx-connection-id
cat /run/keep/id; echo
""" % PROBE
        r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
        out = r.out.splitlines()
        self.assertEqual(out[1:], ["symbolic link", out[0][3:]], r.out + r.err)

    def test_files_that_cannot_be_read_are_an_error_and_stay(self):
        # Only "no such file" makes a new ID. Whatever else is at the path is
        # neither waited on (a pipe without a writer) nor replaced (a device
        # behind a link, a directory), and the caller is told.
        cases = [
            # name, what is made at the path, reason, what stays (the path,
            # then with links followed), the names in the directory
            ("pipe", "mkfifo $id", "not a regular file", "fifo, fifo", "trx-connection-id"),
            ("link to a device", "ln -s /dev/null $id", "not a regular file",
             "symbolic link, character special file", "trx-connection-id"),
            ("directory", "mkdir $id", "Is a directory", "directory, directory", "trx-connection-id"),
            ("socket", "python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' $id",
             "not a regular file", "socket, socket", "trx-connection-id"),
            ("loop of links", "ln -s a $id && ln -s trx-connection-id /run/card/tmp/a",
             "Too many levels of symbolic links", "symbolic link, none", "a trx-connection-id"),
        ]
        for name, make, reason, kept, names in cases:
            with self.subTest(name):
                script = """
set -e
id=/run/card/tmp/trx-connection-id
mkdir -p /run/card/tmp
%s
%s get inc
echo "$(stat -c %%F $id), $(stat -L -c %%F $id 2>/dev/null || echo none)"
echo $(ls /run/card/tmp)
stat -c %%F:%%t:%%T /dev/null
""" % (make, PROBE)
                r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI, timeout=30)
                out = r.out.splitlines()
                for line in out[:2]:
                    self.assertRegex(line, READ_FAILURE % (re.escape(ID_FILE), re.escape(reason)))
                self.assertEqual(out[2:], [kept, names, "character special file:1:3"], r.err)
                self.assertEqual([l.text for l in r.syslog], [])

    def test_a_file_of_another_user_that_cannot_be_read_stays(self):
        # A daemon of another user, in a directory all may write to: the file
        # is kept for its owner instead of being replaced by a random ID.
        script = """
set -e
mkdir -p /run/card/tmp
chmod 777 /run/card /run/card/tmp
printf 41 > /run/card/tmp/trx-connection-id
chmod 600 /run/card/tmp/trx-connection-id
setpriv --reuid 1234 --regid 1234 --clear-groups %s get inc
cat /run/card/tmp/trx-connection-id; echo
ls /run/card/tmp
""" % self.probe_for_others.path
        r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
        self.assert_ran(r)
        out = r.out.splitlines()
        for line in out[:2]:
            self.assertRegex(line, READ_FAILURE % (re.escape(ID_FILE), "Permission denied"))
        self.assertEqual(out[2:], ["41", "trx-connection-id"], r.err)

    def test_only_the_start_of_a_long_file_is_read(self):
        # A line of 300 MB (an ID, then zero bytes) is not held: the ID is in
        # its first bytes.
        script = """
set -e
mkdir -p /run/card/tmp
printf 4097 > /run/card/tmp/trx-connection-id
truncate -s 300M /run/card/tmp/trx-connection-id
/usr/bin/time -f "kB=%%M" %s get inc show 2>&1
""" % PROBE
        r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
        out = r.out.splitlines()
        self.assertEqual(out[:3], ["id=4097", "id=4098", "file=4098"], r.err)
        self.assertLess(int(out[3][3:]), 100 * 1024, "resident kB")

    def test_the_new_file_is_made_fresh_never_through_a_planted_link(self):
        # Something else than a regular file holds the new file's name
        # "<file>.new": a link to a victim, a link that leads nowhere, a
        # directory, a pipe. The store writes through none of them and waits
        # on none: the ID file is written where it lies (a missing one made
        # there), stays a regular file, and what was planted stays.
        cases = [
            # name, what is planted at $new, the ID file before (None: none), what stays at $new
            ("link to a victim", "ln -s /run/victim $new", "41", "symbolic link"),
            ("link to a victim, no ID file", "ln -s /run/victim $new", None, "symbolic link"),
            # bindfs (FUSE), like a FAT card, makes no file without a name.
            ("link to a victim, no ID file, on a file system of named files only",
             "mkdir /run/store; bindfs /run/store /run/card/tmp; ln -s /run/victim $new", None,
             "symbolic link"),
            ("link that leads nowhere", "ln -s /run/victim-new $new", "41", "symbolic link"),
            ("directory", "mkdir $new", "41", "directory"),
            ("pipe", "mkfifo $new", None, "fifo"),
        ]
        for name, plant, before, stays in cases:
            with self.subTest(name):
                script = r"""
set -e
id=%s new=%s.new
mkdir -p /run/card/tmp
printf secret > /run/victim
%s
%s
timeout 20 %s inc show
cat /run/victim; echo
ls /run | grep -c victim
stat -c %%F $id $new
""" % (ID_FILE, ID_FILE, "" if before is None else "printf %s > $id" % before, plant, PROBE)
                r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
                out = r.out.splitlines()
                if before is not None:
                    self.assertEqual(out[:2], ["id=42", "file=42"], r.err)
                else:
                    self.assertRegex(out[0], r"^id=\d+$", r.err)
                    self.assertEqual(out[1], "file=" + out[0][3:])
                self.assertEqual(out[2:], ["secret", "1", "regular file", stays], r.err)

    def test_an_increment_does_not_wait_for_the_kernels_randomness(self):
        # Early in a boot the kernel's randomness may not be ready for a long
        # time: an increment never waits for it.
        script = """
set -e
mkdir -p /run/card/tmp
printf 41 > /run/card/tmp/trx-connection-id
HX420_RANDOM_NOT_READY=1 timeout 10 %s inc show ls
""" % PROBE
        r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
        self.assertEqual(r.out.splitlines(), ["id=42", "file=42", "ls=trx-connection-id"], r.err)

    def test_failed_replacement_keeps_the_old_id(self):
        # The new ID cannot be stored: the temporary directory is full, read
        # only, or the ID file is a mount point that cannot be renamed over.
        # The old ID survives and no new file is left behind.
        cases = [
            ("full", "mount -t tmpfs -o size=16k tmpfs /run/card/tmp\n"
             "printf 41 > $id\n"
             "dd if=/dev/zero of=/run/card/tmp/filler bs=4k 2>/dev/null || true",
             "filler trx-connection-id"),
            ("read only", "printf 41 > $id\n"
             "mount --bind /run/card/tmp /run/card/tmp\n"
             "mount -o remount,bind,ro /run/card/tmp", "trx-connection-id"),
            ("mount point", "printf 41 > /run/other\n: > $id\n"
             "mount --bind /run/other $id", "trx-connection-id"),
        ]
        for name, make, names in cases:
            with self.subTest(name):
                script = """
set -e
id=/run/card/tmp/trx-connection-id
mkdir -p /run/card/tmp
%s
exec %s inc show ls
""" % (make, PROBE)
                r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
                out = r.out.splitlines()
                self.assertRegex(out[0], WRITE_ERROR % "/run/card/tmp")
                self.assertEqual(out[1:], ["file=41", "ls=" + names], r.err)
                self.assertEqual([l.text for l in r.syslog], [])

    def test_callers_at_once_each_get_an_id_of_their_own(self):
        # 240 increments at once, by processes and by threads of processes,
        # from an ID far from the ones skipped: each ID is issued once, and
        # the file holds the last.
        cases = [("8 processes", 8, "inc:30"), ("2 processes of 4 threads", 2, "threads:4:30")]
        for name, processes, step in cases:
            with self.subTest(name):
                script = """
set -e
mkdir -p /run/card/tmp
printf 1000 > /run/card/tmp/trx-connection-id
for n in $(seq %d); do %s %s > /run/out$n & done
wait
cat /run/out*
%s show
""" % (processes, PROBE, step, PROBE)
                r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
                out = r.out.splitlines()
                self.assertEqual(sorted(out[:-1]), sorted("id=%d" % i for i in range(1001, 1241)), r.err)
                self.assertEqual(out[-1], "file=1240")

    def test_a_store_ended_by_a_signal_leaves_no_new_file(self):
        # A program that keeps the default action of SIGTERM and SIGHUP is
        # ended by one at a random moment while it increments, 80 times: no
        # new file is left beside the ID file, not even for the next store
        # to remove.
        script = r"""
import os, random, signal, subprocess, sys, time
probe, path = sys.argv[1:]
os.makedirs(os.path.dirname(path))
with open(path, "w") as f:
    f.write("1000")
for n in range(80):
    sig = (signal.SIGTERM, signal.SIGHUP)[n % 2]
    with open(path) as f:
        before = f.read()
    p = subprocess.Popen([probe, "inc:1000000"], stdout=subprocess.DEVNULL)
    # Ended while it stores, not while it starts: once the ID has moved.
    end = time.monotonic() + 30
    while p.poll() is None and time.monotonic() < end:
        with open(path) as f:
            if f.read() != before:
                break
        time.sleep(0.0002)
    time.sleep(random.uniform(0, 0.002))
    p.send_signal(sig)
    try:
        code = p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        code = p.wait()
    left = sorted(name for name in os.listdir(os.path.dirname(path)) if ".new" in name)
    print(code == -sig, " ".join(left))
"""
        r = sandbox_run(["python3", "-c", script, PROBE, ID_FILE], general_ini=CARD_INI, syslog=False,
                        timeout=300)
        self.assertEqual(r.out.splitlines(), ["True "] * 80, r.err)

    def test_a_new_file_left_behind_is_removed_by_the_next_store(self):
        # A store ended by SIGKILL or a power loss leaves its new file: the
        # next store removes a regular file of exactly that name (the replaced
        # file's name and ".new") beside the file it replaces, and nothing
        # else: names that differ, and the link's own name when the ID file
        # is a link, stay.
        others = ["new1.0123456789ab", "NEW", "new~", "new.x", "ne", "new.new"]
        cases = [
            # name, the ID file's directory, the file replaced
            ("in place", "/run/card/tmp", ID_FILE),
            ("behind a link", "/run/card/tmp", "/run/keep/id"),
        ]
        for name, tmp, target in cases:
            with self.subTest(name):
                where = os.path.dirname(target)
                base = os.path.basename(target)
                script = """
set -e
mkdir -p %(tmp)s %(where)s
printf 41 > %(target)s
[ %(target)s = %(id)s ] || ln -s %(target)s %(id)s
cd %(where)s
for n in new %(others)s; do printf x > %(base)s.$n; done
touch x%(base)s.new .%(base)s.new
[ %(where)s = %(tmp)s ] || printf x > %(tmp)s/trx-connection-id.new
%(probe)s inc
LC_ALL=C ls -A %(where)s; LC_ALL=C ls -A %(tmp)s
cat %(target)s; echo
""" % dict(tmp=tmp, where=where, target=target, id=ID_FILE, base=base, probe=PROBE,
                    others=" ".join(others))
                r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
                names = sorted([base, ".%s.new" % base, "x%s.new" % base] +
                               ["%s.%s" % (base, n) for n in others])
                listed = names + (names if where == tmp else ["trx-connection-id", "trx-connection-id.new"])
                self.assertEqual(r.out.splitlines(), ["id=42"] + listed + ["42"], r.err)

    def test_a_store_killed_before_its_rename_leaves_a_file_the_next_one_removes(self):
        # The store is held at its rename (strace delays the call) and killed
        # there: its new file, holding the new ID, stays beside the old one,
        # which still holds the old ID; the next process's store removes it.
        script = r"""
set -e
id=%s
mkdir -p /run/card/tmp
printf 41 > $id
strace -f -o /dev/null -e inject=rename,renameat,renameat2:delay_enter=5000000 %s inc >/dev/null &
tracer=$!
n=0
until [ -n "$(cat /proc/$tracer/task/$tracer/children 2>/dev/null)" ] && [ -s $id.new ]; do
  n=$((n+1)); [ $n -le 1000 ] || { echo "the store never reached its rename"; exit 1; }
  sleep 0.01
done
kill -KILL $(cat /proc/$tracer/task/$tracer/children)
wait $tracer || true
ls /run/card/tmp
cat $id $id.new; echo
%s inc show ls
""" % (ID_FILE, PROBE, PROBE)
        r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI, timeout=60)
        self.assertEqual(r.out.splitlines(), [
            "trx-connection-id", "trx-connection-id.new", "4142",
            "id=42", "file=42", "ls=trx-connection-id"], r.err)

    def test_a_directory_that_cannot_be_locked_is_an_error_and_the_file_stays(self):
        # The directory of the ID file is locked for the call. A lock that
        # another process keeps is tried for about a second; a directory this
        # user cannot open is refused at once. Either way the call fails and
        # changes nothing; once the cause is gone, calls succeed.
        cases = [
            # name, what is done before, user, reason, least and most seconds, what ends it
            ("held by another process",
             "flock -o /run/card/tmp sleep 600 & holder=$!\n"
             "while flock -n /run/card/tmp true; do sleep 0.01; done",
             "", "timed out", 0.9, 4, "kill $holder; wait $holder || true"),
            ("not readable by this user", "chmod 333 /run/card/tmp; chown 1234 /run/card/tmp/trx-connection-id",
             "setpriv --reuid 1234 --regid 1234 --clear-groups ", "Permission denied", 0, 4,
             "chmod 777 /run/card/tmp"),
        ]
        for name, make, user, reason, least, most, release in cases:
            probe = self.probe_for_others.path if user else PROBE
            with self.subTest(name):
                script = """
set -e
mkdir -p /run/card/tmp
printf 41 > /run/card/tmp/trx-connection-id
%s
%s/usr/bin/time -f s=%%e %s inc get show 2>&1
ls /run/card/tmp
%s
%s%s inc show
""" % (make, user, probe, release, user, probe)
                r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI)
                self.assert_ran(r)
                out = r.out.splitlines()
                for line in out[:2]:
                    self.assertRegex(line, LOCK_FAILURE % (re.escape(ID_FILE), reason))
                self.assertEqual(out[2], "file=41", r.err)
                self.assertTrue(least <= float(out[3][2:]) < most, out[3])
                self.assertEqual(out[4:], ["trx-connection-id", "id=42", "file=42"], r.err)


if __name__ == "__main__":
    unittest.main()
