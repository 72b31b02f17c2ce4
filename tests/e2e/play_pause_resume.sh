#!/usr/bin/env bash
# Drives the real program as a user would, on a virtual display with a window manager, and
# records what reaches the sound server's null sink:
#   A  播放, left to the end        -> the whole tone (length L)
#   B  播放, 暂停, 继续              -> silence from the pause to the continue, then the rest;
#                                      both parts together are L long (nothing lost or repeated)
#   C  播放, then 播放 with an empty box  -> silence from the second click on; then 播放 with
#      a name that opens no file    -> still silence
#   D  播放, then Escape            -> silence at once, the window gone, exit code 0
# A and B are compared sample for sample with libmpg123's own decode of the file: each must be
# the decode from its first frame to its last, nothing lost, repeated or changed (on PipeWire,
# less what its graph missed, as its log tells: see exact() below).
# The sound server is the one TUNARO_SOUND_ROUTE names (scripts/pipewire.sh), and the program's
# stream must reach it the way that route goes (through PipeWire's own ALSA plugin on
# pipewire-alsa, through ALSA's pulse plugin otherwise).
#
# It runs on a display and a sound server of its own (Xvfb with jwm, PulseAudio with a null
# sink), the way scripts/services.sh sets them up, so that other tests' windows, keys and
# sounds cannot reach it. Every wait is bounded.
# Usage: play_pause_resume.sh TUNARO WAV_SEGMENTS
set -uo pipefail
source "$(dirname "$0")/lib.sh"

tunaro=$1
segments_tool=$2
match_tool=$(dirname "$segments_tool")/pcm_match

on_fail() {
    [ -s "$work/segments.txt" ] && { echo "sound stretches (start_ms end_ms Hz sound_ms):" >&2; cat "$work/segments.txt" >&2; }
    [ -n "${t0:-}" ] && echo "clicks after the recordings were under way: A $((tA - t0)) B $((tB - t0)) pause $((tP - t0))" \
        "continue $((tR - t0)) C $((tC - t0)) empty $((tE - t0)) D $((tD - t0)) Escape $((tX - t0))" >&2
    services_route_is_pipewire && echo "PipeWire's graph missed $(services_graph_misses "$work/runtime") cycle(s)," \
        "$(services_graph_missed_frames "$work/runtime") frames in all, while the program played" >&2
}

e2e_init
start_display
start_pulse

# A 3 s tone at the sink's rate, under a name with spaces.
tone_seconds=3
tone="$work/a 440 Hz tone.mp3"
make_tone "$tone" "$tone_seconds" 440
mpg123 -q --no-gapless -e s16 -s "$tone" | cat >"$work/decode.raw" || fail "mpg123"

start_app "$tunaro"

# Two recorders: one exact recording proves that the sink played every frame, since a recording
# holds only what the sink played, while sound that never reached the sink is missing from both.
# A recorder late for a cycle of PipeWire's graph loses that cycle from its own recording only.
start_capture "$work/cap.wav" "$work/cap2.wav"
t0=$(now_ms)

# What PipeWire's graph has missed so far: cycles, and the frames they held.
graph_missed() { echo "$(services_graph_misses "$work/runtime") $(services_graph_missed_frames "$work/runtime")"; }

# The sleeps between the clicks are the user's timing, which the checks below measure the sound
# against: the whole file left to play to its end (and a second more), 1 s of playing before
# 暂停 and 1 s of pause, a moment's silence after each click that stops or opens nothing.
type_path "$tone"
# A
read -r missesA framesA <<<"$(graph_missed)"
click_play; tA=$clicked_ms; tA_err=$clicked_err
plays_through_route "A  播放"
sleep $((tone_seconds + 1))
# B
read -r missesB framesB <<<"$(graph_missed)"
click_play; tB=$clicked_ms; tB_err=$clicked_err
sleep 1
click_pause; tP=$clicked_ms; tP_err=$clicked_err
sleep 1
click_resume; tR=$clicked_ms; tR_err=$clicked_err
sleep $((tone_seconds))
# C
read -r missesC framesC <<<"$(graph_missed)"
click_play; tC=$clicked_ms; tC_err=$clicked_err
sleep 0.8
clear_box
click_play; tE=$clicked_ms; tE_err=$clicked_err
sleep 0.8
type_path "$work/no such file.mp3"
click_play # a name that opens nothing: silence, and the window goes on answering
sleep 0.5
# D
type_path "$tone"
click_play; tD=$clicked_ms; tD_err=$clicked_err
sleep 0.8
tX=$(now_ms); xdotool key --delay 0 Escape
tX_err=$((($(now_ms) - tX + 1) / 2)); tX=$((tX + tX_err))

