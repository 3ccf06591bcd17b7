#!/usr/bin/env python3
"""Checks the reports of one batch run over a hostile log, one check per argument.

usage: check_batch_reports.py CHECK...

  csv:FILE                 Python's csv module reads every row (strict), and the log's markup
                           stands in the fields as text
  pdf:FILE:MENU            qpdf --check passes, and pdftotext shows every section the HTML
                           report's contents tree (its Menu.js) lists, but the HTML-only Click
                           Overlay
  qvxr:FILE                the packaged report's Report.dat: every line starts with "["

Prints the problems and exits 1 when there are any.
"""
import csv
import io
import re
import subprocess
import sys
import zipfile


def check_csv(path, problems):
    with open(path, "rb") as f:
        data = f.read().decode("utf-8")
    rows = list(csv.reader(io.StringIO(data, newline=""), strict=True))
    if len(rows) < 20:
        problems.append(f"{path}: only {len(rows)} rows")
    fields = [field for row in rows for field in row]
    if not any("<script>" in field for field in fields):
        problems.append(f"{path}: the log's markup is not in any field")


def check_pdf(path, menu, problems):
    result = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    if result.returncode != 0:
        problems.append(f"{path}: qpdf --check: {result.stdout}{result.stderr}")
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True,
                          text=True).stdout
    flat = " ".join(text.split())
    with open(menu, encoding="utf-8") as f:
        sections = re.findall(r'AddNode\([^,]+, "((?:[^"\\]|\\.)*)"', f.read())
    if len(sections) < 10:
        problems.append(f"{menu}: only {len(sections)} sections")
    for title in sections:
        if title != "Click Overlay" and title not in flat:
            problems.append(f"{path}: section {title!r} not shown")


def check_qvxr(path, problems):
    with zipfile.ZipFile(path) as z:
        data = z.read("Report.dat").decode("utf-8", "replace")
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) < 10:
        problems.append(f"{path}: only {len(lines)} lines")
    for number, line in enumerate(lines, 1):
        if not line.startswith("["):
            problems.append(f"{path}: line {number} does not start with '[': {line[:60]!r}")


def main():
    problems = []
    for check in sys.argv[1:]:
        kind, _, arg = check.partition(":")
        if kind == "csv":
            check_csv(arg, problems)
        elif kind == "pdf":
            path, _, menu = arg.rpartition(":")
            check_pdf(path, menu, problems)
        elif kind == "qvxr":
            check_qvxr(arg, problems)
        else:
            problems.append(f"unknown check {check}")
    for p in problems:
        print(p)
    if not problems:
        print(f"OK {len(sys.argv) - 1} checks")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
