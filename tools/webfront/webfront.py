#!/usr/bin/env python3
"""webfront: a local web front that shows the reports of libqvxreport.so in a browser.

Developer tool, not installed. Usage: webfront.py [--lib FILE] [--port N]

FILE defaults to the checkout's build/release/bin/libqvxreport.so, N to the Port of the data
root's WebServer/WebServer.cfg (9991 without one); --port 0 takes a free port. The front listens
on 127.0.0.1 only, prints http://127.0.0.1:PORT/ as its first line on standard output and serves
until SIGINT or SIGTERM. While it serves it holds the named lock of the suite's web server, so an
analysis of a published profile knows that its web report can be opened.

Pages: / (sign-in form, posted to /signin), /profiles, /Report.aspx?id=ID[&table=T][&param=P]
[&from=YYYY-MM-DD&to=YYYY-MM-DD] and /export?id=ID&table=T[&param=P][&from=...&to=...]
&format=csv|pdf. Paging, rows per page, sort column and map switch travel in the query as
KEY:TABLEID=VALUE (KEY one of the view-state keys below). Ad-hoc filters of a profile that keeps
raw data travel as fN=TYPE;KIND;MASK (TYPE 0 include, 1 exclude; KIND the field number) with
match=any when one filter group is enough; the filter form adds one as fk (kind), fv (value)
and ft (type). The library receives them as the view state's "Filters" section.

The report pages carry one script, the filter form's: it lays out the form from the library's
filter list (GetAvailableFilters) and runs under a per-page nonce of the Content-Security-Policy.

Python 3 standard library only.
"""

import argparse
import calendar
import ctypes
import datetime
import fcntl
import html
import http.cookies
import http.server
import math
import os
import re
import secrets
import shutil
import signal
import stat
import sys
import tempfile
import threading
import urllib.parse

DASHBOARD_ID = "B71371DA-8E99-4C2C-B094-A4441E0B40D4"
TRACKED_FILE_ID = "388881C0-DDC1-4711-8B24-31896C3E03C2"
GOAL_ID = "B5BC5257-4128-453F-90DD-E9ABED8F14BA"
VISITOR_DETAILS_ID = "19A97460-108C-4E3B-B0D7-40DA08484285"
MAX_FILTERS = 20
WEB_SERVER_LOCK = "{9075014C-C14F-4574-9016-04D6D7368C5F}"
COOKIE = "qvxfront"
MODE_PASSWORD = 0
VIEW_KEYS = ("TablePage", "TableItemsPerPage", "TableSortColumn", "ChartShowMap")
ROWS_PER_PAGE = (10, 25, 50, 100)
MAX_FORM = 64 * 1024

STATUS_TEXT = {
    1: "The report could not be made.",
    2: "A required value is missing.",
    3: "The report needs too much memory.",
    4: "This profile has no analysis database yet: analyse it first.",
    5: "The analysis database is damaged.",
    6: "The analysis database is in use.",
    7: "The server is busy or the report took too long: try again.",
    8: "You are not allowed to see this.",
    9: "The report was cancelled.",
}


def http_status(code):
    """The HTTP status of a library status other than 0."""
    return {8: 403, 4: 404, 6: 503, 7: 503}.get(code, 500)


# ----- data root, WebServer.cfg and the named lock -----


def data_root():
    override = os.environ.get("QUORVEX_DATA", "")
    if override:
        return override
    xdg = os.environ.get("XDG_DATA_HOME", "")
    if xdg.startswith("/"):
        return os.path.join(xdg, "quorvex")
    return os.path.join(os.path.expanduser("~"), ".local", "share", "quorvex")


