# Sourced by scripts/test (and by hand while developing): starts and stops what the tests need,
# a virtual X display with a window manager, a headless PulseAudio with a null sink and a private
# session bus.
#   source scripts/services.sh; services_start; ...; services_stop

: "${TUNARO_DISPLAY:=:99}"
: "${TUNARO_RUNTIME:=/tmp/tunaro-test-runtime}"

services_start() {
    export DISPLAY=$TUNARO_DISPLAY
    export XDG_RUNTIME_DIR=$TUNARO_RUNTIME
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    unset PULSE_LATENCY_MSEC
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"

    if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
        Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$XDG_RUNTIME_DIR/xvfb.log" 2>&1 &
        TUNARO_XVFB_PID=$!
        for _ in $(seq 100); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    # A window manager on this display (one on another display doesn't count).
    if ! xprop -display "$DISPLAY" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        printf '%s\n' '<JWM><FocusModel>click</FocusModel><WindowStyle><Font>Sans-10</Font></WindowStyle></JWM>' \
            >"$XDG_RUNTIME_DIR/jwmrc"
        jwm -f "$XDG_RUNTIME_DIR/jwmrc" >"$XDG_RUNTIME_DIR/jwm.log" 2>&1 &
        TUNARO_JWM_PID=$!
        for _ in $(seq 50); do
            xprop -display "$DISPLAY" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.1
        done
    fi
    if ! pactl info >/dev/null 2>&1; then
        pulseaudio --daemonize=yes --exit-idle-time=-1 -n --use-pid-file=yes \
            --log-target=file:"$XDG_RUNTIME_DIR/pulse.log" \
            --load="module-native-protocol-unix auth-anonymous=1" \
            --load="module-null-sink sink_name=test_sink rate=44100 channels=2 norewinds=1" || true
        for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
        TUNARO_PULSE_STARTED=1
    fi
    pactl set-default-sink test_sink >/dev/null 2>&1 || true
    bus_start
}

# A private session bus, so the program's bus name and an MPRIS client's view are the tests' own.
bus_start() {
    [ -n "${TUNARO_BUS_PID:-}" ] && kill -0 "$TUNARO_BUS_PID" 2>/dev/null && return 0
    local address pid
    { read -r address; read -r pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    [ -n "$address" ] || return 0
    export DBUS_SESSION_BUS_ADDRESS=$address
    TUNARO_BUS_PID=$pid
}

bus_stop() {
    [ -n "${TUNARO_BUS_PID:-}" ] && kill "$TUNARO_BUS_PID" 2>/dev/null
    unset TUNARO_BUS_PID DBUS_SESSION_BUS_ADDRESS
    return 0
}

services_stop() {
    bus_stop
    [ -n "${TUNARO_PULSE_STARTED:-}" ] && pulseaudio --kill >/dev/null 2>&1
    [ -n "${TUNARO_JWM_PID:-}" ] && kill "$TUNARO_JWM_PID" 2>/dev/null
    [ -n "${TUNARO_XVFB_PID:-}" ] && kill "$TUNARO_XVFB_PID" 2>/dev/null
    unset TUNARO_PULSE_STARTED TUNARO_JWM_PID TUNARO_XVFB_PID
    return 0
}
