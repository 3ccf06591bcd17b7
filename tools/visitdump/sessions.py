#!/usr/bin/env python3
"""Independent sessionizer for checking visitdump: reads NCSA combined log lines and prints one
"visitor<TAB>hits" line per visit, sorted. A visitor is the client host; its visit ends after a
silence of more than TIMEOUT seconds (default 1800) or when it holds 25,000 hits.

usage: sessions.py [--timeout SECONDS] LOG
"""
import argparse
import calendar
import re
import sys

MONTHS = {m: i for i, m in enumerate(
    ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"], 1)}
LINE = re.compile(r'^(\S+) \S+ \S+ \[(\d\d)/(\w\w\w)/(\d{4}):(\d\d):(\d\d):(\d\d) ([+-])(\d\d)(\d\d)\]')
MAX_HITS = 25000


def seconds(m):
    day, mon, year, hh, mi, ss = int(m[2]), MONTHS[m[3]], int(m[4]), int(m[5]), int(m[6]), int(m[7])
    local = calendar.timegm((year, mon, day, hh, mi, ss))
    offset = (int(m[9]) * 3600 + int(m[10]) * 60) * (1 if m[8] == "+" else -1)
    return local - offset


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--timeout", type=int, default=1800)
    ap.add_argument("log")
    args = ap.parse_args()
    open_visits = {}  # host -> [first, last, hits]
    out = []
    with open(args.log, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            m = LINE.match(line)
            if not m:
                continue
            host, t = m[1], seconds(m)
            v = open_visits.get(host)
            if v is not None and (t - v[1] > args.timeout or v[0] - t > args.timeout
                                  or v[2] >= MAX_HITS):
                out.append(f"{host}\t{v[2]}")
                v = None
            if v is None:
                open_visits[host] = [t, t, 1]
            else:
                v[0], v[1], v[2] = min(v[0], t), max(v[1], t), v[2] + 1
    out.extend(f"{host}\t{v[2]}" for host, v in open_visits.items())
    out.sort()
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()
