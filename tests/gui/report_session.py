"""A new user sends a profile's report to a PDF file and limits the report's tables, from the
window, as a screen reader reads it (AT-SPI) and with keys typed by xdotool, on a fresh data root:
File > New Profile walks the wizard with its Alt keys to the Report page, where "PDF" is chosen
in the format list with the arrow keys and the file path typed; Finish lists the profile. Enter
on its row analyses it, and the desktop's opener (a recording xdg-open) receives the PDF file,
which begins with "%PDF". Tools > Options > Report > Items: "Truncate tables at" 10, OK. The
profile, switched to CSV on its Report tab, is analysed again: its report's tables hold at most
10 rows, and the pages table exactly 10 of the log's more than 10 pages.
Run under xvfb-run and dbus-run-session: report_session.py BIN_DIR LOG_GENERATOR SHOTS_DIR."""
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no compiled copy of the shared module in the source tree
import pyatspi  # noqa: E402
from atspi_support import (accessibles, cells, check, exit_status, failures, keys,  # noqa: E402
                           new_session, screenshot, start_window, texts, wait_for, window)

BIN, LOGGEN, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]


def opened_files():
    return open(opened).read().split("\n")[:-1] if os.path.exists(opened) else []


def stored_profile(name):
    """The text of the profile file named name, or ""."""
    folder = os.path.join(temp, "data", "Profiles")
    for file in os.listdir(folder):
        text = open(os.path.join(folder, file), errors="replace").read()
        if re.search("^Name=" + re.escape(name) + "$", text, re.M):
            return text
    return ""


def shown(role, name):
    """Whether the window program shows an object of that role and name on the screen."""
    for acc in accessibles("quorvex-gui"):
        try:
            if (acc.getRoleName() == role and acc.name == name and
                    acc.getState().contains(pyatspi.STATE_SHOWING)):
                return True
        except Exception:
            pass
    return False


temp, env = new_session("qvxreportsession-")
# The opener records what it is asked to open, one line each.
opened = os.path.join(temp, "opened.txt")
with open(os.path.join(temp, "bin", "xdg-open"), "w") as f:
    f.write('#!/bin/sh\necho "$1" >> "%s"\n' % opened)

# A small log of 40 distinct pages, so a limit of 10 rows shows.
log = os.path.join(temp, "access.log")
subprocess.run([sys.executable, LOGGEN, "--lines", "2000", "--pages", "40", "--clients", "60",
                "--days", "3", "--seed", "7", "-o", log], check=True)
with open(log) as f:
    paths = {line.split('"')[1].split()[1].split("?")[0] for line in f if '"' in line}
pages = [path for path in paths if path.endswith(".html")]
check(len(pages) > 10, "the log holds %d distinct pages" % len(pages))
pdf = os.path.join(temp, "out", "walk.pdf")

program = start_window(os.path.join(BIN, "quorvex"), env)

# 1. The wizard, from File > New Profile, with the keyboard only.
keys("Quorvex", "ctrl+n")
check(wait_for(lambda: window("Profile Properties") is not None, 20), "Ctrl+N opens the wizard")
check(wait_for(lambda: shown("label", "Profile name:"), 20), "it shows General first")
keys("Profile Properties", "ctrl+a", "BackSpace")
keys("Profile Properties", text="Walk")
keys("Profile Properties", "alt+d")
keys("Profile Properties", text="www.walk.example")
keys("Profile Properties", "alt+i", "ctrl+a", "BackSpace")
keys("Profile Properties", text="index.html")
screenshot(SHOTS, "session-report-1-general.png")
keys("Profile Properties", "alt+n")
check(wait_for(lambda: shown("label", "Log location:"), 20), "Next shows Log Files")
keys("Profile Properties", "alt+p")
keys("Profile Properties", text=log)
screenshot(SHOTS, "session-report-2-logfiles.png")
# Time Range, Tracking and Filters keep their defaults.
keys("Profile Properties", "alt+n", "alt+n", "alt+n", "alt+n")
check(wait_for(lambda: shown("label", "Destination:"), 20), "Next leads to the Report page")
check(shown("label", "Folder:") and not shown("label", "File:"), 'an HTML "Folder:" first')
# The format list takes the arrow keys; Tab twice from it reaches the path box.
keys("Profile Properties", "alt+m", "Down")
check(wait_for(lambda: shown("label", "File:"), 10), '"PDF" chosen: the path is a "File:"')
keys("Profile Properties", "Tab", "Tab", "ctrl+a", "BackSpace")
keys("Profile Properties", text=pdf)
screenshot(SHOTS, "session-report-3-report-pdf.png")
keys("Profile Properties", "alt+f")
check(wait_for(lambda: window("Profile Properties") is None, 20), "Finish closes the wizard")
check(wait_for(lambda: "Walk" in cells(), 20), 'the window lists "Walk"')
stored = stored_profile("Walk")
check(re.search(r"^ReportFormat=1$", stored, re.M) is not None, "the profile stores PDF")
check(re.search(r"^DirPath=" + re.escape(pdf) + "$", stored, re.M) is not None,
      "and the typed file path")
