"""A new user's session with the window, as a screen reader reads it (AT-SPI) and with keys typed
by xdotool: quorvex without arguments opens one window "Quorvex" listing "Sample"; a second start
exits 0 at once and raises the first above a window covering it; a batch run beside it analyses
and exits 0; a profile file copied in is listed, and Delete answered Yes in the question box
removes its row and file; Enter on "Sample" opens its report through xdg-open; Ctrl+Q closes the
window with status 0 and its placement saved; a session that ends (SIGTERM) while a question is
open or an analysis runs closes the window with status 0, deleting nothing and opening no report;
without a display quorvex prints its usage and exits 2.
Run under xvfb-run and dbus-run-session: desktop_session.py BIN_DIR SAMPLE_PROFILE LOG_GENERATOR."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
sys.dont_write_bytecode = True  # no compiled copy of the shared module in the source tree
from atspi_support import cells, check, failures, texts, wait_for  # noqa: E402

BIN, SAMPLE_PFL, LOGGEN = sys.argv[1], sys.argv[2], sys.argv[3]
QUORVEX = os.path.join(BIN, "quorvex")


def other_windows():
    """Top-level windows of the program besides the main one (the analysis dialog is one)."""
    return [name for role, name in texts() if role == "frame" and name != "Quorvex"]


temp = tempfile.mkdtemp(prefix="qvxsession-")
env = dict(os.environ)
for name in ("data", "home", "config", "run", "bin"):
    os.makedirs(os.path.join(temp, name), mode=0o700)
env.update(QUORVEX_DATA=os.path.join(temp, "data") + "/", HOME=os.path.join(temp, "home"),
           XDG_CONFIG_HOME=os.path.join(temp, "config"), XDG_RUNTIME_DIR=os.path.join(temp, "run"))
opened = os.path.join(temp, "opened.txt")
opener = os.path.join(temp, "bin", "xdg-open")
with open(opener, "w") as f:
    f.write('#!/bin/sh\necho "$1" >> "%s"\n' % opened)
os.chmod(opener, 0o755)
env["PATH"] = os.path.join(temp, "bin") + ":" + env["PATH"]
os.environ.update(env)

# The accessibility registry runs before the window starts, so the window's toolkit finds it
# at once instead of racing its start-up.
pyatspi.Registry.getDesktop(0).childCount
window = subprocess.Popen([QUORVEX], env=env)
check(wait_for(lambda: ("table cell", "Sample") in texts(), 120), "the window lists Sample")
found = texts()
check(("frame", "Quorvex") in found, 'one window "Quorvex"')
check([n for r, n in found if r == "frame"].count("Quorvex") == 1, "exactly one window")
check(("table cell", "All activity") in found, 'Sample shows "All activity"')
for header in ("Profile", "Log Files", "Time Range"):
    check(("table column header", header) in found, "column " + header)



def stacking():
    """Top-level window names, the top-most first."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    names = []
    for line in tree.splitlines():
        if '"Quorvex"' in line:
            names.append("Quorvex")
        elif '"cover"' in line or '"xmessage"' in line:
            names.append("cover")
    return names


cover = subprocess.Popen(["xmessage", "-name", "cover", "-geometry", "1280x800+0+0", "cover"],
                         stderr=subprocess.DEVNULL)
check(wait_for(lambda: stacking()[:1] == ["cover"], 30), "a window covers the first one")
started = time.time()
second = subprocess.run([QUORVEX], env=env, timeout=30)
check(second.returncode == 0 and time.time() - started < 5, "a second start exits 0 within 5 s")
check(wait_for(lambda: stacking()[:1] == ["Quorvex"], 30), "the first window is raised")
check([n for r, n in texts() if r == "frame"].count("Quorvex") == 1, "still one window")
cover.terminate()
cover.wait()

