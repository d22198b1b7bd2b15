"""The last-write limits -before: and -after: end to end, in several time
zones (TZ per run): every absolute form with the end-of-unit fill checked at
the 100-ns tick, daylight-saving dates in both hemispheres, relative amounts
checked with a margin of minutes, and how the limits combine with recursion,
size limits, -d and bad values.

A file's last-write time is a UTC instant. The expected instants are worked
out here from the local wall-clock time with Python's zoneinfo for the same
zone, with the program's rule for the two ambiguous cases: a wall-clock time
in the hour that is repeated when daylight time ends, or in the hour that is
skipped when it begins, counts as daylight time. The program applies the
zone's present transition rules to every year, so the daylight-saving cases
use recent years, where those rules agree with the zone's history."""

import calendar
from datetime import date, datetime, time, timedelta, timezone
from zoneinfo import ZoneInfo

import pytest

from helpers import Dir, File, timestamp_ns

ZONES = ["America/New_York", "Asia/Tokyo", "Australia/Sydney"]

TICK_NS = 100  # one FILETIME unit
MARGIN = timedelta(minutes=5)  # slack for relative limits, against the running clock


def out(*lines: str) -> bytes:
    """Standard output as a pipe receives it: code-page text, CR LF line ends."""
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def err(*lines: str) -> bytes:
    """Standard error through a pipe: the same code-page text as standard output."""
    return out(*lines)


def date_error(argument: str, prefix: str, keyword: str) -> bytes:
    p = prefix + keyword
    return err(f"Invalid parameter.: {argument}",
               'Specify a date/time in the form of "YEAR-MONTH-DAY,HOUR:MINUTE", like:',
               f'     "{p}:2000-12-21,14:30", "{p}:2000-12-21", "{p}:14:30"',
               f'     "{p}:1monthsago", "{p}:30daysago", "{p}:24hoursago"')


def local_to_utc(local: datetime, zone: str) -> datetime:
    """The UTC instant of a naive local wall-clock time in ZONE. Where the
    wall-clock time is ambiguous (repeated hour) or does not exist (skipped
    hour), the daylight-time reading is taken, as the program does."""
    tz = ZoneInfo(zone)
    first = local.replace(tzinfo=tz, fold=0)
    second = local.replace(tzinfo=tz, fold=1)
    chosen = first
    if first.utcoffset() != second.utcoffset() and not first.dst():
        chosen = second
    return chosen.astimezone(timezone.utc)


def ns_of(local: datetime, zone: str) -> int:
    return timestamp_ns(local_to_utc(local, zone))


def local_now(zone: str) -> datetime:
    return datetime.now(ZoneInfo(zone)).replace(tzinfo=None)


def month_step(moment: datetime, months: int) -> datetime:
    """Calendar months added to a local time: the day and time of day stay,
    and a day that the target month lacks becomes its last instant."""
    index = moment.year * 12 + moment.month - 1 + months
    year, month = divmod(index, 12)
    month += 1
    last = calendar.monthrange(year, month)[1]
    if moment.day > last:
        return datetime(year, month, last, 23, 59, 59, 999000)
    return moment.replace(year=year, month=month)


def deleted_lines(names):
    lines = [f"Deleted   {name}" for name in names]
    count = len(names)
    return out(*lines, f"{count} {'file' if count == 1 else 'files'} deleted.")


def window_tree(start_ns: int, end_ns: int) -> dict:
    """Four files around an inclusive window: one tick before its start, its
    start, its end and one tick after its end."""
    return {
        "f1.txt": File(content=b"1", mtime=start_ns - TICK_NS),
        "f2.txt": File(content=b"2", mtime=start_ns),
        "f3.txt": File(content=b"3", mtime=end_ns),
        "f4.txt": File(content=b"4", mtime=end_ns + TICK_NS),
    }


def attempt_with_steady_clock(work_dir, expected_of, attempt):
    """Runs ATTEMPT(expected, folder) in a fresh folder, where EXPECTED comes
    from the clock (today's date, or now plus an amount). If the value read
    after the run differs from the one read before by more than a minute
    (midnight passed, say), the attempt says nothing and is made again."""
    for number in range(3):
        expected = expected_of()
        folder = work_dir / f"attempt{number}"
        folder.mkdir()
        outcome = attempt(expected, folder)
        again = expected_of()
        if abs(again - expected) <= timedelta(minutes=1):
            return expected, outcome
    pytest.fail("the local clock kept jumping while the test ran")


