"""A new user changes the date format from the window, as a screen reader reads it (AT-SPI) and
with keys typed by xdotool: Tools > Options, "Date & Time" in the tree, "Use custom date format:"
chosen with its Alt key, "dd.mm.yy" typed into its edit and OK. The profile list shows a custom
time range in the new format at once, and Main.cfg holds the format.
Run under xvfb-run and dbus-run-session: options_session.py BIN_DIR SAMPLE_PROFILE SHOTS_DIR."""
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # no compiled copy of the shared module in the source tree
from atspi_support import (cells, check, exit_status, failures, keys, new_session,  # noqa: E402
                           screenshot, start_window, texts, wait_for, window)

BIN, SAMPLE_PFL, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]


def time_range():
    """The Time Range column of "Custom range" (the third column of its row)."""
    found = cells()
    at = found.index("Custom range") if "Custom range" in found else -1
    return found[at + 2] if 0 <= at < len(found) - 2 else None


temp, env = new_session("qvxoptions-")
program = start_window(os.path.join(BIN, "quorvex"), env)

# A profile over 14 to 21 November 2023, copied in beside "Sample".
with open(SAMPLE_PFL) as f:
    text = f.read().replace("Name=Sample", "Name=Custom range")
text = text.replace("[TimeRange]\nType=0", "[TimeRange]\nType=1\nStartTime=1700000000\n"
                    "EndTime=1700600000")
with open(os.path.join(temp, "data", "Profiles", "custom.pfl"), "w") as f:
    f.write(text)
check(wait_for(lambda: time_range() is not None, 30), 'the window lists "Custom range"')
before = time_range() or ""
check("14.11.23" not in before, "its range is not yet in the new format: " + before)

keys("Quorvex", "alt+t", "o")
check(wait_for(lambda: window("Options") is not None, 20), "Tools > Options opens the dialog")
check(wait_for(lambda: ("check box", "Count spiders as visitors") in texts(), 20),
      "it shows General first")
# The tree has the focus: Down twice reaches "Date & Time"; Alt+F chooses the custom format and
# Tab moves on to its edit.
keys("Options", "Down", "Down")
check(wait_for(lambda: ("radio button", "Use custom date format:") in texts(), 20),
      'Down twice shows "Date & Time"')
keys("Options", "alt+f", "Tab", "ctrl+a", "BackSpace")
keys("Options", text="dd.mm.yy")
screenshot(SHOTS, "session-options-dateformat.png")
keys("Options", "Return")
check(wait_for(lambda: window("Options") is None, 20), "Enter closes the dialog with OK")

check(wait_for(lambda: time_range() is not None and "14.11.23" in time_range(), 20),
      "the list shows the range in the new format at once: " + str(time_range()))
screenshot(SHOTS, "session-options-relabelled.png")
main_cfg = os.path.join(temp, "data", "Config", "Main.cfg")
saved = open(main_cfg).read() if os.path.exists(main_cfg) else ""
check(re.search(r"^DateFormat=dd\.mm\.yy$", saved, re.M) is not None, "Main.cfg holds the format")
check(re.search(r"^SystemDateFormat=0$", saved, re.M) is not None, "and the custom format is on")

keys("Quorvex", "ctrl+q")
check(exit_status(program) == 0, "Ctrl+Q closes the window with status 0")
shutil.rmtree(temp, ignore_errors=True)
sys.exit(1 if failures else 0)
