#!/usr/bin/env python3
"""Writes the access log of the sample web site that comes with Quorvex.

usage: make_sample_log.py [--seed N] [-o FILE]

The sample site is a small outdoor-gear shop at www.quorvex-sample.example (the sample domain
whose page titles the program knows without fetching them). The log covers two calendar months,
September and October 2025, in the Apache combined format, about 30,000 lines in time order:

  * visits of people: one to a dozen page views with think time, every page followed by its
    style sheet, script and pictures (304 once the browser has them), product browsing, the
    cart and checkout funnel, downloads of the catalogue and size charts, a few 404s and
    redirects, sign-ins posted to the account pages;
  * current desktop and phone browsers (Chrome, Edge, Firefox, Safari, Samsung Internet, the
    Facebook and Instagram apps);
  * entry referrers: direct, search engines with and without the search phrase, forums, review
    sites, social networks, a newsletter campaign;
  * spiders (Googlebot, bingbot, Applebot, DuckDuckBot, YandexBot, GPTBot, AhrefsBot,
    SemrushBot, an uptime monitor) reading robots.txt, the sitemap and the pages;
  * more traffic on weekdays and in the evening, and a little growth over the two months.

Every one of the site's 54 titled pages is requested. The same seed always gives the same lines;
with -o FILE ending in ".gz" the file is gzip-compressed with a zero time stamp and no file name,
so the same seed gives the same bytes. Without -o the lines go to standard output.
"""
import argparse
import calendar
import datetime as dt
import gzip
import io
import random
import sys
import urllib.parse

DEFAULT_SEED = 2025
HOST = "www.quorvex-sample.example"
SITE = "https://" + HOST
FIRST_DAY = dt.date(2025, 9, 1)
LAST_DAY = dt.date(2025, 10, 31)
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# The titled pages: path -> page size in bytes. Index pages are mostly requested as their
# folder ("/news/") and sometimes by name ("/news/index.html"); both forms are titled.
PAGES = {
    "/": 18400, "/index.html": 18400, "/about.html": 9200, "/contact.html": 7100,
    "/privacy.html": 14800, "/terms.html": 16300, "/sitemap.html": 8800, "/search.html": 11200,
    "/news/": 10400, "/news/index.html": 10400, "/news/spring-catalogue.html": 8600,
    "/news/new-store.html": 7900, "/news/awards.html": 8100,
    "/products/": 15600, "/products/index.html": 15600, "/products/tents.html": 13900,
    "/products/tents/trailhead-2.html": 12200, "/products/tents/summit-4.html": 12700,
    "/products/tents/basecamp-6.html": 12900, "/products/backpacks.html": 13100,
    "/products/backpacks/daypack-20.html": 11800, "/products/backpacks/trekker-45.html": 12100,
    "/products/backpacks/expedition-70.html": 12400, "/products/sleeping-bags.html": 12600,
    "/products/sleeping-bags/three-season.html": 11700, "/products/sleeping-bags/winter.html": 11900,
    "/products/footwear.html": 12800, "/products/footwear/hiking-boots.html": 11600,
    "/products/footwear/trail-runners.html": 11400, "/products/clothing.html": 12300,
    "/products/clothing/rain-jackets.html": 11300, "/products/clothing/fleece.html": 10900,
    "/products/cooking.html": 11100, "/products/cooking/stoves.html": 10800,
    "/products/navigation.html": 11500, "/cart.html": 6400, "/checkout.html": 7300,
    "/checkout/shipping.html": 8200, "/checkout/payment.html": 8700,
    "/checkout/thank-you.html": 5600, "/account/login.html": 5200,
    "/account/register.html": 6900, "/account/orders.html": 7700,
    "/support/": 9600, "/support/index.html": 9600, "/support/faq.html": 15200,
    "/support/returns.html": 8300, "/support/shipping.html": 8100,
    "/support/size-guide.html": 10200, "/blog/": 12500, "/blog/index.html": 12500,
    "/blog/packing-list.html": 16900, "/blog/first-overnight-hike.html": 18200,
    "/downloads/catalogue.html": 6200,
}
assert len(PAGES) == 54

