"""What the session tests share: reading a program's windows as a screen reader reads them
(AT-SPI), waiting for a condition, and recording failed checks."""
import time

import pyatspi

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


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


def wait_for(predicate, seconds=30):
    limit = time.time() + seconds
    while time.time() < limit:
        if predicate():
            return True
        time.sleep(0.3)
    return False
