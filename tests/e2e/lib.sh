# Shared by the end-to-end scripts, which source it: a display with a window manager and a
# sound server with a null sink of the script's own (started by scripts/services.sh's functions,
# as children of the script), the program on it, and the user's actions. Every wait is bounded.
#
# A script sets `work` and `segments_tool` (wav_segments, beside which the other tools are) and
# calls e2e_init, records what it saw with note (printed with the
# failure, or by the script at the end), may define on_fail (called by fail before it exits),
# and ends with exit; cleanup runs on exit and stops everything started here. It may lower or
# raise answer_bound_ms (how soon the window must answer) after e2e_init. With TUNARO_KEEP_WORK
# naming a folder, cleanup copies the work folder (recordings, server logs) there first.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/services.sh"

e2e_init() {
    work=$(mktemp -d /tmp/tunaro-e2e.XXXXXX)
    app_pid=
    rec_pid=
    report=
    answer_bound_ms=1000
    exit_bound_ms=2000
    # A sanitizer build checks the whole heap for leaks on the way out, which alone takes over a
    # second.
    [ -n "${ASAN_OPTIONS:-}${TSAN_OPTIONS:-}" ] && exit_bound_ms=5000
    unset DISPLAY TUNARO_XVFB_PID TUNARO_JWM_PID TUNARO_PULSE_PID TUNARO_BUS_PID TUNARO_RUNTIME_MADE
    # Alone on the session bus unless the script starts one of its own: a program started by
    # another test on a shared bus would take this one's file and end it.
    unset DBUS_SESSION_BUS_ADDRESS
    trap e2e_cleanup EXIT
    load_places
}

# The window's controls as its description places them (window_places): the rectangle of each in
# the client area, by name (place_x, place_y, place_w, place_h), and the name of each control
# that shows a text (control_by_text). Clicks and crops go by these, never by numbers of our own.
declare -A place_x place_y place_w place_h control_by_text
load_places() {
    local tool name x y w h text out
    tool=$(dirname "$segments_tool")/window_places
    out=$("$tool") && [ -n "$out" ] || fail "cannot read the window's description ($tool)"
    while read -r name x y w h text; do
        place_x[$name]=$x place_y[$name]=$y place_w[$name]=$w place_h[$name]=$h
        [ -n "$text" ] && control_by_text[$text]=$name
    done <<<"$out"
}

# find_control NAME_OR_TEXT: sets found_control to the name of the control so named or showing
# that text.
find_control() {
    if [ -n "${place_x[$1]+set}" ]; then
        found_control=$1
    elif [ -n "${control_by_text[$1]+set}" ]; then
        found_control=${control_by_text[$1]}
    else
        fail "the window's description has no control named or showing '$1'"
    fi
}

e2e_cleanup() {
    # shellcheck disable=SC2086 # one PID per word
    [ -n "$rec_pid" ] && kill -TERM $rec_pid 2>/dev/null
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    services_stop
    wait 2>/dev/null
    [ -n "${TUNARO_KEEP_WORK:-}" ] && cp -r "$work" "$TUNARO_KEEP_WORK/"
    rm -rf "$work"
}

# note TEXT: a line of what the script saw.
note() { report+="$*"$'\n'; }

fail() {
    echo "FAIL: $*" >&2
    [ -n "${report:-}" ] && printf '%s' "$report" >&2
    declare -F on_fail >/dev/null && on_fail
    # The sound server's own words, for a failure it caused or saw (its log goes with $work).
    local log
    for log in pulse.log pipewire.log pipewire-pulse.log wireplumber.log; do
        if [ -n "${work:-}" ] && [ -s "$work/runtime/$log" ]; then
            echo "--- the sound server's $log, last lines:" >&2
            tail -n 20 "$work/runtime/$log" >&2
        fi
    done
    exit 1
}

now_ms() { date +%s%3N; }

# A display of this script's own, on a number the X server picks, and jwm. The display the
# caller came with is never used.
start_display() {
    unset DISPLAY
    services_xvfb_start "" "$work" || fail "no display of our own"
    services_wm_start "$DISPLAY" "$work" || fail "no window manager on $DISPLAY"
}