# Folder form -> named form of the same index page.
INDEX_ALIASES = {"/": "/index.html", "/news/": "/news/index.html",
                 "/products/": "/products/index.html", "/support/": "/support/index.html",
                 "/blog/": "/blog/index.html"}

CATEGORIES = {
    "/products/tents.html": ["/products/tents/trailhead-2.html", "/products/tents/summit-4.html",
                             "/products/tents/basecamp-6.html"],
    "/products/backpacks.html": ["/products/backpacks/daypack-20.html",
                                 "/products/backpacks/trekker-45.html",
                                 "/products/backpacks/expedition-70.html"],
    "/products/sleeping-bags.html": ["/products/sleeping-bags/three-season.html",
                                     "/products/sleeping-bags/winter.html"],
    "/products/footwear.html": ["/products/footwear/hiking-boots.html",
                                "/products/footwear/trail-runners.html"],
    "/products/clothing.html": ["/products/clothing/rain-jackets.html",
                                "/products/clothing/fleece.html"],
    "/products/cooking.html": ["/products/cooking/stoves.html"],
    "/products/navigation.html": [],
}
PRODUCTS = [p for items in CATEGORIES.values() for p in items]

# Where a visitor goes from a page: (weight, next page). "PRODUCT" is a product of the page's
# category, "CATEGORY" any category, "END" leaves the site.
NAV = {
    "/": [(30, "CATEGORY"), (10, "/products/"), (6, "/blog/"), (5, "/news/"), (5, "/support/"),
          (3, "/about.html"), (3, "/search.html"), (2, "/downloads/catalogue.html"),
          (2, "/account/login.html"), (1, "/sitemap.html"), (14, "END")],
    "/products/": [(45, "CATEGORY"), (4, "/search.html"), (2, "/"), (12, "END")],
    "category": [(45, "PRODUCT"), (10, "CATEGORY"), (3, "/support/size-guide.html"),
                 (2, "/"), (18, "END")],
    "product": [(14, "/cart.html"), (16, "PRODUCT"), (8, "CATEGORY"),
                (3, "/support/size-guide.html"), (3, "/support/shipping.html"),
                (2, "/support/returns.html"), (22, "END")],
    "/cart.html": [(45, "/checkout.html"), (10, "PRODUCT"), (20, "END")],
    "/checkout.html": [(25, "/account/login.html"), (40, "/checkout/shipping.html"),
                       (10, "/account/register.html"), (15, "END")],
    "/account/login.html": [(45, "/account/orders.html"), (25, "/checkout/shipping.html"),
                            (10, "/"), (15, "END")],
    "/account/register.html": [(50, "/checkout/shipping.html"), (20, "/"), (20, "END")],
    "/account/orders.html": [(10, "/support/returns.html"), (10, "/"), (30, "END")],
    "/checkout/shipping.html": [(70, "/checkout/payment.html"), (25, "END")],
    "/checkout/payment.html": [(75, "/checkout/thank-you.html"), (25, "END")],
    "/checkout/thank-you.html": [(10, "/account/orders.html"), (5, "/"), (60, "END")],
    "/support/": [(20, "/support/faq.html"), (10, "/support/returns.html"),
                  (10, "/support/shipping.html"), (8, "/support/size-guide.html"),
                  (6, "/contact.html"), (15, "END")],
    "/blog/": [(20, "/blog/packing-list.html"), (18, "/blog/first-overnight-hike.html"),
               (5, "/"), (15, "END")],
    "/blog/packing-list.html": [(15, "/products/backpacks.html"), (10, "/blog/"),
                                (8, "/downloads/catalogue.html"), (30, "END")],
    "/blog/first-overnight-hike.html": [(15, "/products/tents.html"),
                                        (8, "/products/sleeping-bags.html"), (10, "/blog/"),
                                        (30, "END")],
    "/news/": [(12, "/news/spring-catalogue.html"), (10, "/news/new-store.html"),
               (8, "/news/awards.html"), (15, "END")],
    "/news/spring-catalogue.html": [(30, "/downloads/catalogue.html"), (5, "/news/"),
                                    (25, "END")],
    "/downloads/catalogue.html": [(30, "DOWNLOAD"), (5, "/products/"), (20, "END")],
    "/search.html": [(35, "PRODUCT"), (10, "CATEGORY"), (15, "END")],
    "/about.html": [(10, "/contact.html"), (5, "/news/"), (5, "/privacy.html"),
                    (3, "/terms.html"), (20, "END")],
    "other": [(6, "/"), (4, "CATEGORY"), (2, "/privacy.html"), (1, "/terms.html"), (30, "END")],
}

