#!/usr/bin/env python3
"""The developer web front (tools/webfront/webfront.py) over a data root of its own.

Usage: webfront_test.py QUORVEX LIBQVXREPORT WEBCFG

The data root holds two published profiles analysed by the real program: "Shop" (the user anna;
its log carries markup, quotes and "javascript:" in paths, queries, referrers, agents and user
names) and "Other" (the user bob). WebServer.cfg lists both users with the plain Password key.
The front runs on 127.0.0.1 with --port 0 and is driven over HTTP and through headless Chromium.
"""

import csv
import html.parser
import http.client
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
FRONT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "webfront", "webfront.py")
QUORVEX, LIBRARY, WEBCFG = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, HERE)

VISITOR_DETAILS = "19A97460-108C-4E3B-B0D7-40DA08484285"
HOSTILE_PATH = "/x<script>alert(1)</script>.html"
HOSTILE_QUERY = "q=<img src=x onerror=alert(2)>"
HOSTILE_REFERRERS = ("javascript:alert(3)//<b onmouseover=alert(4)>",
                     "http://evil.example/<script>alert(5)</script>",
                     "data:text/html,<script>alert(9)</script>")
HOSTILE_AGENT = "Mozilla/5.0 <script>alert(6)</script> onload='alert(7)'"
HOSTILE_USER = "<svg/onload=alert(8)>"
# Texts of the hostile log that the report pages must show as text.
SHOWN_TEXTS = ("/x<script>alert(1)</script>.html", HOSTILE_USER, "<b onmouseover=alert(4)>",
               HOSTILE_REFERRERS[1], "<script>alert(6)</script>")


def log_lines():
    lines = []

    def line(host, user, day, second, path, referrer="-", agent="Mozilla/5.0 (X11; Linux)"):
        lines.append('%s - %s [%02d/Mar/2024:%02d:%02d:%02d +0000] "GET %s HTTP/1.1" 200 512 '
                     '"%s" "%s"' % (host, user, day, 8 + second // 3600, second // 60 % 60,
                                    second % 60, path, referrer, agent))

    # 40 pages, page k visited by k+1 hosts, so every table of items has more than one page.
    for k in range(40):
        for h in range(k + 1):
            line("10.0.%d.%d" % (k, h + 1), "-", 4 + h % 3, k * 60 + h, "/page%02d.html" % k,
                 "http://www.search.example/?q=page%d" % k)
    for i, referrer in enumerate(HOSTILE_REFERRERS):
        line("10.9.0.%d" % (i + 1), HOSTILE_USER, 5, 5000 + i,
             HOSTILE_PATH + "?" + HOSTILE_QUERY, referrer, HOSTILE_AGENT)
    return "\n".join(lines) + "\n"


def write_profile(root, name, users, log):
    with open(os.path.join(root, "data", "Profiles", name + ".pfl"), "w") as f:
        f.write("[Profile]\nName=%s\n[General]\nDomain=www.shop.example\n[Logs]\nSource=0\n"
                "FilePath=%s\n[TimeRange]\nType=0\n[Report]\nDest=4\nServerUsers=%s\n"
                "SaveRawData=1\n" % (name, log, users))


class Page(html.parser.HTMLParser):
    """The links, table rows and texts of a served page."""

    def __init__(self, text):
        super().__init__()
        self.links = []  # (href, text)
        self.rows = []  # cell texts of each row of report tables
        self._href = None
        self._text = []
        self._cell = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self._href, self._text = dict(attrs).get("href"), []
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self._cell = []

    def handle_endtag(self, tag):
        if tag == "a" and self._href is not None:
            self.links.append((self._href, "".join(self._text).strip()))
            self._href = None
        elif tag in ("td", "th") and self._cell is not None and self.rows:
            self.rows[-1].append("".join(self._cell).strip())
            self._cell = None

    def handle_data(self, data):
        if self._href is not None:
            self._text.append(data)
        if self._cell is not None:
            self._cell.append(data)

    def link(self, text):
        return next(href for href, shown in self.links if shown == text)


class WebFrontTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="webfront-test-")
        cls.front = None
        try:
            cls.start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start(cls):
        root = cls.temp
        os.makedirs(os.path.join(root, "data", "Profiles"))
        os.makedirs(os.path.join(root, "data", "WebServer"))
        os.makedirs(os.path.join(root, "run"), mode=0o700)
        # Own lock folder and data root: other tests see neither this front nor its profiles.
        cls.env = dict(os.environ, QUORVEX_DATA=os.path.join(root, "data") + "/", TZ="UTC",
                       XDG_RUNTIME_DIR=os.path.join(root, "run"))
        with open(os.path.join(root, "shop.log"), "w") as f:
            f.write(log_lines())
        with open(os.path.join(root, "other.log"), "w") as f:
            f.write(log_lines()[:2000].rsplit("\n", 1)[0] + "\n")
        write_profile(root, "Shop", "anna", os.path.join(root, "shop.log"))
        write_profile(root, "Other", "bob", os.path.join(root, "other.log"))
        for name in ("Shop", "Other"):
            cls.analyse(name)
        with open(os.path.join(root, "data", "WebServer", "WebServer.cfg"), "w") as f:
            f.write("[User:anna]\nPassword=annapw\nbAllProfiles=0\n"
                    "[User:bob]\nPassword=bobpw\nbAllProfiles=0\n")
        front_env = dict(cls.env)
        if os.environ.get("QVX_WEBFRONT_PRELOAD"):  # a sanitizer's runtime for the library
            front_env.update(LD_PRELOAD=os.environ["QVX_WEBFRONT_PRELOAD"],
                             ASAN_OPTIONS="detect_leaks=0")
        cls.front = subprocess.Popen([sys.executable, FRONT, "--lib", LIBRARY, "--port", "0"],
                                     env=front_env, stdout=subprocess.PIPE, text=True)
        first = cls.front.stdout.readline().strip()
        parts = urllib.parse.urlsplit(first)
        if parts.hostname != "127.0.0.1" or not parts.port or first != cls.base(parts.port):
            raise RuntimeError("unexpected first line: %r" % first)
        cls.port = parts.port
        cls.cookie = cls.sign_in("anna", "annapw")[2]

    @classmethod
    def tearDownClass(cls):
        if cls.front is not None:
            if cls.front.poll() is None:
                cls.front.send_signal(signal.SIGTERM)
                cls.front.wait(30)
            cls.front.stdout.close()
        shutil.rmtree(cls.temp, ignore_errors=True)

    @staticmethod
    def base(port):
        return "http://127.0.0.1:%d/" % port

    @classmethod
    def analyse(cls, name):
        done = subprocess.run([QUORVEX, name], env=cls.env, capture_output=True, text=True,
                              timeout=300)
        if done.returncode != 0:
            raise RuntimeError("analysis of %s failed: %s" % (name, done.stderr))
        return done

    @classmethod
    def request(cls, method, path, cookie=None, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", cls.port, timeout=120)
        headers = {"Cookie": "qvxfront=" + cookie} if cookie else {}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, response.headers, data

    @classmethod
    def sign_in(cls, user, password):
        status, headers, _ = cls.request(
            "POST", "/signin", body=urllib.parse.urlencode({"user": user, "password": password}))
        set_cookie = headers.get("Set-Cookie", "")
        value = set_cookie.split(";", 1)[0].partition("=")[2] if set_cookie else None
        return status, set_cookie, value

    def get(self, path):
        status, headers, data = self.request("GET", path, self.cookie)
        return status, headers, data.decode("utf-8")

    def report_page(self, query):
        status, _, text = self.get("/Report.aspx?" + urllib.parse.urlencode(query))
        self.assertEqual(status, 200, text)
        return text

    def menu(self):
        """The report menu of Shop: [(href, title)]."""
        page = Page(self.report_page({"id": "Shop"}))
        return [(href, text) for href, text in page.links
                if href.startswith("/Report.aspx?") and "table=" in href]

    def test_sign_in_refuses_a_wrong_password_and_lists_only_the_users_profiles(self):
        status, headers, _ = self.request("GET", "/profiles")
        self.assertEqual((status, headers["Location"]), (303, "/"))
        status, set_cookie, _ = self.sign_in("anna", "wrong")
        self.assertEqual((status, set_cookie), (403, ""))
        status, set_cookie, cookie = self.sign_in("anna", "annapw")
        self.assertEqual(status, 303)
        self.assertIn("HttpOnly", set_cookie)
        self.assertIn("SameSite=Strict", set_cookie)
        status, _, text = self.request("GET", "/profiles", cookie)
        links = [href for href, _ in Page(text.decode()).links if href.startswith("/Report")]
        self.assertEqual(links, ["/Report.aspx?id=Shop"])
        self.assertEqual(self.request("GET", "/Report.aspx?id=Other", cookie)[0], 403)
        self.assertEqual(self.request("GET", "/Report.aspx?id=Nowhere", cookie)[0], 403)

    def test_the_front_holds_the_web_server_lock_while_it_serves(self):
        done = subprocess.run([WEBCFG, "running"], env=self.env, capture_output=True, text=True)
        self.assertEqual(done.stdout.strip(), "running")

    def test_an_analysis_of_the_shown_profile_saves_while_the_front_serves(self):
        self.get("/Report.aspx?id=Shop")  # the profile's session stays open between requests
        with open(os.path.join(self.temp, "shop.log"), "a") as f:  # something new to save
            f.write('10.8.0.1 - - [07/Mar/2024:10:00:00 +0000] "GET /new.html HTTP/1.1" 200 9 '
                    '"-" "Mozilla/5.0"\n')
        done = self.analyse("Shop")
        self.assertNotIn("Waiting for another analysis", done.stderr)

    def signed_in_browser(self):
        import devtools

        browser = devtools.Chromium()
        try:
            browser.navigate(self.base(self.port))
            browser.evaluate("document.querySelector('[name=user]').value='anna';"
                             "document.querySelector('[name=password]').value='annapw';"
                             "document.querySelector('form').submit()")
            browser.wait_event("Page.loadEventFired")
        except BaseException:
            browser.close()
            raise
        return browser

    def follow(self, href):
        return self.report_page(dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(href).query)))

    def menu_link(self, title):
        """The menu link of a table, over the whole log."""
        page = Page(self.report_page({"id": "Shop", "from": "2024-03-01", "to": "2024-03-31"}))
        return next(href for href, shown in page.links if shown == title and "table=" in href)

    def visitor_links(self, text):
        return [href for href, _ in Page(text).links if VISITOR_DETAILS in href]

    def test_report_pages_of_the_hostile_log_pass_the_dom_check(self):
        menu = self.menu()
        self.assertGreater(len(menu), 5)
        self.assertIn("Hits", [title for _, title in menu])  # the Log Details tables
        self.assertIn("Visitors", [title for _, title in menu])
        # The visitors of the hostile hits (the newest ones) open their own pages.
        visitors = self.visitor_links(self.follow(self.menu_link("Hits")))[:3]
        self.assertTrue(visitors)
        browser = self.signed_in_browser()
        try:
            shown = []
            pages = [("/Report.aspx?id=Shop", "default")] + menu + [(v, "visitor") for v in visitors]
            for href, title in pages:
                browser.navigate(urllib.parse.urljoin(self.base(self.port), href))
                found = browser.evaluate(DOM_CHECK)
                with self.subTest(page=title, href=href):
                    self.assertEqual(found["path"], "/Report.aspx")
                    self.assertEqual(found["otherScripts"], 0)  # only the filter form's
                    self.assertLessEqual(found["scripts"], 1)
                    self.assertEqual(found["handlers"], [])
                    self.assertEqual(found["links"], [])
                shown.append(found["text"])
        finally:
            browser.close()
        for text in SHOWN_TEXTS:
            self.assertTrue(any(text in page for page in shown), text)
        self.assertTrue(any("Hits of Visitor" in page for page in shown))

    def test_the_filter_form_is_laid_out_from_the_library_list_and_adds_a_filter(self):
        browser = self.signed_in_browser()
        try:
            browser.navigate(urllib.parse.urljoin(self.base(self.port), self.menu_link("Hits")))
            laid = browser.evaluate(FORM_CHECK)
            self.assertEqual(laid["fields"], laid["listed"])
            self.assertGreater(laid["fields"], 10)
            self.assertEqual(laid["hostBox"], ["INPUT", "Example: *.comcast.net"])
            self.assertEqual(laid["methodBox"][0], "SELECT")
            self.assertIn("GET", laid["methodBox"][1])
            self.assertEqual(laid["types"], ["Include", "Exclude"])
            hosts = "[...document.querySelectorAll('table.r tr.r1, table.r tr.r2')]" \
                    ".map(r => r.cells[2].innerText)"
            host = browser.evaluate(hosts)[-1]
            browser.evaluate("const f = document.getElementById('filterform');"
                             "f.querySelector('[name=fk]').value = '0';"
                             "f.querySelector('[name=fk]').dispatchEvent(new Event('change'));"
                             "f.querySelector('[name=fv]').value = '%s';"
                             "f.submit()" % host)
            browser.wait_event("Page.loadEventFired")
            self.assertEqual(set(browser.evaluate(hosts)), {host})
            self.assertIn("Include Host: " + host, browser.evaluate("document.body.innerText"))
        finally:
            browser.close()

    def test_a_host_filter_from_the_hosts_table_and_a_visitor_link(self):
        hosts = self.follow(self.menu_link("Hosts"))
        host, link = next((text, href) for href, text in Page(hosts).links if "f0=" in href)
        filtered = Page(self.follow(link))
        hits = self.follow(filtered.link("Hits"))  # the menu keeps the filter
        self.assertEqual({row[2] for row in self.data_rows(hits)}, {host})
        details = self.follow(self.visitor_links(hits)[0])
        self.assertIn("Hits of Visitor", details)
        self.assertIn(host, details)

    def pages_table(self):
        return next(href for href, title in self.menu() if title == "Pages")

    def data_rows(self, text):
        return [row for row in Page(text).rows if len(row) > 2 and row[0].isdigit()]

    def test_paging_and_sort_links_change_the_rows(self):
        def follow(href):
            return self.report_page(dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(href).query)))

        first = follow(Page(follow(self.pages_table())).link("10"))  # 10 rows per page
        page = Page(first)
        second = follow(page.link("2"))
        self.assertTrue(self.data_rows(first))
        self.assertNotEqual(self.data_rows(first), self.data_rows(second))
        third = follow(next(href for href, _ in page.links if "TableSortColumn" in href))
        self.assertNotEqual(self.data_rows(first), self.data_rows(third))

    def test_csv_and_pdf_downloads_are_offered(self):
        page = Page(self.report_page(dict(urllib.parse.parse_qsl(
            urllib.parse.urlsplit(self.pages_table()).query))))
        for kind in ("CSV", "PDF"):
            status, headers, data = self.request("GET", page.link(kind), self.cookie)
            self.assertEqual(status, 200, data[:200])
            self.assertIn("attachment", headers["Content-Disposition"])
            if kind == "CSV":
                rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"))))
                self.assertTrue(any("/page39.html" in cell for row in rows for cell in row))
            else:
                self.assertTrue(data.startswith(b"%PDF-"))


