# Sourced by scripts/test, the end-to-end tests' library and the tests' private sound server (and
# by hand while developing): starts and stops what the tests need, a virtual X display with a
# window manager, a headless PulseAudio with a null sink and a private session bus.
#   source scripts/services.sh; services_start || exit 1; ...; services_stop
# Every service is a child of the calling shell, started with a known PID and ended by that PID;
# nothing is found or stopped by name, so runs side by side never touch each other's services.
# Each service has a start function of its own, with its directory as a parameter, for callers
# that need private ones. A start function returns non-zero and says why on stderr when its
# service does not run afterwards; it records what it started in TUNARO_*_PID, which
# services_stop ends. Every wait is bounded.
#
# services_start sets up the shared services: TUNARO_DISPLAY names the display (empty: the X
# server picks a free number), TUNARO_RUNTIME the folder of their sockets and logs (empty: a new
# one, removed by services_stop). Only the program's start and shutdown read the session bus's
# address: a bus that is left over is harmless, and the one here is always a new one of our own.

: "${TUNARO_DISPLAY:=}"
: "${TUNARO_RUNTIME:=}"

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

services_runs() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }
services_gone() { ! services_runs "$1"; }

# services_end PID: ends a process this shell started (one that was stopped by a signal too),
# and waits until it has gone; one that does not end within 5 s is killed.
services_end() {
    local pid=$1
    services_runs "$pid" || { wait "$pid" 2>/dev/null; return 0; }
    kill -CONT "$pid" 2>/dev/null
    kill -TERM "$pid" 2>/dev/null
    services_wait 50 services_gone "$pid" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

services_display_answers() { xdpyinfo -display "$1" >/dev/null 2>&1; }

# services_xvfb_start DISPLAY DIR: Xvfb on DISPLAY (empty: on a free number the server picks
# itself), logging into DIR, and DISPLAY exported. The server writes its number once it accepts
# connections, so nothing probes it meanwhile; it never resets when its last client goes, so a
# client that leaves cannot take a window manager that is connecting down with it. A number
# another server holds fails at once.
services_xvfb_start() {
    local display=${1:-} dir=$2 fd pid number=
    local args=(-displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp)
    [ -n "$display" ] && args=("$display" "${args[@]}")
    exec {fd}< <(exec Xvfb "${args[@]}" 3>&1 >"$dir/xvfb.log" 2>&1 </dev/null)
    pid=$!
    read -r -t 30 -u "$fd" number
    exec {fd}<&-
    if [ -z "$number" ] || ! services_runs "$pid"; then
        services_end "$pid"
        echo "services: Xvfb did not start${display:+ on $display}: $(tail -n 3 "$dir/xvfb.log" 2>/dev/null)" >&2
        return 1
    fi
    export DISPLAY=:$number
    TUNARO_XVFB_PID=$pid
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
        DISPLAY=$display jwm -f "$dir/jwmrc" >>"$dir/jwm.log" 2>&1 </dev/null &
        TUNARO_JWM_PID=$!
        services_wait 150 services_wm_ready "$display" "$TUNARO_JWM_PID"
        services_wm_runs "$display" && return 0
        services_end "$TUNARO_JWM_PID"
    done
    unset TUNARO_JWM_PID
    echo "services: no window manager on $display: $(tail -n 5 "$dir/jwm.log" 2>/dev/null)" >&2
    return 1
}

# Ready once it runs, or plainly not starting once it has ended.
services_wm_ready() {
    services_wm_runs "$1" || ! services_runs "$2"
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

# services_pulse_exec DIR [EXIT_IDLE_SECONDS]: becomes a headless PulseAudio with the null sink
# test_sink at DIR (see services_sound_server_address), logging into DIR/pulse.log; for a
# caller that starts it as its own child (`services_pulse_exec DIR &`). It runs in the
# foreground with ordinary scheduling: a realtime server that overruns its CPU limit is killed
# by the kernel without a word in its log. Its home and configuration are its own, and it
# neither reaches for a display nor starts a session bus. The sink does not rewind: the monitor of
# one that does cannot take back what it recorded before a rewind, so a recording there would
# lose or repeat frames where a stream starts or pauses, whatever the player (measured by
# scripts/measure-rewinding-sink).
services_pulse_exec() {
    services_sound_server_address "$1"
    mkdir -p "$1/pulse-home" "$1/pulse-config"
    unset DISPLAY
    HOME=$1/pulse-home XDG_CONFIG_HOME=$1/pulse-config exec pulseaudio \
        --daemonize=no --realtime=no --high-priority=no --system=no -n --use-pid-file=no \
        --exit-idle-time="${2:--1}" --log-target=stderr \
        --load="module-native-protocol-unix auth-anonymous=1" \
        --load="module-null-sink sink_name=test_sink rate=44100 channels=2 norewinds=1" \
        </dev/null >>"$1/pulse.log" 2>&1
}

# services_pulse_wait PID: waits until the server PID, started at the address exported here,
# answers with its sink; non-zero, saying why, when it does not.
services_pulse_wait() {
    services_wait 100 services_pulse_ready "$1"
    services_runs "$1" && services_sink_ready && return 0
    echo "services: no sound server with the null sink test_sink at $PULSE_SERVER" \
        "(log: $XDG_RUNTIME_DIR/pulse.log: $(tail -n 3 "$XDG_RUNTIME_DIR/pulse.log" 2>/dev/null))" >&2
    return 1
}

# Ready once it answers, or plainly not starting once it has ended.
services_pulse_ready() { services_sink_ready || ! services_runs "$1"; }

# services_pulse_start DIR [EXIT_IDLE_SECONDS]: the server of services_pulse_exec as a child of
# this shell (TUNARO_PULSE_PID), unless one answers at DIR already. By default it never ends by
# itself; a caller that may be killed before it stops the server gives it a time after which
# an idle server ends.
services_pulse_start() {
    services_sound_server_address "$1"
    pactl info >/dev/null 2>&1 && return 0
    services_pulse_exec "$1" "${2:-}" &
    local pid=$!
    if ! services_pulse_wait "$pid"; then
        services_end "$pid"
        return 1
    fi
    TUNARO_PULSE_PID=$pid
}

# services_bus_start: a private session bus, so the program's bus name and an MPRIS client's view
# are the tests' own; reused while the one started here still runs. The daemon stays in the
# foreground, a child of this shell, and says its address once it listens.
services_bus_start() {
    services_runs "${TUNARO_BUS_PID:-}" && return 0
    local fd pid address=
    exec {fd}< <(exec dbus-daemon --session --nofork --nopidfile --print-address=1 </dev/null 2>/dev/null)
    pid=$!
    read -r -t 10 -u "$fd" address
    exec {fd}<&-
    if [ -z "$address" ]; then
        services_end "$pid"
        echo "services: no session bus (dbus-daemon --session did not start)" >&2
        return 1
    fi
    export DBUS_SESSION_BUS_ADDRESS=$address
    TUNARO_BUS_PID=$pid
}

services_bus_stop() {
    [ -n "${TUNARO_BUS_PID:-}" ] && services_end "$TUNARO_BUS_PID"
    unset TUNARO_BUS_PID DBUS_SESSION_BUS_ADDRESS
    return 0
}

# services_a11y_start: the accessibility bus of the session bus started here, as a desktop has
# it: at-spi2-core's launcher (a child of this shell, TUNARO_A11Y_PID) owns org.a11y.Bus and
# starts the bus, whose registry the bus starts in turn; ending the launcher ends both. It is
# started before anything asks for it, since a call to org.a11y.Bus would otherwise start one of
# the session bus's own. Accessibility is switched on the way desktops do it, by
# org.a11y.Status IsEnabled, which toolkits read when a program starts.
services_a11y_start() {
    services_runs "${TUNARO_A11Y_PID:-}" && return 0
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "services: no session bus for the accessibility bus" >&2; return 1; }
    /usr/libexec/at-spi-bus-launcher --launch-immediately </dev/null >/dev/null 2>&1 &
    TUNARO_A11Y_PID=$!
    if services_wait 100 services_a11y_ready && services_runs "$TUNARO_A11Y_PID" \
        && gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
            --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null; then
        return 0
    fi
    services_end "$TUNARO_A11Y_PID"
    unset TUNARO_A11Y_PID
    echo "services: no accessibility bus (at-spi-bus-launcher did not take org.a11y.Bus)" >&2
    return 1
}

services_a11y_ready() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true
}

