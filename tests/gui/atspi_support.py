"""What the desktop session scripts share: checks that are counted, the window program's objects
as a screen reader reads them (AT-SPI), and waiting until something holds."""
import time

import pyatspi

failures = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)


def texts():
    """(role, name) of every accessible object of the window program."""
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
        if app is not None and app.name == "quorvex-gui":
            walk(app)
    return out


def wait_for(predicate, seconds):
    limit = time.time() + seconds
    while time.time() < limit:
        if predicate():
            return True
        time.sleep(0.3)
    return False


def cells():
    return [name for role, name in texts() if role == "table cell"]
