# Sourced by scripts/test, the end-to-end tests' library and the ALSA device test (and by hand
# while developing): starts and stops what the tests need, a virtual X display with a window
# manager, a headless PulseAudio with a null sink and a private session bus.
#   source scripts/services.sh; services_start || exit 1; ...; services_stop
# services_start sets up the shared services on TUNARO_DISPLAY with their sockets and logs in
# TUNARO_RUNTIME, reusing what already runs there. Each service has a start function of its
# own, with the display or directory as parameters, for callers that need private ones. A start
# function returns non-zero and says why on stderr when its service does not run afterwards;
# it records what it started in TUNARO_*_PID / TUNARO_PULSE_STARTED, which services_stop ends.
# Only the program's start and shutdown read the session bus's address: a bus that is left over
# is harmless, and the one here is always a new one of our own.

: "${TUNARO_DISPLAY:=:99}"
: "${TUNARO_RUNTIME:=/tmp/tunaro-test-runtime}"

# services_wait TENTHS COMMAND...: runs COMMAND every 0.1 s until it succeeds or TENTHS tries
# have failed.
services_wait() {
    local tries=$1 i
    shift
    for ((i = 0; i < tries; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

services_display_answers() { xdpyinfo -display "$1" >/dev/null 2>&1; }

# services_display_is_ours DISPLAY PID: the server that holds DISPLAY's lock is process PID.
services_display_is_ours() {
    local n=${1#:}
    kill -0 "$2" 2>/dev/null && [ "$(tr -d ' ' <"/tmp/.X${n%%.*}-lock" 2>/dev/null)" = "$2" ]
}

# services_xvfb_start DISPLAY DIR [private]: Xvfb on DISPLAY, logging into DIR. A display that
# already answers is reused, unless "private" is asked for: then the display must be the one
# this call started (a number another server took meanwhile fails, so the caller can try the
# next one).
services_xvfb_start() {
    local display=$1 dir=$2 private=${3:-}
    if [ -z "$private" ] && services_display_answers "$display"; then
        return 0
    fi
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    local pid=$!
    services_wait 100 services_xvfb_ready "$display" "$pid"
    if ! services_display_is_ours "$display" "$pid" || ! services_display_answers "$display"; then
        kill "$pid" 2>/dev/null
        echo "services: Xvfb did not start on $display (log: $dir/xvfb.log)" >&2
        return 1
    fi
    TUNARO_XVFB_PID=$pid
}

# Ready once it answers, or plainly not starting once it has ended.
services_xvfb_ready() {
    services_display_answers "$1" || ! kill -0 "$2" 2>/dev/null
}

services_wm_runs() {
    xprop -display "$1" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# services_wm_start DISPLAY DIR: jwm on DISPLAY, unless a window manager runs there already (one
# on another display doesn't count).
services_wm_start() {
    local display=$1 dir=$2 attempt
    services_wm_runs "$display" && return 0
    printf '%s\n' '<JWM><FocusModel>click</FocusModel><WindowStyle><Font>Sans-10</Font></WindowStyle></JWM>' \
        >"$dir/jwmrc"
    # A first start on a machine whose font cache is being rebuilt can take seconds; one that
    # ended at once is tried again.
    for attempt in 1 2; do
        DISPLAY=$display jwm -f "$dir/jwmrc" >>"$dir/jwm.log" 2>&1 &
        TUNARO_JWM_PID=$!
        services_wait 150 services_wm_ready "$display" "$TUNARO_JWM_PID"
        services_wm_runs "$display" && return 0
        kill "$TUNARO_JWM_PID" 2>/dev/null
    done
    echo "services: no window manager on $display: $(tail -n 5 "$dir/jwm.log" 2>/dev/null)" >&2
    return 1
}

# Ready once it runs, or plainly not starting once it has ended.
services_wm_ready() {
    services_wm_runs "$1" || ! kill -0 "$2" 2>/dev/null
}

# services_sound_server_address DIR: where a sound server whose runtime directory is DIR listens;
# exported, so that every program started from here (through ALSA's "default") meets it there,
# whether or not it runs yet.
services_sound_server_address() {
    export XDG_RUNTIME_DIR=$1
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    unset PULSE_LATENCY_MSEC
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

services_sink_ready() { pactl set-default-sink test_sink >/dev/null 2>&1; }

# services_pulse_start DIR [EXIT_IDLE_SECONDS]: a headless PulseAudio with the null sink
# test_sink at DIR (see services_sound_server_address), unless one answers there already. By
# default it never ends by itself; a caller that may be killed before it stops the server
# gives it a time after which an idle server ends.
services_pulse_start() {
    local tries=100
    services_sound_server_address "$1"
    if ! pactl info >/dev/null 2>&1; then
        # The daemon answers once it is up; when it fails, only one started meanwhile by
        # someone else can still turn up.
        if pulseaudio --daemonize=yes --exit-idle-time="${2:--1}" -n --use-pid-file=yes \
            --log-target=file:"$XDG_RUNTIME_DIR/pulse.log" \
            --load="module-native-protocol-unix auth-anonymous=1" \
            --load="module-null-sink sink_name=test_sink rate=44100 channels=2 norewinds=1"; then
            TUNARO_PULSE_STARTED=1
        else
            tries=10
        fi
    fi
    if ! services_wait "$tries" services_sink_ready; then
        echo "services: no sound server with the null sink test_sink at $PULSE_SERVER" \
            "(log: $XDG_RUNTIME_DIR/pulse.log)" >&2
        return 1
    fi
}

# services_bus_start: a private session bus, so the program's bus name and an MPRIS client's view
# are the tests' own; reused while the one started here still runs.
services_bus_start() {
    if [ -n "${TUNARO_BUS_PID:-}" ] && kill -0 "$TUNARO_BUS_PID" 2>/dev/null; then
        return 0
    fi
    local address= pid=
    { read -r address; read -r pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    if [ -z "$address" ]; then
        echo "services: no session bus (dbus-daemon --session did not start)" >&2
        return 1
    fi
    export DBUS_SESSION_BUS_ADDRESS=$address
    TUNARO_BUS_PID=$pid
}

services_bus_stop() {
    [ -n "${TUNARO_BUS_PID:-}" ] && kill "$TUNARO_BUS_PID" 2>/dev/null
    unset TUNARO_BUS_PID DBUS_SESSION_BUS_ADDRESS
    return 0
}

# The shared services. Every service is tried, so one message names each that does not run.
services_start() {
    local failed=0
    export DISPLAY=$TUNARO_DISPLAY
    mkdir -p -m 700 "$TUNARO_RUNTIME"
    if services_xvfb_start "$DISPLAY" "$TUNARO_RUNTIME"; then
        services_wm_start "$DISPLAY" "$TUNARO_RUNTIME" || failed=1
    else
        failed=1
    fi
    services_pulse_start "$TUNARO_RUNTIME" || failed=1
    services_bus_start || failed=1
    return $failed
}

# Ends what the start functions started, and only that.
services_stop() {
    services_bus_stop
    if [ -n "${TUNARO_PULSE_STARTED:-}" ]; then
        local pid
        pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)
        [ -n "$pid" ] && kill -CONT "$pid" 2>/dev/null # a stopped server cannot end
        pulseaudio --kill >/dev/null 2>&1
    fi
    [ -n "${TUNARO_JWM_PID:-}" ] && kill "$TUNARO_JWM_PID" 2>/dev/null
    [ -n "${TUNARO_XVFB_PID:-}" ] && kill "$TUNARO_XVFB_PID" 2>/dev/null
    unset TUNARO_PULSE_STARTED TUNARO_JWM_PID TUNARO_XVFB_PID
    return 0
}

source "$(dirname "${BASH_SOURCE[0]}")/pipewire.sh"
