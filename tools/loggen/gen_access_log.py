#!/usr/bin/env python3
"""Writes a realistic web-server access log in the NCSA combined format, in time order.

usage: gen_access_log.py [--lines N] [--seed N] [--days N] [--start YYYY-MM-DD]
                         [--malformed FRACTION] [--clients K] [--pages K] [--truth FILE]
                         [-o FILE]

  --lines N            hits to write: exactly N well-formed lines (default 10000)
  --seed N             the same seed and options give the same bytes (default 1)
  --days N             the log spans N days (default 30) ...
  --start YYYY-MM-DD   ... from this day on, times in UTC (default 2024-03-01)
  --malformed F        adds round(N * F) malformed lines (cut short, garbage, a broken date, a
                       request without its closing quote) between the hits (default 0); they are
                       no hits, and the hits stay the same as without them
  --clients K          exactly K distinct clients (host fields), 1 <= K <= N: for logs of many
                       (or few) clients; see "Cardinality" below
  --pages K            exactly K distinct pages (as counted in the truth), 1 <= K <= N
  --truth FILE         writes what the log holds as JSON, counted from the lines written:
                       lines (all lines), hits, malformed, bytes (sum of the byte fields, "-" as
                       0), status (code -> hits), failed (status >= 400), cached (status 304),
                       distinct_clients (distinct host fields), distinct_pages (distinct request
                       paths, the query left off, that end in "/", ".htm", ".html" or ".php"),
                       visits_started (a client host's hits in time order; a visit ends after
                       more than 1800 s of silence or at 25,000 hits), visits_human (visits with
                       a hit of a browser, not a spider) and spider_hits
  -o FILE              the log file (default standard output); gzip-compressed, with the same
                       bytes for the same seed, when FILE ends in ".gz"

The site is an outdoor-gear shop (www.fernbrook-outdoor.example): people's visits follow a
daily rhythm (more by day, fewer at weekends), each a few page views seconds to minutes apart
with their style sheets, scripts and pictures (304 once the browser has them), product pages,
the cart and checkout, downloads, a members' area behind a password (401, then the user
name), forms posted, a few broken links and redirects; some visitors come back hours or days
later. They arrive directly, from other sites or from search engines with a search phrase.
Their addresses are spread over 1.x to 223.x, some are IPv6, and a few proxies are shared by
many people with different browsers. Browsers are current and old desktop and phone browsers
plus a few odd agents; spiders (search engines, SEO and AI crawlers, an uptime monitor,
scripts and scanners) crawl from addresses of their own that no person uses. Where a day has
room for them, a feed reader polls by the clock every 30 minutes (silences of exactly 1800 s)
and, in large logs, a browser tab that reloads itself makes one visit of more than 25,000
hits. Every path is lower case and free of escapes, and no path names an index or default
file.

Cardinality: --clients and --pages make the same visits, then give their hits other client
addresses and page paths (a random generator of their own; without them the log is the same).
Each original client address (page address, query and all) is given a new one: a fresh one
while more are wanted, else one of those given already; and any hit may start a fresh one
(which the original's later hits keep) with the chance still wanted / hits left, so that
exactly K are given out (K = N: every hit its own). Pages are the
hits whose path is a page (as counted in the truth); a hit that starts a fresh page is made a
page hit when it was not. New clients are IPv4 addresses from 11.x to 42.x and every 16th an
IPv6 address; new pages are ".html" pages in the site's folders, without a query. The site's
own referrers follow their pages to the new paths.
"""
import argparse
import bisect
import datetime as dt
import gzip
import ipaddress
import json
import operator
import os
import random
import sys

SITE = "https://www.fernbrook-outdoor.example"
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
VISIT_GAP = 1800  # seconds of silence that end a visit
VISIT_MAX_HITS = 25000  # a visit holding this many hits ends
DAY = 86400

# Pages: path, size in bytes, weight as an entry page, weight as a following page. Dynamic
# pages (.php) vary in size.
PAGES = [
    ("/", 24810, 40, 14),
    ("/about/", 9420, 2, 4),
    ("/contact/", 7230, 2, 4),
    ("/faq.html", 15260, 2, 3),
    ("/shipping.html", 8140, 1, 3),
    ("/returns.html", 7610, 1, 2),
    ("/privacy.html", 16930, 0, 1),
    ("/terms.html", 18370, 0, 1),
    ("/careers/", 6920, 1, 1),
    ("/stores/", 11140, 1, 2),
    ("/stores/berlin.html", 6210, 1, 1),
    ("/stores/lyon.html", 6150, 1, 1),
    ("/stores/denver.html", 6330, 1, 1),
    ("/news/", 10250, 1, 2),
    ("/news/spring-sale.html", 8870, 3, 2),
    ("/news/new-store-lyon.html", 7940, 1, 1),
    ("/blog/", 12560, 2, 3),
    ("/blog/trail-guide.html", 21440, 5, 2),
    ("/blog/packing-list.html", 18830, 4, 2),
    ("/blog/winter-camping.html", 19610, 3, 2),
    ("/blog/gear-care.php", 17120, 2, 2),
    ("/blog/trail-conditions.php", 9310, 1, 1),
    ("/products/", 26330, 6, 12),
    ("/products/tents/", 22160, 4, 6),
    ("/products/tents/ridge-2p.html", 14650, 4, 4),
    ("/products/tents/summit-4p.html", 15120, 3, 3),
    ("/products/backpacks/", 21940, 3, 5),
    ("/products/backpacks/daypack-22.html", 13860, 3, 3),
    ("/products/backpacks/trek-55.html", 14270, 3, 3),
    ("/products/footwear/", 20470, 3, 5),
    ("/products/footwear/trail-runner.html", 13390, 3, 3),
    ("/products/footwear/alpine-boot.html", 13720, 2, 2),
    ("/products/jackets/", 20910, 2, 4),
    ("/products/jackets/rain-shell.html", 12960, 3, 3),
    ("/products/jackets/down-parka.html", 13170, 2, 2),
    ("/products/stoves/compact-burner.html", 11880, 2, 2),
    ("/products/view.php", 12440, 3, 6),
    ("/search.php", 9870, 0, 4),
    ("/cart/", 8690, 0, 1),
    ("/account/", 7740, 0, 1),
    ("/account/login.php", 5320, 1, 1),
]
PAGE_SIZE = {path: size for path, size, _, _ in PAGES}
PRODUCTS = [p for p, _, _, _ in PAGES if p.startswith("/products/") and p.endswith(".html")]