# Where this script's sound server listens; set before the program starts, whether or not a
# server runs yet, so the program and the server always meet at the same place.
# The server is the one TUNARO_SOUND_ROUTE names (scripts/pipewire.sh): PulseAudio by default.
use_sound_server_address() {
    services_sound_server_address "$work/runtime"
    if [ "$TUNARO_SOUND_ROUTE" = pipewire-alsa ]; then
        services_pipewire_alsa_config || fail "no ALSA configuration for PipeWire's plugin"
    fi
}

start_pulse() {
    if services_route_is_pipewire; then
        services_pipewire_start "$work/runtime" || fail "no PipeWire with the null sink test_sink"
    else
        services_pulse_start "$work/runtime" || fail "no sound server with the null sink test_sink"
    fi
}

# A private session bus for the program and the MPRIS client.
start_bus() { services_bus_start || fail "no session bus"; }

pulse_pid() { echo "${TUNARO_PULSE_PID:-}"; }

# app_streams: the route of each stream of the program's playing into the sound server, one a
# line (see services_stream_routes).
app_streams() { services_stream_routes | sed -n 's/^\([^ ]*\) \[tunaro\]$/\1/p'; }

# plays_through_route WHAT: waits (up to 10 s) until the program's stream plays into the sound
# server, and fails unless it came the way TUNARO_SOUND_ROUTE gives it (services_expected_route):
# on pipewire-alsa, through PipeWire's own ALSA plugin, not ALSA's pulse plugin.
plays_through_route() {
    local want routes=
    want=$(services_expected_route)
    for _ in $(seq 100); do
        routes=$(app_streams)
        [ -n "$routes" ] && break
        sleep 0.1
    done
    [ -n "$routes" ] || fail "$1: no stream of the program's at the sound server within 10 s"
    [ -z "$(grep -vx -- "$want" <<<"$routes")" ] \
        || fail "$1: the program's stream came through $(xargs <<<"$routes"), expected $want ($TUNARO_SOUND_ROUTE)"
    note "$(printf '%-52s route %s' "$1" "$want")"
}

# Ends the server at once, as a crash would, and waits until it is gone.
kill_pulse() {
    local pid=${TUNARO_PULSE_PID:-}
    [ -n "$pid" ] || fail "no sound server to kill"
    kill -CONT "$pid" 2>/dev/null
    kill -KILL "$pid"
    services_wait 50 services_gone "$pid" || fail "the sound server did not end"
    wait "$pid" 2>/dev/null
    TUNARO_PULSE_PID=
}

# make_tone FILE SECONDS HZ: an MP3 tone at the sink's rate.
make_tone() {
    sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth "$2" sine "$3" vol 0.5 || fail "sox"
    lame --quiet -b 128 "$work/tone.wav" "$1" || fail "lame"
    rm -f "$work/tone.wav"
}

# Whether the window manager has taken the window over: the window sits in a frame of its own,
# no longer on the root window.
window_framed() {
    xwininfo -tree -id "$wid" 2>/dev/null | grep 'Parent window id' | grep -vq 'the root window'
}

# Whether the window stays where it is (the window manager has done placing it) over 0.1 s.
window_still() {
    local a b
    a=$(xdotool getwindowgeometry "$wid" 2>/dev/null) || return 1
    sleep 0.1
    b=$(xdotool getwindowgeometry "$wid" 2>/dev/null)
    [ "$a" = "$b" ]
}