# ---------------------------------------------------------------------------
# Absolute forms: -after: fills left-out time fields with the start of the
# unit, -before: with its end (23:59:59.999); both bounds are inclusive.

DAY = (time(0, 0, 0, 0), time(23, 59, 59, 999000))
MINUTE_1430 = (time(14, 30, 0, 0), time(14, 30, 59, 999000))
SECOND_143015 = (time(14, 30, 15, 0), time(14, 30, 15, 999000))

# expression -> (date, or None for today's local date; -after's instant; -before's instant)
ABSOLUTE_FORMS = {
    "2000-12-21,14:30": (date(2000, 12, 21), *MINUTE_1430),
    "2000-12-21": (date(2000, 12, 21), *DAY),
    "2000/12/21": (date(2000, 12, 21), *DAY),
    "2000.12.21": (date(2000, 12, 21), *DAY),
    "2000-12-21 14:30": (date(2000, 12, 21), *MINUTE_1430),
    "2000-12-21,  14:30": (date(2000, 12, 21), *MINUTE_1430),
    "2000-12-21,": (date(2000, 12, 21), *DAY),
    "  2000-12-21": (date(2000, 12, 21), *DAY),
    "2000-1-2,3:04": (date(2000, 1, 2), time(3, 4, 0, 0), time(3, 4, 59, 999000)),
    "2000/12/21,14:30:15": (date(2000, 12, 21), *SECOND_143015),
    "2000.12.21 14:30:15.25": (date(2000, 12, 21), time(14, 30, 15, 250000),
                               time(14, 30, 15, 250000)),
    "2000-12-21,14:30:15,5": (date(2000, 12, 21), time(14, 30, 15, 500000),
                              time(14, 30, 15, 500000)),
    "2000-12-21,14:30:15.1239": (date(2000, 12, 21), time(14, 30, 15, 123000),
                                 time(14, 30, 15, 123000)),
    "2000-12-21,14:30:15.000": (date(2000, 12, 21), time(14, 30, 15, 0), time(14, 30, 15, 0)),
    "2024-02-29": (date(2024, 2, 29), *DAY),
    "1999-12-31,23:59:59": (date(1999, 12, 31), time(23, 59, 59, 0), time(23, 59, 59, 999000)),
    "14:30": (None, *MINUTE_1430),
    "9:05": (None, time(9, 5, 0, 0), time(9, 5, 59, 999000)),
    "14:30:15": (None, *SECOND_143015),
    "14:30:15.5": (None, time(14, 30, 15, 500000), time(14, 30, 15, 500000)),
}


@pytest.mark.parametrize("zone", ZONES)
@pytest.mark.parametrize("expression", list(ABSOLUTE_FORMS))
def test_absolute_form_sets_both_bounds_to_the_tick(run, tree, work_dir, zone, expression):
    day, start, end = ABSOLUTE_FORMS[expression]

    def expected_window():
        on = day if day is not None else local_now(zone).date()
        return datetime.combine(on, start)

    def attempt(start_local, folder):
        end_local = datetime.combine(start_local.date(), end)
        tree.make(window_tree(ns_of(start_local, zone), ns_of(end_local, zone)), root=folder)
        result = run([f"-after:{expression}", f"-before:{expression}", "*.txt"],
                     cwd=folder, env={"TZ": zone})
        return result, sorted(tree.snapshot(folder))

    _, (result, left) = attempt_with_steady_clock(work_dir, expected_window, attempt)
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == deleted_lines(["f2.txt", "f3.txt"])
    assert left == ["f1.txt", "f4.txt"]


