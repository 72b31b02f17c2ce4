#!/usr/bin/env bash
# Files on a mount that stops answering, or whose reads fail, through the real program on a
# display of its own (the FUSE file system gated_fs.py serves them):
#   A  a file whose reads block after its first 16 KiB (about a second of audio), played until
#      its read hangs; then 播放 of a good file: the window answers within a second and the
#      good file is heard.
#   B  a file whose reads fail with EIO after 32 KiB (about two seconds): that first part is
#      heard, then the next 播放 plays the good file.
#   C  the hanging read let go: the program's threads and descriptors come back to what they
#      were before A.
#   D  a read hanging again: 暂停, 继续 and 播放 leave the window answering, and Escape ends the
#      program within 2 s with exit code 0; so does SIGTERM (a desktop's logout).
# A mount that hangs at lookup (getattr) or at open, in a second run of the program:
#   E  the command line names a file whose lookup hangs: the window comes up and answers.
#   F  a second launch names a file whose open hangs: it hands the name over and ends at once
#      with exit code 0, and the window answers.
#   G  播放 of the file whose lookup hangs, 暂停, 继续, and MPRIS OpenUri of the file whose open
#      hangs: each answers within a second; then OpenUri of a good file, which is heard, and
#      whose title (from its tag) reaches the desktop though the reads of the files before it
#      still hang.
#   H  Escape while a lookup hangs: the window closes at once, and the program ends with exit
#      code 0 once the mount answers.
# "Answers" means the program hands over its selection (see answer_ms in lib.sh).
# Exits 77 (skipped) where FUSE is not available.
# Usage: stuck_read.sh TUNARO WAV_SEGMENTS
set -uo pipefail
source "$(dirname "$0")/lib.sh"

tunaro=$1
segments_tool=$2
python=/usr/bin/python3 # the distribution's, which has its fusepy module

if [ ! -c /dev/fuse ] || ! command -v fusermount >/dev/null || ! "$python" -c 'import fusepy' 2>/dev/null; then
    echo "SKIP: FUSE is not available here (/dev/fuse, fusermount and the fusepy module are needed)"
    exit 77
fi

e2e_init
source_dir="$work/source"
mount_dir="$work/mount"
control="$work/control"
mkdir -p "$source_dir" "$mount_dir" "$control"
fs_pid=

