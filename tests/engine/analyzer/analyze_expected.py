#!/usr/bin/env python3
"""Independent counts for the end-to-end analysis test: reads an NCSA combined log and prints,
one "kind<TAB>key<TAB>value..." line each:
  browser<TAB>name<TAB>hits<TAB>visitors   per browser name (classify --no-versions): the sessions
                                           of a host (30 minutes of silence end one) that hold a
                                           non-spider hit, under the name of their first such hit,
                                           with their non-spider hits ("Others" for no name)
  os<TAB>name<TAB>hits<TAB>visitors        per operating-system name with its version, as classify
                                           prints it ("Others" for no name): the same sessions under
                                           the name of their first non-spider hit, and each such hit
                                           under its own name (a host's session may mix systems)
  daily<TAB>serial day<TAB>visitors        sessions per day of their first hit (1899-12-30 = 0)
  sessions<TAB>all<TAB>count / sessions<TAB>human<TAB>count (without spider-only sessions)

usage: analyze_expected.py CLASSIFY LOG
"""
import calendar
import collections
import re
import subprocess
import sys

MONTHS = {m: i for i, m in enumerate(
    ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"], 1)}
LINE = re.compile(r'^(\S+) \S+ \S+ \[(\d\d)/(\w\w\w)/(\d{4}):(\d\d):(\d\d):(\d\d) ([+-])(\d\d)(\d\d)\]'
                  r' "[^"]*" \S+ \S+ "[^"]*" "([^"]*)"')


def main():
    classify, log = sys.argv[1], sys.argv[2]
    hits = []
    for raw in open(log, encoding="latin-1"):
        m = LINE.match(raw)
        if not m:
            continue
        t = calendar.timegm((int(m[4]), MONTHS[m[3]], int(m[2]), int(m[5]), int(m[6]), int(m[7])))
        t -= (int(m[9]) * 3600 + int(m[10]) * 60) * (1 if m[8] == "+" else -1)
        hits.append((m[1], t, m[11]))
    agents = sorted({h[2] for h in hits})
    out = subprocess.run([classify, "--no-versions"], input="\n".join(agents) + "\n",
                         capture_output=True, text=True, encoding="latin-1", check=True).stdout
    names = {}
    for agent, line in zip(agents, out.split("\n")):
        fields = line.split("\t")
        names[agent] = (fields[0], fields[3] != "")
    out = subprocess.run([classify], input="\n".join(agents) + "\n",
                         capture_output=True, text=True, encoding="latin-1", check=True).stdout
    systems = {agent: line.split("\t")[1] for agent, line in zip(agents, out.split("\n"))}
    open_visits = {}
    visits = []
    for host, t, agent in sorted(hits, key=lambda h: h[1]):
        v = open_visits.get(host)
        if v is None or t - v["last"] > 1800 or v["count"] >= 25000:
            v = {"first": t, "last": t, "count": 0, "agents": []}
            open_visits[host] = v
            visits.append(v)
        v["last"] = t
        v["count"] += 1
        v["agents"].append(agent)
    browsers = collections.defaultdict(lambda: [0, 0])
    oses = collections.defaultdict(lambda: [0, 0])
    daily = collections.Counter()
    human = 0
    for v in visits:
        daily[v["first"] // 86400 + 25569] += 1
        people = [a for a in v["agents"] if not names[a][1]]
        if not people:
            continue
        human += 1
        name = names[people[0]][0] or "Others"
        browsers[name][0] += len(people)
        browsers[name][1] += 1
        for a in people:
            oses[systems[a] or "Others"][0] += 1
        oses[systems[people[0]] or "Others"][1] += 1
    for name, (h, n) in sorted(browsers.items()):
        print(f"browser\t{name}\t{h}\t{n}")
    for name, (h, n) in sorted(oses.items()):
        print(f"os\t{name}\t{h}\t{n}")
    for day, n in sorted(daily.items()):
        print(f"daily\t{day}\t{n}")
    print(f"sessions\tall\t{len(visits)}")
    print(f"sessions\thuman\t{human}")


main()
