#!/usr/bin/env bash
# The program on the desktop, driven from outside as a desktop would drive it: started with
# bad command lines and with a file, controlled over a private session bus by a real MPRIS
# client (playerctl), started a second time, told to quit, and started twice without a bus.
# Where playing is claimed, the sound is checked at the sound server's null sink. Every wait is
# bounded.
# Usage: mpris.sh TUNARO WAV_SEGMENTS
set -uo pipefail
source "$(dirname "$0")/lib.sh"

tunaro=$1
segments_tool=$2

e2e_init
start_display
start_pulse
start_bus
sleep 0.3 # jwm takes over the display

pc() { timeout 5 playerctl -p tunaro "$@"; }
expect_status() { # expect_status STATUS WHAT
    local s
    for _ in $(seq 20); do
        s=$(pc status 2>/dev/null)
        [ "$s" = "$1" ] && return 0
        sleep 0.1
    done
    fail "$2: status '$s', expected '$1'"
}
expect_title() { # expect_title TITLE WHAT
    local t
    for _ in $(seq 20); do
        t=$(pc metadata xesam:title 2>/dev/null)
        [ "$t" = "$1" ] && return 0
        sleep 0.1
    done
    fail "$2: title '$t', expected '$1'"
}
# hears HZ WHAT: the sink plays a tone of about HZ over the next 0.8 s.
hears() {
    start_capture "$work/cap.wav"
    sleep 0.8
    stop_capture
    "$segments_tool" "$work/cap.wav" 300 >"$work/seg.txt" || fail "$2: cannot analyse the capture"
    awk -v want="$1" '$4 >= 300 && $3 > want * 0.9 && $3 < want * 1.1 { found = 1 } END { exit !found }' \
        "$work/seg.txt" || { cat "$work/seg.txt" >&2; fail "$2: no $1 Hz tone at the sink"; }
}
silent() { # silent WHAT
    start_capture "$work/cap.wav"
    sleep 0.6
    stop_capture
    "$segments_tool" "$work/cap.wav" 300 >"$work/seg.txt" || fail "$1: cannot analyse the capture"
    [ -s "$work/seg.txt" ] && { cat "$work/seg.txt" >&2; fail "$1: sound at the sink"; }
    return 0
}
windows() { xdotool search --onlyvisible --name '^Tunaro$' 2>/dev/null | wc -l; }

low="$work/低音 440.mp3"
high="$work/高音 660.mp3"
make_tone "$low" 6 440
make_tone "$high" 6 660

# Bad command lines: a one-line message, exit code 2, no window. Qt's own options are unknown.
for args in "-style fusion" "-stylesheet $work/x.qss" "-reverse" "--help" "a.mp3 b.mp3"; do
    # shellcheck disable=SC2086 # the words are the arguments
    "$tunaro" $args >"$work/out.txt" 2>"$work/err.txt"
    rc=$?
    [ "$rc" -eq 2 ] || fail "'tunaro $args' ended with $rc, expected 2"
    [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "'tunaro $args' wrote: $(cat "$work/err.txt")"
    [ "$(windows)" -eq 0 ] || fail "'tunaro $args' showed a window"
done

# Started with a file: it plays, and the bus knows it.
start_app "$tunaro" "$low"
# Told of every change of status and title (PropertiesChanged) from here on.
playerctl -p tunaro --follow --format '{{status}} {{xesam:title}}' metadata >"$work/follow.txt" 2>/dev/null &
follow_pid=$!
sleep 0.3
[ "$(timeout 5 playerctl -l 2>/dev/null)" = "tunaro" ] || fail "playerctl does not list tunaro"
expect_status Playing "started with a file"
expect_title "低音 440" "started with a file"
hears 440 "started with a file"
p1=$(pc position)
sleep 0.5
p2=$(pc position)
awk -v a="$p1" -v b="$p2" 'BEGIN { exit !(a > 0.3 && b > a + 0.3 && b < 6) }' \
    || fail "position $p1 s, then $p2 s half a second later"

pc pause || fail "pause"
expect_status Paused "pause"
silent "paused"
p1=$(pc position)
sleep 0.3
p2=$(pc position)
[ "$p1" = "$p2" ] || fail "the position moves while paused: $p1 s, then $p2 s"
pc play || fail "play"
expect_status Playing "play after pause"
hears 440 "play after pause"
pc play-pause || fail "play-pause"
expect_status Paused "play-pause while playing"
pc play-pause || fail "play-pause"
expect_status Playing "play-pause while paused"
pc stop || fail "stop"
expect_status Stopped "stop"
silent "stopped"
pc play || fail "play after stop"
expect_status Playing "play after stop (plays 编辑框1)"
hears 440 "play after stop"

# Open: a file URI, percent-encoded.
pc open "file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$high")" \
    || fail "open of a file URI"