wait_app_end 10 || fail "the program did not end within 10 s of Escape"
# Silence after the last stretch, so that its end lies inside the recordings.
keep_recording 500
stop_capture

[ "$rc" -eq 0 ] || fail "exit code $rc after Escape"
if xdotool search --onlyvisible --name '^Tunaro$' >/dev/null 2>&1; then
    fail "a Tunaro window is still shown"
fi

# Stretches are split at gaps of 300 ms or more: the pauses in this run are longer, while a
# dropout of a loaded machine is shorter and counts only as missing sound time.
"$segments_tool" "$work/cap.wav" 300 >"$work/segments.txt" || fail "cannot analyse the capture"
mapfile -t seg <"$work/segments.txt"
[ "${#seg[@]}" -eq 5 ] || fail "expected 5 stretches of sound, found ${#seg[@]}"

read -r a0 a1 aHz aSound <<<"${seg[0]}"
read -r b0 b1 bHz bSound <<<"${seg[1]}"
read -r b2 b3 b2Hz b2Sound <<<"${seg[2]}"
read -r c0 c1 cHz _ <<<"${seg[3]}"
read -r d0 d1 dHz _ <<<"${seg[4]}"

# Capture time of a click: its wall-clock time plus the lag seen when 继续 took effect, which
# acts on the device directly like the pause and the stops measured against it.
offset=$((b2 - (tR - t0)))
at() { echo $(($1 - t0 + offset)); }
near() { # near WHAT ACTUAL EXPECTED TOLERANCE
    local d=$(($2 - $3))
    [ "${d#-}" -le "$4" ] || fail "$1: at $2 ms, expected $3 ms (within $4 ms)"
}
# Soon means within a second: opening a stream through a sound server that runs at normal
# priority took up to 800 ms on a busy two-core machine (a CPU hog and builds beside the test),
# while a start that waits for something else comes seconds late or never.
starts_after() { # starts_after WHAT ACTUAL CLICK: sound begins soon after the click
    local d=$(($2 - $(at "$3")))
    [ "$d" -ge -100 ] && [ "$d" -le 1000 ] || fail "$1: sound began $d ms after the click"
}
for hz in "$aHz" "$bHz" "$b2Hz" "$cHz" "$dHz"; do
    awk -v f="$hz" 'BEGIN { exit !(f > 400 && f < 480) }' || fail "a stretch is not the 440 Hz tone ($hz Hz)"
done

L=$aSound
[ "$L" -ge $((tone_seconds * 1000 - 200)) ] && [ "$L" -le $((tone_seconds * 1000 + 60)) ] \
    || fail "the whole file played as $L ms of tone, expected about $((tone_seconds * 1000)) ms"
starts_after "播放" "$a0" "$tA"
starts_after "播放 again" "$b0" "$tB"
starts_after "播放 after the end" "$c0" "$tC"
starts_after "播放 before Escape" "$d0" "$tD"
# A click is known only to within the clock readings round it (its _err): the 100 ms allowed
# for the program and the sound server comes on top of that.
near "silence from 暂停 to 继续" $((b2 - b1)) $((tR - tP)) $((100 + tP_err + tR_err))
# On pipewire-alsa a pause may lose up to one of the plugin's chunks (a known fault of the
# device there, services_route_known_loss_frames): allowed, and noted when it happens.
known_loss=$(services_route_known_loss_frames)
known_loss_ms=$((known_loss * 1000 / 44100))
near "tone played across pause and continue" $((bSound + b2Sound)) "$L" $((40 + known_loss_ms))
[ $((L - bSound - b2Sound)) -gt 40 ] &&
    note "KNOWN FAULT on $TUNARO_SOUND_ROUTE: $((L - bSound - b2Sound)) ms of tone lost across the pause"
near "播放 with an empty box" "$c1" "$(at "$tE")" $((100 + tE_err + tR_err))
near "Escape" "$d1" "$(at "$tX")" $((100 + tX_err + tR_err))

