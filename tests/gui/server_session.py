"""The web server from the window as a new user has it, read through AT-SPI with keys typed by
xdotool, on a fresh data root without the server program qvxwebserv: Tools > Server shows
"Server: built-in web server", the address "http://localhost:9991/", "Users: 0", "Profiles
marked for publishing: 1 of 2" for the shipped profiles and a disabled Run; Space on "Sample" in
the profiles dialog ticks it and makes that "2 of 2"; Enter on "Sample" then asks for the first
web user in "Web Server Settings", and after OK WebServer.cfg (mode 0600) holds that user with a
"$y$..." hash that the system's crypt verifies and no plain password, and the analysis writes
WebServer/PublishedProfiles/Sample.pubpfl; adding "alice" in Users works and "ALICE" is refused;
choosing the external web server with the URL "proxy.example/reports" shows
"http://proxy.example/reports/" and writes IISMode=1. Run under xvfb-run and dbus-run-session:
server_session.py BIN_DIR."""
import os
import shutil
import stat
import subprocess
import sys
import time
import warnings

import pyatspi

sys.dont_write_bytecode = True  # no compiled copy of the shared module in the source tree
from atspi_support import (accessibles, cells, check, exit_status, failures,  # noqa: E402
                           keys, new_session, start_window, texts, wait_for, window)

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

BIN = sys.argv[1]
QUORVEX = os.path.join(BIN, "quorvex")


def fill(title, *values):
    """Types the values into the window's controls from the focused one on, Tab between them,
    then Return (OK)."""
    keys(title)
    for i, value in enumerate(values):
        if i > 0:
            subprocess.run(["xdotool", "key", "Tab"])
        if value:
            subprocess.run(["xdotool", "type", "--delay", "30", value])
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Return"])
    time.sleep(0.5)


def named(name):
    return [role for role, text in texts() if text == name]


def sensitive(role, name):
    """Whether the program's object of that role and name is enabled (None: not found)."""
    for acc in accessibles("quorvex-gui"):
        try:
            if acc.getRoleName() == role and acc.name == name:
                return acc.getState().contains(pyatspi.STATE_SENSITIVE)
        except Exception:
            pass
    return None


temp, env = new_session("qvxserversession-")
data = env["QUORVEX_DATA"]
config = os.path.join(data, "WebServer", "WebServer.cfg")

program = start_window(QUORVEX, env)

keys("Quorvex", "alt+t", "v")
check(wait_for(lambda: ("label", "Server: built-in web server") in texts(), 30),
      'Tools > Server shows "Server: built-in web server"')
found = texts()
check(bool(named("http://localhost:9991/")), 'the address "http://localhost:9991/"')
check(("label", "Users: 0") in found, '"Users: 0"')
check(("label", "Profiles marked for publishing: 1 of 2") in found,
      '"Profiles marked for publishing: 1 of 2"')
check(sensitive("push button", "Run") is False, "Run is disabled without qvxwebserv")

keys("Web Server", "alt+n")
check(wait_for(lambda: window("Profiles") is not None, 20), "the profiles dialog opens")
check(wait_for(lambda: "Sample Web" in cells(), 20), "it lists the profiles")
# "Sample" is the first entry and selected; Space ticks it.
keys("Profiles", "space")
keys("Profiles", "Escape")
check(wait_for(lambda: ("label", "Profiles marked for publishing: 2 of 2") in texts(), 20),
      'ticking "Sample" makes "2 of 2"')
keys("Web Server", "Escape")
check(wait_for(lambda: window("Web Server") is None, 20), "the Server dialog closes")

# Enter on "Sample": the first web user is asked for before the analysis.
keys("Quorvex", "Return")
check(wait_for(lambda: window("Web Server Settings") is not None, 30),
      'Enter on Sample asks in "Web Server Settings"')
check(bool(named("Server: built-in web server (not installed)")),
      '"Server: built-in web server (not installed)"')
fill("Web Server Settings", "webuser", "pw.one", "pw.one")
published = os.path.join(data, "WebServer", "PublishedProfiles", "Sample.pubpfl")
check(wait_for(lambda: os.path.exists(published), 120),
      "the analysis writes WebServer/PublishedProfiles/Sample.pubpfl")
text = open(config).read() if os.path.exists(config) else ""
check("[User:webuser]" in text, "WebServer.cfg holds the user")
check("pw.one" not in text, "and no plain password")
hashed = [line.split("=", 1)[1].strip() for line in text.splitlines()
          if line.startswith("PasswordHash=")]
check(len(hashed) == 1 and hashed[0].startswith("$y$") and
      crypt.crypt("pw.one", hashed[0]) == hashed[0], "a $y$ hash that crypt verifies")
check(os.path.exists(config) and stat.S_IMODE(os.stat(config).st_mode) == 0o600,
      "WebServer.cfg has mode 0600")
wait_for(lambda: [n for r, n in texts() if r in ("frame", "dialog")] == ["Quorvex"], 60)

keys("Quorvex", "alt+t", "v")
check(wait_for(lambda: ("label", "Users: 1") in texts(), 30), 'the Server dialog shows "Users: 1"')
keys("Web Server", "alt+m")
check(wait_for(lambda: window("Users") is not None, 20), "the users dialog opens")
keys("Users", "alt+a")
check(wait_for(lambda: window("New User") is not None, 20), 'Add opens "New User"')
fill("New User", "alice", "pw.two", "pw.two")
check(wait_for(lambda: "alice" in cells(), 20), "alice is listed")
keys("Users", "alt+a")
fill("New User", "ALICE", "pw.two", "pw.two")
# The box shows each line of its message as a text of its own.
check(wait_for(lambda: {("label", "User with this name already exist."),
                        ("label", "Note: user names are case insensitive.")} <= set(texts()), 20),
      '"ALICE" is refused: "User with this name already exist." ...')
subprocess.run(["xdotool", "key", "Return"])
time.sleep(0.5)
keys("New User", "Escape")
keys("Users", "Escape")
check(wait_for(lambda: ("label", "Users: 2") in texts(), 20), '"Users: 2"')

keys("Web Server", "alt+c")
check(wait_for(lambda: window("Web Server Settings") is not None, 20), "Change opens the settings")
# The server kind is the first control: Down chooses the external server, Tab reaches its URL.
keys("Web Server Settings", "Down")
fill("Web Server Settings", "", "proxy.example/reports")
check(wait_for(lambda: bool(named("http://proxy.example/reports/")), 20),
      'the address reads "http://proxy.example/reports/"')
check(bool(named("Server: external web server")), '"Server: external web server"')
text = open(config).read() if os.path.exists(config) else ""
check("IISMode=1" in text and "IISURL=proxy.example/reports" in text, "IISMode=1 is written")
keys("Web Server", "Escape")
keys("Quorvex", "ctrl+q")
status = exit_status(program)
check(status == 0, "Ctrl+Q closes the window with status 0")

shutil.rmtree(temp, ignore_errors=True)
sys.exit(1 if failures else 0)
