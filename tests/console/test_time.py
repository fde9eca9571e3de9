"""shared_test --time in the sandbox: the zone database where the settings
name it, the lines printed, and the clock setting that the sandbox refuses
(watched with strace: the call is made, with the right seconds, and fails),
which ends the run with status 1. A clock call that succeeds is strace's
answer in place of the call's (the sandbox forbids the call in any case)."""
import os
import re
import unittest

from hx420test import TempDir, program, sandbox_run

SHARED_TEST = program("shared_test", "shared_test")
TZDB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared_test", "data",
                    "date_time_zonespec.csv")
DEFAULT_TZDB = "/etc/daemons/date_time_zonespec.csv"
CLOCK_CALL = re.compile(r"clock_settime\(CLOCK_REALTIME, \{tv_sec=(-?\d+), tv_nsec=0\}\) = (.*)")


def run_time(request, general_ini="", put=None, traced=True, clock_ok=False, make=None):
    """Runs --time on a request text; returns the result and the clock calls
    as (seconds, outcome), seen by strace unless traced is false. With
    clock_ok, strace answers the clock call with success instead of making
    it; make is a shell command run in the sandbox first."""
    with TempDir() as tmp:
        req = tmp.file("time.json", request)
        trace = os.path.join(tmp.path, "strace.txt")
        items = {DEFAULT_TZDB: ("file", TZDB)} if put is None else put
        cmd = [SHARED_TEST, "--time", req]
        env = None
        if traced:
            inject = ["-e", "inject=clock_settime:retval=0"] if clock_ok else []
            cmd = ["strace", "-qq", "-e", "trace=clock_settime"] + inject + ["-o", trace] + cmd
            # The leak checker of a sanitized build cannot run under ptrace.
            env = dict(os.environ)
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        if make:
            # Not exec'd: strace would wait for the children that make leaves.
            cmd = ["sh", "-c", make + ' && "$@"', "sh"] + cmd
        r = sandbox_run(cmd, general_ini=general_ini, put=items, syslog=False, env=env, timeout=30)
        if not traced:
            return r, None
        with open(trace) as f:
            calls = [CLOCK_CALL.fullmatch(line.strip()).groups() for line in f if line.strip()]
        return r, [(int(s), outcome) for s, outcome in calls]


EPERM = "-1 EPERM (Operation not permitted)"
INJECTED = "0 (INJECTED)"
NOT_SET = "error: clock not set: Operation not permitted\n"
NO_MOMENT = "error: clock not set: the local time is skipped or repeated by a change of summer time\n"


class DateAndTime(unittest.TestCase):
    def test_summer_and_winter_print_local_and_utc_and_set_the_clock(self):
        cases = [
            ('{"year": 2026, "month": 7, "day": 15, "hour": 12, "min": 0, "sec": 0}',
             "current 2026-Jul-15 12:00:00 CEST\nutc 2026-Jul-15 10:00:00\n\n", 1784109600),
            ('{"year": 2026, "month": 1, "day": 15, "hour": 12, "min": 30, "sec": 15}',
             "current 2026-Jan-15 12:30:15 CET\nutc 2026-Jan-15 11:30:15\n\n", 1768476615),
            ('{"year": 2026, "month": 1, "day": 15, "hour": 25}',
             "current 2026-Jan-16 01:00:00 CET\nutc 2026-Jan-16 00:00:00\n\n", 1768521600),
        ]
        for request, out, seconds in cases:
            with self.subTest(request=request):
                r, calls = run_time(request, clock_ok=True)
                self.assertEqual((r.returncode, r.out, r.err), (0, out, ""))
                self.assertEqual(calls, [(seconds, INJECTED)])
                # The sandbox takes the right to set the clock: the call
                # fails, the lines are printed all the same, and the run
                # ends with the reason.
                r, calls = run_time(request)
                self.assertEqual((r.returncode, r.out, r.err), (1, out, NOT_SET))
                self.assertEqual(calls, [(seconds, EPERM)])
                r, _ = run_time(request, traced=False)
                self.assertEqual((r.returncode, r.out, r.err), (1, out, NOT_SET))

    def test_bad_dates_are_reported_on_standard_output_and_the_run_fails(self):
        cases = [
            ('{"year": 1399, "month": 1, "day": 1}', "Year is out of valid range: 1400..9999"),
            ('{"year": 2026, "month": 13, "day": 1}', "Month number is out of range 1..12"),
            ('{"year": 2026, "month": 6, "day": 31}', "Day of month is not valid for year"),
            ('{"year": 2026, "month": 6}', "Day of month value is out of range 1..31"),
            ('{"year": "2026", "month": 1, "day": 1}', "Value is not convertible to Int."),
        ]
        for request, text in cases:
            with self.subTest(request=request):
                r, calls = run_time(request, clock_ok=True)
                self.assertEqual((r.returncode, r.out, r.err),
                                 (1, "In TestDateTime(): \n%s\n" % text, ""))
                self.assertEqual(calls, [])

    def test_skipped_local_time_sets_no_clock(self):
        r, calls = run_time('{"year": 2026, "month": 3, "day": 29, "hour": 2, "min": 30}',
                            clock_ok=True)
        self.assertEqual((r.returncode, r.out, r.err),
                         (1, "current not-a-date-time\nutc not-a-date-time\n\n", NO_MOMENT))
        self.assertEqual(calls, [])

    def test_request_that_is_not_json_ends_the_run_with_error_1793(self):
        r, calls = run_time('{"year": 2026,')
        self.assertEqual((r.returncode, r.out), (1, ""))
        self.assertRegex(r.err, r"^MsgException: code - 1793 text -  Error parsing file "
                                r"/tmp/\S+/time\.json: \* Line 1, Column 15\n"
                                r"  Missing '}' or object member name\n test-json\.cpp:\d+\n$")
        self.assertEqual(calls, [])