# exact WHAT FIRST LAST MISSED_BEFORE MISSED_AFTER: in one of the recordings, from the start of
# stretch FIRST to the end of stretch LAST (each recording split by itself, as the recorders
# started apart), the sound is the whole decode, sample for sample. MISSED_* are graph_missed's
# "cycles frames" before and after.
# One exception: PipeWire's graph missed cycles meanwhile (see services_graph_misses). The sink
# played something else in place of a late node's cycle, whatever the program had written:
# mostly silence, now and then a cycle that is neither silence nor the decode (seen once in a
# busy run, 512 frames for a logged miss of 512). So a recording that lost no more of the decode
# than those cycles held (each its quantum, as the log names it), heard nothing else beyond
# what they held and repeated nothing, passes with a note. A client that runs dry or writes
# late makes no such report: its stream plays silence in time, and a client's own wrong frames
# are more than the logged cycles hold or come with no logged miss at all.
exact() {
    local cap from to result missed= lost other allowed= allowed_other=0 misses frames before_misses before_frames pauses=${6:-0}
    read -r before_misses before_frames <<<"$4"
    read -r misses frames <<<"$5"
    misses=$((misses - before_misses)) frames=$((frames - before_frames))
    # What the route's known fault may add: up to a chunk a pause and a chunk a logged miss.
    local known=$(((misses + pauses) * known_loss)) graph_frames=$frames
    frames=$((frames + known))
    local -a stretches
    for cap in "$work/cap.wav" "$work/cap2.wav"; do
        mapfile -t stretches < <("$segments_tool" "$cap" 300)
        if [ "${#stretches[@]}" -ne 5 ]; then
            missed+=" ${cap##*/}: ${#stretches[@]} stretches;"
            continue
        fi
        read -r from _ <<<"${stretches[$2]}"
        read -r _ to _ <<<"${stretches[$3]}"
        result=$("$match_tool" "$cap" "$work/decode.raw" $((from - 100)) $((to + 100)) | tail -n 1)
        if [[ $result == *" lost=0 repeated=0 other=0 "* ]]; then
            [ -n "$missed" ] && note "$1: exact in ${cap##*/}, while the other recorder missed part:$missed"
            return 0
        fi
        missed+=" ${cap##*/}: $result;"
        lost=$(sed -n 's/.* lost=\([0-9]*\) repeated=0 other=[0-9]* .*/\1/p' <<<"$result")
        other=$(sed -n 's/.* repeated=0 other=\([0-9]*\) .*/\1/p' <<<"$result")
        if [ $((misses + known)) -gt 0 ] && [ -n "$lost" ] && [ "$other" -le "$graph_frames" ] \
            && [ $((lost + other)) -le "$frames" ] && [ -z "$allowed" ]; then
            allowed=$lost allowed_other=$other
        fi
    done
    # Only once neither recording is exact: a loss in one of them alone is that recorder's.
    if [ -n "$allowed" ]; then
        [ $((allowed + allowed_other)) -gt "$graph_frames" ] && note "KNOWN FAULT on $TUNARO_SOUND_ROUTE: $1 lost $allowed frames where the graph's logged misses held $graph_frames (up to $known more allowed for the route's chunks: $pauses pause(s), $misses logged miss(es))"
        note "$1: PipeWire's graph missed $misses cycle(s) of $graph_frames frames in all meanwhile (late: $(services_late_nodes "$work/runtime" | xargs)); the sink lost $allowed frames of the decode and played $allowed_other other frames there:$missed"
        return 0
    fi
    fail "$1 is not the file's decode in either recording ($misses missed cycle(s) of PipeWire's graph meanwhile):$missed"
}
exact "the whole file" 0 0 "$missesA $framesA" "$missesB $framesB"
exact "the file across pause and continue" 1 2 "$missesB $framesB" "$missesC $framesC" 1

echo "ok: whole tone ${L} ms; across pause $((bSound + b2Sound)) ms; pause gap $((b2 - b1)) ms for clicks $((tR - tP)) ms apart"
echo "    against 继续: pause acted $((b1 - $(at "$tP"))) ms, empty play $((c1 - $(at "$tE"))) ms, Escape $((d1 - $(at "$tX"))) ms after the click"
printf '%s' "$report"
exit 0
