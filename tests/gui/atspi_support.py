"""What the desktop session scripts share: checks that are counted, a program's windows as a
screen reader reads them (AT-SPI), and waiting until something holds."""
import time

import pyatspi

failures = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)


def accessible_names(app_name):
    """(role, name) of every accessible object of the program named app_name."""
    out = []

    def walk(acc):
        try:
            out.append((acc.getRoleName(), acc.name))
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