DOWNLOADS = {"/downloads/catalogue-autumn-2025.pdf": 4718592,
             "/downloads/size-chart.pdf": 312876, "/downloads/trail-maps.zip": 9437184,
             "/downloads/gear-checklist.pdf": 188420}
ASSETS = [("/css/site.css", 24830), ("/js/site.js", 41207), ("/images/logo.png", 6212)]
FAVICON = ("/favicon.ico", 5430)

# Search phrases by landing page.
PHRASES = {
    "/": ["quorvex outfitters", "outdoor gear shop", "camping equipment online",
          "quorvex sample outfitters"],
    "/products/tents.html": ["best backpacking tents", "2 person tent", "family camping tent"],
    "/products/tents/trailhead-2.html": ["trailhead 2 tent", "lightweight 2 person tent"],
    "/products/tents/basecamp-6.html": ["6 person tent", "basecamp tent review"],
    "/products/tents/summit-4.html": ["4 season tent", "summit 4 person tent"],
    "/products/backpacks/trekker-45.html": ["45 liter backpack", "trekker 45"],
    "/products/backpacks/daypack-20.html": ["small hiking daypack", "20l daypack"],
    "/products/backpacks/expedition-70.html": ["70l expedition pack"],
    "/products/sleeping-bags/winter.html": ["winter sleeping bag -20", "warm sleeping bag"],
    "/products/sleeping-bags/three-season.html": ["3 season sleeping bag"],
    "/products/footwear/hiking-boots.html": ["waterproof hiking boots", "hiking boots wide fit"],
    "/products/footwear/trail-runners.html": ["trail running shoes"],
    "/products/clothing/rain-jackets.html": ["best rain jacket hiking", "packable rain jacket"],
    "/products/clothing/fleece.html": ["fleece mid layer"],
    "/products/cooking/stoves.html": ["camping stove gas", "backpacking stove"],
    "/products/navigation.html": ["handheld gps hiking"],
    "/blog/packing-list.html": ["hiking packing list", "what to pack for a hike",
                                "ultimate packing list camping"],
    "/blog/first-overnight-hike.html": ["first overnight hike tips", "beginner backpacking trip"],
    "/support/size-guide.html": ["boot size guide", "jacket size chart"],
    "/support/returns.html": ["quorvex returns"],
    "/downloads/catalogue.html": ["outdoor gear catalogue pdf"],
}

# Entry referrers of people: (weight, kind).
ENTRY_KINDS = [(30, "direct"), (24, "google"), (5, "google_q"), (6, "bing"), (3, "duckduckgo"),
               (1, "yahoo"), (1, "ecosia"), (1, "yandex"), (1, "brave"), (7, "site"),
               (5, "social"), (4, "newsletter")]

REFERRING_SITES = [
    ("https://www.trailtalk-forum.example/threads/tent-advice.88213/",
     "/products/tents/trailhead-2.html"),
    ("https://www.trailtalk-forum.example/threads/winter-bags.90102/",
     "/products/sleeping-bags/winter.html"),
    ("https://gearjudge.example/reviews/best-daypacks-2025/", "/products/backpacks/daypack-20.html"),
    ("https://gearjudge.example/reviews/rain-jackets/", "/products/clothing/rain-jackets.html"),
    ("https://www.hikingmag.example/blog/overnight-checklist", "/blog/packing-list.html"),
    ("https://www.hikingmag.example/", "/"),
    ("https://campsite-finder.example/partners", "/"),
    ("https://www.reddit.com/r/CampingGear/comments/1nd2k9x/basecamp_6_worth_it/",
     "/products/tents/basecamp-6.html"),
    ("https://en.wikipedia.org/wiki/Backpacking_(hiking)", "/blog/first-overnight-hike.html"),
]
SOCIAL = [("https://www.facebook.com/", "/news/spring-catalogue.html"),
          ("https://l.facebook.com/", "/products/tents.html"),
          ("https://l.instagram.com/", "/products/clothing/rain-jackets.html"),
          ("https://www.pinterest.com/", "/blog/packing-list.html"),
          ("https://t.co/", "/news/awards.html"),
          ("https://www.youtube.com/", "/products/tents/summit-4.html")]
