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

pc() { timeout 5 playerctl -p tunaro "$@"; }
# expect WHAT_ASKED WANTED WHAT PLAYERCTL_ARGS...: playerctl answers WANTED within 10 s (a bound
# for a hang, generous for a busy machine: the program answers at once).
expect() {
    local asked=$1 wanted=$2 what=$3 got
    shift 3
    for _ in $(seq 100); do
        got=$(pc "$@" 2>/dev/null)
        [ "$got" = "$wanted" ] && return 0
        sleep 0.1
    done
    fail "$what: $asked '$got', expected '$wanted'"
}
expect_status() { expect status "$1" "$2" status; }                # STATUS WHAT
expect_title() { expect title "$1" "$2" metadata xesam:title; }     # TITLE WHAT
expect_url() { expect xesam:url "$1" "$2" metadata xesam:url; }    # URI WHAT
# hears HZ WHAT: the sink plays a tone of about HZ over the next 0.8 s.
hears() {
    start_capture "$work/cap.wav"
    keep_recording 800
    stop_capture
    "$segments_tool" "$work/cap.wav" 300 >"$work/seg.txt" || fail "$2: cannot analyse the capture"
    awk -v want="$1" '$4 >= 300 && $3 > want * 0.9 && $3 < want * 1.1 { found = 1 } END { exit !found }' \
        "$work/seg.txt" || { cat "$work/seg.txt" >&2; fail "$2: no $1 Hz tone at the sink"; }
}
silent() { # silent WHAT
    start_capture "$work/cap.wav"
    keep_recording 600
    stop_capture
    "$segments_tool" "$work/cap.wav" 300 >"$work/seg.txt" || fail "$1: cannot analyse the capture"
    [ -s "$work/seg.txt" ] && { cat "$work/seg.txt" >&2; fail "$1: sound at the sink"; }
    return 0
}
windows() { xdotool search --onlyvisible --name '^Tunaro$' 2>/dev/null | wc -l; }
# uri FILE: its file:// URI, every byte of the name percent-encoded as a launcher would.
uri() { python3 -c 'import os, sys, urllib.parse; print("file://" + urllib.parse.quote(os.fsencode(sys.argv[1])))' "$1"; }
# Opens the 打开 dialog of the window wid and waits for it; gives its id in dialog.
open_dialog() {
    click_control 打开
    dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^打开$' | head -n 1)
    [ -n "$dialog" ] || fail "the open dialog did not appear"
    services_wait 100 dialog_active || fail "the open dialog did not get the keyboard within 10 s"
}
dialog_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$dialog" ]; }

low="$work/低音 440.mp3"
high="$work/高音 660.mp3"
# Long enough that neither ends before the steps that expect it playing, on a busy machine too.
make_tone "$low" 20 440
make_tone "$high" 20 660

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
# It prints the state it finds once it follows.
services_wait 100 test -s "$work/follow.txt" || fail "playerctl --follow told nothing within 10 s"
plays_through_route "started with a file"
[ "$(timeout 5 playerctl -l 2>/dev/null)" = "tunaro" ] || fail "playerctl does not list tunaro"
expect_status Playing "started with a file"
expect_title "低音 440" "started with a file"
hears 440 "started with a file"
p1=$(pc position)
sleep 0.5 # the time the position must move by
p2=$(pc position)
awk -v a="$p1" -v b="$p2" 'BEGIN { exit !(a > 0.3 && b > a + 0.3 && b < 20) }' \
    || fail "position $p1 s, then $p2 s half a second later"

pc pause || fail "pause"
expect_status Paused "pause"
silent "paused"
p1=$(pc position)
sleep 0.3 # a time in which the position must not move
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
for uri in "http://example.com/a.mp3" "file://otherhost/a.mp3" "not a uri" "file:relative.mp3" \
    "file://$work/a%00.mp3" "file:///$(head -c 20000 /dev/zero | tr '\0' a).mp3"; do
    pc open "$uri" >/dev/null 2>&1 && fail "open '${uri:0:60}' was taken"
    expect_status Playing "after a bad URI"
    expect_title "高音 660" "after a bad URI (${uri:0:60})"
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
for _ in $(seq 300); do [ "$(pc status)" = "Stopped" ] && break; sleep 0.1; done
expect_status Stopped "the file's end"
expect_title "低音 440" "the file's end"