# The program first (its stuck thread holds the mount), then the file system, then the rest.
stop_fs() {
    rm -f "$control"/*.block "$control"/*.hang
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    app_pid=
    if [ -n "$fs_pid" ]; then
        for _ in $(seq 50); do fusermount -u "$mount_dir" 2>/dev/null && break; sleep 0.1; done
        kill "$fs_pid" 2>/dev/null
        wait "$fs_pid" 2>/dev/null
    fi
    e2e_cleanup
}
trap stop_fs EXIT

start_display
start_pulse
# On a session bus, as on a desktop: what the program tells the desktop of a file (its tags)
# must not be read where a hanging read would hold up the window.
start_bus

good="$work/good.mp3"
make_tone "$good" 1 440
make_tone "$source_dir/stuck.mp3" 4 660
make_tone "$source_dir/broken.mp3" 4 330
stuck="$mount_dir/stuck.mp3"
broken="$mount_dir/broken.mp3"
echo 16384 >"$control/stuck.mp3.block"
echo 32768 >"$control/broken.mp3.fail"

"$python" "$(dirname "$0")/gated_fs.py" "$source_dir" "$mount_dir" "$control" >"$work/fs.log" 2>&1 &
fs_pid=$!
for _ in $(seq 100); do [ -e "$stuck" ] && break; sleep 0.1; done
[ -e "$stuck" ] || fail "the FUSE file system did not come up: $(cat "$work/fs.log")"

# wait_until_stuck WHAT [N]: waits until N reads of stuck.mp3 (default 1) have hung.
wait_until_stuck() {
    for _ in $(seq 100); do
        [ "$(grep -c '^blocked stuck.mp3' "$control/log" 2>/dev/null)" -ge "${2:-1}" ] && return 0
        sleep 0.1
    done
    fail "$1: the read of stuck.mp3 never reached the blocking offset"
}

count_threads() { ls "/proc/$app_pid/task" | wc -l; }
count_fds() { ls "/proc/$app_pid/fd" | wc -l; }

start_app "$tunaro"
# The baseline: once a file has been played and has ended, as after A and B.
play "$good"
sleep 1.8 # the file played to its end, the program idle again
threads_before=$(count_threads)
fds_before=$(count_fds)

# A: a read that hangs, then another file.
cap="$work/a.wav"
start_capture "$cap"
play "$stuck"
plays_through_route "A  播放 of the file whose read hangs"
wait_until_stuck "A"
sleep 1.5 # what was read is played out meanwhile
play "$good"
answers "A  播放 of another file while a read hangs"
keep_recording 1600 # the good file played to its end
stop_capture
heard "A  the first part of the hanging file" "$cap" 580 740 700 1300 0
heard "A  then the good file" "$cap" 370 520 850 1150

# B: a read that fails mid-file.
cap="$work/b.wav"
start_capture "$cap"
play "$broken"
sleep 3 # what was read before the error played out
answers "B  after the failed read"
play "$good"
keep_recording 1600 # the good file played to its end
stop_capture
heard "B  the part read before the error" "$cap" 280 380 1700 2400 0
heard "B  then the good file" "$cap" 370 520 850 1150

# C: the hanging read let go, nothing of it stays.
rm -f "$control/stuck.mp3.block"
for _ in $(seq 50); do
    [ "$(count_threads)" -eq "$threads_before" ] && [ "$(count_fds)" -eq "$fds_before" ] && break
    sleep 0.1
done
[ "$(count_threads)" -eq "$threads_before" ] || fail "C: $(count_threads) threads, $threads_before before"
[ "$(count_fds)" -eq "$fds_before" ] || fail "C: $(count_fds) descriptors, $fds_before before"
note "$(printf '%-52s %s threads, %s descriptors, as before' "C  the read let go" "$threads_before" "$fds_before")"

# D: the read hangs again; the controls answer, and Escape ends the program.
: >"$control/log"
echo 16384 >"$control/stuck.mp3.block"
play "$stuck"
wait_until_stuck "D"
click_pause
answers "D  暂停 while a read hangs"
click_resume
answers "D  继续 while a read hangs"
play "$stuck"
answers "D  播放 of the same file while a read hangs"
wait_until_stuck "D" 2
escape_ends "D  Escape while a read hangs"
start_app "$tunaro"
: >"$control/log"
play "$stuck"
wait_until_stuck "D"
signal_ends "D  SIGTERM while a read hangs" TERM

# E-H: lookups and opens that hang.
# The second launch's whole run, Qt's start included; a running program that did not answer
# would make it fail (see rc) after the hand-over's own timeout.
launch_bound_ms=1500
[ -n "${ASAN_OPTIONS:-}${TSAN_OPTIONS:-}" ] && launch_bound_ms=5000
# Folders of their own: a lookup that hangs holds up every lookup in its folder.
mkdir -p "$source_dir/a" "$source_dir/b"
make_tone "$source_dir/a/lookup.mp3" 4 660
make_tone "$source_dir/b/open.mp3" 4 660
lookup="$mount_dir/a/lookup.mp3"
opening="$mount_dir/b/open.mp3"
echo getattr >"$control/lookup.mp3.hang"
echo open >"$control/open.mp3.hang"
: >"$control/log"

# wait_until_hung WHAT CALL NAME [N]: waits until N calls CALL of NAME (default 1) have hung.
wait_until_hung() {
    for _ in $(seq 100); do
        [ "$(grep -c "^hung $2 $3\$" "$control/log" 2>/dev/null)" -ge "${4:-1}" ] && return 0
        sleep 0.1
    done
    fail "$1: no $2 of $3 reached the file system"
}

# select_box: selects the box's text, the selection answer_ms asks for.
select_box() { click_box; xdotool key ctrl+a; }

# open_uri WHAT PATH: MPRIS OpenUri of PATH, which must be answered within the bound.
open_uri() {
    local t took
    t=$(now_ms)
    timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunaro /org/mpris/MediaPlayer2 \
        org.mpris.MediaPlayer2.Player.OpenUri "string:file://$2" >/dev/null || fail "$1: no reply to OpenUri"
    took=$(($(now_ms) - t))
    [ "$took" -le "$answer_bound_ms" ] || fail "$1: OpenUri was answered only after $took ms"
    note "$(printf '%-52s reply  %5s ms' "$1" "$took")"
}

# E: the command line.
start_app "$tunaro" "$lookup"
wait_until_hung "E" getattr lookup.mp3
select_box
answers "E  a file argument whose lookup hangs"

# F: a second launch.
t=$(now_ms)
timeout 10 "$tunaro" "$opening" >"$work/second.log" 2>&1
second_rc=$?
took=$(($(now_ms) - t))
[ "$second_rc" -eq 0 ] || fail "F: the second launch ended with code $second_rc: $(cat "$work/second.log")"
[ "$took" -le "$launch_bound_ms" ] || fail "F: the second launch took $took ms"
note "$(printf '%-52s ended after %s ms, exit code 0' "F  a second launch, its file's open hanging" "$took")"
wait_until_hung "F" open open.mp3
select_box
answers "F  then the window"

# G: 播放, 暂停, 继续 and OpenUri while lookups and opens hang.
play "$lookup"
answers "G  播放 of a file whose lookup hangs"
click_pause
answers "G  暂停 while a lookup hangs"
click_resume
answers "G  继续 while a lookup hangs"
open_uri "G  OpenUri of a file whose open hangs" "$opening"
wait_until_hung "G" open open.mp3 2
select_box
answers "G  then the window"
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 1 sine 440 vol 0.5 || fail "sox"
lame --quiet -b 128 --tt "Named Track" "$work/tone.wav" "$work/named.mp3" || fail "lame"
cap="$work/g.wav"
start_capture "$cap"
open_uri "G  OpenUri of a good file" "$work/named.mp3"
keep_recording 1600 # the good file played to its end
stop_capture
heard "G  the good file" "$cap" 370 520 850 1150
title=
for _ in $(seq 30); do
    title=$(timeout 5 playerctl -p tunaro metadata xesam:title 2>/dev/null)
    [ "$title" = "Named Track" ] && break
    sleep 0.1
done
[ "$title" = "Named Track" ] || fail "G: the desktop's title is \"$title\", not the tag's"
note "$(printf '%-52s title "%s"' "G  the good file's tag" "$title")"

# H: Escape while a lookup hangs, a fresh one (a lookup waiting behind one that hangs in the
# same folder never reaches the file system).
rm -f "$control"/*.hang
sleep 0.5 # the calls that hung return meanwhile (the file system does not tell when)
: >"$control/log"
echo getattr >"$control/lookup.mp3.hang"
play "$lookup"
wait_until_hung "H" getattr lookup.mp3
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
t=$(now_ms)
xdotool key Escape
for _ in $(seq 50); do xwininfo -id "$wid" >/dev/null 2>&1 || break; sleep 0.02; done
xwininfo -id "$wid" >/dev/null 2>&1 && fail "H: the window is still there 1 s after Escape"
note "$(printf '%-52s window gone after %s ms' "H  Escape while a lookup hangs" "$(($(now_ms) - t))")"
rm -f "$control"/*.hang
wait_app_end 8 || fail "H: the program did not end within 8 s of the mount answering"
[ "$rc" -eq 0 ] || fail "H: exit code $rc"
note "$(printf '%-52s exit code %s' "H  then the mount answers" "$rc")"

printf '%s' "$report"
echo "ok: a hanging lookup, open or read never holds up the window, a failed read plays what was read"
exit 0