# The window's thread has taken keys and a click in 编辑框1: it owns the selection of the text
# typed there. Leaves the box's text as it was.
takes_input() {
    local marker='#ready' got
    click_box
    xdotool key End
    xdotool type --delay 5 "$marker"
    xdotool key shift+Home
    for _ in $(seq 100); do
        got=$(timeout 2 xclip -o -selection primary 2>/dev/null) && [ "${got%"$marker"}" != "$got" ] && break
        got=
        sleep 0.1
    done
    xdotool key End
    for _ in $(seq ${#marker}); do xdotool key BackSpace; done
    [ -n "$got" ]
}

# start_app COMMAND...: runs the program, finds its window (wid), and waits until the window
# manager has framed and placed it and the window takes input, so that clicks land where the
# window's description says.
start_app() {
    "$@" &
    app_pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tunaro$' | head -n 1)
    [ -n "$wid" ] || fail "the window did not appear"
    services_wait 100 window_framed || fail "the window manager did not frame the window within 10 s"
    services_wait 100 window_still || fail "the window did not stay in place within 10 s"
    timeout 10 xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || fail "the window could not be activated within 10 s"
    takes_input || fail "the window did not take a click and keys within 10 s"
}

# Waits up to $1 s for the program to end; gives its exit code in rc, or fails.
wait_app_end() {
    local tenths=$(($1 * 10))
    for _ in $(seq "$tenths"); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && return 1
    wait "$app_pid"
    rc=$?
    app_pid=
    return 0
}

# click X Y: a left click at (X, Y) of the window. It also tells when the click happened, for
# scripts that time sound against it: clicked_ms is the middle of the clock readings just before
# and after the button went down and up, clicked_err half their distance. The pointer is moved
# first, and the click is told not to sleep afterwards (xdotool waits 100 ms after its last
# click unless --delay 0), so the readings hold little more than xdotool's own start.
click() {
    xdotool mousemove --window "$wid" "$1" "$2"
    local before after
    before=$(now_ms)
    xdotool click --delay 0 1
    after=$(now_ms)
    clicked_ms=$(((before + after) / 2))
    clicked_err=$(((after - before + 1) / 2))
}
# click_control NAME_OR_TEXT: a click at the centre of that control.
click_control() {
    find_control "$1"
    local c=$found_control
    click $((place_x[$c] + place_w[$c] / 2)) $((place_y[$c] + place_h[$c] / 2))
}
click_box() { click_control 编辑框1; }
click_play() { click_control 播放; }
click_pause() { click_control 暂停; }
click_resume() { click_control 继续; }
clear_box() { click_box; xdotool key ctrl+a BackSpace; }
# Names are typed only with what xdotool types reliably (it drops Chinese characters now and then).
type_path() { clear_box; xdotool type --delay 5 "$1"; }
# Puts the bytes of $1 into 编辑框1 the way a user pastes a name copied elsewhere.
paste_path() {
    printf '%s' "$1" | xclip -selection clipboard -i || fail "xclip"
    clear_box
    xdotool key ctrl+v
}

# play NAME: types the name, selects it (the selection answer_ms asks for) and clicks 播放.
play() { type_path "$1"; xdotool key ctrl+a; click_play; }

# start_capture FILE...: records the null sink into each FILE, each by a recorder of its own,
# and waits until every recording is under way (each has 50 ms of sound in its file).
start_capture() {
    local file
    rec_pid=
    rec_files=()
    for file in "$@"; do
        rm -f "$file"
        parecord --device=test_sink.monitor --latency-msec=20 --rate=44100 --channels=2 --format=s16le \
            --file-format=wav "$file" &
        rec_pid+=" $!"
        rec_files+=("$file")
    done
    keep_recording 50
}

# keep_recording MS: waits until every recording holds MS ms more than now (44,100 frames of 4
# bytes a second after the 44-byte header), however late a busy machine runs the recorders; a
# recording that stops growing fails after MS + 10 s.
keep_recording() {
    local file size target=() i tries=$((($1 + 10000) / 50))
    for file in "${rec_files[@]}"; do
        size=$(stat -c %s "$file" 2>/dev/null || echo 0)
        [ "$size" -lt 44 ] && size=44
        target+=($((size + $1 * 1764 / 10)))
    done
    for ((i = 0; i < tries; i++)); do
        recorded_to "${target[@]}" && return 0
        sleep 0.05
    done
    recorded_to "${target[@]}" || fail "a recording stopped growing (${rec_files[*]})"
}
recorded_to() { # recorded_to SIZE...: each recording (rec_files) holds that many bytes
    local i size
    for i in "${!rec_files[@]}"; do
        size=$(stat -c %s "${rec_files[$i]}" 2>/dev/null || echo 0)
        [ "$size" -ge "${1:?}" ] || return 1
        shift
    done
}

stop_capture() {
    [ -n "$rec_pid" ] || return 0
    # shellcheck disable=SC2086 # one PID per word
    kill -TERM $rec_pid 2>/dev/null
    # shellcheck disable=SC2086
    wait $rec_pid 2>/dev/null
    rec_pid=
}

# heard WHAT CAPTURE LOW HIGH MIN_MS MAX_MS [INDEX]: in CAPTURE (split into stretches by the
# script's segments_tool), the stretch at INDEX (default the last) lies between LOW and HIGH Hz
# and lasts MIN_MS to MAX_MS.
heard() {
    local seg hz sound
    mapfile -t seg < <("$segments_tool" "$2" 150) || fail "$1: cannot analyse the capture"
    [ "${#seg[@]}" -ge 1 ] || fail "$1: nothing was heard"
    read -r _ _ hz sound <<<"${seg[${7:--1}]}"
    awk -v f="$hz" -v s="$sound" -v lo="$3" -v hi="$4" -v min="$5" -v max="$6" \
        'BEGIN { exit !(f > lo && f < hi && s >= min && s <= max) }' \
        || fail "$1: heard ${sound} ms at ${hz} Hz (stretches: ${seg[*]})"
    note "$(printf '%-52s heard %s ms at %s Hz' "$1" "$sound" "$hz")"
}

# CPU time (user + system) of the program so far, in clock ticks.
app_cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }

# Milliseconds of CPU the program used over the next second (100% of a core is 1000).
app_cpu_ms_per_s() {
    local hz a b
    hz=$(getconf CLK_TCK)
    a=$(app_cpu_ticks)
    sleep 1
    b=$(app_cpu_ticks)
    echo $(((b - a) * 1000 / hz))
}

# Milliseconds until the window's user-interface thread answers a request: the program is asked
# for the selection it holds (the text selected in 编辑框1), which it can answer only once it is
# back in its event loop. Empty when no answer came within $1 s.
answer_ms() {
    local t0 t1
    t0=$(now_ms)
    timeout "$1" xclip -o -selection primary >/dev/null 2>&1 || return 0
    t1=$(now_ms)
    echo $((t1 - t0))
}

# answers WHAT: the window answers within answer_bound_ms (noted; the time is left in answer).
answers() {
    answer=$(answer_ms 5)
    [ -n "$answer" ] || fail "$1: the window did not answer within 5 s"
    [ "$answer" -le "$answer_bound_ms" ] || fail "$1: the window answered only after $answer ms"
    note "$(printf '%-52s answer %5s ms' "$1" "$answer")"
}

# ended WHAT T: the program, told to end at T (now_ms), ends within exit_bound_ms with exit code
# 0. A program still there after 30 s fails, with where each of its threads waits.
ended() {
    local took task
    if ! wait_app_end 30; then
        for task in /proc/"$app_pid"/task/*; do
            note "   thread ${task##*/}: $(cut -d' ' -f3 "$task/stat") $(cat "$task/wchan")"
        done
        fail "$1: the program did not end within 30 s"
    fi
    took=$(($(now_ms) - $2))
    [ "$took" -le "$exit_bound_ms" ] || fail "$1: the program took $took ms to end"
    [ "$rc" -eq 0 ] || fail "$1: exit code $rc"
    note "$(printf '%-52s ended after %s ms, exit code %s' "$1" "$took" "$rc")"
}

# escape_ends WHAT: Escape ends the program (see ended).
escape_ends() {
    local t
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1
    t=$(now_ms)
    xdotool key Escape
    ended "$1" "$t"
}

# signal_ends WHAT SIGNAL: the signal (TERM at a desktop's logout, INT, HUP) ends the program as
# Escape does (see ended).
signal_ends() {
    local t
    t=$(now_ms)
    kill -"$2" "$app_pid"
    ended "$1" "$t"
}

# A checksum of what 图片框1 shows now (cropped exactly to it).
picture_sum() {
    find_control 图片框1
    local c=$found_control
    import -window "$wid" -crop "${place_w[$c]}x${place_h[$c]}+${place_x[$c]}+${place_y[$c]}" \
        +repage rgb:- 2>/dev/null | md5sum | cut -c1-32
}

# Whether the animation moves: the picture box shows something else 300 ms later.
animation_runs() {
    local a b
    a=$(picture_sum)
    sleep 0.3
    b=$(picture_sum)
    [ "$a" != "$b" ]
}

# The program's visible windows other than the main one (a message box, a dialog): their count.
other_windows() {
    local count=0 w
    for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
        [ "$w" = "$wid" ] || count=$((count + 1))
    done
    echo "$count"
}
