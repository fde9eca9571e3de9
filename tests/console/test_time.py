"""shared_test --time in the sandbox: the zone database where the settings
name it, the lines printed, and the clock setting that the sandbox refuses
(watched with strace: the call is made, with the right seconds, and fails)."""
import os
import re
import unittest

from hx420test import TempDir, program, sandbox_run

SHARED_TEST = program("shared_test", "shared_test")
TZDB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared_test", "data",
                    "date_time_zonespec.csv")
DEFAULT_TZDB = "/etc/daemons/date_time_zonespec.csv"
CLOCK_CALL = re.compile(r"clock_settime\(CLOCK_REALTIME, \{tv_sec=(-?\d+), tv_nsec=0\}\) = (.*)")


def run_time(request, general_ini="", put=None, traced=True):
    """Runs --time on a request text; returns the result and the clock calls
    as (seconds, outcome), seen by strace unless traced is false."""
    with TempDir() as tmp:
        req = tmp.file("time.json", request)
        trace = os.path.join(tmp.path, "strace.txt")
        items = {DEFAULT_TZDB: ("file", TZDB)} if put is None else put
        cmd = [SHARED_TEST, "--time", req]
        env = None
        if traced:
            cmd = ["strace", "-qq", "-e", "trace=clock_settime", "-o", trace] + cmd
            # The leak checker of a sanitized build cannot run under ptrace.
            env = dict(os.environ)
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        r = sandbox_run(cmd, general_ini=general_ini, put=items, syslog=False, env=env)
        if not traced:
            return r, None
        with open(trace) as f:
            calls = [CLOCK_CALL.fullmatch(line.strip()).groups() for line in f if line.strip()]
        return r, [(int(s), outcome) for s, outcome in calls]


EPERM = "-1 EPERM (Operation not permitted)"


class DateAndTime(unittest.TestCase):
    def test_summer_and_winter_print_local_and_utc_and_try_to_set_the_clock(self):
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
                r, calls = run_time(request)
                # The sandbox takes the right to set the clock: the call fails
                # and the test says nothing about it.
                self.assertEqual((r.returncode, r.out, r.err), (0, out, ""))
                self.assertEqual(calls, [(seconds, EPERM)])
                r, _ = run_time(request, traced=False)
                self.assertEqual((r.returncode, r.out, r.err), (0, out, ""))

    def test_bad_dates_are_reported_on_standard_output_and_the_run_succeeds(self):
        cases = [
            ('{"year": 1399, "month": 1, "day": 1}', "Year is out of valid range: 1400..9999"),
            ('{"year": 2026, "month": 13, "day": 1}', "Month number is out of range 1..12"),
            ('{"year": 2026, "month": 6, "day": 31}', "Day of month is not valid for year"),
            ('{"year": 2026, "month": 6}', "Day of month value is out of range 1..31"),
        ]
        for request, text in cases:
            with self.subTest(request=request):
                r, calls = run_time(request)
                self.assertEqual((r.returncode, r.out, r.err),
                                 (0, "In TestDateTime(): \n%s\n" % text, ""))
                self.assertEqual(calls, [])

    def test_skipped_local_time_sets_no_clock(self):
        r, calls = run_time('{"year": 2026, "month": 3, "day": 29, "hour": 2, "min": 30}')
        self.assertEqual((r.returncode, r.out), (0, "current not-a-date-time\nutc not-a-date-time\n\n"))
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
        self.assertEqual(r.out, "current 2026-Jul-15 12:00:00 CEST\nutc 2026-Jul-15 10:00:00\n\n")
        self.assertEqual(calls, [(1784109600, EPERM)])

    def test_missing_database_or_settings_is_reported_and_sets_no_clock(self):
        cases = [
            ("", {}, "Unable to locate or access the required datafile. Filespec: " + DEFAULT_TZDB),
            (None, {DEFAULT_TZDB: ("file", TZDB)}, "/etc/daemons/general.ini: cannot open file"),
        ]
        for ini, put, text in cases:
            with self.subTest(text=text):
                r, calls = run_time(self.REQUEST, general_ini=ini, put=put)
                self.assertEqual((r.returncode, r.out, r.err),
                                 (0, "In TestDateTime(): \n%s\n" % text, ""))
                self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
