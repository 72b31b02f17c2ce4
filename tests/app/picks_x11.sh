#!/bin/bash
# In a Wayland session (weston with XWayland, started by tests/ui/on_desktop.sh) the program
# comes up on X11 through XWayland, whether or not the session names Wayland as Qt's platform,
# and says nothing about platform plugins at start.
set -u
program=${1:?usage: picks_x11.sh TUNARO}
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] || { echo "needs a Wayland session with XWayland"; exit 1; }
unset DBUS_SESSION_BUS_ADDRESS
export XDG_SESSION_TYPE=wayland
failed=0
for platform in "" wayland "wayland;xcb"; do
    log=$(mktemp)
    if [ -n "$platform" ]; then
        QT_QPA_PLATFORM=$platform "$program" 2>"$log" &
    else
        env -u QT_QPA_PLATFORM "$program" 2>"$log" &
    fi
    pid=$!
    wid=$(timeout 15 xdotool search --sync --onlyvisible --name '^Tunaro$' | head -n 1)
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    what="QT_QPA_PLATFORM='$platform'"
    if [ -z "$wid" ]; then
        echo "$what: no window on XWayland's display $DISPLAY"; failed=1
    elif grep -q 'qt.qpa' "$log"; then
        echo "$what: a warning at start: $(grep 'qt.qpa' "$log" | head -n 2)"; failed=1
    else
        echo "$what: on X11"
    fi
    rm -f "$log"
done
exit $failed
