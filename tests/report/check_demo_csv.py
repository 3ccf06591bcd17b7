#!/usr/bin/env python3
"""Reads CSV reports of reportdemo with Python's csv module and checks their layout.

For each file prints its name, then one line per table: "<title> <columns> <rows>". Exits 1 with the reason when the file has
a byte-order mark, a line end other than CR LF outside quoted fields, text that is not UTF-8, a
row whose field count is not its table's column count, or no referrer row whose text begins with
"[ReportTitle]" (kept as written, not replaced by the report title) and whose count is 1234 (the
CSV report writes counts without thousands separators).
"""
import csv
import io
import sys

# The demo's tables and their column counts, by the plain start of their titles.
TABLES = {
    "Visitors per month": 3,
    "Summary": 2,
    "Hits per day": 3,
    "Top pages": 4,
    "Visitor paths": 2,
    "Referring sites": 2,
}
SOLID_ROWS = ("Figures of the whole period",)
# A referrer titled like a template place, with its count as the CSV report writes counts.
BRACKET_ROW = ("Referring sites", "[ReportTitle]", "1234")


def fail(reason):
    print(reason)
    sys.exit(1)


def check_line_ends(data):
    quoted = False
    for i, b in enumerate(data):
        if b == ord('"'):
            quoted = not quoted
        elif not quoted and b == ord("\n") and (i == 0 or data[i - 1] != ord("\r")):
            fail("bare LF at byte %d" % i)
        elif not quoted and b == ord("\r") and (i + 1 >= len(data) or data[i + 1] != ord("\n")):
            fail("bare CR at byte %d" % i)
    if quoted:
        fail("unterminated quoted field")
    if not data.endswith(b"\r\n"):
        fail("last line without CR LF")


def table_columns(title):
    for name, columns in TABLES.items():
        if title.startswith(name):
            return name, columns
    fail("unknown table title %r" % title)


def check(path):
    print(path)
    data = open(path, "rb").read()
    if data.startswith(b"\xef\xbb\xbf"):
        fail("byte-order mark")
    check_line_ends(data)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        fail("not UTF-8: %s" % e)
    rows = list(csv.reader(io.StringIO(text, newline="")))
    if len(rows) < 4 or any(len(r) != 1 for r in rows[:3]) or rows[3] != []:
        fail("header: %r" % rows[:4])
    if not rows[0][0].startswith("Report for Demo shop"):
        fail("title: %r" % rows[0])
    i = 4
    bracket_row = False
    while i < len(rows):
        if len(rows[i]) != 1 or rows[i + 1] != []:
            fail("category at row %d: %r" % (i, rows[i]))
        i += 2
        while i < len(rows) and rows[i] != []:
            if len(rows[i]) != 1:
                fail("table title at row %d: %r" % (i, rows[i]))
            name, columns = table_columns(rows[i][0])
            i += 1
            count = 0
            while rows[i] != []:
                row = rows[i]
                solid = len(row) == 1 and row[0].startswith(SOLID_ROWS)
                if not solid and len(row) != columns:
                    fail("row %d of %s has %d fields: %r" % (i, name, len(row), row))
                if (name, row[0][:len(BRACKET_ROW[1])], row[-1]) == BRACKET_ROW:
                    bracket_row = True
                count += 1
                i += 1
            print("%s %d %d" % (name, columns, count))
            i += 1  # the empty line after the table
        i += 1  # the empty line after the category
    if not bracket_row:
        fail("no row %r" % (BRACKET_ROW,))


for name in sys.argv[1:]:
    check(name)
