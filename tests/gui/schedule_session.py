"""Scheduling from the window as a new user has it, read through AT-SPI with keys typed by
xdotool, on a fresh data root and without a user service manager: Tools > Schedule shows the
scheduler stopped; Run starts it within 10 s (the login start entry); Add makes the task
"Nightly" for the profile "Sample" (saved with a UID of 13 characters or more, listed "Enabled"
and "1 day"); Run Now makes the scheduler analyse it (Schedule.log gains "Finished" from
"Quorvex", the report is written); View Log lists it newest first; Stop stops it and no
scheduler is left; File > Backup writes a .qvxs archive; File > Restore of it, answered Yes,
removes a profile added since, leaves BeforeRestore.qvxs and ends the window with status 0.
Never run as root: Run would install a system unit. Run under xvfb-run and dbus-run-session:
schedule_session.py BIN_DIR. Exits 77 (skipped) as root."""
import os
import shutil
import subprocess
import sys
import time
import zipfile

if os.geteuid() == 0:
    print("schedule_session.py: not run as root (Run would install a system unit)")
    sys.exit(77)

sys.dont_write_bytecode = True  # no compiled copy of the shared module in the source tree
from atspi_support import (cells, check, exit_status, failures, keys,  # noqa: E402
                           new_session, screenshot, start_window, texts, wait_for, window)

BIN = sys.argv[1]
QUORVEX = os.path.join(BIN, "quorvex")


SHOTS = os.environ.get("QVX_SESSION_SHOTS")


def shot(name):
    """A picture of the screen for review, when QVX_SESSION_SHOTS names a folder."""
    screenshot(SHOTS, name)


def schedulers():
    out = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "qvxsched"],
                         capture_output=True, text=True).stdout.split()
    return out


temp, env = new_session("qvxschedsession-")
data = env["QUORVEX_DATA"]
# No user service manager: systemctl --user finds no bus in this session.
env.pop("DBUS_SESSION_BUS_ADDRESS_FOR_SYSTEMD", None)
os.environ.pop("DBUS_SESSION_BUS_ADDRESS_FOR_SYSTEMD", None)

program = start_window(QUORVEX, env)

keys("Quorvex", "alt+t", "s")
check(wait_for(lambda: ("label", "Schedule engine is stopped...") in texts(), 30),
      'Tools > Schedule shows "Schedule engine is stopped..."')
keys("Schedule", "alt+r")
check(wait_for(lambda: ("label", "Schedule engine is running...") in texts(), 10),
      'Run: "Schedule engine is running..." within 10 s')
check(os.path.exists(os.path.join(temp, "config", "autostart", "qvxsched.desktop")),
      "the login start entry is written")

keys("Schedule", "alt+a")
check(wait_for(lambda: window("Task Properties") is not None, 20), "Add opens the task wizard")
keys("Task Properties", "ctrl+a", "BackSpace")
keys("Task Properties", "alt+n", text="Nightly")
time.sleep(0.5)
shot("session-1-general.png")
keys("Task Properties", "alt+n", text="Sample")
shot("session-2-action.png")
keys("Task Properties", "alt+n")
shot("session-3-pre.png")
keys("Task Properties", "alt+f")
shot("session-4-post.png")
check(wait_for(lambda: "Nightly" in cells(), 20), "the task Nightly is listed")
row = cells()
check("Enabled" in row and "1 day" in row, 'listed with "Enabled" and "1 day"')
schedule_path = os.path.join(data, "Config", "Schedule.cfg")
schedule = open(schedule_path).read().replace("\r", "") if os.path.exists(schedule_path) else ""
check("Command=Sample\n" in schedule and "Name=Nightly\n" in schedule,
      "Schedule.cfg holds Nightly with command Sample")
uid = [line[4:] for line in schedule.splitlines() if line.startswith("UID=")]
check(len(uid) == 1 and len(uid[0]) >= 13, "its UID has at least 13 characters")

log = os.path.join(data, "Schedule.log")
keys("Schedule", "alt+n")


def finished():
    return os.path.exists(log) and "| Info | Quorvex | Finished" in open(log).read()


check(wait_for(finished, 180), 'Run Now: Schedule.log gains "Finished" from "Quorvex"')
reports = []
for root, _, files in os.walk(os.path.join(data, "Report")):
    reports += [f for f in files if f.endswith(".htm")]
check(bool(reports), "the report is written in the data root")

keys("Schedule", "alt+v")
check(wait_for(lambda: window("Schedule Log") is not None, 20), "View Log opens the log")
check(wait_for(lambda: "Finished" in cells(), 20), "the log lists the Finished line")
names = [n for n in cells() if n in ("Finished",) or n.startswith("Started")]
check(names[:1] == ["Finished"], "newest first: Finished above the start line")
keys("Schedule Log", "Escape")
wait_for(lambda: window("Schedule Log") is None, 10)

keys("Schedule", "alt+s")
check(wait_for(lambda: ("label", "Schedule engine is stopped...") in texts(), 15),
      'Stop brings back "Schedule engine is stopped..."')
check(wait_for(lambda: not schedulers(), 10), "no scheduler is left running")
keys("Schedule", "Escape")
wait_for(lambda: window("Schedule") is None, 10)

archive = os.path.join(temp, "saved.qvxs")
keys("Quorvex", "alt+f", "b")
check(wait_for(lambda: window("Backup Settings") is not None, 20), "File > Backup asks for a file")
keys("Backup Settings", "ctrl+a", "BackSpace")
# The file chooser's "Save" button by its mnemonic: Return may go to the name's completion.
keys("Backup Settings", "alt+s", text=archive)
found = wait_for(lambda: ("label", "Settings backed up successfully") in texts(), 20)
shot("session-5-backup.png")
check(found, "Backup reports success")
keys("Quorvex", "Return")
if os.path.exists(archive):
    entries = zipfile.ZipFile(archive).namelist()
    check(entries[:1] == ["Info.cfg"] and "Config/Schedule.cfg" in entries,
          "the archive starts with Info.cfg and holds Config/Schedule.cfg")
else:
    check(False, "the archive is written")

added = os.path.join(data, "Profiles", "Added.pfl")
shutil.copy(os.path.join(data, "Profiles", "Sample.pfl"), added)
keys("Quorvex", "alt+f", "r")
check(wait_for(lambda: window("Restore Settings") is not None, 20), "File > Restore asks for a file")
keys("Restore Settings", "ctrl+l")
keys("Restore Settings", "alt+o", text=archive)
check(wait_for(lambda: any(n.startswith("Do you wish to restore") for r, n in texts()), 20),
      "Restore asks first")
keys("Restore Settings", "alt+y")
check(wait_for(lambda: any(n.startswith("Settings restored successfully") for r, n in texts()), 20),
      "Restore reports success")
keys("Quorvex", "Return")
status = exit_status(program)
check(status == 0, "the window ends with status 0")
check(not os.path.exists(added), "the profile added since is gone")
check(os.path.exists(os.path.join(data, "BeforeRestore.qvxs")), "BeforeRestore.qvxs is left")
for pid in schedulers():
    subprocess.run(["kill", pid])
shutil.rmtree(temp, ignore_errors=True)
sys.exit(1 if failures else 0)