@pytest.mark.parametrize("zone", ZONES)
def test_before_a_day_deletes_up_to_its_last_millisecond(run, tree, trash, work_dir, zone):
    tree.make({
        "a_old.txt": File(content=b"old", mtime=ns_of(datetime(1990, 5, 1, 8, 0), zone)),
        "b_morning.txt": File(content=b"m", mtime=ns_of(datetime(2000, 12, 21, 0, 0), zone)),
        "c_2359.txt": File(content=b"late", mtime=ns_of(datetime(2000, 12, 21, 23, 59), zone)),
        "d_last_ms.txt": File(content=b"ms",
                              mtime=ns_of(datetime(2000, 12, 21, 23, 59, 59, 999000), zone)),
        "e_next_day.txt": File(content=b"next", mtime=ns_of(datetime(2000, 12, 22), zone)),
        "f_new.txt": File(content=b"new", mtime=ns_of(datetime(2020, 1, 1), zone)),
    })
    result = run(["-before:2000-12-21", "*.txt"], env={"TZ": zone})
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == deleted_lines(["a_old.txt", "b_morning.txt", "c_2359.txt",
                                           "d_last_ms.txt"])
    assert tree.snapshot() == {"e_next_day.txt": b"next", "f_new.txt": b"new"}
    assert [entry.content for entry in trash.entries()] == [b"old", b"m", b"late", b"ms"]


@pytest.mark.parametrize("zone", ZONES)
def test_after_a_time_keeps_the_earlier_file(run, tree, work_dir, zone):
    tree.make({
        "a_1429.txt": File(content=b"a", mtime=ns_of(datetime(2000, 12, 21, 14, 29, 59, 999000),
                                                      zone)),
        "b_1430.txt": File(content=b"b", mtime=ns_of(datetime(2000, 12, 21, 14, 30), zone)),
        "c_later.txt": File(content=b"c", mtime=ns_of(datetime(2000, 12, 21, 14, 31), zone)),
        "d_future.txt": File(content=b"d", mtime=ns_of(datetime(2090, 1, 1), zone)),
    })
    result = run(["-after:2000-12-21,14:30", "*.txt"], env={"TZ": zone})
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == deleted_lines(["b_1430.txt", "c_later.txt", "d_future.txt"])
    assert tree.snapshot() == {"a_1429.txt": b"a"}


@pytest.mark.parametrize("after, before, deleted", [
    ("2000-12-01", "2000-12-31", ["b.txt", "c.txt"]),
    ("2000-12-21,12:00", "2000-12-21,12:00", ["c.txt"]),
    ("2001-01-01", "2000-12-01", []),
], ids=["december", "one-minute", "empty-window"])
def test_both_limits_together(run, tree, after, before, deleted):
    zone = "America/New_York"
    times = {"a.txt": datetime(2000, 11, 30, 23, 59, 59, 999000),
             "b.txt": datetime(2000, 12, 1), "c.txt": datetime(2000, 12, 21, 12, 0, 30),
             "d.txt": datetime(2001, 1, 1)}
    tree.make({name: File(content=name.encode(), mtime=ns_of(moment, zone))
               for name, moment in times.items()})
    # The order of the two options on the line does not matter.
    result = run([f"-before:{before}", "*.txt", f"-after:{after}"], env={"TZ": zone})
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == deleted_lines(deleted)
    assert sorted(tree.snapshot()) == sorted(set(times) - set(deleted))


def test_the_same_text_is_a_different_instant_in_each_zone(run, tree):
    # 2000-12-21 09:00 in Tokyo is 00:00 UTC, in Sydney (summer) 22:00 UTC of
    # the day before, in New York 14:00 UTC.
    names = {"Asia/Tokyo": "tokyo.txt", "Australia/Sydney": "sydney.txt",
             "America/New_York": "new_york.txt"}
    assert sorted(local_to_utc(datetime(2000, 12, 21, 9), zone).hour for zone in names) == [
        0, 14, 22]
    for zone, name in names.items():
        tree.make({name: File(content=b"x", mtime=ns_of(datetime(2000, 12, 21, 9), zone))})
    for zone, name in names.items():
        # Every file stands exactly at the start of the window in its own
        # zone, and outside it in the other two.
        result = run(["-after:2000-12-21,09:00", "-before:2000-12-21,09:00", "*.txt"],
                     env={"TZ": zone})
        assert result.stdout == deleted_lines([name])
        assert name not in tree.snapshot()
    assert tree.snapshot() == {}


# ---------------------------------------------------------------------------
# Daylight saving. (expression, zone, the UTC offset the expression must get)