NEWSLETTER_PAGES = ["/products/tents.html", "/news/new-store.html", "/products/footwear.html",
                    "/blog/first-overnight-hike.html"]

# Current browsers (autumn 2025): (weight, template, mobile).
BROWSERS = [
    (22, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/{chrome}.0.0.0 Safari/537.36", False),
    (8, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/{chrome}.0.0.0 Safari/537.36 Edg/{chrome}.0.{edgebuild}", False),
    (5, "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:{firefox}.0) Gecko/20100101 "
        "Firefox/{firefox}.0", False),
    (7, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/{safari} Safari/605.1.15", False),
    (6, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/{chrome}.0.0.0 Safari/537.36", False),
    (2, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/{chrome}.0.0.0 Safari/537.36", False),
    (1, "Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:{firefox}.0) Gecko/20100101 "
        "Firefox/{firefox}.0", False),
    (16, "Mozilla/5.0 (iPhone; CPU iPhone OS {ios} like Mac OS X) AppleWebKit/605.1.15 "
         "(KHTML, like Gecko) Version/{safari} Mobile/15E148 Safari/604.1", True),
    (3, "Mozilla/5.0 (iPad; CPU OS {ios} like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/{safari} Mobile/15E148 Safari/604.1", True),
    (2, "Mozilla/5.0 (iPhone; CPU iPhone OS {ios} like Mac OS X) AppleWebKit/605.1.15 "
        "(KHTML, like Gecko) CriOS/{chrome}.0.{crbuild} Mobile/15E148 Safari/604.1", True),
    (14, "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/{chrome}.0.0.0 Mobile Safari/537.36", True),
    (4, "Mozilla/5.0 (Linux; Android {android}; {model}) AppleWebKit/537.36 (KHTML, like Gecko) "
        "SamsungBrowser/{samsung} Chrome/{chromeold}.0.0.0 Mobile Safari/537.36", True),
    (1, "Mozilla/5.0 (Android {android}; Mobile; rv:{firefox}.0) Gecko/{firefox}.0 "
        "Firefox/{firefox}.0", True),
    (2, "Mozilla/5.0 (Linux; Android {android}; {model} Build/{build}; wv) AppleWebKit/537.36 "
        "(KHTML, like Gecko) Version/4.0 Chrome/{chrome}.0.{crbuild} Mobile Safari/537.36 "
        "[FB_IAB/FB4A;FBAV/{fbav}.0.0.{fbbuild};]", True),
    (1, "Mozilla/5.0 (iPhone; CPU iPhone OS {ios} like Mac OS X) AppleWebKit/605.1.15 "
        "(KHTML, like Gecko) Mobile/15E148 Instagram {insta}.0.0.{fbbuild} (iPhone15,3; iOS "
        "{ios}; en_US; en; scale=3.00; 1290x2796; 0)", True),
]
ANDROID_MODELS = ["SM-S928B", "SM-A556B", "Pixel 9", "Pixel 8a", "SM-S921U", "moto g 5G - 2024"]

# Spiders: (weight, user agent, address blocks, pages per visit range).
SPIDERS = [
    (30, "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
     ["66.249.66.", "66.249.68.", "66.249.79."], (4, 14)),
    (8, "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, "
        "like Gecko) Chrome/141.0.7390.122 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
        "+http://www.google.com/bot.html)", ["66.249.66.", "66.249.72."], (3, 10)),
    (14, "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
     ["40.77.167.", "157.55.39.", "207.46.13."], (3, 10)),
    (5, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/13.1.1 Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)",
     ["17.241.219.", "17.241.227."], (2, 8)),
    (4, "DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)", ["20.191.45."], (2, 6)),
    (5, "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)",
     ["5.255.231.", "213.180.203."], (2, 8)),
    (6, "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; "
        "+https://openai.com/gptbot)", ["20.171.207."], (3, 12)),
    (6, "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
     ["54.36.148.", "54.36.149."], (3, 12)),
    (4, "Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)",
     ["185.191.171."], (3, 10)),
]
UPTIME_AGENT = "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)"
UPTIME_ADDRESS = "216.144.250.150"
SCANNER_AGENT = "Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0"
SCANNER_PATHS = ["/wp-login.php", "/.env", "/xmlrpc.php", "/admin/config.php", "/.git/config"]
MISSING_PAGES = ["/products/tents/trailhead-1.html", "/catalogue.pdf", "/shop/", "/blog/feed/"]


def pick(rng, weighted):
    total = sum(w for w, *_ in weighted)
    r = rng.uniform(0, total)
    for item in weighted:
        r -= item[0]
        if r <= 0:
            return item
    return weighted[-1]


def public_address(rng):
    """A random public IPv4 address (no private, loopback, shared, test or multicast block)."""
    while True:
        a = rng.randint(1, 223)
        b = rng.randint(0, 255)
        if a in (10, 100, 127, 169, 172, 192, 198, 203) or a >= 224:
            continue
        return f"{a}.{b}.{rng.randint(0, 255)}.{rng.randint(1, 254)}"


def browser_agent(rng):
    _, template, mobile = pick(rng, BROWSERS)
    ios = rng.choice(["18_6", "18_6", "18_5", "18_7", "17_7"])
    agent = template.format(
        chrome=rng.choice([139, 140, 140, 141, 141, 141]),
        chromeold=rng.choice([130, 132]), edgebuild=rng.choice(["3485.54", "3537.71", "3537.85"]),
        firefox=rng.choice([142, 143, 143, 144]),
        safari=rng.choice(["18.6", "18.6", "26.0", "26.0.1", "18.5"]),
        ios=ios, android=rng.choice([13, 14, 15, 16]), model=rng.choice(ANDROID_MODELS),
        samsung=rng.choice(["28.0", "28.0", "27.1"]), crbuild=rng.choice(["7390.96", "7390.70"]),
        build=rng.choice(["AP3A.240905.015", "UP1A.231005.007"]),
        fbav=rng.choice([521, 524, 528]), fbbuild=rng.randint(10, 99),
        insta=rng.choice([398, 401, 403]))
    return agent, mobile


def log_time(seconds):
    t = dt.datetime(1970, 1, 1) + dt.timedelta(seconds=seconds)
    return f"{t.day:02d}/{MONTHS[t.month - 1]}/{t.year}:{t.hour:02d}:{t.minute:02d}:{t.second:02d} +0000"


class Log:
    def __init__(self):
        self.lines = []  # (time, sequence, text)

    def add(self, time, address, method, path, status, size, referrer, agent, user="-"):
        size_text = "-" if size is None or status == 304 else str(size)
        text = (f'{address} - {user} [{log_time(time)}] "{method} {path} HTTP/1.1" {status} '
                f'{size_text} "{referrer}" "{agent}"')
        self.lines.append((time, len(self.lines), text))


def search_referrer(rng, kind, landing):
    phrase = rng.choice(PHRASES.get(landing, PHRASES["/"]))
    q = urllib.parse.quote_plus(phrase)
    if kind == "google":
        return "https://www.google.com/"
    if kind == "google_q":
        domain = rng.choice(["www.google.com", "www.google.com", "www.google.co.uk",
                             "www.google.de", "www.google.ca"])
        return f"https://{domain}/search?q={q}&sca_esv=1&source=hp"
    if kind == "bing":
        return rng.choice([f"https://www.bing.com/search?q={q}&form=QBLH",
                           "https://www.bing.com/"])
    if kind == "duckduckgo":
        return "https://duckduckgo.com/"
    if kind == "yahoo":
        return f"https://search.yahoo.com/search?p={q}&fr=yfp-t"
    if kind == "ecosia":
        return f"https://www.ecosia.org/search?method=index&q={q}"
    if kind == "yandex":
        return f"https://yandex.com/search/?text={q}&lr=87"
    return f"https://search.brave.com/search?q={q}&source=web"


def entry(rng):
    """The first page of a visit of a person, its referrer and whether it came with a query."""
    kind = pick(rng, ENTRY_KINDS)[1]
    if kind == "direct":
        return rng.choice(["/", "/", "/", "/products/", "/products/tents.html", "/blog/",
                           "/account/orders.html", "/index.html"]), "-"
    if kind in ("site", "social"):
        referrer, page = rng.choice(REFERRING_SITES if kind == "site" else SOCIAL)
        return page, referrer
    if kind == "newsletter":
        page = rng.choice(NEWSLETTER_PAGES)
        return page + "?utm_source=newsletter&utm_medium=email&utm_campaign=autumn-2025", "-"
    landing = rng.choice(list(PHRASES))
    return landing, search_referrer(rng, kind, landing)


def next_page(rng, page):
    if page in CATEGORIES:
        rules = NAV["category"]
    elif page in PRODUCTS:
        rules = NAV["product"]
    else:
        rules = NAV.get(page, NAV["other"])
    target = pick(rng, rules)[1]
    if target == "END":
        return None
    if target == "CATEGORY":
        return rng.choice(list(CATEGORIES))
    if target == "PRODUCT":
        items = CATEGORIES.get(page) or PRODUCTS
        return rng.choice(items)
    if target == "DOWNLOAD":
        return rng.choice(list(DOWNLOADS))
    if target in INDEX_ALIASES and rng.random() < 0.08:
        return INDEX_ALIASES[target]
    return target


def pictures_of(page):
    base = page.strip("/").replace("/", "-").replace(".html", "") or "home"
    pictures = [f"/images/{base}-hero.jpg"]
    if page in PRODUCTS:
        pictures += [f"/images/{base}-1.jpg", f"/images/{base}-2.jpg",
                     f"/images/{base}-thumb.png"]
    elif page in CATEGORIES:
        pictures += [f"/images/{p.strip('/').replace('/', '-').replace('.html', '')}-thumb.png"
                     for p in CATEGORIES[page]]
    return pictures


def picture_size(path):
    return 3000 + (sum(path.encode()) * 977) % 180000


def human_visit(rng, log, start, regulars):
    # A quarter of the visits come from people who have been here before (same address and
    # browser); their browsers still hold the style sheet and script.
    cached = set()
    if regulars and rng.random() < 0.25:
        address, agent, mobile = rng.choice(regulars)
        cached = {path for path, _ in ASSETS}
    else:
        agent, mobile = browser_agent(rng)
        address = public_address(rng)
        if rng.random() < 0.15:
            regulars.append((address, agent, mobile))
    page, referrer = entry(rng)
    time = start
    views = 0
    while page is not None and views < 14:
        views += 1
        path = page.split("?")[0]
        if path in DOWNLOADS:
            log.add(time, address, "GET", path, 200, DOWNLOADS[path], referrer, agent)
            time += rng.randint(5, 60)
            page = None if rng.random() < 0.6 else "/downloads/catalogue.html"
            referrer = SITE + path
            continue
        method = "POST" if path == "/checkout/payment.html" and rng.random() < 0.5 else "GET"
        if path == "/account/login.html" and views > 1 and rng.random() < 0.5:
            log.add(time, address, "POST", path, 302, 0, SITE + path, agent)
            time += 1
            page = "/account/orders.html"
            path = page
        status, size = 200, PAGES.get(path, 9000) + rng.randint(-300, 300)
        if path == "/search.html":
            page = path + "?q=" + urllib.parse.quote_plus(
                rng.choice(["tent", "rain jacket", "boots size 44", "stove", "sleeping bag"]))
        log.add(time, address, method, page, status, size, referrer, agent)
        page_url = SITE + path
        assets = list(ASSETS) + [(p, picture_size(p)) for p in pictures_of(path)]
        if views == 1:
            assets.append(FAVICON)
        for asset, asset_size in assets:
            at = time + rng.randint(0, 2)
            if asset in cached:
                if rng.random() < 0.3:
                    log.add(at, address, "GET", asset, 304, None, page_url, agent)
            else:
                cached.add(asset)
                log.add(at, address, "GET", asset, 200, asset_size, page_url, agent)
        time += rng.randint(8, 40) if mobile else rng.randint(10, 150)
        referrer = page_url
        page = next_page(rng, path)
        if page is not None and rng.random() < 0.01:
            missing = rng.choice(MISSING_PAGES)
            log.add(time, address, "GET", missing, 404, 1245, referrer, agent)
            time += rng.randint(3, 20)
        if page == "/products/" and rng.random() < 0.05:
            log.add(time, address, "GET", "/products", 301, 245, referrer, agent)
            time += 1


def spider_visit(rng, log, start):
    _, agent, blocks, (low, high) = pick(rng, SPIDERS)
    address = rng.choice(blocks) + str(rng.randint(1, 254))
    time = start
    if rng.random() < 0.5:
        log.add(time, address, "GET", "/robots.txt", 200, 168, "-", agent)
        time += rng.randint(1, 30)
    if rng.random() < 0.2:
        log.add(time, address, "GET", "/sitemap.xml", 200, 6120, "-", agent)
        time += rng.randint(1, 30)
    for _ in range(rng.randint(low, high)):
        page = rng.choice(list(PAGES))
        if rng.random() < 0.03:
            page = rng.choice(MISSING_PAGES)
            log.add(time, address, "GET", page, 404, 1245, "-", agent)
        else:
            log.add(time, address, "GET", page, 200, PAGES[page], "-", agent)
        time += rng.randint(2, 90)


def make_lines(seed):
    rng = random.Random(seed)
    log = Log()
    regulars = []
    day = FIRST_DAY
    day_index = 0
    while day <= LAST_DAY:
        midnight = calendar.timegm(day.timetuple())
        weekday = day.weekday()
        people = int((24 if weekday < 5 else 17) * (1 + day_index / 150) * rng.uniform(0.85, 1.15))
        for _ in range(people):
            # Evening-heavy day curve: two draws, the later one kept more often.
            hour = max(rng.randint(6, 23), rng.randint(0, 23)) if rng.random() < 0.7 else \
                rng.randint(0, 23)
            human_visit(rng, log, midnight + hour * 3600 + rng.randint(0, 3599), regulars)
        for _ in range(rng.randint(10, 16)):
            spider_visit(rng, log, midnight + rng.randint(0, 86399))
        for minute in range(0, 1440, 60):
            log.add(midnight + minute * 60 + 7, UPTIME_ADDRESS, "HEAD", "/", 200, 0, "-",
                    UPTIME_AGENT)
        if rng.random() < 0.3:
            address = public_address(rng)
            time = midnight + rng.randint(0, 86000)
            for path in rng.sample(SCANNER_PATHS, 3):
                log.add(time, address, "GET", path, 404, 1245, "-", SCANNER_AGENT)
                time += rng.randint(0, 2)
        day += dt.timedelta(days=1)
        day_index += 1
    end = calendar.timegm(LAST_DAY.timetuple()) + 86399
    # Visits that run past the last midnight are cut there: the log holds two whole months.
    return [text for time, _, text in sorted(log.lines) if time <= end]


def main():
    parser = argparse.ArgumentParser(description="Writes the sample site's access log.")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("-o", "--output", help="file to write; gzip-compressed when it ends in .gz")
    args = parser.parse_args()
    text = "".join(line + "\n" for line in make_lines(args.seed)).encode("utf-8")
    if not args.output:
        sys.stdout.buffer.write(text)
        return 0
    if args.output.endswith(".gz"):
        buffer = io.BytesIO()
        with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, mtime=0, compresslevel=9) as f:
            f.write(text)
        text = buffer.getvalue()
    with open(args.output, "wb") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
