#!/bin/sh
# Runs a command on the current X display with a small window manager (twm) managing it, so that
# windows can be minimised and restored; the manager is stopped when the command ends.
# Usage: with_window_manager.sh COMMAND [ARG...]; the command's exit status is returned.
# The command waits for the manager itself: a window it manages has a WM_STATE property.
twm -f "$(dirname "$0")/twmrc" >/dev/null 2>&1 &
manager=$!
"$@"
status=$?
kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
exit "$status"