# Pictures shown on pages: every page shows the logo, some a picture of their own.
ASSETS = {
    "/css/site.css": 31240, "/css/print.css": 2870, "/js/app.js": 84150,
    "/js/vendor/jquery-3.7.1.min.js": 87533, "/images/logo.png": 6120, "/favicon.ico": 5430,
    "/images/hero-lake.jpg": 148300, "/images/banner-spring.webp": 61200,
    "/images/icons/cart.svg": 1240, "/images/team.jpg": 98700, "/images/map-stores.png": 77400,
    "/fonts/source-sans-3.woff2": 48210,
}
COMMON_ASSETS = ["/css/site.css", "/js/app.js", "/js/vendor/jquery-3.7.1.min.js",
                 "/images/logo.png", "/images/icons/cart.svg"]
PAGE_PICTURES = {
    "/": ["/images/hero-lake.jpg", "/images/banner-spring.webp", "/fonts/source-sans-3.woff2"],
    "/about/": ["/images/team.jpg"],
    "/stores/": ["/images/map-stores.png"],
}
for _path in PRODUCTS:
    _picture = "/images/products/" + _path.rsplit("/", 1)[1].replace(".html", ".jpg")
    PAGE_PICTURES[_path] = [_picture, _picture.replace(".jpg", "-small.jpg")]
    ASSETS[_picture] = 60000 + 1000 * len(_path)
    ASSETS[_picture.replace(".jpg", "-small.jpg")] = 9000 + 100 * len(_path)
for _path in ["/blog/trail-guide.html", "/blog/packing-list.html", "/blog/winter-camping.html"]:
    _picture = "/images/blog/" + _path.rsplit("/", 1)[1].replace(".html", ".jpg")
    PAGE_PICTURES[_path] = [_picture]
    ASSETS[_picture] = 120000 + 500 * len(_path)

DOWNLOADS = {"/downloads/catalogue-2024.pdf": 4821330, "/downloads/size-chart.pdf": 318420,
             "/downloads/manuals/summit-4p-manual.pdf": 1210770,
             "/downloads/press-kit.zip": 15512840}
MEMBER_PAGES = [("/members/", 6430), ("/members/discounts.html", 8120),
                ("/members/events.html", 7350)]
MEMBER_NAMES = ["mkowalski", "jsmith", "abrunner", "lnguyen", "tdubois", "rgarcia", "hsato",
                "ekarlsson", "pmoreau", "oschmidt"]
# Links that no longer lead anywhere (404) and old addresses sent on (301).
BROKEN = ["/products/tents/ridge-3p.html", "/blog/summer-2019.html", "/old/catalogue.html",
          "/images/products/summit-4p-large.jpg", "/downloads/catalogue-2022.pdf"]
MOVED = ["/shop/", "/blog/trail-guide.htm", "/products/sale/"]
# What scanners try.
PROBES = ["/wp-login.php", "/xmlrpc.php", "/wp-admin/setup-config.php", "/phpmyadmin/",
          "/admin/config.php", "/backup.zip", "/cgi-bin/test.cgi", "/vendor/phpunit/eval.php"]
ERROR_SIZES = {301: 238, 302: 0, 400: 226, 401: 1120, 403: 980, 404: 1245, 500: 612}