class ZoneDatabase(unittest.TestCase):
    REQUEST = '{"year": 2026, "month": 7, "day": 15, "hour": 12}'

    def test_database_is_read_where_the_settings_name_it(self):
        r, calls = run_time(self.REQUEST, general_ini="[dirs]\ndaemon=/run/zones\n"
                                                      "[misc]\ntime_zone_database=zones.csv\n",
                            put={"/run/zones/zones.csv": ("file", TZDB)})
        self.assertEqual((r.returncode, r.out, r.err),
                         (1, "current 2026-Jul-15 12:00:00 CEST\nutc 2026-Jul-15 10:00:00\n\n", NOT_SET))
        self.assertEqual(calls, [(1784109600, EPERM)])

    def test_database_or_settings_that_cannot_be_read_are_reported_and_set_no_clock(self):
        unable = "Unable to locate or access the required datafile. Filespec: " + DEFAULT_TZDB
        ini = "/etc/daemons/general.ini"
        zones = {DEFAULT_TZDB: ("file", TZDB)}
        cases = [
            ("no database", "", {}, None, unable),
            ("database is a directory", "", {}, "mkdir -p " + DEFAULT_TZDB, unable),
            # Neither a FIFO without a writer nor one whose writer never ends
            # holds the run.
            ("database is a FIFO", "", {}, "mkdir -p /etc/daemons && mkfifo " + DEFAULT_TZDB,
             unable + ": not a regular file"),
            ("database is a FIFO with a writer", "", {},
             "mkdir -p /etc/daemons && mkfifo %s && { sleep 3600 > %s 2>/dev/null & }" % (DEFAULT_TZDB, DEFAULT_TZDB),
             unable + ": not a regular file"),
            ("database is a device", "", {}, "mkdir -p /etc/daemons && ln -s /dev/zero " + DEFAULT_TZDB,
             unable + ": not a regular file"),
            ("database larger than the bound", "", {},
             "mkdir -p /etc/daemons && truncate -s 16777217 " + DEFAULT_TZDB,
             unable + ": larger than the limit of 16 MiB"),
            ("a row of 2 fields", "", {DEFAULT_TZDB: open(TZDB).readline() + '"Europe/Berlin","CET"\n'},
             None, 'Expecting 11 fields, got 2 fields in line: "Europe/Berlin","CET"'),
            ("no settings", None, zones, None, ini + ": cannot open file"),
            ("settings are a FIFO with a writer", None, zones,
             "mkfifo %s && { sleep 3600 > %s 2>/dev/null & }" % (ini, ini), ini + ": not a regular file"),
        ]
        for name, general_ini, put, make, text in cases:
            with self.subTest(name):
                r, calls = run_time(self.REQUEST, general_ini=general_ini, put=put, make=make,
                                    clock_ok=True)
                self.assertEqual((r.returncode, r.out, r.err),
                                 (1, "In TestDateTime(): \n%s\n" % text, ""))
                self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