kill "$follow_pid" 2>/dev/null
wait "$follow_pid" 2>/dev/null
# Each change once, in order (repeats of one line are allowed, other changes are not). A file
# started while another plays is "Stopped" until its sound is on its way, which is told unless
# the sound came first: then "Playing" again (playerctl prints the new title with the old status
# first).
uniq "$work/follow.txt" >"$work/changes.txt"
told=$(paste -sd';' "$work/changes.txt")
getting_ready() { printf '(;Stopped %s;Playing %s)?' "$1" "$1"; }
wanted="^Playing 低音 440;Paused 低音 440;Playing 低音 440;Paused 低音 440;Playing 低音 440;Stopped 低音 440;Playing 低音 440"
wanted+=";Playing 高音 660$(getting_ready '高音 660');Playing 低音 440$(getting_ready '低音 440');Stopped 低音 440\$"
[[ "$told" =~ $wanted ]] || fail "the changes told on the bus differ: told $told, expected $wanted"

# A burst from one client, written all at once before any answer is read (1,500 calls of 64 KB
# URIs): every call is answered, and the program goes on answering, its state unchanged.
/usr/bin/python3 "$(dirname "$0")/bus_burst.py" 1500 65536 >"$work/burst.txt" 2>&1 \
    || fail "a burst of OpenUri calls: $(cat "$work/burst.txt")"
grep -q '^errors 1500, returns 0 of 1500 calls' "$work/burst.txt" || fail "a burst of OpenUri calls: $(cat "$work/burst.txt")"
expect_status Stopped "after the burst"
expect_title "低音 440" "after the burst"

# Volume and Rate can be set, as MPRIS clients do: Volume stays 1.0 (the sound leaves as
# decoded), another Rate than 1.0 is ignored, Rate 0.0 pauses.
pc play || fail "play for Volume and Rate"
expect_status Playing "play for Volume and Rate"
pc volume 0.3 || fail "playerctl volume 0.3"
v=$(pc volume)
awk -v v="$v" 'BEGIN { exit !(v == 1) }' || fail "Volume is $v after setting 0.3"
set_prop() { # set_prop NAME DOUBLE
    timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunaro /org/mpris/MediaPlayer2 \
        org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:"$1" variant:double:"$2" \
        >/dev/null
}
for rate in 1.0 2.0 0.5; do set_prop Rate "$rate" || fail "setting Rate $rate"; done
expect_status Playing "Rates other than 0.0"
r=$(timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunaro /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Rate | awk '/double/ { print $3 }')
[ "$r" = 1 ] || fail "Rate is '$r' after setting 2.0 and 0.5"
set_prop Rate 0.0 || fail "setting Rate 0.0"
expect_status Paused "Rate 0.0"

# Names reach the player and the desktop absolute, as bytes: relative names of a second start
# (from another folder than the window's), a name that is not UTF-8, a file:// argument.
mkdir -p "$work/dirA" "$work/dirB"
cp "$low" "$work/dirA/other.mp3"
cp "$high" "$work/dirB/other.mp3"
gbk="$work/"$'\xc4\xe3\xba\xc3'".mp3" # 你好 in GBK
cp "$high" "$gbk"
(cd "$work/dirA" && timeout 5 "$tunaro" other.mp3) || fail "a second start with a relative name"
expect_url "file://$work/dirA/other.mp3" "a relative name"
(cd "$work/dirA" && timeout 5 "$tunaro" ../dirB/other.mp3) || fail "a second start with ../"
expect_url "file://$work/dirA/../dirB/other.mp3" "a relative name with .. (left to the kernel)"
hears 660 "a relative name with .."
timeout 5 "$tunaro" "$gbk" || fail "a second start with a name that is not UTF-8"
expect_url "$(uri "$gbk")" "a name that is not UTF-8"
expect_status Playing "a name that is not UTF-8"
hears 660 "a name that is not UTF-8"
pc open "$(uri "$work/dirA/other.mp3")" || fail "open of dirA/other.mp3"
pc open "$(uri "$gbk")" || fail "open of a URI of a name that is not UTF-8"
expect_url "$(uri "$gbk")" "OpenUri of a name that is not UTF-8"
timeout 5 "$tunaro" "$(uri "$low")" || fail "a second start with a file:// argument"
expect_title "低音 440" "a file:// argument"
expect_url "$(uri "$low")" "a file:// argument"