DAYLIGHT_CASES = {
    "new-york-summer": ("2023-07-01,12:00", "America/New_York", -4),
    "new-york-winter": ("2023-01-15,12:00", "America/New_York", -5),
    "sydney-summer": ("2023-01-15,12:00", "Australia/Sydney", 11),
    "sydney-winter": ("2023-07-01,12:00", "Australia/Sydney", 10),
    # The hour from 1:00 to 2:00 comes twice on 2023-11-05 in New York, and
    # the one from 2:00 to 3:00 on 2023-04-02 in Sydney: taken as daylight.
    "new-york-repeated-hour": ("2023-11-05,01:30", "America/New_York", -4),
    "new-york-after-the-fall-change": ("2023-11-05,02:00", "America/New_York", -5),
    "sydney-repeated-hour": ("2023-04-02,02:30", "Australia/Sydney", 11),
    "sydney-after-the-autumn-change": ("2023-04-02,03:00", "Australia/Sydney", 10),
    # The hour from 2:00 to 3:00 is skipped on 2023-03-12 in New York and on
    # 2023-10-01 in Sydney: a time inside it is taken as daylight time too.
    "new-york-before-the-spring-change": ("2023-03-12,01:59", "America/New_York", -5),
    "new-york-skipped-hour": ("2023-03-12,02:30", "America/New_York", -4),
    "new-york-after-the-spring-change": ("2023-03-12,03:00", "America/New_York", -4),
    "sydney-skipped-hour": ("2023-10-01,02:30", "Australia/Sydney", 11),
    "sydney-before-the-spring-change": ("2023-10-01,01:59", "Australia/Sydney", 10),
}


@pytest.mark.parametrize("expression, zone, offset_hours", list(DAYLIGHT_CASES.values()),
                         ids=list(DAYLIGHT_CASES))
def test_daylight_saving_dates(run, tree, expression, zone, offset_hours):
    day_text, clock = expression.split(",")
    start = datetime.combine(date.fromisoformat(day_text), time.fromisoformat(clock))
    end = start + timedelta(seconds=59, microseconds=999000)
    start_utc = local_to_utc(start, zone)
    # The case is what its name says: the zone's offset at that moment.
    assert start_utc - start.replace(tzinfo=timezone.utc) == timedelta(hours=-offset_hours)
    tree.make(window_tree(timestamp_ns(start_utc), ns_of(end, zone)))
    result = run([f"-after:{expression}", f"-before:{expression}", "*.txt"], env={"TZ": zone})
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == deleted_lines(["f2.txt", "f3.txt"])
    assert sorted(tree.snapshot()) == ["f1.txt", "f4.txt"]


def test_an_old_date_is_read_with_the_present_rules(run, tree):
    # New York kept standard time until April 2 in 2000; with today's rules
    # (daylight time from the second Sunday of March) 2000-03-20 12:00 is
    # daylight time, 16:00 UTC, and that is the instant the limit gets.
    zone = "America/New_York"
    present = local_to_utc(datetime(datetime.now().year, 3, 20, 12), zone)
    assert present.hour == 16
    start = datetime(2000, 3, 20, 16, tzinfo=timezone.utc)
    tree.make(window_tree(timestamp_ns(start),
                          timestamp_ns(start + timedelta(seconds=59, microseconds=999000))))
    result = run(["-after:2000-03-20,12:00", "-before:2000-03-20,12:00", "*.txt"],
                 env={"TZ": zone})
    assert result.stdout == deleted_lines(["f2.txt", "f3.txt"])


# ---------------------------------------------------------------------------
# Relative limits: now (the local clock) moved by the amount, then read as a
# local time. Two files stand MARGIN before and after the expected instant.

def days(n):
    return lambda now: now + timedelta(days=n)


def hours(n):
    return lambda now: now + timedelta(hours=n)


def minutes(n):
    return lambda now: now + timedelta(minutes=n)


def seconds(n):
    return lambda now: now + timedelta(seconds=n)


def months(n):
    return lambda now: month_step(now, n)


RELATIVE_FORMS = {
    "30daysago": days(-30),
    "24hoursago": hours(-24),
    "2hoursago": hours(-2),
    "90minutesago": minutes(-90),
    "7200secondsago": seconds(-7200),
    "0daysago": days(0),
    "1monthsago": months(-1),
    "13monthsago": months(-13),
    "1yearsago": months(-12),
    "2hourslater": hours(2),
    "90minuteslater": minutes(90),
    "1dayslater": days(1),
    "3600secondslater": seconds(3600),
    "1monthslater": months(1),
    "2yearslater": months(24),
}


