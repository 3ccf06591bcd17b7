#!/usr/bin/env python3
"""Loads every page of HTML reports in headless Chromium and checks the DOM it builds.

usage: check_html_dom.py CHROMIUM WORKDIR CHECK...

A CHECK is one of
  safe:FOLDER      every page of the report folder: no script element but the template's and
                   the date picker's, no on* attribute but the date picker's, no href or src
                   starting with "javascript:" or "data:"
  hostile:FOLDER   as safe, and the hostile demo texts stand in the pages as text
  demo:FOLDER      as safe, and the plain demo's texts are whole text nodes of the pages, as
                   written: the referrer titled "[ReportTitle]" (not the report title) and counts
                   grouped by the demo language's blank, a no-break space in the DOM
  tree:PAGE?QUERY:TEXT,TEXT,...   the contents page shows these node texts; with a query, the
                   node of that page sits in an open branch

All pages load in one browser run: a harness page holds each in a frame and copies its DOM
into its own once everything is loaded (file access between files is allowed for the harness
only). Prints the problems and exits 1 when there are any.
"""
import html
import html.parser
import os
import subprocess
import sys
import tempfile
import urllib.parse

HOSTILE_TEXTS = ['<script>alert("x")</script>', "javascript:alert(1)", '<b>Shop</b>']
DEMO_TEXTS = ["[ReportTitle]", "1\u00a0234", "1\u00a0234\u00a0567"]
DATE_PICKER_HANDLER = "javascript: DatePickerChanged(this);"


