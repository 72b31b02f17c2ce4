#!/usr/bin/env bash
# Drives the real program as a user would, on a virtual display with a window manager, and
# records what reaches the sound server's null sink:
#   A  播放, left to the end        -> the whole tone (length L)
#   B  播放, 暂停, 继续              -> silence from the pause to the continue, then the rest;
#                                      both parts together are L long (nothing lost or repeated)
#   C  播放, then 播放 with an empty box  -> silence from the second click on
#   D  播放, then Escape            -> silence at once, the window gone, exit code 0
# Every wait is bounded. Usage: play_pause_resume.sh TUNARO WAV_SEGMENTS SOURCE_ROOT
set -uo pipefail

tunaro=$1
segments_tool=$2
root=$3

work=$(mktemp -d /tmp/tunaro-e2e.XXXXXX)
app_pid=
rec_pid=
started_services=

cleanup() {
    [ -n "$rec_pid" ] && kill -TERM "$rec_pid" 2>/dev/null
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$started_services" ] && services_stop
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/segments.txt" ] && { echo "sound stretches (start_ms end_ms Hz):" >&2; cat "$work/segments.txt" >&2; }
    exit 1
}

now_ms() { date +%s%3N; }

# The display and the sound server come from scripts/test; start them when run by hand.
if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ] || ! pactl info >/dev/null 2>&1; then
    # shellcheck source=/dev/null
    source "$root/scripts/services.sh"
    services_start
    started_services=1
fi
pactl list short sinks 2>/dev/null | grep -q test_sink || fail "no null sink test_sink on the sound server"

# A 3 s tone at the sink's rate, under a name with a space and Chinese characters.
tone_seconds=3
tone="$work/测试 音.mp3"
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth "$tone_seconds" sine 440 vol 0.5 || fail "sox"
lame --quiet -b 128 "$work/tone.wav" "$tone" || fail "lame"

"$tunaro" &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tunaro$' | head -n 1)
[ -n "$wid" ] || fail "the window did not appear"
sleep 0.5

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
click_box() { click 180 64; }
click_play() { click 80 124; }
click_pause() { click 192 124; }
click_resume() { click 288 124; }
clear_box() { click_box; xdotool key ctrl+a BackSpace; }
type_path() { clear_box; xdotool type --delay 2 "$tone"; }

parecord --device=test_sink.monitor --latency-msec=20 --rate=44100 --channels=2 --format=s16le \
    --file-format=wav "$work/cap.wav" &
rec_pid=$!
sleep 0.5
t0=$(now_ms)

type_path
# A
tA=$(now_ms); click_play
sleep $((tone_seconds + 1))
# B
tB=$(now_ms); click_play
sleep 1
tP=$(now_ms); click_pause
sleep 1
tR=$(now_ms); click_resume
sleep $((tone_seconds))
# C
tC=$(now_ms); click_play
sleep 0.8
clear_box
tE=$(now_ms); click_play
sleep 0.8
# D
type_path
tD=$(now_ms); click_play
sleep 0.8
tX=$(now_ms); xdotool key Escape

rc=
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    fail "the program did not end within 10 s of Escape"
fi
wait "$app_pid"
rc=$?
app_pid=
sleep 0.5
kill -TERM "$rec_pid"
wait "$rec_pid" 2>/dev/null
rec_pid=

[ "$rc" -eq 0 ] || fail "exit code $rc after Escape"
if xdotool search --onlyvisible --name '^Tunaro$' >/dev/null 2>&1; then
    fail "a Tunaro window is still shown"
fi

"$segments_tool" "$work/cap.wav" 20 >"$work/segments.txt" || fail "cannot analyse the capture"
mapfile -t seg <"$work/segments.txt"
[ "${#seg[@]}" -eq 5 ] || fail "expected 5 stretches of sound, found ${#seg[@]}"

read -r a0 a1 aHz <<<"${seg[0]}"
read -r b0 b1 bHz <<<"${seg[1]}"
read -r b2 b3 b2Hz <<<"${seg[2]}"
read -r c0 c1 cHz <<<"${seg[3]}"
read -r d0 d1 dHz <<<"${seg[4]}"

# Capture time of a click: its wall-clock time plus the offset seen at the first start.
offset=$((a0 - (tA - t0)))
at() { echo $(($1 - t0 + offset)); }
near() { # near WHAT ACTUAL EXPECTED TOLERANCE
    local d=$(($2 - $3))
    [ "${d#-}" -le "$4" ] || fail "$1: at $2 ms, expected $3 ms (within $4 ms)"
}
for hz in "$aHz" "$bHz" "$b2Hz" "$cHz" "$dHz"; do
    awk -v f="$hz" 'BEGIN { exit !(f > 425 && f < 455) }' || fail "a stretch is not the 440 Hz tone ($hz Hz)"
done

L=$((a1 - a0))
[ "$L" -ge $((tone_seconds * 1000 - 200)) ] && [ "$L" -le $((tone_seconds * 1000 + 60)) ] \
    || fail "the whole file played as $L ms of tone, expected about $((tone_seconds * 1000)) ms"
near "second start" "$b0" "$(at "$tB")" 150
near "pause" "$b1" "$(at "$tP")" 150
near "continue" "$b2" "$(at "$tR")" 150
near "tone played across pause and continue" $(((b1 - b0) + (b3 - b2))) "$L" 40
near "播放 with an empty box" "$c1" "$(at "$tE")" 150
near "Escape" "$d1" "$(at "$tX")" 150

echo "ok: whole tone ${L} ms; across pause $(((b1 - b0) + (b3 - b2))) ms; pause gap $((b2 - b1)) ms for clicks $((tR - tP)) ms apart"
echo "    pause acted $((b1 - $(at "$tP"))) ms, empty play $((c1 - $(at "$tE"))) ms, Escape $((d1 - $(at "$tX"))) ms after the click"
exit 0
