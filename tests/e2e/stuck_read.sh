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
#      program within 2 s with exit code 0.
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
    rm -f "$control"/*.block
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
sleep 1.8
threads_before=$(count_threads)
fds_before=$(count_fds)

# A: a read that hangs, then another file.
cap="$work/a.wav"
start_capture "$cap"
sleep 0.3
play "$stuck"
wait_until_stuck "A"
sleep 1.5 # what was read is played out meanwhile
play "$good"
answers "A  播放 of another file while a read hangs"
sleep 1.6
stop_capture
heard "A  the first part of the hanging file" "$cap" 580 740 700 1300 0
heard "A  then the good file" "$cap" 370 520 850 1150

# B: a read that fails mid-file.
cap="$work/b.wav"
start_capture "$cap"
sleep 0.3
play "$broken"
sleep 3
answers "B  after the failed read"
play "$good"
sleep 1.6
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

printf '%s' "$report"
echo "ok: a hanging read never holds up the window, a failed read plays what was read"
exit 0