@pytest.mark.parametrize("zone", ZONES)
@pytest.mark.parametrize("expression", list(RELATIVE_FORMS))
def test_relative_limits(run, tree, work_dir, zone, expression):
    move = RELATIVE_FORMS[expression]

    def expected_instant():
        return local_to_utc(move(local_now(zone)), zone)

    def attempt(instant, folder):
        outcomes = {}
        for keyword in ("before", "after"):
            place = folder / keyword
            tree.make({
                "earlier.txt": File(content=b"e", mtime=instant - MARGIN),
                "later.txt": File(content=b"l", mtime=instant + MARGIN),
            }, root=place)
            result = run([f"-{keyword}:{expression}", "*.txt"], cwd=place, env={"TZ": zone})
            outcomes[keyword] = (result, sorted(tree.snapshot(place)))
        return outcomes

    _, outcomes = attempt_with_steady_clock(work_dir, expected_instant, attempt)
    result, left = outcomes["before"]
    assert (result.status, result.stderr, result.stdout) == (
        0, b"", deleted_lines(["earlier.txt"]))
    assert left == ["later.txt"]
    result, left = outcomes["after"]
    assert (result.status, result.stderr, result.stdout) == (0, b"", deleted_lines(["later.txt"]))
    assert left == ["earlier.txt"]


def test_largest_relative_amount_of_days(run, tree):
    # 65535 days back lies in 1846: a file from 1990 is newer than that.
    tree.make({"f.txt": File(content=b"f", mtime=datetime(1990, 1, 1, tzinfo=timezone.utc))})
    result = run(["-before:65535daysago", "f.txt"], env={"TZ": "Asia/Tokyo"})
    assert (result.status, result.stdout) == (0, out("0 files deleted."))
    result = run(["-after:65535daysago", "f.txt"], env={"TZ": "Asia/Tokyo"})
    assert (result.status, result.stdout) == (0, deleted_lines(["f.txt"]))


# ---------------------------------------------------------------------------
# The limits together with recursion and size limits.

OLD = datetime(2000, 6, 1, 12, 0, tzinfo=timezone.utc)
NEW = datetime(2010, 6, 1, 12, 0, tzinfo=timezone.utc)


@pytest.mark.parametrize("depth_option, deleted, kept_new", [
    ("-s", ["new.txt", "archive\\new.txt", "sub\\new.txt", "sub\\deep\\new.txt"], []),
    ("-s:1", ["new.txt", "archive\\new.txt", "sub\\new.txt"], ["sub/deep/new.txt"]),
])
def test_recursion_filters_every_folder(run, tree, depth_option, deleted, kept_new):
    tree.make({
        "old.txt": File(content=b"o", mtime=OLD),
        "new.txt": File(content=b"n", mtime=NEW),
        "sub/old.txt": File(content=b"o", mtime=OLD),
        "sub/new.txt": File(content=b"n", mtime=NEW),
        "sub/deep/new.txt": File(content=b"n", mtime=NEW),
        # A folder's own last-write time does not keep the walk out of it.
        "archive": Dir(mtime=OLD, children={"new.txt": File(content=b"n", mtime=NEW),
                                            "old.txt": File(content=b"o", mtime=OLD)}),
    })
    result = run([depth_option, "-after:2005-01-01", "*.txt"], env={"TZ": "Australia/Sydney"})
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == deleted_lines(deleted)
    left = sorted(path for path in tree.snapshot() if path.endswith(".txt"))
    assert left == sorted(["old.txt", "sub/old.txt", "archive/old.txt", *kept_new])