expect_status Playing "open"
expect_title "高音 660" "open"
hears 660 "open"

# Bad URIs: an error, and nothing changes.
for uri in "http://example.com/a.mp3" "file://otherhost/a.mp3" "not a uri" "file:relative.mp3"; do
    pc open "$uri" >/dev/null 2>&1 && fail "open '$uri' was taken"
    expect_status Playing "after a bad URI"
    expect_title "高音 660" "after a bad URI ($uri)"
done
hears 660 "after the bad URIs"

# A second start hands its file over and ends at once; one window stays.
t0=$(now_ms)
timeout 5 "$tunaro" "$low"
rc=$?
t1=$(now_ms)
[ "$rc" -eq 0 ] || fail "the second start ended with $rc"
# Within a second; a sanitizer build, several times slower, may give itself longer.
limit_ms=${TUNARO_E2E_HANDOVER_MS:-1000}
[ $((t1 - t0)) -le "$limit_ms" ] || fail "the second start took $((t1 - t0)) ms"
[ "$(windows)" -eq 1 ] || fail "$(windows) windows after the second start"
expect_title "低音 440" "second start"
expect_status Playing "second start"
hears 440 "second start"
# A start without a file only brings the running window back.
xdotool windowminimize "$wid"
for _ in $(seq 30); do [ "$(windows)" -eq 0 ] && break; sleep 0.1; done
[ "$(windows)" -eq 0 ] || fail "the window could not be minimised"
timeout 5 "$tunaro" || fail "a second start without a file ended with $?"
for _ in $(seq 30); do [ "$(windows)" -eq 1 ] && break; sleep 0.1; done
[ "$(windows)" -eq 1 ] || fail "$(windows) windows shown after a start without a file"
expect_status Playing "a second start without a file changes nothing"

# Left to its end: Stopped, the title kept.
for _ in $(seq 80); do [ "$(pc status)" = "Stopped" ] && break; sleep 0.1; done
expect_status Stopped "the file's end"
expect_title "低音 440" "the file's end"

kill "$follow_pid" 2>/dev/null
wait "$follow_pid" 2>/dev/null
# Each change once, in order (repeats of one line are allowed, other changes are not).
uniq "$work/follow.txt" >"$work/changes.txt"
printf '%s\n' "Playing 低音 440" "Paused 低音 440" "Playing 低音 440" "Paused 低音 440" "Playing 低音 440" \
    "Stopped 低音 440" "Playing 低音 440" "Playing 高音 660" "Playing 低音 440" "Stopped 低音 440" >"$work/expected.txt"
diff "$work/expected.txt" "$work/changes.txt" >&2 || fail "the changes told on the bus differ (expected, told)"

# Quit closes the window as Escape does.
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunaro /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit"
wait_app_end 5 || fail "the program did not end within 5 s of Quit"
[ "$rc" -eq 0 ] || fail "exit code $rc after Quit"
timeout 5 playerctl -l 2>/dev/null | grep -q tunaro && fail "tunaro is still on the bus"
# Without a session bus every start is on its own, as two windows show.
unset DBUS_SESSION_BUS_ADDRESS
"$tunaro" & first=$!
"$tunaro" & second=$!
for _ in $(seq 100); do [ "$(windows)" -eq 2 ] && break; sleep 0.1; done
shown=$(windows)
kill "$first" "$second" 2>/dev/null
wait "$first" "$second" 2>/dev/null
[ "$shown" -eq 2 ] || fail "$shown windows from two starts without a session bus"

echo "ok: command lines, playerctl control and metadata, open, bad URIs, second start, Quit, no bus"
exit 0