batch = subprocess.run([QUORVEX, "Sample"], env=env, timeout=300, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
check(batch.returncode == 0, "quorvex Sample beside the window exits 0")
check(not os.path.exists(opened), "the batch run opened nothing")

profiles = os.path.join(temp, "data", "Profiles")
with open(SAMPLE_PFL) as f:
    text = f.read().replace("Name=Sample", "Name=Copied in")
with open(os.path.join(profiles, "copied.pfl"), "w") as f:
    f.write(text)
check(wait_for(lambda: "Copied in" in cells(), 15), "a copied-in profile is listed within 15 s")

wid = subprocess.run(["xdotool", "search", "--name", "^Quorvex$"], capture_output=True,
                     text=True).stdout.split()
check(bool(wid), "xdotool finds the window")
if wid:
    subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]])
    # "Copied in" is listed above the selected "Sample"; Delete asks, Return answers Yes.
    subprocess.run(["xdotool", "key", "Up", "Delete"])
    check(wait_for(lambda: ("label", "Delete the profile?") in texts(), 30), "Delete asks first")
    box = subprocess.run(["xdotool", "search", "--name", "^Profiles$"], capture_output=True,
                         text=True).stdout.split()
    if box:
        subprocess.run(["xdotool", "windowfocus", "--sync", box[0]])
    subprocess.run(["xdotool", "key", "Return"])
    check(wait_for(lambda: "Copied in" not in cells(), 30), "Delete with Yes removes the row")
    check(not os.path.exists(os.path.join(profiles, "copied.pfl")), "and the profile file")
    subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]])
    subprocess.run(["xdotool", "key", "Return"])
    check(wait_for(lambda: os.path.exists(opened) and "index.htm" in open(opened).read(), 120),
          "Enter on Sample opens its report")
    # The report opens before the analysis dialog has closed; Ctrl+Q reaches the window after.
    check(wait_for(lambda: not other_windows(), 60),
          "the analysis dialog closes")
    subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]])
    subprocess.run(["xdotool", "key", "ctrl+q"])
try:
    status = window.wait(timeout=30)
except subprocess.TimeoutExpired:
    window.kill()
    status = None
check(status == 0, "Ctrl+Q closes the window with status 0")
config = os.path.join(temp, "config", "quorvex", "quorvex.conf")
check(os.path.exists(config) and "[MainWindow]" in open(config).read(), "placement saved")

# A session that ends (SIGTERM) while the window shows a question or runs an analysis: the window
# closes with status 0, and neither the deletion nor the report happens.
big = os.path.join(temp, "big.log")
subprocess.run([sys.executable, LOGGEN, "--lines", "400000", "--seed", "3", "-o", big], check=True)
lines = [("FilePath=" + big if line.startswith("FilePath=") else line)
         for line in text.replace("Name=Copied in", "Name=Big").splitlines()]
with open(os.path.join(profiles, "big.pfl"), "w") as f:
    f.write("\n".join(lines) + "\n")
reports = open(opened).read() if os.path.exists(opened) else ""


def start_and_type(key):
    """Starts the window, types key at "Big" (the first row, selected at the start) and waits
    until the window shows a second top-level window; the running window program."""
    started = subprocess.Popen([QUORVEX], env=env)
    check(wait_for(lambda: ("table cell", "Big") in texts(), 120), "the window lists Big")
    found = subprocess.run(["xdotool", "search", "--name", "^Quorvex$"], capture_output=True,
                           text=True).stdout.split()
    if found:
        subprocess.run(["xdotool", "windowfocus", "--sync", found[0]])
        subprocess.run(["xdotool", "key", key])
        check(wait_for(other_windows, 60), key + " opens a window over the list")
    return started


def ended_by_sigterm(program):
    program.terminate()
    try:
        return program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        program.kill()
        return None


# The question of Delete is open when the session ends: it ends as No and the window closes.
status = ended_by_sigterm(start_and_type("Delete"))
check(status == 0, "SIGTERM with a question open closes the window with status 0")
check(os.path.exists(os.path.join(profiles, "big.pfl")), "the profile asked about is kept")
# An analysis runs when the session ends: it is cancelled and no report opens.
status = ended_by_sigterm(start_and_type("Return"))
check(status == 0, "SIGTERM during an analysis closes the window with status 0")
check((open(opened).read() if os.path.exists(opened) else "") == reports,
      "the cancelled analysis opened no report")

no_display = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
usage = subprocess.run([QUORVEX], env=no_display, capture_output=True, text=True)
check(usage.returncode == 2 and "usage:" in usage.stderr, "without a display: usage, status 2")
ldd = subprocess.run(["ldd", QUORVEX], capture_output=True, text=True).stdout
check("libwx" not in ldd, "quorvex links no wx")

shutil.rmtree(temp, ignore_errors=True)
sys.exit(1 if failures else 0)