screenshot(SHOTS, "session-report-4-listed.png")

# 2. Enter on the new row (the last, after "Sample" and "Sample Web") analyses it.
keys("Quorvex", "End", "Return")
check(wait_for(lambda: pdf in opened_files(), 120), "Enter analyses it and xdg-open gets the PDF")
check(os.path.exists(pdf) and open(pdf, "rb").read(5) == b"%PDF-", "the file begins with %PDF")
check(wait_for(lambda: [n for r, n in texts() if r == "frame"] == ["Quorvex"], 60),
      "the analysis dialog closes")
screenshot(SHOTS, "session-report-5-analysed.png")

# 3. Tools > Options > Report > Items: "Truncate tables at" 10.
keys("Quorvex", "alt+t", "o")
check(wait_for(lambda: window("Options") is not None, 20), "Tools > Options opens the dialog")
check(wait_for(lambda: shown("check box", "Count spiders as visitors"), 20),
      "it shows General first")
# General, Files, Date & Time, Geolocation, Ignore Lists, Log Cache, Report, Format, Items.
keys("Options", *["Down"] * 8)
check(wait_for(lambda: shown("label", "Truncate tables at"), 20), "Down 8 times shows Items")
keys("Options", "alt+t", "ctrl+a", "BackSpace")
keys("Options", text="10")
screenshot(SHOTS, "session-report-6-items.png")
keys("Options", "Return")
check(wait_for(lambda: window("Options") is None, 20), "Enter closes the dialog with OK")
main_cfg = os.path.join(temp, "data", "Config", "Main.cfg")
saved = open(main_cfg).read() if os.path.exists(main_cfg) else ""
check(re.search(r"^MaxReportItems=10$", saved, re.M) is not None, "Main.cfg holds the limit")

# The profile's Report tab: "CSV" chosen with the keys, OK.
keys("Quorvex", "alt+f", "e")
check(wait_for(lambda: window("Profile Properties") is not None, 20),
      "File > Edit Profile opens the sheet")
keys("Profile Properties", *["ctrl+Page_Down"] * 5)
check(wait_for(lambda: shown("label", "Destination:"), 20), "Ctrl+PageDown reaches Report")
keys("Profile Properties", "alt+m", "Down")
csv = os.path.join(temp, "out", "Report.csv")
screenshot(SHOTS, "session-report-7-report-csv.png")
# Return in the format list would open its entries; Tab twice reaches the path box, where
# Return is OK.
keys("Profile Properties", "Tab", "Tab", "Return")
check(wait_for(lambda: window("Profile Properties") is None, 20), "Return closes the sheet")
stored = stored_profile("Walk")
check(re.search(r"^ReportFormat=2$", stored, re.M) is not None, "the profile stores CSV")
check(re.search(r"^DirPath=" + re.escape(csv) + "$", stored, re.M) is not None,
      "in the PDF's folder: " + csv)

keys("Quorvex", "Return")
check(wait_for(lambda: csv in opened_files(), 120), "Enter analyses it and xdg-open gets the CSV")
# The ranked tables: a header row that begins with the rank column (","), rows that begin with
# their rank, then "Subtotal" and "Total" rows. A grouped table puts each group's name on a line
# of its own above its ranked rows: there the groups are the table's items.
items = {}
if os.path.exists(csv):
    for block in open(csv, encoding="utf-8").read().replace("\r", "").split("\n\n"):
        lines = block.strip("\n").split("\n")
        if len(lines) < 2 or not lines[1].startswith(","):
            continue
        rows = [line for line in lines[2:] if not line.startswith(",")]
        ranked = [line for line in rows if re.match(r"[0-9]+,", line)]
        groups = [line for line in rows if line not in ranked]
        ranks = [int(line.split(",")[0]) for line in ranked]
        items[lines[0]] = max([len(groups) if groups else len(ranked)] + ranks)
check(len(items) >= 5, "the CSV holds %d ranked tables" % len(items))
over = {title: count for title, count in items.items() if count > 10}
check(not over, "no table holds more than 10 items: %s" % over)
check(items.get("Most Popular Pages") == 10, "the pages table holds 10 of the log's pages")
check(wait_for(lambda: [n for r, n in texts() if r == "frame"] == ["Quorvex"], 60),
      "the analysis dialog closes")
screenshot(SHOTS, "session-report-8-analysed.png")

keys("Quorvex", "ctrl+q")
check(exit_status(program) == 0, "Ctrl+Q closes the window with status 0")
shutil.rmtree(temp, ignore_errors=True)
sys.exit(1 if failures else 0)
