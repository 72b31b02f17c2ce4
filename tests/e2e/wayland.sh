#!/usr/bin/env bash
# The program natively on Wayland, in the two sessions where it chooses that:
#   alone    a Wayland session without an X server (weston alone, DISPLAY unset)
#   scaled   a Wayland session whose output is scaled 2x, with XWayland (DISPLAY set), where
#            the compositor would show an X11 window enlarged from its 1x pixels
# The program opens its window natively on Wayland, whole, plays the file it was given, says
# nothing on stderr, and ends on SIGTERM with exit code 0. The toolkit's Wayland protocol log
# (WAYLAND_DEBUG) shows the route: a top-level named "Tunaro" on the compositor, with window
# geometry at least the window's 380x250 (the toolkit draws its own frame round that), and, when
# scaled, its surfaces drawn at the output's scale.
# Usage: wayland.sh TUNARO WAV_SEGMENTS [alone|scaled]
set -uo pipefail
source "$(dirname "$0")/lib.sh"

tunaro=$1
segments_tool=$2
mode=${3:-alone}

e2e_init
trap '[ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null; desktops_stop; e2e_cleanup' EXIT
if [ "$mode" = scaled ]; then
    TUNARO_WESTON_SCALE=2 desktops_start weston-xwayland "$work/desktop" || fail "weston did not start"
    [ -n "${DISPLAY:-}" ] || fail "XWayland's display is not set"
else
    desktops_start weston "$work/desktop" || fail "weston did not start"
    [ -z "${DISPLAY:-}" ] || fail "an X display is set: $DISPLAY"
fi
# By its whole path: the sound server's start moves XDG_RUNTIME_DIR, where a bare name is looked for.
export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
start_pulse

tone="$work/tone.mp3"
make_tone "$tone" 3 440
start_capture "$work/cap.wav"
WAYLAND_DEBUG=client "$tunaro" "$tone" 2>"$work/err.txt" &
app_pid=$!
for _ in $(seq 100); do grep -q 'set_window_geometry' "$work/err.txt" && break; sleep 0.1; done
grep -q 'xdg_toplevel@[0-9]*\.set_title("Tunaro")' "$work/err.txt" \
    || fail "no Wayland top-level titled Tunaro: $(grep -v '^\[' "$work/err.txt" | head -n 5)"
read -r width height < <(sed -n 's/.*set_window_geometry([0-9-]*, [0-9-]*, \([0-9]*\), \([0-9]*\)).*/\1 \2/p' \
    "$work/err.txt" | tail -n 1)
[ -n "${width:-}" ] && [ "$width" -ge 380 ] && [ "$height" -ge 250 ] \
    || fail "the window's geometry on the compositor is ${width:-?}x${height:-?}"
note "$(printf '%-52s %sx%s' "the window on weston ($mode), frame included" "$width" "$height")"
if [ "$mode" = scaled ]; then
    grep -q 'wl_surface@[0-9]*\.set_buffer_scale(2)' "$work/err.txt" \
        || fail "the window's surfaces are not drawn at the output's scale 2"
fi
keep_recording 5000 # the file's 3 s, however late a busy machine starts it
stop_capture
heard "the file given at start" "$work/cap.wav" 400 480 2700 3200
signal_ends "SIGTERM" TERM
said=$(grep -v '^\[' "$work/err.txt")
[ -z "$said" ] || fail "the program wrote: $said"
printf '%s' "$report"
echo "ok: native Wayland window ($mode), whole, plays, ends on SIGTERM"
exit 0
