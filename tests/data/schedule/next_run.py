#!/usr/bin/env python3
"""Next run times of the tasks of a Schedule.cfg, worked out with Python's zoneinfo, to compare
with the program's own computation.

usage: next_run.py FILE ZONE NOW...   prints "UID<TAB>NEXT" per task for each NOW in turn

The rule: a start after now, or a count of 0 or less, is the next run. Minutes and hours step
from the start. Days and weeks step from the start moved by the zone's offset at the start less
the offset at now. Months keep the start's day of month and local time of day, from the first
month whose run can be at or after now, stepping the count and skipping months without that
day (at most 1,000 candidates). Results that do not fit 32 bits, or 0 for minutes to weeks,
are -1; so is an unknown period type."""
import configparser
import sys
from datetime import datetime
from zoneinfo import ZoneInfo

MAX = 2**31 - 1


def div(a, b):
    """Integer division toward zero, as the rule is written."""
    q = abs(a) // b
    return q if a >= 0 else -q


def offset(t, zone):
    return int(datetime.fromtimestamp(t, zone).utcoffset().total_seconds())


def monthly(start, count, now, zone):
    s = datetime.fromtimestamp(start, zone)
    n = datetime.fromtimestamp(now, zone)
    between = 12 * (n.year - s.year) + n.month - s.month - 1
    step = (div(between, count) + 1) * count
    month = 12 * s.year + s.month - 1
    for _ in range(1000):
        month += step
        step = count
        year, mon = divmod(month, 12)
        if year > 9999:
            return -1
        try:
            run = datetime(year, mon + 1, s.day, s.hour, s.minute, s.second, tzinfo=zone)
        except ValueError:  # no such day in that month
            continue
        t = int(run.timestamp())
        if t > MAX:
            return -1
        if t >= now:
            return t
    return -1


def next_run(start, count, kind, now, zone):
    if now <= start or count <= 0:
        return start
    if kind == 4:
        return monthly(start, count, now, zone)
    if kind not in (0, 1, 2, 3):
        return -1
    period = count * (60, 3600, 86400, 604800)[kind]
    anchor = start
    if kind >= 2:
        anchor += offset(start, zone) - offset(now, zone)
    result = anchor + (div(now - anchor - 1, period) + 1) * period
    return -1 if result > MAX or result == 0 else result


def main():
    path, zone, nows = sys.argv[1], ZoneInfo(sys.argv[2]), [int(n) for n in sys.argv[3:]]
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str
    ini.read(path)
    tasks = [ini["Task%d" % i] for i in range(int(ini["Common"]["TaskCount"]))]
    for now in nows:
        for t in tasks:
            nxt = next_run(int(t["StartTime"]), int(t["RepeatPeriodCount"]),
                           int(t["RepeatPeriodType"]), now, zone)
            print("%s\t%d" % (t["UID"], nxt))


main()