def read_ini_value(path, section, key):
    """The value of key in section of an INI file (names without letter case), or None."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    current = None
    for line in lines:
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].strip().lower()
        elif current == section.lower() and "=" in line and not line.startswith(";"):
            name, value = line.split("=", 1)
            if name.strip().lower() == key.lower():
                return value.strip()
    return None


def configured_port():
    path = os.path.join(data_root(), "WebServer", "WebServer.cfg")
    value = read_ini_value(path, "Common", "Port")
    if value is None or value == "":
        return 9991
    match = re.match(r"[+-]?\d+", value)  # text that is no number reads as 0
    return int(match.group(0)) if match else 0


def lock_folder():
    """The folder of the named locks, made when missing; None when it is not safe to use."""
    uid = os.getuid()
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if not runtime.startswith("/"):
        runtime = ""
    while len(runtime) > 1 and runtime.endswith("/"):
        runtime = runtime[:-1]
    if uid == 0 and runtime in ("", "/run/user/0"):
        folder, mode, forbidden = "/run/quorvex", 0o755, 0o022
    else:
        folder = "/tmp/quorvex-%d" % uid if not runtime else (
            "" if runtime == "/" else runtime) + "/quorvex"
        mode, forbidden = 0o700, 0o077
    try:
        os.mkdir(folder, mode)
        os.chmod(folder, mode)
    except FileExistsError:
        pass
    except OSError:
        return None
    try:
        st = os.lstat(folder)
    except OSError:
        return None
    # Only a real folder of our own that others cannot write into is safe for lock files.
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != uid or st.st_mode & forbidden:
        return None
    return folder


def hold_named_lock(name):
    """Opens and share-locks the named lock; the descriptor, or None when it cannot be made."""
    folder = lock_folder()
    if folder is None:
        return None
    plain = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-")
    encoded = "".join(chr(c) if c in plain else "%%%02X" % c for c in name.encode())
    try:
        fd = os.open(os.path.join(folder, encoded + ".lock"),
                     os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o600)
    except OSError:
        return None
    # Testers take the exclusive lock only for a moment, so waiting for the shared one is short.
    fcntl.flock(fd, fcntl.LOCK_SH)
    return fd


# ----- the library -----

TEXT_CB = ctypes.CFUNCTYPE(None, ctypes.c_char_p)
PROFILE_CB = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p)
TABLE_CB = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p)
REPORT_CB = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p)


def text_of(raw):
    return raw.decode("utf-8", "replace") if raw is not None else ""


def encoded(text):
    return text.encode("utf-8")


class Library:
    """The exports of libqvxreport.so that the front calls."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        c_int, c_char_p, c_void_p = ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p
        c_int32 = ctypes.c_int32
        signatures = {
            "GetReportDateFormat": [TEXT_CB, ctypes.POINTER(c_int)],
            "GetProfileDisplayName": [c_char_p, TEXT_CB],
            "ValidateUser": [c_char_p, c_char_p, c_int],
            "GetProfileList": [PROFILE_CB, c_char_p, c_int],
            "OpenSession": [c_char_p, c_char_p, c_char_p, c_int, ctypes.POINTER(c_void_p)],
            "CloseSession": [c_void_p],
            "OpenDatabase": [c_void_p],
            "CloseDatabase": [c_void_p],
            "GetTableList": [c_void_p, c_int, TABLE_CB],
            "GetTimeRange": [c_void_p, ctypes.POINTER(c_int32), ctypes.POINTER(c_int32),
                             ctypes.POINTER(c_int)],
            "GetAvailableFilters": [c_void_p, TEXT_CB],
            "CreateReport": [c_void_p, c_char_p, c_char_p, c_int32, c_int32, c_char_p, REPORT_CB],
            "ExportReport": [c_void_p, c_char_p, c_char_p, c_int32, c_int32, c_char_p, c_char_p],
        }
        for name, argtypes in signatures.items():
            function = getattr(lib, name)
            function.argtypes = argtypes
            function.restype = c_int
            setattr(self, name, function)

    def first_day_of_week(self):
        day = ctypes.c_int(0)
        self.GetReportDateFormat(TEXT_CB(lambda text: None), ctypes.byref(day))
        return day.value

    def profile_name(self, profile_id):
        names = []
        self.GetProfileDisplayName(encoded(profile_id), TEXT_CB(lambda t: names.append(text_of(t))))
        return names[0] if names else profile_id

    def profiles(self, user):
        found = []
        callback = PROFILE_CB(lambda i, n: found.append((text_of(i), text_of(n))))
        status = self.GetProfileList(callback, encoded(user), MODE_PASSWORD)
        return status, found

    def tables(self, session):
        found = []
        callback = TABLE_CB(lambda i, g, t: found.append((text_of(i), text_of(g), text_of(t))))
        status = self.GetTableList(session, 0, callback)
        return status, found

    def available_filters(self, session):
        texts = []
        status = self.GetAvailableFilters(session, TEXT_CB(lambda t: texts.append(text_of(t))))
        return status, "".join(texts)

    def time_range(self, session):
        first, last, default = ctypes.c_int32(0), ctypes.c_int32(0), ctypes.c_int(1)
        status = self.GetTimeRange(session, ctypes.byref(first), ctypes.byref(last),
                                   ctypes.byref(default))
        return status, first.value, last.value, default.value

    def report(self, session, table, param, start, end, view_state):
        events = []
        callback = REPORT_CB(lambda code, text: events.append((code, text_of(text))))
        status = self.CreateReport(session, encoded(table), encoded(param), start, end,
                                   encoded(view_state) if view_state else None, callback)
        return status, events


class LibrarySession:
    """One library session: a signed-in user's view of one profile."""

    def __init__(self, handle):
        self.handle = handle
        self.lock = threading.Lock()  # one request at a time between OpenDatabase and CloseDatabase


class SignIn:
    """A signed-in user: the library session key and one library session per profile, shared
    by every sign-in of the same user name."""

    def __init__(self, user):
        self.user = user
        self.key = secrets.token_hex(16)  # the library's session key of this user
        self.sessions = {}  # profile id -> LibrarySession


class Front:
    """The state shared by the request threads."""

    def __init__(self, library):
        self.library = library
        self.lock = threading.Lock()
        self.users = {}  # user name -> SignIn
        self.cookies = {}  # cookie value -> SignIn
        self.closed = False

    def sign_in(self, user, password):
        if self.library.ValidateUser(encoded(user), encoded(password), MODE_PASSWORD) != 0:
            return None
        cookie = secrets.token_urlsafe(32)
        with self.lock:
            self.cookies[cookie] = self.users.setdefault(user, SignIn(user))
        return cookie

    def signin_of(self, cookie):
        with self.lock:
            return self.cookies.get(cookie)

    def session(self, signin, profile_id):
        """The user's session of the profile, opened on first use: (status, session)."""
        with self.lock:
            found = signin.sessions.get(profile_id)
        if found is not None:
            return 0, found
        if self.closed:
            return 7, None
        handle = ctypes.c_void_p()
        status = self.library.OpenSession(encoded(signin.key), encoded(profile_id),
                                          encoded(signin.user), MODE_PASSWORD, ctypes.byref(handle))
        if status != 0:
            return status, None
        made = LibrarySession(handle)
        with self.lock:
            found = None if self.closed else signin.sessions.setdefault(profile_id, made)
        if found is not made:
            self.library.CloseSession(handle)
        return (0, found) if found is not None else (7, None)

    def drop(self, signin, profile_id, session):
        with self.lock:
            if signin.sessions.get(profile_id) is session:
                del signin.sessions[profile_id]
        self.library.CloseSession(session.handle)

    def close_all(self):
        with self.lock:
            self.closed = True
            sessions = [s for signin in self.users.values() for s in signin.sessions.values()]
            for signin in self.users.values():
                signin.sessions.clear()
            self.cookies.clear()
        for session in sessions:
            with session.lock:
                self.library.CloseSession(session.handle)


# ----- periods -----

DAY = 86400


def day_of(seconds):
    return seconds // DAY * DAY if seconds >= 0 else -((-seconds) // DAY) * DAY


def parse_date(text):
    try:
        day = datetime.date.fromisoformat(text)
    except (TypeError, ValueError):
        return None
    seconds = calendar.timegm(day.timetuple())
    return seconds if -2**31 <= seconds < 2**31 - DAY else None