class Dom(html.parser.HTMLParser):
    """Elements with their attributes, the text, and the open state of tree nodes."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements = []  # (tag, attrs dict, script text or None)
        self.text = []
        self.open_stack = []
        self.tree_links = []  # (text, href, in open branch)
        self._script = None
        self._link = None

    def handle_starttag(self, tag, attrs):
        a = dict((k.lower(), v or "") for k, v in attrs)
        self.elements.append([tag, a, None])
        if tag == "script":
            self._script = self.elements[-1]
            self._script[2] = ""
        if tag == "li":
            self.open_stack.append("Open" in a.get("class", "").split())
        if tag == "a" and "data-tree" in a:
            self._link = [a.get("href", ""), ""]

    def handle_endtag(self, tag):
        if tag == "script":
            self._script = None
        if tag == "li" and self.open_stack:
            self.open_stack.pop()
        if tag == "a" and self._link is not None:
            # The branch is open when the parent li (one up) is open; a top node's branch is
            # its own li.
            parent_open = (self.open_stack[-2] if len(self.open_stack) >= 2
                           else bool(self.open_stack) and self.open_stack[-1])
            self.tree_links.append((self._link[1], self._link[0], parent_open))
            self._link = None

    def handle_data(self, data):
        if self._script is not None:
            self._script[2] += data
        else:
            self.text.append(data)
        if self._link is not None:
            self._link[1] += data


def pages_of(folder):
    out = []
    for root, _, files in os.walk(folder):
        for f in sorted(files):
            if f.endswith(".htm") or f.endswith(".html"):
                out.append(os.path.join(root, f))
    return sorted(out)


def check_safe(page, dom, problems):
    for tag, attrs, script in dom.elements:
        for name, value in attrs.items():
            if name.startswith("on"):
                if not (tag == "select" and name == "onchange" and value == DATE_PICKER_HANDLER
                        and attrs.get("class") == "DatePicker"):
                    problems.append(f"{page}: {tag} has {name}={value!r}")
            if name in ("href", "src") and value.strip().lower().startswith(("javascript:", "data:")):
                problems.append(f"{page}: {tag} {name}={value!r}")
        if tag == "script":
            src = attrs.get("src", "")
            if src:
                if not (src == "Tree.js" or src.endswith("Menu.js")):
                    problems.append(f"{page}: script src={src!r}")
            elif not (script or "").startswith("\nfunction DatePickerChanged(DatePickerSelect) {"):
                problems.append(f"{page}: inline script {script[:60]!r}")


def main():
    chromium, work = sys.argv[1], sys.argv[2]
    checks = sys.argv[3:]
    frames = []  # (label, url)
    for check in checks:
        kind, _, arg = check.partition(":")
        if kind in ("safe", "hostile", "demo"):
            for p in pages_of(arg):
                frames.append((p, "file://" + urllib.parse.quote(p)))
        elif kind == "tree":
            page = arg.rsplit(":", 1)[0]
            path, _, query = page.partition("?")
            frames.append((page, "file://" + urllib.parse.quote(path) + ("?" + query if query else "")))
    harness = os.path.join(work, "harness.html")
    with open(harness, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>\n")
        for i, (_, url) in enumerate(frames):
            f.write(f"<iframe id='f{i}' src='{html.escape(url, True)}'></iframe>\n")
        f.write("<script>window.addEventListener('load', function () {\n"
                "for (var i = 0; ; i++) { var fr = document.getElementById('f' + i); if (!fr) break;\n"
                "var pre = document.createElement('pre'); pre.id = 'p' + i;\n"
                "try { pre.textContent = fr.contentDocument.documentElement.outerHTML; }\n"
                "catch (e) { pre.textContent = 'UNREADABLE ' + e; }\n"
                "document.body.appendChild(pre); fr.remove(); } });</script></body></html>\n")
    with tempfile.TemporaryDirectory(dir=work) as profile:
        try:
            result = subprocess.run(
                [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--allow-file-access-from-files", "--user-data-dir=" + profile,
                 "--virtual-time-budget=2000", "--dump-dom", "file://" + harness],
                capture_output=True, text=True, timeout=120)
        except subprocess.TimeoutExpired:
            # A page script that opens a dialog (alert) holds the browser.
            print("the browser did not finish: a page script holds it")
            return 1
    dumped = {}

    class Pre(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.current = None

        def handle_starttag(self, tag, attrs):
            if tag == "pre":
                self.current = dict(attrs).get("id")
                dumped[self.current] = ""

        def handle_endtag(self, tag):
            if tag == "pre":
                self.current = None

        def handle_data(self, data):
            if self.current:
                dumped[self.current] += data

    Pre().feed(result.stdout)
    problems = []
    doms = {}
    for i, (label, _) in enumerate(frames):
        text = dumped.get(f"p{i}")
        if text is None or text.startswith("UNREADABLE"):
            problems.append(f"{label}: not loaded ({text})")
            continue
        dom = Dom()
        dom.feed(text)
        doms[label] = dom
    for check in checks:
        kind, _, arg = check.partition(":")
        if kind in ("safe", "hostile", "demo"):
            all_text = ""
            nodes = set()
            for p in pages_of(arg):
                if p in doms:
                    check_safe(p, doms[p], problems)
                    all_text += "".join(doms[p].text)
                    nodes.update(t.strip() for t in doms[p].text)
            if kind == "hostile":
                for t in HOSTILE_TEXTS:
                    if t not in all_text:
                        problems.append(f"{arg}: hostile text {t!r} not shown as text")
            if kind == "demo":
                for t in DEMO_TEXTS:
                    if t not in nodes:
                        problems.append(f"{arg}: demo text {t!r} not shown as written")
        elif kind == "tree":
            page, _, wanted = arg.rpartition(":")
            dom = doms.get(page)
            if dom is None:
                continue
            texts = [t for t, _, _ in dom.tree_links]
            for w in wanted.split(","):
                if w not in texts:
                    problems.append(f"{page}: tree lacks node {w!r} (has {texts})")
            query = page.partition("?")[2]
            if query:
                hits = [o for _, href, o in dom.tree_links if href == query]
                if not hits or not hits[-1]:
                    problems.append(f"{page}: node of {query} not in an open branch")
    for p in problems:
        print(p)
    if not problems:
        print(f"OK {len(frames)} pages")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