# Browsers: weight, user agent. Current and old desktop and phone browsers, a few odd agents.
BROWSERS = [
    (20, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/124.0.0.0 Safari/537.36"),
    (8, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/123.0.0.0 Safari/537.36"),
    (2, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/109.0.0.0 Safari/537.36"),
    (5, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/124.0.0.0 Safari/537.36"),
    (2, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/123.0.0.0 Safari/537.36"),
    (1, "Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/123.0.0.0 Safari/537.36"),
    (5, "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:125.0) Gecko/20100101 Firefox/125.0"),
    (2, "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:109.0) Gecko/20100101 Firefox/115.0"),
    (2, "Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:124.0) Gecko/20100101 Firefox/124.0"),
    (1, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:125.0) Gecko/20100101 Firefox/125.0"),
    (0.3, "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.2.13) Gecko/20101203 "
          "Firefox/3.6.13"),
    (5, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/17.4 Safari/605.1.15"),
    (1, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/16.6 Safari/605.1.15"),
    (7, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0"),
    (2, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/123.0.0.0 Safari/537.36 Edg/123.0.2420.81"),
    (0.3, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/70.0.3538.102 Safari/537.36 Edge/18.17763"),
    (1, "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko"),
    (0.4, "Mozilla/5.0 (Windows NT 6.3; Trident/7.0; rv:11.0) like Gecko"),
    (0.3, "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; Trident/6.0)"),
    (0.3, "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)"),
    (0.3, "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0)"),
    (0.2, "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)"),
    (2, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/122.0.0.0 Safari/537.36 OPR/108.0.0.0"),
    (0.2, "Opera/9.80 (Windows NT 6.1; U; en) Presto/2.10.289 Version/12.02"),
    (11, "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 "
         "(KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1"),
    (3, "Mozilla/5.0 (iPhone; CPU iPhone OS 16_7_7 like Mac OS X) AppleWebKit/605.1.15 "
        "(KHTML, like Gecko) Version/16.6 Mobile/15E148 Safari/604.1"),
    (3, "Mozilla/5.0 (iPad; CPU OS 16_7 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/16.6 Mobile/15E148 Safari/604.1"),
    (2, "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 "
        "(KHTML, like Gecko) CriOS/124.0.6367.88 Mobile/15E148 Safari/604.1"),
    (8, "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/124.0.0.0 Mobile Safari/537.36"),
    (4, "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/124.0.6367.82 Mobile Safari/537.36"),
    (3, "Mozilla/5.0 (Linux; Android 14; SM-A546B) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/124.0.6367.113 Mobile Safari/537.36"),
    (3, "Mozilla/5.0 (Linux; Android 13; SM-S911B) AppleWebKit/537.36 (KHTML, like Gecko) "
        "SamsungBrowser/24.0 Chrome/117.0.0.0 Mobile Safari/537.36"),
    (1, "Mozilla/5.0 (Android 14; Mobile; rv:125.0) Gecko/125.0 Firefox/125.0"),
    (0.4, "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/124.0.0.0 Mobile Safari/537.36 OPR/81.1.4292.78615"),
    # Odd ones: text-mode, consoles, old phones, and no agent at all. "-" is the only agent no
    # rule names: a table shows an unnamed agent by its own text, only a missing one as Others.
    (0.1, "Lynx/2.9.0dev.12 libwww-FM/2.14 SSL-MM/1.4.1 GNUTLS/3.7.8"),
    (0.1, "Mozilla/5.0 (compatible; Konqueror/4.5; Linux) KHTML/4.5.5 (like Gecko)"),
    (0.2, "Mozilla/5.0 (PlayStation; PlayStation 5/2.26) AppleWebKit/605.1.15 "
          "(KHTML, like Gecko)"),
    (0.1, "Mozilla/5.0 (Nintendo Switch; WifiWebAuthApplet) AppleWebKit/606.4 "
          "(KHTML, like Gecko) NF/6.0.1.15.4 NintendoBrowser/5.1.0.20393"),
    (0.2, "Mozilla/5.0 (Windows NT 10.0; Win64; x64; Xbox; Xbox One) AppleWebKit/537.36 "
          "(KHTML, like Gecko) Chrome/70.0.3538.102 Safari/537.36 Edge/18.19041"),
    (0.2, "Mozilla/5.0 (Linux; U; Android 4.0.3; de-de; Galaxy S II Build/GRJ22) "
          "AppleWebKit/534.30 (KHTML, like Gecko) Version/4.0 Mobile Safari/534.30"),
    (0.1, "Mozilla/5.0 (BlackBerry; U; BlackBerry 9800; en) AppleWebKit/534.1+ "
          "(KHTML, like Gecko) Version/6.0.0.337 Mobile Safari/534.1+"),
    (0.4, "-"),
]

# Spiders: weight, user agent, the /24 networks they crawl from (none: any address), kind.
# Kinds: "crawl" reads robots.txt, pages and the sitemap; "image" pictures; "preview" one page;
# "script" a page or a feed now and then; "scan" probes for weak spots.
SPIDERS = [
    (30, "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
     ["66.249.66", "66.249.68", "66.249.79"], "crawl"),
    (12, "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 "
         "(KHTML, like Gecko) Chrome/124.0.6367.155 Mobile Safari/537.36 (compatible; "
         "Googlebot/2.1; +http://www.google.com/bot.html)", ["66.249.66", "66.249.70"], "crawl"),
    (4, "Googlebot-Image/1.0", ["66.249.64"], "image"),
    (14, "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
     ["157.55.39", "207.46.13", "40.77.167"], "crawl"),
    (6, "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)",
     ["5.255.231", "213.180.203"], "crawl"),
    (4, "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)",
     ["116.179.32", "220.181.108"], "crawl"),
    (3, "Mozilla/5.0 (compatible; DuckDuckBot-Https/1.1; https://duckduckgo.com/duckduckbot)",
     ["20.191.45"], "crawl"),
    (3, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/13.1.1 Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)",
     ["17.241.219", "17.241.227"], "crawl"),
    (2, "Mozilla/5.0 (compatible; SeznamBot/4.0; +https://o-seznam.cz/napoveda/vyhledavani/en/"
        "seznambot-crawler/)", ["77.75.77"], "crawl"),
    (6, "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
     ["54.36.148", "54.36.149"], "crawl"),
    (5, "Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)",
     ["185.191.171"], "crawl"),
    (3, "Mozilla/5.0 (compatible; MJ12bot/v1.4.8; http://mj12bot.com/)",
     ["144.76.23", "88.99.195"], "crawl"),
    (2, "Mozilla/5.0 (compatible; DotBot/1.2; +https://opensiteexplorer.org/dotbot; "
        "help@moz.com)", ["216.244.66"], "crawl"),
    (4, "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; "
        "+https://openai.com/gptbot)", ["20.171.207"], "crawl"),
    (3, "Mozilla/5.0 (compatible; PetalBot;+https://webmaster.petalsearch.com/site/petalbot)",
     ["114.119.134"], "crawl"),
    (2, "facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)",
     ["69.171.249", "173.252.83"], "preview"),
    (1, "Feedly/1.0 (+http://www.feedly.com/fetcher.html; 3 subscribers; )", ["52.5.190"],
     "script"),
    (2, "curl/8.5.0", None, "script"),
    (2, "python-requests/2.31.0", None, "scan"),
    (1, "Wget/1.21.3", None, "script"),
    (1, "Go-http-client/1.1", None, "scan"),
    (1, "Mozilla/5.0 zgrab/0.x", None, "scan"),
]
MONITOR_AGENT = "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)"
MONITOR_ADDRESS = "69.162.124.230"
MONITOR_SHARE = 0.02  # of all hits, polled evenly over the whole span
# A self-hosted feed reader fetches the feed by the clock every 30 minutes: its silences are
# exactly as long as the longest that keeps a visit open. It polls on days with room for it.
FEED_AGENT = "Tiny Tiny RSS/23.04 (https://tt-rss.org/)"
FEED_ADDRESS = "185.26.156.41"
FEED_MIN_DAY_HITS = 1600
# A browser tab left open on a page that reloads itself: one visit that reaches the most hits
# a visit holds and goes on in a second one. In logs with room for it (a share of each day).
RELOAD_PAGE = "/blog/trail-conditions.php"
RELOAD_SHARE = 0.4
RELOAD_MAX_INTERVAL = 120

# Referrers that bring people: search engines (phrase as {q}), other sites, none.
SEARCH_REFERRERS = [
    (30, "https://www.google.com/search?q={q}"),
    (6, "https://www.google.de/search?q={q}&hl=de"),
    (4, "https://www.google.fr/search?q={q}"),
    (4, "https://www.google.co.uk/search?q={q}&source=hp"),
    (20, "https://www.google.com/"),
    (8, "https://www.bing.com/search?q={q}&form=QBLH"),
    (3, "https://duckduckgo.com/?q={q}"),
    (2, "https://search.yahoo.com/search?p={q}"),
    (2, "https://yandex.ru/search/?text={q}&lr=213"),
    (1, "https://www.ecosia.org/search?q={q}"),
    (1, "https://www.qwant.com/?q={q}"),
    (1, "https://search.brave.com/search?q={q}"),
    (1, "https://www.baidu.com/s?wd={q}"),
]
SEARCH_TERMS = ["tent", "2 person tent", "hiking boots", "rain jacket", "backpack", "daypack",
                "sleeping bag", "camping stove", "trail running shoes", "down parka",
                "trekking backpack 55l", "waterproof jacket", "fernbrook outdoor",
                "outdoor shop", "packing list hiking", "winter camping tips"]
SEARCH_WORDS = ["best", "lightweight", "cheap", "waterproof", "review", "sale", "for women",
                "for kids", "2024", "near me", "ultralight", "buy"]
OTHER_REFERRERS = [
    (5, "https://www.reddit.com/r/CampingGear/comments/{id}/which_tent_for_the_alps/"),
    (4, "https://hikingforum.example/threads/{id}/"),
    (3, "https://gear-reviews.example/best-tents-2024/"),
    (4, "https://www.facebook.com/"),
    (3, "https://t.co/{code}"),
    (2, "https://news.ycombinator.com/item?id={id}"),
    (2, "http://www.trailrunning-blog.example/2024/03/shoes-tested.html"),
    (2, "https://mail.google.com/"),
    (1, "https://www.youtube.com/"),
    (1, "https://de.wikipedia.org/wiki/Zelt"),
]
HOURS = [2.0, 1.4, 1.0, 0.8, 0.8, 1.2, 2.5, 4.5, 6.5, 7.5, 8.5, 9.0,
         9.0, 8.5, 8.5, 8.5, 8.5, 9.0, 10.0, 10.5, 10.0, 8.0, 5.5, 3.5]
WEEKDAYS = [1.0, 1.03, 1.0, 0.97, 0.9, 0.7, 0.76]  # Monday first
IPV6_PREFIXES = ["2a02:8108", "2001:16b8", "2600:1700", "2a01:cb00", "2003:e5", "2a00:23c6",
                 "2409:8a28", "2804:14c"]


TIME_ZONE = " +0000"
DOWNLOAD_NAMES = sorted(DOWNLOADS)
PICTURE_NAMES = sorted(n for n in ASSETS if n.startswith("/images/"))
BY_TIME = operator.itemgetter(0)


def cumulative(weights):
    total, out = 0.0, []
    for w in weights:
        total += w
        out.append(total)
    return out


class Visitor:
    """A person at one address with one browser; remembers what the browser holds."""
    __slots__ = ("host", "agent", "user", "cached", "visits")

    def __init__(self, host, agent, user):
        self.host, self.agent, self.user = host, agent, user
        self.cached = set()  # only looked into, never walked (its order depends on hashing)
        self.visits = 0


class Visit:
    """The hits of one visit as they are made: a clock and the fields every hit shares.
    A hit is (time, "host - user [", rest of the line after the time, status, bytes, host,
    spider); none is made at or after the end of the span."""
    __slots__ = ("out", "t", "end", "host", "prefix", "proto", "tail", "spider")

    def __init__(self, out, t, end, host, prefix, proto, agent, spider):
        self.out, self.t, self.end, self.host, self.prefix = out, t, end, host, prefix
        self.proto, self.tail, self.spider = proto, '" "' + agent + '"\n', spider

    def hit(self, method, address, status, size, referrer="-", prefix=None):
        """Appends a hit at the visit's time (size None: "-"); False when the span is over."""
        if self.t >= self.end:
            return False
        self.out.append((self.t, prefix or self.prefix, '%s] "%s %s %s" %d %s "%s%s' % (
            TIME_ZONE, method, address, self.proto, status, "-" if size is None else size,
            referrer, self.tail), status, size or 0, self.host, self.spider))
        return True


class Generator:
    def __init__(self, seed, days):
        self.rng = random.Random(seed)
        self.end = days * DAY  # times are seconds from the first day's midnight (UTC)
        rng = self.rng
        self.spider_hosts = {MONITOR_ADDRESS, FEED_ADDRESS}
        self.person_hosts = set()
        self.spiders = []
        for _, agent, networks, kind in SPIDERS:
            hosts = []
            for _ in range(rng.randint(2, 4) if networks else 0):
                host = "%s.%d" % (rng.choice(networks), rng.randint(1, 254))
                if host not in self.spider_hosts:
                    hosts.append(host)
                    self.spider_hosts.add(host)
            self.spiders.append((agent, hosts, kind))
        self.proxies = [self.person_host(False) for _ in range(8)]
        self.spider_weights = cumulative([s[0] for s in SPIDERS])
        self.browser_weights = cumulative([b[0] for b in BROWSERS])
        self.entry_weights = cumulative([p[2] for p in PAGES])
        self.next_weights = cumulative([p[3] for p in PAGES])
        self.search_weights = cumulative([s[0] for s in SEARCH_REFERRERS])
        self.other_weights = cumulative([s[0] for s in OTHER_REFERRERS])
        self.hour_weights = cumulative(HOURS)
        self.returning = []  # a ring of recent visitors, who may come back
        self.returning_next = 0
        self.prefixes = {}  # (host, user) -> "host - user [", one string shared by the hits

    def pick(self, cum):
        """An index drawn by the cumulative weights."""
        return bisect.bisect_right(cum, self.rng.random() * cum[-1])

    def prefix(self, host, user):
        key = (host, user)
        text = self.prefixes.get(key)
        if text is None:
            text = self.prefixes[key] = "%s - %s [" % (host, user)
        return text

    # ----- addresses -----

    def ipv4(self):
        """A public IPv4 address from 1.x to 223.x."""
        rng = self.rng
        while True:
            a, b = rng.randint(1, 223), rng.randint(0, 255)
            if a in (10, 127) or (a == 172 and 16 <= b <= 31) or (a == 192 and b == 168) or (
                    a == 169 and b == 254) or (a == 100 and 64 <= b <= 127):
                continue
            return "%d.%d.%d.%d" % (a, b, rng.randint(0, 255), rng.randint(1, 254))

    def ipv6(self):
        rng = self.rng
        prefix = rng.choice(IPV6_PREFIXES)
        groups = [prefix] + ["%x" % rng.getrandbits(16) for _ in range(8 - len(prefix.split(":")))]
        return ipaddress.IPv6Address(":".join(groups)).compressed

    def person_host(self, v6):
        """An address for people: never one a spider uses."""
        while True:
            host = self.ipv6() if v6 else self.ipv4()
            if host not in self.spider_hosts:
                self.person_hosts.add(host)
                return host

    def script_host(self):
        """An address for a script or scanner: never one a person uses."""
        while True:
            host = self.ipv4()
            if host not in self.person_hosts:
                self.spider_hosts.add(host)
                return host

    # ----- people -----

    def visitor(self):
        """A returning visitor now and then, else a new one (a few behind a shared proxy)."""
        rng = self.rng
        if self.returning and rng.random() < 0.3:
            return self.returning[rng.randrange(len(self.returning))]
        agent = BROWSERS[self.pick(self.browser_weights)][1]
        r = rng.random()
        host = rng.choice(self.proxies) if r < 0.03 else self.person_host(r < 0.09)
        v = Visitor(host, agent, rng.choice(MEMBER_NAMES) if rng.random() < 0.04 else None)
        if len(self.returning) < 4000:
            self.returning.append(v)
        else:
            self.returning[self.returning_next] = v
            self.returning_next = (self.returning_next + 1) % 4000
        return v

    def entry_referrer(self):
        """Where a visit comes from: nothing, a search engine (mostly with a phrase) or a site."""
        rng = self.rng
        r = rng.random()
        if r < 0.36:
            return "-"
        if r < 0.72:
            template = SEARCH_REFERRERS[self.pick(self.search_weights)][1]
            phrase = rng.choice(SEARCH_TERMS)
            if rng.random() < 0.5:
                word = rng.choice(SEARCH_WORDS)
                phrase = word + " " + phrase if rng.random() < 0.5 else phrase + " " + word
            return template.replace("{q}", phrase.replace(" ", "+"))
        template = OTHER_REFERRERS[self.pick(self.other_weights)][1]
        return template.replace("{id}", "%d" % rng.randint(1000, 99999)).replace(
            "{code}", "%x" % rng.getrandbits(40))

    def address(self, path):
        """The path as requested: some dynamic pages carry a query."""
        rng = self.rng
        if path == "/products/view.php":
            return "%s?id=%d&ref=%s" % (path, rng.randint(1, 60),
                                        rng.choice(["list", "home", "mail", "x"]))
        if path == "/search.php":
            return path + "?q=" + rng.choice(["tent", "boots", "jacket", "stove", "sale"])
        if path == "/blog/gear-care.php" and rng.random() < 0.3:
            return path + "?page=%d" % rng.randint(2, 4)
        return path

    def human_visit(self, start, out):
        rng = self.rng
        chance = rng.random
        wait = rng.expovariate
        v = self.visitor()
        v.visits += 1
        cached = v.cached
        proto = "HTTP/1.0" if "MSIE 7" in v.agent or chance() < 0.01 else "HTTP/1.1"
        visit = Visit(out, start, self.end, v.host, self.prefix(v.host, "-"), proto, v.agent, False)
        hit = visit.hit
        fetched = set()  # what this visit loaded already; only looked into

        def assets(names, page_url):
            for name in names:
                if name in fetched:
                    continue
                fetched.add(name)
                if chance() < 0.3:
                    visit.t += 1
                if name in cached and chance() < 0.85:
                    hit("GET", name, 304, None if chance() < 0.8 else 0, page_url)
                else:
                    cached.add(name)
                    hit("GET", name, 200, ASSETS[name], page_url)

        referrer = self.entry_referrer()
        if v.visits > 1 and chance() < 0.5:
            referrer = "-"  # a bookmark
        path = PAGES[self.pick(self.entry_weights)][0]
        views = 1 if chance() < 0.38 else min(30, 2 + int(wait(0.3)))
        for view in range(views):
            # Now and then a broken link or an old address on the way.
            r = chance()
            if view > 0 and r < 0.012:
                hit("GET", rng.choice(BROKEN), 404, ERROR_SIZES[404], referrer)
                visit.t += 2 + int(wait(0.1))
            elif view > 0 and r < 0.02:
                hit("GET", rng.choice(MOVED), 301,
                    ERROR_SIZES[301] if chance() < 0.5 else None, referrer)
                visit.t += 1
            address = self.address(path)
            url = SITE + address
            if path == "/search.php" and chance() < 0.02:
                hit("GET", address, 500, ERROR_SIZES[500], referrer)
                return
            if address in cached and chance() < 0.3:
                ok = hit("GET", address, 304, None, referrer)
            else:
                cached.add(address)
                size = PAGE_SIZE[path]
                if path.endswith(".php"):
                    size += rng.randint(-400, 400)
                ok = hit("GET", address, 200, size, referrer)
            if not ok:
                return
            if view == 0:
                assets(["/favicon.ico"], url)
                assets(COMMON_ASSETS, url)
            else:
                assets(COMMON_ASSETS[:1], url)
            assets(PAGE_PICTURES.get(path, ()), url)
            visit.t += 3 + int(wait(1 / 45.0))
            # What the person does on the page before the next one.
            r = chance()
            referrer = url if chance() > 0.04 else "-"
            if path in PRODUCTS and r < 0.15:
                referrer = self.cart(visit, url) or referrer
            elif path == "/contact/" and r < 0.3:
                visit.t += 30 + int(wait(1 / 90.0))
                hit("POST", "/contact/send.php", 302, None, url)
                visit.t += 1
                hit("GET", "/contact/thanks.html", 200, 4210, url)
                visit.t += 5 + int(wait(1 / 30.0))
                referrer = SITE + "/contact/thanks.html"
            elif r < 0.05:
                name = rng.choice(DOWNLOAD_NAMES)
                full = DOWNLOADS[name]
                if chance() < 0.25:
                    hit("GET", name, 206, rng.randint(1000, full), url)
                else:
                    hit("GET", name, 200, full, url)
                visit.t += 10 + int(wait(1 / 30.0))
            elif v.user and r < 0.3:
                referrer = self.members(visit, url, v.user)
            if visit.t >= visit.end:
                return
            path = PAGES[self.pick(self.next_weights)][0]

    def cart(self, visit, url):
        """Into the cart, and on through the checkout now and then; the last page's address."""
        rng = self.rng
        visit.t += rng.randint(5, 40)
        visit.hit("POST", "/cart/add.php", 302, None, url)
        visit.t += 1
        visit.hit("GET", "/cart/", 200, PAGE_SIZE["/cart/"] + rng.randint(0, 900), url)
        visit.t += 15 + int(rng.expovariate(1 / 40.0))
        if rng.random() < 0.55:
            return SITE + "/cart/"
        visit.hit("GET", "/cart/checkout/", 200, 11320, SITE + "/cart/")
        visit.t += 40 + int(rng.expovariate(1 / 80.0))
        if rng.random() < 0.35:
            return SITE + "/cart/checkout/"
        visit.hit("POST", "/cart/checkout/payment.php", 302, None, SITE + "/cart/checkout/")
        visit.t += 2
        visit.hit("GET", "/cart/checkout/done.html", 200, 5880,
                  SITE + "/cart/checkout/payment.php")
        visit.t += 10 + int(rng.expovariate(1 / 30.0))
        return SITE + "/cart/checkout/done.html"

    def members(self, visit, url, user):
        """The members' area: the password asked for first, then the pages signed in."""
        rng = self.rng
        signed = self.prefix(visit.host, user)
        visit.hit("GET", "/members/", 401, ERROR_SIZES[401], url)
        visit.t += 4 + rng.randint(0, 10)
        visit.hit("GET", "/members/", 200, MEMBER_PAGES[0][1], url, signed)
        last = SITE + "/members/"
        for _ in range(rng.randint(0, 2)):
            visit.t += 10 + int(rng.expovariate(1 / 40.0))
            name, size = rng.choice(MEMBER_PAGES[1:])
            visit.hit("GET", name, 200, size, last, signed)
            last = SITE + name
        visit.t += 10 + int(rng.expovariate(1 / 40.0))
        return last

    # ----- spiders -----

    def spider_visit(self, start, out):
        rng = self.rng
        chance = rng.random
        agent, hosts, kind = self.spiders[self.pick(self.spider_weights)]
        host = rng.choice(hosts) if hosts else self.script_host()
        proto = "HTTP/1.0" if kind == "scan" and chance() < 0.5 else "HTTP/1.1"
        visit = Visit(out, start, self.end, host, self.prefix(host, "-"), proto, agent, True)
        hit = visit.hit
        if kind == "crawl":
            if chance() < 0.6:
                hit("GET", "/robots.txt", 200, 412)
                visit.t += rng.randint(1, 20)
            for _ in range(min(200, 1 + int(rng.expovariate(0.1)))):
                r = chance()
                if r < 0.05:
                    hit("GET", "/sitemap.xml", 200, 9384)
                elif r < 0.08:
                    hit("GET", rng.choice(BROKEN), 404, ERROR_SIZES[404])
                elif r < 0.11:
                    hit("GET", rng.choice(MOVED), 301, ERROR_SIZES[301])
                elif r < 0.13:
                    hit("HEAD", rng.choice(PAGES)[0], 200, None)
                else:
                    path = rng.choice(PAGES)[0]
                    if chance() < 0.12:
                        hit("GET", self.address(path), 304, None)
                    else:
                        hit("GET", self.address(path), 200, PAGE_SIZE[path])
                visit.t += 2 + int(rng.expovariate(1 / 40.0))
        elif kind == "image":
            for _ in range(rng.randint(1, 10)):
                name = rng.choice(PICTURE_NAMES)
                hit("GET", name, 304 if chance() < 0.2 else 200,
                    None if chance() < 0.2 else ASSETS[name])
                visit.t += 1 + int(rng.expovariate(1 / 20.0))
        elif kind == "preview":
            path = rng.choice(PRODUCTS)
            hit("GET", path, 200, PAGE_SIZE[path])
            visit.t += 1
            hit("GET", PAGE_PICTURES[path][0], 200, ASSETS[PAGE_PICTURES[path][0]])
        elif kind == "script":
            for _ in range(rng.randint(1, 3)):
                if chance() < 0.5:
                    hit("GET", "/feed.xml", 200, 18230)
                else:
                    hit("HEAD" if chance() < 0.5 else "GET", "/", 200,
                        None if chance() < 0.5 else PAGE_SIZE["/"])
                visit.t += rng.randint(1, 300)
        else:  # scan
            if chance() < 0.5:  # a first request without a host name
                hit("GET", "/", 400, ERROR_SIZES[400])
                visit.t += rng.randint(0, 2)
            for _ in range(rng.randint(3, 12)):
                probe = rng.choice(PROBES)
                status = 403 if probe.startswith("/admin/") else 404
                hit("POST" if probe == "/xmlrpc.php" else "GET", probe, status, ERROR_SIZES[status])
                visit.t += rng.randint(0, 2)

    def monitor(self, lines):
        """The uptime monitor's poll times: evenly over the whole span, a share of the lines."""
        polls = int(lines * MONITOR_SHARE)
        if polls == 0:
            return []
        interval = max(60, self.end // polls)
        phase = self.rng.randrange(interval)
        return list(range(phase, self.end, interval))[:polls]

    def reloads(self, lines, days):
        """The self-reloading tab's hit times: a little over VISIT_MAX_HITS of them, at most a
        RELOAD_SHARE of an average day's hits a day; none when that takes too long."""
        rng = self.rng
        total = VISIT_MAX_HITS + rng.randint(1000, 4000)
        interval = -(-DAY * days // int(RELOAD_SHARE * lines + 1))
        interval = max(5, interval)
        span = total * (interval + 1)
        if interval > RELOAD_MAX_INTERVAL or span >= (days - 2) * DAY:
            return []
        t = rng.randrange(DAY, self.end - span - DAY)
        times = []
        for _ in range(total):
            times.append(t)
            t += interval + rng.randint(-1, 1)
        return times

    # ----- the whole log -----

    def budgets(self, lines, first_day, days):
        """Hits per day: fewer at weekends, a little growth, some noise; exactly lines in all."""
        rng = self.rng
        weights = [WEEKDAYS[(first_day + dt.timedelta(days=d)).weekday()] *
                   (1 + 0.2 * d / days) * rng.uniform(0.92, 1.08) for d in range(days)]
        total = sum(weights)
        shares = [lines * w / total for w in weights]
        counts = [int(s) for s in shares]
        rest = sorted(range(days), key=lambda d: (counts[d] - shares[d], d))
        for d in rest[:lines - sum(counts)]:
            counts[d] += 1
        return counts

    def days(self, lines, first_day, days):
        """The hits day by day, each list in time order (ties in the order they were made)."""
        budgets = self.budgets(lines, first_day, days)
        polls = self.monitor(lines)
        poll = 0
        reloads = self.reloads(lines, days)
        reload = 0
        rng = self.rng
        pending = []
        monitor = Visit(pending, 0, self.end, MONITOR_ADDRESS, self.prefix(MONITOR_ADDRESS, "-"),
                        "HTTP/1.1", MONITOR_AGENT, True)
        feed = Visit(pending, 0, self.end, FEED_ADDRESS, self.prefix(FEED_ADDRESS, "-"),
                     "HTTP/1.1", FEED_AGENT, True)
        feed_second = rng.randint(1, 40)
        if reloads:
            agent = BROWSERS[self.pick(self.browser_weights)][1]
            host = self.person_host(False)
            tab = Visit(pending, 0, self.end, host, self.prefix(host, "-"), "HTTP/1.1", agent,
                        False)
        for d in range(days):
            budget = budgets[d]
            day_end = (d + 1) * DAY
            while poll < len(polls) and polls[poll] < day_end:
                if budget > 0:
                    monitor.t = polls[poll]
                    monitor.hit("HEAD", "/", 500 if rng.random() < 0.004 else 200, None)
                    budget -= 1
                poll += 1
            if budget >= FEED_MIN_DAY_HITS:
                for half_hour in range(48):
                    feed.t = d * DAY + half_hour * 1800 + feed_second
                    if rng.random() < 0.7:
                        feed.hit("GET", "/feed.xml", 304, None)
                    else:
                        feed.hit("GET", "/feed.xml", 200, 18230 + rng.randint(0, 2000))
                budget -= 48
            while reload < len(reloads) and reloads[reload] < day_end and budget > 0:
                tab.t = reloads[reload]
                url = SITE + RELOAD_PAGE
                tab.hit("GET", RELOAD_PAGE, 200, PAGE_SIZE[RELOAD_PAGE] + rng.randint(0, 600), url)
                budget -= 1
                reload += 1
            while budget > 0:
                before = len(pending)
                if rng.random() < 0.1:
                    self.spider_visit(d * DAY + rng.randrange(DAY), pending)
                else:
                    start = d * DAY + self.pick(self.hour_weights) * 3600 + rng.randrange(3600)
                    self.human_visit(start, pending)
                made = len(pending) - before
                if made > budget:  # the day's last visit is cut to fit
                    del pending[before + budget:]
                    made = budget
                budget -= made
            # Later visits start on later days: what is before the next day is complete.
            pending.sort(key=BY_TIME)
            cut = len(pending)
            while cut > 0 and pending[cut - 1][0] >= day_end:
                cut -= 1
            yield d, pending[:cut]
            del pending[:cut]



class Truth:
    """Counts of the hits written, made from exactly the fields written."""

    def __init__(self):
        self.hits = self.bytes = self.failed = self.cached = self.spider_hits = 0
        self.visits = self.human_visits = 0
        self.status = {}
        self.open = {}  # host -> [last time, hits, holds a person's hit]
        self.pages = set()

    def add(self, t, status, size, host, spider, rest):
        self.hits += 1
        path = request_path(rest)
        if is_page(path):
            self.pages.add(path)
        self.bytes += size
        self.status[status] = self.status.get(status, 0) + 1
        if status >= 400:
            self.failed += 1
        elif status == 304:
            self.cached += 1
        if spider:
            self.spider_hits += 1
        v = self.open.get(host)
        if v is None or t - v[0] > VISIT_GAP or v[1] >= VISIT_MAX_HITS:
            self.open[host] = [t, 1, not spider]
            self.visits += 1
            if not spider:
                self.human_visits += 1
        else:
            v[0] = t
            v[1] += 1
            if not spider and not v[2]:
                v[2] = True
                self.human_visits += 1

    def as_dict(self, malformed):
        return {
            "lines": self.hits + malformed, "hits": self.hits, "malformed": malformed,
            "bytes": self.bytes, "status": {str(k): n for k, n in sorted(self.status.items())},
            "failed": self.failed, "cached": self.cached, "distinct_clients": len(self.open),
            "distinct_pages": len(self.pages),
            "visits_started": self.visits, "visits_human": self.human_visits,
            "spider_hits": self.spider_hits,
        }


class Malformed:
    """Lines no log reader takes for a hit, each made from the hit written after it: cut short
    before the end of its date, garbage, a date in another form, or a request without its
    closing quote. A random generator of their own keeps the hits those of the same seed."""

    def __init__(self, seed, lines, fraction):
        self.rng = random.Random("malformed %d" % seed)
        count = int(round(lines * fraction))
        # Before which hit each goes (lines: after the last), in order.
        self.places = sorted(self.rng.randrange(lines + 1) for _ in range(count))
        self.next = 0

    def before(self, index, line, out):
        """Writes the malformed lines that go before hit index (made from its line)."""
        places = self.places
        while self.next < len(places) and places[self.next] == index:
            out.append(self.line(line))
            self.next += 1

    def line(self, good):
        rng = self.rng
        kind = rng.randrange(4)
        bracket = good.find(" [")
        close = good.find("] ", bracket)
        if kind == 0 or bracket < 0:
            # Random words of letters, digits and signs.
            chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$%&*+,;<=>@^|~"
            words = ["".join(rng.choice(chars) for _ in range(rng.randint(1, 12)))
                     for _ in range(rng.randint(1, 9))]
            return " ".join(words) + "\n"
        if kind == 1:
            return good[:rng.randrange(bracket + 1, close)] + "\n"
        if kind == 2:
            # dd/Mon/yyyy:HH:MM:SS +0000 written as an ISO date, or without its seconds.
            day, month, rest = good[bracket + 2:close].split("/", 2)
            year, hh, mm, ss = rest[:4], rest[5:7], rest[8:10], rest[11:13]
            if rng.random() < 0.5:
                date = "%s-%02d-%sT%s:%s:%s+00:00" % (year, MONTHS.index(month) + 1, day, hh,
                                                      mm, ss)
            else:
                date = "%s/%s/%s:%s:%s +0000" % (day, month, year, hh, mm)
            return good[:bracket + 2] + date + good[close:]
        end = good.find('" ', close + 3)
        return good[:end] + good[end + 1:]


PAGE_ENDINGS = ("/", ".htm", ".html", ".php")
NEW_PAGE_FOLDERS = ["/products/tents/", "/products/backpacks/", "/products/footwear/",
                    "/products/jackets/", "/products/stoves/", "/blog/", "/news/", "/stores/",
                    "/members/", "/"]


def request_path(rest):
    """The requested path of a hit's rest of the line, its query left off."""
    return rest.split(" ", 4)[3].split("?", 1)[0]


def is_page(path):
    return path.endswith(PAGE_ENDINGS)


class Fresh:
    """Hands out the new names of one kind (clients or pages) to hits in write order: exactly
    wanted distinct names over lines hits. An original name keeps the new name it was given
    until a fresh one replaces it."""

    def __init__(self, rng, wanted, lines, make):
        self.rng, self.wanted, self.left, self.make = rng, wanted, lines, make
        self.given = 0  # new names handed out so far: make(0) to make(given - 1)
        self.names = {}  # original name -> its new name

    def name(self, original, takes):
        """The new name for a hit of original (None: a hit that takes no name unless it starts a
        fresh one); counts the hit."""
        need = self.wanted - self.given
        left = self.left
        self.left -= 1
        if need > 0 and (need >= left or self.rng.random() * left < need or
                         (takes and original not in self.names)):
            new = self.make(self.given)
            self.given += 1
        elif not takes:
            return None
        else:
            new = self.names.get(original)
            if new is not None:
                return new
            new = self.make(self.rng.randrange(self.given))
        if original is not None:
            self.names[original] = new
        return new


def new_client(index):
    if index % 16 == 15:
        return ipaddress.IPv6Address("2a02:8108:%x:%x::%x" % (
            index >> 20, (index >> 4) & 0xffff, 1 + index % 4093)).compressed
    n = (index * 2654435761) % (1 << 29)  # odd factor: every index its own number
    n += 11 << 24  # 11.0.0.0 to 42.255.255.255: no private or reserved network
    return "%d.%d.%d.%d" % (n >> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255)


def new_page(index):
    return "%sp%d.html" % (NEW_PAGE_FOLDERS[index % len(NEW_PAGE_FOLDERS)], index)


class Cardinality:
    """Gives hits other client addresses and page paths (--clients, --pages)."""

    def __init__(self, seed, lines, clients, pages):
        rng = random.Random("cardinality %d" % seed)
        self.clients = Fresh(rng, clients, lines, new_client) if clients else None
        self.pages = Fresh(rng, pages, lines, new_page) if pages else None

    def hit(self, hit):
        """The hit with its new client and page."""
        t, prefix, rest, status, size, host, spider = hit
        if self.clients:
            new = self.clients.name(host, True)
            prefix, host = new + prefix[len(host):], new
        if self.pages:
            parts = rest.split(" ", 4)  # "", zone, '"method', address, the rest
            page = is_page(parts[3].split("?", 1)[0])
            new = self.pages.name(parts[3] if page else None, page)
            if new is not None:
                parts[3] = new
            # The site's own referrer follows its page to the page's new path.
            last = parts[4]
            start = last.find(' "' + SITE) + 2 + len(SITE)
            if start >= 2 + len(SITE):
                end = last.find('"', start)
                followed = self.pages.names.get(last[start:end])
                if followed is not None:
                    parts[4] = last[:start] + followed + last[end:]
            rest = " ".join(parts)
        return t, prefix, rest, status, size, host, spider


def open_output(path):
    """The binary stream to write the log to, and the files to close after it."""
    if path is None or path == "-":
        return sys.stdout.buffer, []
    raw = open(path, "wb")
    if path.endswith(".gz"):
        # No name and a zero time in the header: the same lines give the same bytes.
        packed = gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=6, mtime=0)
        return packed, [packed, raw]
    return raw, [raw]


def main(argv=None):
    parser = argparse.ArgumentParser(description="Writes a realistic NCSA combined access log.")
    parser.add_argument("--lines", type=int, default=10000, help="hits to write")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--start", default="2024-03-01", help="first day, YYYY-MM-DD")
    parser.add_argument("--malformed", type=float, default=0.0,
                        help="malformed lines added, as a share of --lines")
    parser.add_argument("--clients", type=int, help="distinct clients (host fields) to write")
    parser.add_argument("--pages", type=int, help="distinct pages to write")
    parser.add_argument("--truth", help="JSON file of the counts of the log")
    parser.add_argument("-o", "--output", help="log file (.gz: compressed); default stdout")
    args = parser.parse_args(argv)
    if args.lines < 0 or args.days < 1 or args.malformed < 0:
        parser.error("--lines and --malformed must not be negative, --days at least 1")
    for name, value in (("--clients", args.clients), ("--pages", args.pages)):
        if value is not None and not 1 <= value <= args.lines:
            parser.error(name + " must be from 1 to --lines")
    try:
        first_day = dt.date.fromisoformat(args.start)
    except ValueError:
        parser.error("--start must be a date YYYY-MM-DD")

    dates = []
    for d in range(args.days + 1):
        day = first_day + dt.timedelta(days=d)
        dates.append("%02d/%s/%04d:" % (day.day, MONTHS[day.month - 1], day.year))
    clock = ["%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60) for s in range(DAY)]

    generator = Generator(args.seed, args.days)
    truth = Truth()
    malformed = Malformed(args.seed, args.lines, args.malformed)
    cardinality = (Cardinality(args.seed, args.lines, args.clients, args.pages)
                   if args.clients or args.pages else None)
    add = truth.add
    out, files = open_output(args.output)
    written = 0
    try:
        for d, hits in generator.days(args.lines, first_day, args.days):
            date = dates[d]
            chunk = []
            if cardinality:
                hits = [cardinality.hit(h) for h in hits]
            for t, prefix, rest, status, size, host, spider in hits:
                line = prefix + date + clock[t - d * DAY] + rest
                if malformed.places:
                    malformed.before(written, line, chunk)
                chunk.append(line)
                written += 1
                add(t, status, size, host, spider, rest)
            out.write("".join(chunk).encode("ascii"))
        if malformed.places:
            chunk = []
            malformed.before(written, line if written else "-\n", chunk)
            out.write("".join(chunk).encode("ascii"))
        out.flush()
    except BrokenPipeError:
        # A reader that stopped early, such as head: nothing more goes to standard output.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    finally:
        for f in files:
            f.close()
    if args.truth:
        with open(args.truth, "w", encoding="ascii") as f:
            json.dump(truth.as_dict(len(malformed.places)), f, indent=2, sort_keys=True)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
