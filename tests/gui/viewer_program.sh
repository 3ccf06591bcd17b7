#!/bin/sh
# qvxrviewer as the desktop starts it, on the current X display: with a package it shows the
# report's title; with a missing one the "Open" box over the empty window.
# Usage: viewer_program.sh BIN_FOLDER (with qvxrviewer and reportdemo in it).
set -u
bin=$1
t=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$t"' EXIT
export HOME="$t/home" XDG_CONFIG_HOME="$t/config" QUORVEX_DATA="$t/data/"
"$bin/reportdemo" --format qvxr "$t/demo.qvxr" >/dev/null || exit 1
echo '<html><body><h1>Demo report</h1></body></html>' > "$t/index.htm"

# Waits up to 30 s for a window whose whole title is $1.
window() { timeout 30 xdotool search --sync --name "^$1\$" >/dev/null; }

"$bin/qvxrviewer" "$t/demo.qvxr" &
pid=$!
window 'Report for Demo shop - Quorvex Report Viewer' || { echo "no report window"; exit 1; }
kill "$pid"; wait "$pid" 2>/dev/null

"$bin/qvxrviewer" "$t/missing.qvxr" &
pid=$!
window 'Open' || { echo "no Open box"; exit 1; }
window 'Quorvex Report Viewer' || { echo "no empty window"; exit 1; }
kill "$pid"; wait "$pid" 2>/dev/null
pid=
echo "qvxrviewer: report window, Open box and empty window seen"
