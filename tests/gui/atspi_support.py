"""What the desktop session scripts share: checks that are counted, a program's windows as a
screen reader reads them (AT-SPI), keys typed into a window by xdotool, a fresh session's
folders, pictures of the screen, and waiting until something holds."""
import os
import subprocess
import tempfile
import time

import pyatspi

failures = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)


def accessibles(app_name):
    """Every accessible object of the program named app_name."""
    out = []

    def walk(acc):
        try:
            out.append(acc)
            for i in range(acc.childCount):
                walk(acc.getChildAtIndex(i))
        except Exception:
            pass

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == app_name:
            walk(app)
    return out


def accessible_names(app_name):
    """(role, name) of every accessible object of the program named app_name."""
    out = []
    for acc in accessibles(app_name):
        try:
            out.append((acc.getRoleName(), acc.name))
        except Exception:
            pass
    return out


def texts():
    """(role, name) of every accessible object of the window program."""
    return accessible_names("quorvex-gui")


def cells():
    return [name for role, name in texts() if role == "table cell"]


def wait_for(predicate, seconds=30):
    limit = time.time() + seconds
    while time.time() < limit:
        if predicate():
            return True
        time.sleep(0.3)
    return False


def new_session(prefix):
    """A fresh data root, home, configuration and runtime folder below a new temporary folder,
    and a bin folder first on PATH holding an xdg-open that opens nothing; the environment is
    set for this process and returned with the temporary folder."""
    temp = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ)
    for name in ("data", "home", "config", "run", "bin"):
        os.makedirs(os.path.join(temp, name), mode=0o700)
    env.update(QUORVEX_DATA=os.path.join(temp, "data") + "/", HOME=os.path.join(temp, "home"),
               XDG_CONFIG_HOME=os.path.join(temp, "config"),
               XDG_RUNTIME_DIR=os.path.join(temp, "run"))
    opener = os.path.join(temp, "bin", "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(opener, 0o755)
    env["PATH"] = os.path.join(temp, "bin") + ":" + env["PATH"]
    os.environ.update(env)
    return temp, env


def screenshot(folder, name):
    """A picture of the whole screen as folder/name, for review; none when folder is empty."""
    if folder:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, name)],
                       stderr=subprocess.DEVNULL)


def window(title):
    found = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"],
                           capture_output=True, text=True).stdout.split()
    return found[-1] if found else None


def keys(title, *names, text=None):
    """Focuses the window titled title and types the keys (and text)."""
    wait_for(lambda: window(title) is not None, 20)
    wid = window(title)
    if wid is None:
        check(False, "window " + title + " found")
        return
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "windowfocus", "--sync", wid])
    time.sleep(0.3)
    if text is not None:
        subprocess.run(["xdotool", "type", "--delay", "30", text])
        time.sleep(1)
    if names:
        subprocess.run(["xdotool", "key", "--delay", "150"] + list(names))
    time.sleep(0.5)


def start_window(quorvex, env):
    """Starts the window program once the accessibility registry runs (so its toolkit finds the
    registry at once) and waits until it lists "Sample"; the running program."""
    pyatspi.Registry.getDesktop(0).childCount
    program = subprocess.Popen([quorvex], env=env)
    check(wait_for(lambda: ("table cell", "Sample") in texts(), 120), "the window lists Sample")
    return program


def exit_status(program, seconds=30):
    """The program's exit status once it ends, or None (killed) when it runs on past seconds."""
    try:
        return program.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        program.kill()
        return None
