#!/bin/sh
# Runs the real program under the X display, presses Escape in its window as a user would,
# and expects the window gone and exit code 0.
set -u
program=${1:?usage: escape_exits.sh TUNARO}
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY (scripts/services.sh)"; exit 1; }
# On its own: a program already on a shared session bus would take over this start.
unset DBUS_SESSION_BUS_ADDRESS
"$program" &
pid=$!
wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Tunaro$' | head -n 1)
if [ -z "$wid" ]; then
    kill "$pid" 2>/dev/null
    echo "the window did not show"
    exit 1
fi
# Keys go to the window once the window manager has framed it and made it the active one.
tries=0
until xwininfo -tree -id "$wid" 2>/dev/null | grep 'Parent window id' | grep -vq 'the root window'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        kill "$pid" 2>/dev/null
        echo "the window manager did not frame the window within 10 s"
        exit 1
    fi
    sleep 0.1
done
if ! timeout 10 xdotool windowactivate --sync "$wid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    echo "the window could not be activated within 10 s"
    exit 1
fi
# Typed to the focused window; with --window, the release could go to a window that the press
# has already closed, leaving Escape held down on the display for whatever runs next.
xdotool key Escape
( sleep 10; kill "$pid" ) >/dev/null 2>&1 &
watchdog=$!
wait "$pid"
code=$?
kill "$watchdog" 2>/dev/null
xdotool keyup Escape 2>/dev/null
echo "exit code $code"
[ "$code" -eq 0 ]