@pytest.mark.parametrize("options, deleted", [
    (["-before:2005-01-01", "-min:100"], ["old_big.bin"]),
    (["-after:2005-01-01", "-max:100"], ["new_100.bin", "new_small.bin"]),
    (["-after:2005-01-01", "-min:101", "-max:1000"], ["new_big.bin"]),
    (["-before:2005-01-01", "-max:99"], ["old_small.bin"]),
    (["-after:2011-01-01", "-max:1000"], []),
], ids=["old-and-big", "new-and-small", "new-and-between", "old-and-small", "none"])
def test_date_and_size_limits_both_apply(run, tree, options, deleted):
    tree.make({
        "old_small.bin": File(size=10, mtime=OLD),
        "old_big.bin": File(size=1000, mtime=OLD),
        "new_small.bin": File(size=10, mtime=NEW),
        "new_100.bin": File(size=100, mtime=NEW),
        "new_big.bin": File(size=1000, mtime=NEW),
    })
    before = set(tree.snapshot())
    result = run([*options, "*.bin"], env={"TZ": "America/New_York"})
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == deleted_lines(deleted)
    assert set(tree.snapshot()) == before - set(deleted)


# ---------------------------------------------------------------------------
# Refusals: -d with a date, and values that are no date/time.

@pytest.mark.parametrize("args", [
    ["-d", "-before:2000-12-21", "box"],
    ["-after:30daysago", "/D", "box"],
    ["box", "-before:14:30", "-d", "f.txt"],
])
def test_folders_conflict_with_a_date(run, tree, trash, args):
    tree.make({"box": {"in.txt": File(content=b"i", mtime=OLD)},
               "f.txt": File(content=b"f", mtime=OLD)})
    before = tree.snapshot()
    result = run(args, env={"TZ": "Asia/Tokyo"})
    assert (result.status, result.stdout, result.stderr) == (
        1, b"", err("Conflicting Parameters.: -d"))
    assert tree.snapshot() == before
    assert trash.is_empty()


BAD_VALUES = [
    "xyz", "", "2000", "2000-12-21,14", "14", "14:30.5", "21.12.2000", "1600-12-31",
    "2000-02-30", "1900-02-29", "2000-13-01", "2000-00-10", "2000-12-00", "2000-12-21,24:00",
    "2000-12-21,14:60", "2000-12-21,14:30:60", "2000-12-21,,14:30", "2000-12-21 ",
    "14:30 ", "+2000-12-21", "-1daysago", "2000-12-21T14:30", "30DaysAgo", "30 daysago",
    "30daysagox", "30days", "30daysago1", "70000daysago", "65535yearsago", "1weeksago",
    # Fields that a 16-bit reader would cut to an ordinary date before 2001, which
    # would take the old file with -before.
    "67537-01-01", "2000-65548-21", "2000--65524-21", "2000-12-21,65550:30",
]


@pytest.mark.parametrize("keyword", ["before", "after"])
@pytest.mark.parametrize("value", BAD_VALUES)
def test_bad_value_gives_the_date_error(run, tree, trash, keyword, value):
    tree.make({"f.txt": File(content=b"f", mtime=OLD)})
    argument = f"-{keyword}:{value}"
    result = run([argument, "f.txt"], env={"TZ": "America/New_York"})
    assert (result.status, result.stdout, result.stderr) == (
        1, b"", date_error(argument, "-", keyword))
    assert tree.snapshot() == {"f.txt": b"f"}
    assert trash.is_empty()


@pytest.mark.parametrize("argument, keyword", [
    ("/BEFORE:xyz", "before"),
    ("/Before:2000-12-32", "before"),
    ("/AFTER:1monthago", "after"),
    ("-After:14:30:", "after"),
])
def test_examples_use_the_prefix_and_a_lower_case_keyword(run, tree, argument, keyword):
    tree.make({"f.txt": File(content=b"f", mtime=OLD)})
    # -d would conflict, but the date error ends the run at once.
    result = run(["-d", argument, "f.txt"], env={"TZ": "Australia/Sydney"})
    assert (result.status, result.stdout, result.stderr) == (
        1, b"", date_error(argument, argument[0], keyword))
    assert tree.snapshot() == {"f.txt": b"f"}


def test_slash_and_upper_case_keyword_filter_like_the_dash_form(run, tree):
    zone = "Australia/Sydney"
    tree.make({
        "in.txt": File(content=b"i", mtime=ns_of(datetime(2000, 12, 21, 23, 59, 59, 999000),
                                                 zone)),
        "out.txt": File(content=b"o", mtime=ns_of(datetime(2000, 12, 22), zone)),
    })
    result = run(["/BEFORE:2000-12-21", "*.txt"], env={"TZ": zone})
    assert result.stdout == deleted_lines(["in.txt"])
    assert tree.snapshot() == {"out.txt": b"o"}