# While the 打开 dialog is up: a second start hands its file over at once (exit 0) and brings
# the dialog up with the keyboard; the file plays when the dialog closes (Escape reaches the
# dialog, not the window behind it).
open_dialog
timeout 5 xdotool windowactivate --sync "$wid" 2>/dev/null # the window behind, as a click on it would try
timeout 5 "$tunaro" "$high" || fail "a second start while the dialog is up ended with $?"
expect_title "低音 440" "while the dialog is up (the file waits)"
[ "$(xdotool getactivewindow 2>/dev/null)" = "$dialog" ] \
    || fail "the dialog does not have the keyboard after a second start ($(xdotool getactivewindow 2>/dev/null) is active)"
pc open "$(uri "$work/dirB/other.mp3")" || fail "OpenUri while the dialog is up"
xdotool key Escape
expect_title "other" "the dialog closed: the last file handed over plays"
expect_url "file://$work/dirB/other.mp3" "the dialog closed"
expect_status Playing "the dialog closed"
[ "$(windows)" -eq 1 ] || fail "the window went with the dialog's Escape"
pc stop

# Quit closes the window as Escape does.
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunaro /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit"
wait_app_end 5 || fail "the program did not end within 5 s of Quit"
[ "$rc" -eq 0 ] || fail "exit code $rc after Quit"
timeout 5 playerctl -l 2>/dev/null | grep -q tunaro && fail "tunaro is still on the bus"
# Five starts at the same moment: one window, the other four hand over (exit 0), and one of
# the files plays. Then eight one after another: the last one plays.
for i in 1 2 3 4 5 6 7 8; do cp "$low" "$work/same-$i.mp3"; done
pids=()
for i in 1 2 3 4 5; do "$tunaro" "$work/same-$i.mp3" & pids+=($!); done
app_pid=
for _ in $(seq 100); do
    ended=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null || ended=$((ended + 1)); done
    [ "$ended" -ge 4 ] && break
    sleep 0.1
done
for p in "${pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then
        [ -z "$app_pid" ] || fail "more than one of five simultaneous starts kept running"
        app_pid=$p
    else
        wait "$p" || fail "a start among five simultaneous ones ended with $?"
    fi
done
[ -n "$app_pid" ] || fail "none of five simultaneous starts kept running"
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tunaro$' | head -n 1)
[ "$(windows)" -eq 1 ] || fail "$(windows) windows after five simultaneous starts"
expect_status Playing "five simultaneous starts"
t=$(pc metadata xesam:title)
[[ "$t" == same-[1-5] ]] || fail "title '$t' after five simultaneous starts"
for i in 1 2 3 4 5 6 7 8; do timeout 5 "$tunaro" "$work/same-$i.mp3" || fail "start $i of eight in a row ended with $?"; done
expect_title "same-8" "eight starts in a row"

# A running program that does not answer (stopped): a second start says so on stderr and ends
# with 1 within the call's timeout, and the stopped one, once it goes on, does not play the file
# (the call waited in its connection past its deadline); a later call answers only once that
# one has been dealt with.
kill -STOP "$app_pid"
t0=$(now_ms)
timeout 10 "$tunaro" "$high" 2>"$work/err.txt"
rc=$?
t1=$(now_ms)
kill -CONT "$app_pid"
[ "$rc" -eq 1 ] || fail "a start against a program that does not answer ended with $rc"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] && grep -q "did not answer" "$work/err.txt" \
    || fail "a start against a program that does not answer wrote: $(cat "$work/err.txt")"
[ $((t1 - t0)) -le 6000 ] || fail "a start against a program that does not answer took $((t1 - t0)) ms"
pc status >/dev/null || fail "no answer once the stopped program went on"
sleep 0.5 # a time in which a file taken would have reached the player
expect_title "same-8" "the stopped program went on: the file its caller gave up on is not played"
# Stopped briefly, well within the deadline: the file is handed over (exit 0) and plays.
kill -STOP "$app_pid"
timeout 10 "$tunaro" "$high" 2>"$work/err.txt" &
second=$!
sleep 0.5 # the time the program stays stopped
kill -CONT "$app_pid"
wait "$second"
rc=$?
[ "$rc" -eq 0 ] || fail "a start against a program stopped for 0.5 s ended with $rc: $(cat "$work/err.txt")"
expect_title "高音 660" "a program stopped for 0.5 s went on"
hears 660 "a program stopped for 0.5 s went on"