# The shared services. Every service is tried, so one message names each that does not run.
# Called again, it reuses what it started and brings back what has gone away.
services_start() {
    local failed=0
    if [ -z "$TUNARO_RUNTIME" ]; then
        TUNARO_RUNTIME=$(mktemp -d "${TMPDIR:-/tmp}/tunaro-services.XXXXXX") || return 1
        TUNARO_RUNTIME_MADE=$TUNARO_RUNTIME
    fi
    mkdir -p -m 700 "$TUNARO_RUNTIME"
    if services_runs "${TUNARO_XVFB_PID:-}"; then
        : # ours, still running; DISPLAY names it
    elif [ -n "$TUNARO_DISPLAY" ] && services_display_answers "$TUNARO_DISPLAY"; then
        export DISPLAY=$TUNARO_DISPLAY # started by hand, and left to whoever started it
    elif ! services_xvfb_start "$TUNARO_DISPLAY" "$TUNARO_RUNTIME"; then
        failed=1
    fi
    if [ $failed -eq 0 ] && ! services_runs "${TUNARO_JWM_PID:-}"; then
        services_wm_start "$DISPLAY" "$TUNARO_RUNTIME" || failed=1
    fi
    services_pulse_start "$TUNARO_RUNTIME" || failed=1
    services_bus_start || failed=1
    return $failed
}

# Ends what the start functions started, and only that: first the clients, then the display.
services_stop() {
    [ -n "${TUNARO_A11Y_PID:-}" ] && services_end "$TUNARO_A11Y_PID"
    unset TUNARO_A11Y_PID
    services_bus_stop
    [ -n "${TUNARO_PULSE_PID:-}" ] && services_end "$TUNARO_PULSE_PID"
    [ -n "${TUNARO_JWM_PID:-}" ] && services_end "$TUNARO_JWM_PID"
    [ -n "${TUNARO_XVFB_PID:-}" ] && services_end "$TUNARO_XVFB_PID"
    unset TUNARO_PULSE_PID TUNARO_JWM_PID TUNARO_XVFB_PID
    if [ -n "${TUNARO_RUNTIME_MADE:-}" ]; then
        rm -rf "$TUNARO_RUNTIME_MADE"
        [ "$TUNARO_RUNTIME" = "$TUNARO_RUNTIME_MADE" ] && TUNARO_RUNTIME=
        unset TUNARO_RUNTIME_MADE
    fi
    return 0
}
source "$(dirname "${BASH_SOURCE[0]}")/desktops.sh" # the desktops besides the test rig's
source "$(dirname "${BASH_SOURCE[0]}")/pipewire.sh" # PipeWire, for the sound routes besides PulseAudio