def date_text(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d")


def default_period(first, last, kind, first_day_of_week):
    """The period the session's default date range gives for data from first to last."""
    end = day_of(last)
    if kind == 0:
        return end, end
    if kind == 2:  # the week of the last day
        weekday = (datetime.datetime.fromtimestamp(end, datetime.timezone.utc).weekday() + 1) % 7
        back = (weekday - (1 if first_day_of_week == 1 else 0)) % 7
        start = end - back * DAY
        return start, start + 6 * DAY
    if kind == 3:
        return end - 29 * DAY, end
    if kind == 4:  # the month of the last day
        day = datetime.datetime.fromtimestamp(end, datetime.timezone.utc).date()
        start = calendar.timegm(day.replace(day=1).timetuple())
        days = calendar.monthrange(day.year, day.month)[1]
        return start, start + (days - 1) * DAY
    return end - 6 * DAY, end


def fit_period(start, end, first, last):
    """The period as the library fits it into the stored days."""
    d1, d2 = day_of(first), day_of(last)
    start = min(max(day_of(start), d1), d2)
    end = max(min(day_of(end), d2), d1)
    return start, end


# ----- the event stream -----


def key_values(text):
    values = {}
    for line in text.split("\n"):
        name, _, value = line.partition("=")
        try:
            values[name] = int(value)
        except ValueError:
            pass
    return values


def number(text):
    digits = re.sub(r"[^0-9-]", "", text.replace("&nbsp;", ""))
    try:
        return int(digits)
    except ValueError:
        return 0


def real(text):
    try:
        return float(text)
    except ValueError:
        return 0.0


class Block:
    def __init__(self, kind, section):
        self.kind = kind  # "table" or "chart"
        self.section = section
        self.title = ""
        self.id = ""
        self.hooks = {}  # event code -> parsed values
        self.columns = 0
        self.widths = []
        self.rows = []  # (event code, cells)
        self.type = 0
        self.options = {}
        self.series = []  # [name, colour, [(x, y, text, colour)]]


def parse_events(events):
    """The report header and the blocks of an event stream."""
    header = {}
    blocks = []
    current = None
    section = ""
    pending = {}
    for code, text in events:
        if code in (40, 41, 42, 44):
            header[code] = number(text)
        elif code == 35:
            section, current = text, None
        elif code in (1, 11):
            current = Block("table" if code == 1 else "chart", section)
            current.hooks.update(pending)
            pending = {}
            blocks.append(current)
        elif code in (36, 37, 39, 43):
            (current.hooks if current is not None else pending)[code] = key_values(text)
        elif current is None:
            continue
        elif code in (2, 13):
            current.title = text
        elif code == 38:
            current.id = text
        elif code == 3:
            current.columns = number(text)
        elif code == 6:
            current.widths = text.split("\t")
        elif code in (7, 8, 9, 10):
            current.rows.append((code, text.split("\t")))
        elif code == 5:
            current.rows.append((code, [text]))
        elif code in (4, 15):
            current = None
        elif code == 12:
            current.type = number(text)
        elif 16 <= code <= 21:
            current.options[code] = text
        elif code == 22:
            current.series.append(["", 0x2FFFFFF, []])
        elif code in (23, 24) and current.series:
            current.series[-1][code - 23] = text if code == 23 else number(text)
        elif code == 26 and current.series:
            current.series[-1][2].append([0.0, 0.0, "", 0x2FFFFFF])
        elif 27 <= code <= 30 and current.series and current.series[-1][2]:
            point = current.series[-1][2][-1]
            point[code - 27] = real(text) if code < 29 else text if code == 29 else number(text)
    return header, blocks


# ----- cells -----

INLINE_CHART = "\x01Chart\x01"
LINK = re.compile(r'<link((?: [a-z]+="[^"<>]*")+)>')
ATTRIBUTE = re.compile(r' ([a-z]+)="([^"<>]*)"')
SAFE_SCHEMES = ("http", "https", "ftp")


def attr(value):
    return html.escape(value, quote=True)


def safe_url(value):
    """The url when its scheme is http, https or ftp, else None."""
    url = html.unescape(value).strip()
    scheme = urllib.parse.urlsplit(url).scheme.lower() if ":" in url else ""
    if scheme not in SAFE_SCHEMES or re.search(r"[\x00-\x20\x7f]", url):
        return None
    return url


def escape_rest(text):
    """Text made by the writer, with every markup character it did not make escaped again."""
    return text.replace("<", "&lt;").replace(">", "&gt;")


class CellRenderer:
    def __init__(self, report_link, maximum, filter_link=lambda text: None):
        self.report_link = report_link  # (table id, parameter) -> URL of that report
        self.filter_link = filter_link  # "KIND;VALUE" -> URL with that filter added, or None
        self.maximum = maximum

    def link(self, match):
        values = {name: value for name, value in ATTRIBUTE.findall(match.group(1))}
        url = safe_url(values["url"]) if "url" in values else None
        shown = values.get("text", values.get("url", values.get("trackeditem", values.get(
            "trackedfile", values.get("goal", "")))))
        shown = attr(html.unescape(shown))
        target = None
        if "trackedfile" in values:
            target = self.report_link(TRACKED_FILE_ID, html.unescape(values["trackedfile"]))
        elif "trackeditem" in values:
            target = self.report_link(TRACKED_FILE_ID, html.unescape(values["trackeditem"]))
        elif "goal" in values:
            target = self.report_link(GOAL_ID, html.unescape(values["goal"]))
        elif "trackedvisitor" in values:
            target = self.report_link(VISITOR_DETAILS_ID, html.unescape(values["trackedvisitor"]))
        elif "filter" in values:
            target = self.filter_link(html.unescape(values["filter"]))
        outside = None if url is None else '<a href="%s" rel="noopener noreferrer">%s</a>'
        if target is not None and url is not None and "trackeditem" in values:
            # An item of a general table: the text opens the page, the mark its tracked-file report.
            return outside % (attr(url), shown) + (
                ' <a class="more" href="%s" title="Tracked-file report">&#9656;</a>' % attr(target))
        if target is not None:
            made = '<a href="%s">%s</a>' % (attr(target), shown)
            if url is not None:
                made += (' <a class="more" href="%s" rel="noopener noreferrer" title="Open">'
                         '&#8599;</a>' % attr(url))
            return made
        return outside % (attr(url), shown) if url is not None else shown

    def render(self, text, bars=True):
        if text.startswith(INLINE_CHART):
            if not bars:
                return ""
            value = number(text[len(INLINE_CHART):])
            share = 0 if self.maximum <= 0 else max(0, min(100, value * 100 // self.maximum))
            return '<span class="bar"><span style="width:%d%%"></span></span>' % share
        parts = []
        position = 0
        for match in LINK.finditer(text):
            parts.append(escape_rest(text[position:match.start()]))
            parts.append(self.link(match))
            position = match.end()
        parts.append(escape_rest(text[position:]))
        return "".join(parts)


# ----- charts -----

PALETTE = ("#4572a7", "#aa4643", "#89a54e", "#80699b", "#3d96ae", "#db843d", "#92a8cd",
           "#a47d7c", "#b5ca92", "#6b8e23")
EPOCH_1899 = datetime.date(1899, 12, 30)


def colour(value, index):
    if value < 0 or value >> 24:
        return PALETTE[index % len(PALETTE)]
    return "#%02x%02x%02x" % (value & 255, (value >> 8) & 255, (value >> 16) & 255)


def figure(value):
    return "{:,.0f}".format(value) if value == int(value) else "{:,.2f}".format(value)


def nice_step(rough):
    """The step of 1, 2 or 5 times a power of ten nearest above rough."""
    if rough <= 0:
        return 1.0
    power = 10.0 ** math.floor(math.log10(rough))
    return next(m * power for m in (1, 2, 5, 10) if m * power >= rough)


def x_label(chart, point):
    axis = number(chart.options.get(18, "0"))
    if axis in (1, 2) and -700000 < point[0] < 3000000:
        return (EPOCH_1899 + datetime.timedelta(days=int(point[0]))).isoformat()
    return point[2] if point[2] else figure(point[0])


def svg_text(x, y, text, anchor="start", extra=""):
    return '<text x="%.1f" y="%.1f" text-anchor="%s"%s>%s</text>' % (
        x, y, anchor, extra, html.escape(text))


def horizontal_bars(chart):
    items = []
    for s, (_, col, points) in enumerate(chart.series[:1]):
        for i, point in enumerate(points):
            value = point[0] if chart.type == 4 else point[1]
            label = point[2] or figure(point[0])
            items.append((label, value, colour(point[3] if point[3] >> 24 == 0 else col, i)))
    if chart.type == 102:  # a map lists its regions with visitors, largest first
        items = sorted((i for i in items if i[1] > 0), key=lambda i: -i[1])[:20]
    if not items:
        return '<p class="empty">No data</p>'
    top = max(max(i[1] for i in items), 1e-9)
    row, left, width = 22, 230, 420
    out = ['<svg class="chart" width="%d" height="%d" role="img">' % (
        left + width + 110, len(items) * row + 10)]
    for i, (label, value, fill) in enumerate(items):
        y = 5 + i * row
        shown = label if len(label) <= 34 else label[:31] + "..."
        out.append(svg_text(left - 6, y + 15, shown, "end"))
        bar = max(0.0, value) / top * width
        out.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>' % (
            left, y + 3, bar, row - 6, fill))
        out.append(svg_text(left + bar + 5, y + 15, figure(value)))
    out.append("</svg>")
    return "".join(out)


def plotted(chart):
    """Line and column charts: the axes, the series and labels for the x values."""
    series = [(name, col, points) for name, col, points in chart.series if points]
    if not series:
        return '<p class="empty">No data</p>'
    xs = sorted({p[0] for _, _, points in series for p in points})
    step = nice_step(max([p[1] for _, _, points in series for p in points] + [0]) / 4)
    top = step * max(1, math.ceil(max([p[1] for _, _, points in series for p in points] + [0])
                                  * 1.1 / step))
    left, right, up, down, width, height = 70, 50, 12, 46, 760, 240
    plot_w, plot_h = width - left - right, height - up - down
    columns = chart.type == 2
    slot = plot_w / max(len(xs), 1)
    span = (xs[-1] - xs[0]) or 1.0

    def px(x):
        if columns:
            return left + slot * (xs.index(x) + 0.5)
        return left + (x - xs[0]) / span * plot_w if len(xs) > 1 else left + plot_w / 2

    def py(y):
        return up + plot_h - max(0.0, y) / top * plot_h

    out = ['<svg class="chart" width="%d" height="%d" role="img">' % (
        width + (170 if len(series) > 1 else 0), height)]
    for k in range(int(round(top / step)) + 1):
        value = k * step
        y = py(value)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" class="grid"/>' % (
            left, y, left + plot_w, y))
        out.append(svg_text(left - 6, y + 4, figure(value), "end"))
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" class="axis"/>' % (
        left, up + plot_h, left + plot_w, up + plot_h))
    for index, (name, col, points) in enumerate(series):
        fill = colour(col, index)
        if columns:
            bar = slot * 0.7 / len(series)
            for p in points:
                x = px(p[0]) - slot * 0.35 + index * bar
                out.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"/>' % (
                    x, py(p[1]), bar, up + plot_h - py(p[1]), fill))
        else:
            line = " ".join("%.1f,%.1f" % (px(p[0]), py(p[1])) for p in sorted(points))
            out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="2"/>' % (
                line, fill))
        if len(series) > 1:
            y = up + 14 + index * 16
            out.append('<rect x="%d" y="%d" width="10" height="10" fill="%s"/>' % (
                width + 5, y - 9, fill))
            out.append(svg_text(width + 20, y, name if len(name) <= 24 else name[:21] + "..."))
    labels = {}
    for _, _, points in series:
        for p in points:
            labels.setdefault(p[0], x_label(chart, p))
    step = max(1, -(-len(xs) // 10))
    for i, x in enumerate(xs[::step]):
        out.append(svg_text(px(x), up + plot_h + 16, labels[x], "middle"))
    for code, x, y, extra in ((16, left + plot_w / 2, height - 6, ""),
                              (17, 14, up + plot_h / 2, ' transform="rotate(-90 14 %.1f)"' % (
                                  up + plot_h / 2))):
        if chart.options.get(code):
            out.append(svg_text(x, y, chart.options[code], "middle", extra))
    out.append("</svg>")
    return "".join(out)


def chart_svg(chart):
    if chart.type in (1, 2, 101):
        return plotted(chart)
    return horizontal_bars(chart)  # horizontal bars, pies and maps as horizontal bars


# ----- pages -----

STYLE = """
body{font:14px/1.4 sans-serif;margin:0;color:#222;background:#f6f7f9}
header{background:#24405c;color:#fff;padding:8px 16px}header a{color:#fff}
.wrap{display:flex}nav{width:230px;padding:8px 12px;font-size:13px;flex:none}
nav h4{margin:12px 0 4px;color:#555}nav ul{margin:0;padding-left:14px}nav .on{font-weight:bold}
main{padding:8px 16px;flex:1;min-width:0}h2{margin:18px 0 4px;font-size:17px}
.section{color:#777;font-size:12px;margin-top:20px}
table.r{border-collapse:collapse;background:#fff;margin:6px 0;min-width:50%}
table.r td,table.r th{border:1px solid #d8dde3;padding:3px 6px;text-align:left;vertical-align:top}
table.r th{background:#e8edf3;white-space:nowrap}tr.r2{background:#f3f6f9}
tr.sum td{font-weight:bold;background:#eef2e6}
td.solid{background:#fafafa;color:#555}
.bar{display:inline-block;width:120px;height:10px;background:#e4e8ee}
.bar span{display:block;height:10px;background:#4572a7}
.links{font-size:12px;margin:4px 0}a.more{text-decoration:none}.links a,.links b{margin-right:6px}
svg.chart{background:#fff;border:1px solid #d8dde3;margin:6px 0;font:11px sans-serif}
svg .grid{stroke:#ddd}svg .axis{stroke:#333}
.error{background:#fde8e8;border:1px solid #e0a0a0;padding:8px;margin:10px 0}
form.signin{background:#fff;padding:16px;width:280px;margin:40px auto;border:1px solid #ccc}
form.signin input{display:block;width:100%;margin:4px 0 10px;box-sizing:border-box}
.filters{background:#fff;border:1px solid #d8dde3;padding:6px 10px;margin:6px 0;font-size:13px}
.filters ul{margin:4px 0;padding-left:18px}.filters form{margin-top:4px}
"""


def page(title, body, header=""):
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>%s</title><style>%s</style></head><body><header><b>Quorvex web reports</b>"
            "%s</header>%s</body></html>\n" % (html.escape(title), STYLE, header, body))


def signin_page(message=""):
    note = '<p class="error">%s</p>' % html.escape(message) if message else ""
    return page("Sign in", '<form class="signin" method="post" action="/signin">%s'
                '<label>User name<input name="user" autocomplete="username"></label>'
                '<label>Password<input name="password" type="password" '
                'autocomplete="current-password"></label>'
                '<button type="submit">Sign in</button></form>' % note)


FILTER_KEY = re.compile(r"f(\d{1,2})")
FILTER_FORM_KEYS = ("fk", "fv", "ft", "match")


def parse_filter(text):
    """(type, kind, mask) of "TYPE;KIND;MASK", or None: type 0 or 1, kind 0 to 99, a mask of one
    line (it becomes a line of the view state)."""
    parts = text.split(";", 2)
    if len(parts) != 3 or parts[0] not in ("0", "1") or not re.fullmatch(r"\d{1,2}", parts[1]):
        return None
    if not parts[2] or len(parts[2]) > 1000 or re.search(r"[\x00-\x1f\x7f]", parts[2]):
        return None
    return int(parts[0]), int(parts[1]), parts[2]


class ReportView:
    """The query of a report page and the links it makes."""

    def __init__(self, query):
        self.profile = query.get("id", "")
        self.state = {}  # table id -> {key: value}
        for name, value in query.items():
            key, _, table = name.partition(":")
            if key in VIEW_KEYS and table and re.fullmatch(r"-?\d{1,9}", value):
                self.state.setdefault(table, {})[key] = int(value)
        numbered = sorted((int(m.group(1)), value) for name, value in query.items()
                          if (m := FILTER_KEY.fullmatch(name)))
        self.filters = []  # (type, kind, mask) in order
        for _, value in numbered:
            self.add_filter(parse_filter(value))
        if query.get("fk") is not None and query.get("fv"):  # one more from the filter form
            self.add_filter(parse_filter("%s;%s;%s" % (
                query.get("ft", "0"), query["fk"], query["fv"])))
        self.match_all = query.get("match") != "any"
        self.query = {name: value for name, value in query.items()
                      if not FILTER_KEY.fullmatch(name) and name not in FILTER_FORM_KEYS}
        self.query.update(self.filter_query(self.filters, self.match_all))

    def add_filter(self, parsed):
        if parsed is not None and parsed not in self.filters and len(self.filters) < MAX_FILTERS:
            self.filters.append(parsed)

    @staticmethod
    def filter_query(filters, match_all):
        query = {"f%d" % i: "%d;%d;%s" % f for i, f in enumerate(filters)}
        if filters and not match_all:
            query["match"] = "any"
        return query

    def view_state_text(self):
        lines = []
        for table, values in self.state.items():
            # A table id that would end its section line or name the filter section is dropped.
            if re.search(r"[\[\]\x00-\x1f]", table) or table.strip() in ("", "Filters"):
                continue
            lines.append("[%s]" % table)
            lines.extend("%s=%d" % item for item in values.items())
        if self.filters:
            lines.extend(("[Filters]", "MatchAll=%d" % self.match_all,
                          "Count=%d" % len(self.filters)))
            for i, (kind_type, kind, mask) in enumerate(self.filters):
                lines.extend(("%dFilter=%d" % (i, kind), "%dFilterType=%d" % (i, kind_type),
                              "%dMask=%s" % (i, mask)))
        return "\n".join(lines) + "\n" if lines else None

    def url(self, path="/Report.aspx", changes=None, table=None, clear=()):
        query = dict(self.query)
        for key in clear:
            query.pop("%s:%s" % (key, table), None)
        for key, value in (changes or {}).items():
            query["%s:%s" % (key, table)] = str(value)
        return path + "?" + urllib.parse.urlencode(query)

    def filtered_url(self, filters, match_all):
        """This page with other filters, from the first page of each table."""
        query = {name: value for name, value in self.query.items()
                 if not FILTER_KEY.fullmatch(name) and name != "match"
                 and not name.startswith("TablePage:")}
        query.update(self.filter_query(filters, match_all))
        return "/Report.aspx?" + urllib.parse.urlencode(query)

    def filter_link(self, text):
        """The page with an include filter of the "KIND;VALUE" text added, or None."""
        kind, _, value = text.partition(";")
        parsed = parse_filter("0;%s;%s" % (kind, value))
        if parsed is None:
            return None
        return self.filtered_url(self.filters + [parsed] * (parsed not in self.filters),
                                 self.match_all)

    def report_url(self, table, param=""):
        query = {"id": self.profile, "table": table}
        if param:
            query["param"] = param
        for key in ("from", "to"):
            if key in self.query:
                query[key] = self.query[key]
        query.update(self.filter_query(self.filters, self.match_all))
        return "/Report.aspx?" + urllib.parse.urlencode(query)


def table_html(block, view, renderer):
    out = []
    sort = block.hooks.get(36)
    paging = block.hooks.get(37)
    layout = block.hooks.get(43)
    if layout:
        renderer.maximum = layout.get("MaxChartValue", 0)
    widths = ['<col style="width:%s">' % (w if w != "0%" else "1%")
              for w in block.widths if re.fullmatch(r"\d{1,3}%", w)]
    out.append('<table class="r">')
    if widths:
        out.append("<colgroup>%s</colgroup>" % "".join(widths))
    for code, cells in block.rows:
        if code == 5:
            out.append('<tr><td class="solid" colspan="%d">%s</td></tr>' % (
                max(block.columns, 1), renderer.render(cells[0])))
            continue
        if code == 7:
            out.append("<tr>%s</tr>" % "".join(
                "<th>%s</th>" % header for header in sort_headers(block, cells, sort, view,
                                                                   renderer)))
            continue
        kind = {8: "sum", 9: "r1", 10: "r2"}[code]
        out.append('<tr class="%s">%s</tr>' % (kind, "".join(
            "<td>%s</td>" % renderer.render(cell, code != 8) for cell in cells)))
    out.append("</table>")
    if paging:
        out.append(paging_links(block, paging, view))
    return "".join(out)


def sort_headers(block, cells, sort, view, renderer):
    headers = []
    position = 0
    for cell in cells:
        if cell.startswith(INLINE_CHART):
            headers.append("")
            continue
        position += 1
        shown = renderer.render(cell)
        mask = sort.get("SortableColumns", 0) if sort else 0
        if sort and mask >> position & 1:
            current = sort.get("SortColumn", 0)
            wanted = -position if current == position else position
            mark = " &#9660;" if current == position else " &#9650;" if current == -position else ""
            link = view.url(changes={"TableSortColumn": wanted}, table=block.id,
                            clear=("TablePage",))
            shown = '<a href="%s">%s</a>%s' % (attr(link), shown or "&#8597;", mark)
        headers.append(shown)
    return headers


def paging_links(block, paging, view):
    count = paging.get("PageCount", 0)
    index = paging.get("PageIndex", 1)
    rows_per_page = paging.get("ItemsPerPage", 0)
    if count == -1 and rows_per_page > 0:
        # A table that pages itself (a visitor's hits) names only its rows: its pages follow,
        # and the page shown is the one the view state asked for.
        count = -(-paging.get("ItemCount", 0) // rows_per_page)
        index = view.state.get(block.id, {}).get("TablePage", 1)
        index = index if 1 <= index <= count else 1
    out = ['<div class="links">']
    if count > 1:
        out.append("Page:")
        for number_ in range(1, count + 1):
            if count > 12 and 2 < number_ < count - 1 and abs(number_ - index) > 3:
                if abs(number_ - index) == 4:
                    out.append("&hellip;")
                continue
            if number_ == index:
                out.append("<b>%d</b>" % number_)
            else:
                link = view.url(changes={"TablePage": number_}, table=block.id)
                out.append('<a href="%s">%d</a>' % (attr(link), number_))
    out.append(" Rows per page:")
    current = paging.get("ItemsPerPage", 0)
    for rows in ROWS_PER_PAGE:
        if rows == current:
            out.append("<b>%d</b>" % rows)
        else:
            link = view.url(changes={"TableItemsPerPage": rows}, table=block.id,
                            clear=("TablePage",))
            out.append('<a href="%s">%d</a>' % (attr(link), rows))
    out.append(" (%d rows)</div>" % paging.get("ItemCount", 0))
    return "".join(out)


def chart_html(block, view):
    out = [chart_svg(block)]
    info = block.hooks.get(39)
    if info and info.get("MapSupported") and info.get("ChartSupported"):
        shown = info.get("ShowMap", 0)
        link = view.url(changes={"ChartShowMap": 0 if shown else 1}, table=block.id)
        out.append('<div class="links"><a href="%s">%s</a></div>' % (
            attr(link), "Show as chart" if shown else "Show as map"))
    return "".join(out)


def report_body(blocks, view):
    renderer = CellRenderer(view.report_url, 0, view.filter_link)
    out = []
    for block in blocks:
        if block.section and block.section != block.title:
            out.append('<div class="section">%s</div>' % html.escape(block.section))
        if block.title:
            out.append("<h2>%s</h2>" % html.escape(block.title))
        if block.kind == "table":
            renderer.maximum = 0
            out.append(table_html(block, view, renderer))
        else:
            out.append(chart_html(block, view))
    return "".join(out) or "<p>The report is empty.</p>"


# ----- filters -----

# Lays the filter form out from the library's filter list (FILTERS): the field list, a value box
# (a text box with the field's example as placeholder, or the list of its values), include or
# exclude, and whether all filters or any must match. Texts go in as text, never as markup.
FILTER_SCRIPT = """
(function () {
  var form = document.getElementById("filterform");
  var place = document.getElementById("filterfields");
  function make(tag, attributes, text) {
    var e = document.createElement(tag);
    Object.keys(attributes).forEach(function (k) { e.setAttribute(k, attributes[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function choice(name, label, options, selected) {
    var box = make("select", {name: name, "aria-label": label});
    options.forEach(function (o) {
      var option = make("option", {value: o[0]}, o[1]);
      option.selected = o[0] === selected;
      box.appendChild(option);
    });
    return box;
  }
  var kind = choice("fk", "Field", FILTERS.map(function (f) { return [String(f.id), f.name]; }));
  var valueBox = make("span", {"class": "value"});
  function layoutValue() {
    var field = FILTERS[kind.selectedIndex];
    valueBox.textContent = "";
    if (field && field.values) {
      valueBox.appendChild(choice("fv", "Value", field.values.map(function (v) {
        return [v.value, v.name];
      })));
    } else {
      valueBox.appendChild(make("input", {name: "fv", "aria-label": "Value", required: "",
                                          placeholder: field && field.example || ""}));
    }
  }
  kind.addEventListener("change", layoutValue);
  layoutValue();
  place.append(kind, " ", valueBox, " ",
               choice("ft", "Include or exclude", [["0", "Include"], ["1", "Exclude"]], "0"), " ",
               choice("match", "Filters to match",
                      [["all", "All filters must match"], ["any", "Any filter may match"]],
                      form.getAttribute("data-match")));
})();
"""

FILTER_NAME = re.compile(r"\{ id: (\d+), name: '((?:[^'\\]|\\.)*)'")


def filter_panel(view, table, param, filters, nonce):
    """The page's filters, each with a link that removes it, and the form that adds one; the
    library's filter list goes into the page's one script element."""
    names = {int(kind): re.sub(r"\\(.)", r"\1", name)
             for kind, name in FILTER_NAME.findall(filters)}
    shown = []
    for f in view.filters:
        rest = [other for other in view.filters if other != f]
        shown.append('<li>%s %s: %s <a href="%s">remove</a></li>' % (
            "Exclude" if f[0] else "Include", html.escape(names.get(f[1], "Field %d" % f[1])),
            html.escape(f[2]), attr(view.filtered_url(rest, view.match_all))))
    current = ""
    if shown:
        current = '<ul>%s</ul><a href="%s">Remove all filters</a> &middot; %s' % (
            "".join(shown), attr(view.filtered_url([], True)),
            "all filters must match" if view.match_all else "any filter may match")
    keep = dict(id=view.profile, table=table, param=param, **{
        k: v for k, v in view.query.items() if k in ("from", "to") or FILTER_KEY.fullmatch(k)})
    hidden = "".join('<input type="hidden" name="%s" value="%s">' % (attr(k), attr(v))
                     for k, v in keep.items() if v)
    # The list is the library's script text; "</" inside it must not end the element.
    data = filters.replace("</", "<\\/").replace("<!--", "<\\!--")
    return ('<div class="filters"><b>Filters</b>%s<form id="filterform" method="get" '
            'action="/Report.aspx" data-match="%s">%s<span id="filterfields"></span> '
            '<button type="submit">Add filter</button></form></div>'
            '<script nonce="%s">var FILTERS = %s;%s</script>' % (
                current, "all" if view.match_all else "any", hidden, attr(nonce), data,
                FILTER_SCRIPT))


# ----- the server -----


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "webfront"
    protocol_version = "HTTP/1.0"
    timeout = 60  # seconds an idle connection may wait before its request

    def log_message(self, format, *args):
        sys.stderr.write("webfront: %s %s\n" % (self.address_string(), format % args))

    def send(self, status, body, content_type="text/html; charset=utf-8", headers=(), nonce=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        # The only script a page may run is the one carrying the page's nonce.
        self.send_header("Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                         "frame-ancestors 'none'; base-uri 'none'" +
                         ("; script-src 'nonce-%s'" % nonce if nonce else ""))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def redirect(self, location, headers=()):
        self.send(303, "", headers=(("Location", location),) + tuple(headers))

    def signin(self):
        cookie = http.cookies.SimpleCookie()
        try:
            cookie.load(self.headers.get("Cookie", ""))
        except http.cookies.CookieError:
            return None
        morsel = cookie.get(COOKIE)
        return self.server.front.signin_of(morsel.value) if morsel else None

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parts.query))
        signin = self.signin()
        if parts.path == "/":
            return self.redirect("/profiles") if signin else self.send(200, signin_page())
        if signin is None:
            return self.redirect("/")
        if parts.path == "/profiles":
            return self.profiles(signin)
        if parts.path == "/Report.aspx":
            return self.report(signin, ReportView(query))
        if parts.path == "/export":
            return self.export(signin, ReportView(query))
        self.send(404, page("Not found", "<main><p>No such page.</p></main>"))

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != "/signin":
            return self.send(404, page("Not found", "<main><p>No such page.</p></main>"))
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if not 0 <= length <= MAX_FORM:
            return self.send(413, signin_page("The form is too large."))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode("utf-8", "replace")))
        cookie = self.server.front.sign_in(form.get("user", ""), form.get("password", ""))
        if cookie is None:
            return self.send(403, signin_page("Wrong user name or password."))
        self.redirect("/profiles", headers=(
            ("Set-Cookie", "%s=%s; Path=/; HttpOnly; SameSite=Strict" % (COOKIE, cookie)),))

    def header_bar(self, signin, name=""):
        return ' &middot; <a href="/profiles">Profiles</a>%s &middot; %s' % (
            " &middot; %s" % html.escape(name) if name else "", html.escape(signin.user))

    def error(self, signin, status, title="Report"):
        text = STATUS_TEXT.get(status, "The library answered with status %d." % status)
        self.send(http_status(status), page(title, '<main><p class="error">%s (status %d)</p>'
                                            '</main>' % (html.escape(text), status),
                                            self.header_bar(signin)))

    def profiles(self, signin):
        library = self.server.front.library
        status, found = library.profiles(signin.user)
        if status != 0:
            return self.error(signin, status, "Profiles")
        items = "".join('<li><a href="%s">%s</a></li>' % (
            attr("/Report.aspx?" + urllib.parse.urlencode({"id": pid})), html.escape(name))
            for pid, name in found)
        body = "<main><h2>Profiles</h2>%s</main>" % (
            "<ul>%s</ul>" % items if items else "<p>No published profile is open to you.</p>")
        self.send(200, page("Profiles", body, self.header_bar(signin)))

    def with_database(self, signin, view, work):
        """Runs work(session handle) between OpenDatabase and CloseDatabase."""
        front = self.server.front
        if not view.profile:
            return self.error(signin, 2)
        status, session = front.session(signin, view.profile)
        if status != 0:
            return self.error(signin, status)
        with session.lock:
            status = front.library.OpenDatabase(session.handle)
            try:
                if status == 0:
                    return work(session.handle)
            finally:
                front.library.CloseDatabase(session.handle)
        if status == 9:  # a cancelled session stays cancelled: the next request opens a new one
            front.drop(signin, view.profile, session)
        self.error(signin, status)

    def period(self, library, handle, view):
        status, first, last, kind = library.time_range(handle)
        if status != 0:
            return status, 0, 0
        start, end = parse_date(view.query.get("from")), parse_date(view.query.get("to"))
        if start is None or end is None:
            start, end = default_period(first, last, kind, library.first_day_of_week())
        start, end = fit_period(start, end, first, last)
        return 0, start, end

    def report(self, signin, view):
        library = self.server.front.library

        def work(handle):
            status, tables = library.tables(handle)
            if status != 0:
                return self.error(signin, status)
            status, start, end = self.period(library, handle, view)
            if status != 0:
                return self.error(signin, status)
            table = view.query.get("table") or (
                DASHBOARD_ID if any(t[0] == DASHBOARD_ID for t in tables) else
                tables[0][0] if tables else "")
            param = view.query.get("param", "")
            status, events = library.report(handle, table, param, start, end,
                                            view.view_state_text())
            header, blocks = parse_events(events) if status == 0 else ({}, [])
            filters = ""
            if header.get(44) == 1 or view.filters:  # the profile keeps raw data
                filters = library.available_filters(handle)[1]
            nonce = secrets.token_urlsafe(18) if filters else None
            name = library.profile_name(view.profile)
            body = self.report_page(view, tables, table, param, start, end, status, blocks,
                                    filters, nonce)
            self.send(200 if status == 0 else http_status(status),
                      page(name, body, self.header_bar(signin, name)), nonce=nonce)

        self.with_database(signin, view, work)

    def report_page(self, view, tables, table, param, start, end, status, blocks, filters, nonce):
        menu = []
        group = None
        for tid, tgroup, title in tables:
            if tgroup != group:
                if group is not None:
                    menu.append("</ul>")
                menu.append("<h4>%s</h4><ul>" % html.escape(tgroup))
                group = tgroup
            on = ' class="on"' if tid == table else ""
            menu.append('<li><a%s href="%s">%s</a></li>' % (
                on, attr(view.report_url(tid)), html.escape(title)))
        if group is not None:
            menu.append("</ul>")
        kept = [("id", view.profile), ("table", table), ("param", param)] + [
            (k, v) for k, v in view.query.items() if FILTER_KEY.fullmatch(k) or k == "match"]
        hidden = "".join('<input type="hidden" name="%s" value="%s">' % (attr(k), attr(v))
                         for k, v in kept if v)
        form = ('<form class="links" method="get" action="/Report.aspx">%s Period: '
                '<input type="date" name="from" value="%s"> to '
                '<input type="date" name="to" value="%s"> <button type="submit">Show</button>'
                '</form>' % (hidden, date_text(start), date_text(end)))
        exports = []
        for kind in ("csv", "pdf"):
            query = dict(view.query, table=table, param=param, format=kind,
                         **{"from": date_text(start), "to": date_text(end)})
            link = "/export?" + urllib.parse.urlencode({k: v for k, v in query.items() if v})
            exports.append('<a href="%s">%s</a>' % (attr(link), kind.upper()))
        exports = " ".join(exports)
        if status != 0:
            content = '<p class="error">%s (status %d)</p>' % (html.escape(
                STATUS_TEXT.get(status, "The library answered with status %d." % status)), status)
        else:
            content = report_body(blocks, view)
        panel = filter_panel(view, table, param, filters, nonce) if filters else ""
        return ('<div class="wrap"><nav>%s</nav><main>%s%s<div class="links">Download: %s</div>%s'
                '</main></div>' % ("".join(menu), form, panel, exports, content))

    def export(self, signin, view):
        library = self.server.front.library
        kind = view.query.get("format", "")
        if kind not in ("csv", "pdf") or not view.query.get("table"):
            return self.error(signin, 2, "Export")

        def work(handle):
            status, start, end = self.period(library, handle, view)
            if status != 0:
                return self.error(signin, status, "Export")
            folder = tempfile.mkdtemp(prefix="webfront-")
            try:
                path = os.path.join(folder, "report." + kind)
                status = library.ExportReport(handle, encoded(view.query["table"]),
                                              encoded(view.query.get("param", "")), start, end,
                                              encoded(view.view_state_text() or "") or None,
                                              encoded(path))
                if status != 0:
                    return self.error(signin, status, "Export")
                with open(path, "rb") as f:
                    data = f.read()
            finally:
                shutil.rmtree(folder, ignore_errors=True)
            name = re.sub(r"[^A-Za-z0-9._-]+", "_", "%s-%s" % (view.profile, date_text(start)))
            self.send(200, data, "text/csv; charset=utf-8" if kind == "csv" else "application/pdf",
                      (("Content-Disposition", 'attachment; filename="%s.%s"' % (name, kind)),))

        self.with_database(signin, view, work)


