"""qvxrviewer as the desktop starts it, read as a screen reader reads it (AT-SPI): with the demo
package its window is titled "Report for Demo shop - Quorvex Report Viewer"; with a missing
package the "Open" box says why over the empty "Quorvex Report Viewer" window; with a package of
a live site on 127.0.0.1 (and no HTML report beside it) it opens on the site, and the page
information bar's tree and list are read: Summary, the referrer kinds with their shares, the
page's views.
Run under xvfb-run and dbus-run-session: viewer_session.py BIN_DIR."""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import zipfile

sys.dont_write_bytecode = True  # no compiled copy of the shared module in the source tree
from atspi_support import accessible_names, check, failures, wait_for  # noqa: E402

BIN = sys.argv[1]


def names():
    """(role, name) of every accessible object of the viewer."""
    return accessible_names("qvxrviewer")


def shows(*wanted):
    return wait_for(lambda: all(any(name == w for _, name in names()) for w in wanted))


temp = tempfile.mkdtemp(prefix="qvxviewer-")
env = dict(os.environ, HOME=os.path.join(temp, "home"), XDG_CONFIG_HOME=os.path.join(temp, "config"),
           QUORVEX_DATA=os.path.join(temp, "data") + "/")


def viewer(package):
    return subprocess.Popen([os.path.join(BIN, "qvxrviewer"), package], env=env)


def stop(process):
    process.terminate()
    process.wait(timeout=20)


# The accessibility registry runs before the viewer starts, so its toolkit finds it at once.
names()
try:
    demo = os.path.join(temp, "demo.qvxr")
    subprocess.run([os.path.join(BIN, "reportdemo"), "--format", "qvxr", demo], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(temp, "index.htm"), "w") as f:
        f.write("<html><body><h1>Demo report</h1></body></html>")
    process = viewer(demo)
    check(shows("Report for Demo shop - Quorvex Report Viewer"), "the demo report's window title")
    stop(process)

    missing = os.path.join(temp, "missing.qvxr")
    process = viewer(missing)
    check(shows("Quorvex Report Viewer"), "the empty window")
    check(wait_for(lambda: ("label", "Cannot open report %s\n\nFile not found" % missing) in
                   names()), "the Open box's text")
    # A screen reader names a message box by its kind; the window list shows its caption.
    check(subprocess.run(["timeout", "30", "xdotool", "search", "--sync", "--name", "^Open$"],
                         stdout=subprocess.DEVNULL).returncode == 0, "the box's caption Open")
    stop(process)

    site = os.path.join(temp, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write('<html><body><a href="/products/">Products</a></body></html>')
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(http.server.SimpleHTTPRequestHandler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    host = "127.0.0.1:%d" % server.server_address[1]

    def table(title, rows):
        return ("[TableBegin]\n[TableTitle]%s\n[TableColumnCount]2\n[/TableBegin]\n" % title +
                "".join("[TableRow1]%s\t%s\n" % row for row in rows) + "[TableEnd]\n")

    text = ("[FormatVersion]1.0\n[ReportBegin]\n[ReportDomainName]%s\n[ReportIndexFileName]"
            "index.html\n[ReportTitle]Live site\n[/ReportBegin]\n[CategoryBegin]\n"
            "[CategoryTitle]VisualReport\n[/CategoryBegin]\n[SectionBegin]\n[SectionTitle]/\n"
            "[/SectionBegin]\n" % host +
            table("Summary", [("Hits", "200"), ("Visitors", "150")]) +
            table("Referrers", [("", "50"), ("http://a.example/", "30")]) +
            table("NextPages", [("/products/", "25")]) +
            "[SectionEnd]\n[CategoryEnd]\n[ReportEnd]\n")
    package = os.path.join(temp, "site.qvxr")
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Report.dat", text)
    process = viewer(package)
    check(shows("Live site - Quorvex Report Viewer"), "the site report's window title")
    check(shows("Summary", "Referrers", "Direct (25.00%)", "External (15.00%)", "Next Pages"),
          "the bar's tree read by a screen reader")
    check(shows("Page views", "200", "Visitors", "150"), "the bar's list read by a screen reader")
    stop(process)
    server.shutdown()
finally:
    shutil.rmtree(temp, ignore_errors=True)

print("viewer session: %d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
