#!/usr/bin/env bash
# Faults of the sound server, through the real program on a display of its own:
#   A  no server at all: 播放 is silent, the window answers, nothing spins; once a server runs,
#      the next 播放 plays.
#   B  the server killed during playback: the window answers, nothing spins, 播放 with no
#      server is silent; once a server runs again, the next 播放 plays.
#   C  the server stopped (SIGSTOP) before a new run first plays, so that it accepts the
#      connection but never answers and the open hangs: 播放, 播放 again and 暂停 each leave the
#      window answering at once, and nothing spins; once it goes on (SIGCONT), the next 播放
#      plays; in another run, Escape while the open hangs ends the program within 2 s with
#      exit code 0.
#   D  the server stopped during playback: 暂停, 继续 and 播放 leave the window answering; once
#      it goes on, the next 播放 plays; stopped during playback again, Escape ends the program
#      within 2 s with exit code 0.
# "Answers" means the program hands over its selection (see answer_ms in lib.sh); "nothing
# spins" means it uses less than a third of a core over a second (the animation alone uses a few
# per cent; a spinning thread a whole core).
# Usage: sound_server_faults.sh TUNARO WAV_SEGMENTS
set -uo pipefail
source "$(dirname "$0")/lib.sh"

tunaro=$1
segments_tool=$2
cpu_bound_ms=330

e2e_init
answer_bound_ms=1500
start_display
use_sound_server_address # no server yet

good="$work/good.mp3"
long="$work/long.mp3"
make_tone "$good" 0.5 440
make_tone "$long" 4 440

# check WHAT: the window answers, no other window, and the program does not spin.
check() {
    local cpu
    answers "$1"
    [ "$(other_windows)" -eq 0 ] || fail "$1: another window appeared"
    cpu=$(app_cpu_ms_per_s)
    [ "$cpu" -le "$cpu_bound_ms" ] || fail "$1: the program used $cpu ms of CPU in a second"
    note "$(printf '%-52s CPU %4s ms/s' "" "$cpu")"
}

# plays_now WHAT: with a server running, 播放 of the good file is heard.
plays_now() {
    local cap="$work/cap-$RANDOM.wav"
    start_capture "$cap"
    play "$good"
    keep_recording 1200 # the file played to its end
    stop_capture
    heard "$1" "$cap" 370 520 380 560
}

start_app "$tunaro"

# A: no server at all.
play "$good"
sleep 0.3 # the user's moment before looking, while the program finds no server
check "A  播放 with no sound server"
start_pulse
plays_now "A  播放 once a server runs"

# B: the server killed during playback.
play "$long"
plays_through_route "B  播放 of a long file"
kill_pulse
check "B  server killed during playback"
play "$good"
sleep 0.3 # the user's moment, as in A
check "B  播放 while no server runs"
start_pulse
plays_now "B  播放 once the server runs again"

# C: the server stopped before the program first asks it for anything, so that the open itself
# hangs (a program that has reached the server before does not hang in the open).
escape_ends "before C: Escape"
start_app "$tunaro"
kill -STOP "$(pulse_pid)"
play "$long"
check "C  播放 with the server stopped"
play "$good"
check "C  播放 again with the server stopped"
click_pause
check "C  暂停 with the server stopped"
kill -CONT "$(pulse_pid)"
plays_now "C  播放 once the server goes on"
escape_ends "C  Escape"
start_app "$tunaro"
kill -STOP "$(pulse_pid)"
play "$long"
check "C  播放 in a new run with the server stopped"
escape_ends "C  Escape while the open hangs"
kill -CONT "$(pulse_pid)"

# D: the server stopped during playback: stopping the file must not wait for it either.
start_app "$tunaro"
play "$long"
plays_through_route "D  播放 of a long file"
kill -STOP "$(pulse_pid)"
check "D  server stopped during playback"
click_pause
check "D  暂停 with the server stopped"
click_resume
check "D  继续 with the server stopped"
play "$good"
check "D  播放 with the server stopped"
kill -CONT "$(pulse_pid)"
# Going on, the server may first play out what it held of the stopped stream before it takes
# the drop that waited for it; that is the server's order of work, not a new sound of ours. It
# tells nothing when it is done, so it is given a second.
sleep 1
plays_now "D  播放 once the server goes on"
play "$long"
plays_through_route "D  播放 of a long file again"
kill -STOP "$(pulse_pid)"
escape_ends "D  Escape with the server stopped during playback"
kill -CONT "$(pulse_pid)"

printf '%s' "$report"
echo "ok: no server, a killed server and a stopped server leave the window answering and the program idle"
exit 0