# Quit while the dialog is up: answered at once, the window closes when the dialog does.
open_dialog
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunaro /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit while the dialog is up"
sleep 0.5 # a time in which the window must not close under the dialog
kill -0 "$app_pid" 2>/dev/null || fail "Quit closed the window under the dialog"
# The ending program has given its name back: a start now is not told its file was taken by a
# program that would drop it, but plays it in a window of its own.
"$tunaro" "$low" 2>"$work/err.txt" &
second=$!
for _ in $(seq 100); do [ "$(windows)" -eq 2 ] && break; sleep 0.1; done
[ "$(windows)" -eq 2 ] || fail "a start while a Quit waits behind the dialog: $(windows) windows, $(cat "$work/err.txt")"
expect_title "低音 440" "a start while a Quit waits behind the dialog"
timeout 10 xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
xdotool key Escape
wait_app_end 5 || fail "the program did not end within 5 s of the dialog closing after Quit"
[ "$rc" -eq 0 ] || fail "exit code $rc after Quit under the dialog"
app_pid=$second
signal_ends "the start made while a Quit waited" TERM

# The signals a desktop or a terminal sends end the program as closing its window does: sound
# stopped, the bus name given back, exit code 0.
for signal in TERM INT HUP; do
    start_app "$tunaro" "$high"
    expect_status Playing "before SIG$signal"
    signal_ends "SIG$signal while playing" "$signal"
    pc status >/dev/null 2>&1 && fail "the bus name is still owned after SIG$signal"
    silent "after SIG$signal"
done

# A session bus that takes the connection but does not answer (a stopped daemon): after a bounded
# wait the program says so in one line and runs as it does without a bus, playing its file.
kill -STOP "$TUNARO_BUS_PID"
t0=$(now_ms)
"$tunaro" "$low" 2>"$work/err.txt" &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tunaro$' | head -n 1)
t1=$(now_ms)
[ -n "$wid" ] || { kill -CONT "$TUNARO_BUS_PID"; fail "no window within 20 s with a stopped session bus"; }
hears 440 "the file given at start with a stopped session bus"
signal_ends "SIGTERM with a stopped session bus" TERM
kill -CONT "$TUNARO_BUS_PID"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] && grep -q "session bus did not answer" "$work/err.txt" \
    || fail "with a stopped session bus the program wrote: $(cat "$work/err.txt")"
note "$(printf '%-52s window after %s ms' "a stopped session bus at start" "$((t1 - t0))")"

# Without a session bus every start is on its own, as two windows show.
unset DBUS_SESSION_BUS_ADDRESS
"$tunaro" & first=$!
"$tunaro" & second=$!
for _ in $(seq 100); do [ "$(windows)" -eq 2 ] && break; sleep 0.1; done
shown=$(windows)
kill "$first" "$second" 2>/dev/null
wait "$first" "$second" 2>/dev/null
[ "$shown" -eq 2 ] || fail "$shown windows from two starts without a session bus"

# No display: one line on stderr and exit code 1, not the toolkit's abort; none set, or one
# with no server behind it.
for display in "" ":$(for n in $(seq 100 139); do [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; break; }; done)"; do
    DISPLAY=$display "$tunaro" >"$work/out.txt" 2>"$work/err.txt"
    rc=$?
    [ "$rc" -eq 1 ] || fail "with DISPLAY='$display' the program ended with $rc: $(cat "$work/err.txt")"
    [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "with DISPLAY='$display' the program wrote: $(cat "$work/err.txt")"
done

echo "ok: command lines, playerctl control and metadata, open, bad URIs, a burst of calls, second start, Volume and Rate," \
    "absolute and non-UTF-8 names, hand-over under the dialog, simultaneous starts, an owner stopped past" \
    "the deadline and briefly, Quit under the dialog, SIGTERM, SIGINT and SIGHUP, a stopped bus, no bus, no display"
exit 0
