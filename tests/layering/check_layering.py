#!/usr/bin/env python3
"""Checks the module layering of src/: lower modules never include higher ones,
only GUI modules include wxWidgets, and platform conditionals stay in platform/.
Modules split by capability keep every file in one of their named sub-folders,
and a sub-folder includes only sub-folders of its module of lower or equal rank.
Prints each offending line and exits 1 when there is any."""
import re
import sys
from pathlib import Path

# Rank of each module folder; a file may include only modules of lower or equal
# rank. The table definitions sit below the engine, which reads them; report/api
# holds the interfaces the engine writes into, so it sits right below the engine.
RANKS = [
    ("platform", 0),
    ("foundation", 1),
    ("records", 2),
    ("profile", 3),
    ("tables", 4),
    ("loginput", 5),
    ("report/api", 6),
    ("engine", 7),
    ("tableengine", 8),
    ("report", 9),
    ("chartpdf", 9),
    ("app/core", 10),
    ("ReportViewer/core", 10),
    ("scheduler", 11),
    ("WebReporting", 11),
    # The settings pages' models, without wx; the wx views above them link them.
    ("settingsui/model", 11),
    ("app/gui", 12),
    ("settingsui", 12),
    ("ReportViewer/gui", 12),
    ("ReportViewer", 12),
    ("app", 13),
]
# The sub-folders of the modules split by capability, with their rank inside the
# module (the same rule as between modules).
SUBFOLDERS = {
    "foundation": {"text": 0, "files": 1, "lists": 1, "run": 1, "rules": 2, "options": 3},
    "engine": {"database": 0, "processors": 1, "builtin": 2, "visits": 2, "analyzer": 3},
    # A profile holds its sources, destinations and filters, which read the profile back: one rank.
    "profile": {"settings": 0, "filters": 0, "sources": 0, "reports": 0},
    # The report module: texts and caches, charts and pictures, the writers of each format, the run.
    "report": {"text": 0, "charts": 1, "builders": 2, "run": 3},
    # The program core: its options and command line, the schedule and web-server files, the
    # desktop rules and backup, the settings dialogs' owners, the profile list, and the batch run
    # over all of them.
    "app/core": {"program": 0, "schedule": 0, "web": 1, "desktop": 1, "backup": 1, "settings": 1,
                 "profiles": 2, "batch": 3},
}
GUI = ("app/gui", "settingsui", "ReportViewer/gui", "app")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
PLATFORM_IF = re.compile(
    r'^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|__GNUC__|__clang__|_MSC_VER|__FreeBSD__)\b')


def module_of(rel: str):
    for name, rank in RANKS:
        if rel == name or rel.startswith(name + "/"):
            return name, rank
    return None, None


def subfolder_of(mod, rel: str):
    """The sub-folder of a path inside a split module, "" for a file at its top."""
    rest = rel[len(mod) + 1:]
    return rest.split("/", 1)[0] if "/" in rest else ""


def main() -> int:
    src = Path(sys.argv[1])
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c"):
            continue
        rel = path.relative_to(src).as_posix()
        mod, rank = module_of(rel)
        sub = subfolder_of(mod, rel) if mod in SUBFOLDERS else None
        if sub is not None and sub not in SUBFOLDERS[mod]:
            problems.append(f"{rel}: outside the named sub-folders of {mod}: "
                            + ", ".join(SUBFOLDERS[mod]))
        for no, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if m:
                inc = m.group(1)
                if inc.startswith("wx/") and mod not in GUI:
                    problems.append(f"{rel}:{no}: wxWidgets below the GUI: {inc}")
                target, trank = module_of(inc)
                if target and mod and trank > rank:
                    problems.append(f"{rel}:{no}: {mod} includes the higher module {target}: {inc}")
                ranks = SUBFOLDERS.get(mod, {})
                if target == mod and sub in ranks:
                    tsub = subfolder_of(mod, inc)
                    if tsub in ranks and ranks[tsub] > ranks[sub]:
                        problems.append(f"{rel}:{no}: {mod}/{sub} includes the higher "
                                        f"{mod}/{tsub}: {inc}")
            if PLATFORM_IF.match(line) and mod != "platform":
                problems.append(f"{rel}:{no}: platform conditional outside platform/: {line.strip()}")
    for p in problems:
        print(p)
    for mod, subs in SUBFOLDERS.items():
        print(f"layering: {mod}/ " + " ".join(f"{s}({r})" for s, r in subs.items()))
    print(f"layering: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