class Server(http.server.ThreadingHTTPServer):
    # An idle browser connection must not hold up the end: request threads are not joined, and
    # the library sessions are closed under their own locks once the server stops.
    daemon_threads = True


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description="Local web front of libqvxreport.so")
    parser.add_argument("--lib", default=os.path.join(root, "build", "release", "bin",
                                                      "libqvxreport.so"))
    parser.add_argument("--port", type=int, default=None)
    args = parser.parse_args()
    port = configured_port() if args.port is None else args.port
    if not 0 <= port <= 65535:
        parser.error("the port must be 0 to 65535")
    try:
        library = Library(os.path.abspath(args.lib))
    except (OSError, AttributeError) as e:
        print("webfront: cannot load %s: %s" % (args.lib, e), file=sys.stderr)
        return 1
    try:
        server = Server(("127.0.0.1", port), Handler)
    except OSError as e:
        print("webfront: cannot listen on 127.0.0.1:%d: %s" % (port, e.strerror), file=sys.stderr)
        return 1
    server.front = Front(library)
    lock = hold_named_lock(WEB_SERVER_LOCK)
    if lock is None:
        print("webfront: cannot hold the web server's lock; analyses will not open web reports",
              file=sys.stderr)
    stop = threading.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, lambda *_: stop.set())
    print("http://127.0.0.1:%d/" % server.server_address[1], flush=True)
    worker = threading.Thread(target=server.serve_forever, name="serve")
    worker.start()
    while not stop.wait(3600):
        pass
    server.shutdown()
    worker.join()
    server.server_close()
    server.front.close_all()
    if lock is not None:
        os.close(lock)
    return 0


if __name__ == "__main__":
    sys.exit(main())