# Evaluated in each report page: the faults a hostile text could cause.
DOM_CHECK = """(() => {
  const all = [...document.querySelectorAll('*')];
  const scripts = [...document.getElementsByTagName('script')];
  const attrs = all.flatMap(e => [...e.attributes].map(a => [e.tagName, a.name, a.value]));
  return {
    path: location.pathname,
    scripts: scripts.length,
    otherScripts: scripts.filter(s => !s.textContent.startsWith('var FILTERS = ')).length,
    handlers: attrs.filter(([t, n]) => /^on/i.test(n)).map(a => a.join(' ')),
    links: attrs.filter(([t, n, v]) => /^(href|src|action|formaction|xlink:href)$/i.test(n) &&
                                      /^\\s*(javascript|data|vbscript):/i.test(v))
                .map(a => a.join(' ')),
    text: document.body.innerText,
  };
})()"""


# Evaluated in a report page of a profile that keeps raw data: the filter form the script laid
# out, with the Host field and then the Method field chosen.
FORM_CHECK = """(() => {
  const form = document.getElementById('filterform');
  const kind = form.querySelector('[name=fk]');
  const box = () => { const b = form.querySelector('[name=fv]');
                      return [b.tagName, b.tagName === 'INPUT' ? b.placeholder :
                              [...b.options].map(o => o.value).join(' ')]; };
  const choose = id => { kind.value = id; kind.dispatchEvent(new Event('change')); return box(); };
  return {
    fields: kind.options.length,
    listed: FILTERS.length,
    hostBox: choose('0'),
    methodBox: choose('13'),
    types: [...form.querySelector('[name=ft]').options].map(o => o.text),
  };
})()"""


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
