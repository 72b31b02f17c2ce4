# Sourced by scripts/services.sh: starts the desktops people run besides the test rig's, each
# headless and private to one run, for the tests that check the window under them.
#   desktops_start KIND DIR || exit 1; ...; desktops_stop
# KIND is one of
#   jwm, mutter-x11, xfwm4, kwin-x11
#                           an Xvfb display (a free number the server picks) with that window
#                           manager; DISPLAY is exported
#   bare                    an Xvfb display with no window manager
#   weston-xwayland         weston with XWayland; DISPLAY (XWayland's) and WAYLAND_DISPLAY exported
#   weston                  weston alone; WAYLAND_DISPLAY exported
#   mutter-wayland          GNOME's compositor as a Wayland session, with the XWayland it starts
#                           for X11 programs; DISPLAY, XAUTHORITY and WAYLAND_DISPLAY exported
# DIR is the run's own folder: logs, the private session bus's socket and, for weston, the
# runtime directory of the Wayland compositors (XDG_RUNTIME_DIR is exported). Every part is a child of the calling shell,
# started with a known PID and ended by that PID. A start that fails says why on stderr,
# ends what it started and returns non-zero; every wait is bounded.

DESKTOPS_PIDS=()

# desktops_fail MESSAGE LOG: says why a start failed, with the end of the part's log, and ends
# what was started.
desktops_fail() {
    echo "desktops: $1${2:+: $(tail -n 5 "$2" 2>/dev/null)}" >&2
    desktops_stop
    return 1
}

# A private session bus: mutter and xfwm4 keep their settings and names on one. Desktop
# accessibility would start a bus of its own that outlives the run, so it is off.
desktops_bus_start() {
    local dir=$1 pid
    desktops_bus_ready() { [ -s "$dir/bus.address" ] || services_gone "$pid"; }
    dbus-daemon --session --nofork --print-address=3 --address="unix:path=$dir/bus" \
        3>"$dir/bus.address" >"$dir/bus.log" 2>&1 </dev/null &
    pid=$!
    DESKTOPS_PIDS+=("$pid")
    services_wait 50 desktops_bus_ready
    [ -s "$dir/bus.address" ] || return 1
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus.address") NO_AT_BRIDGE=1
}

# desktops_adopt VAR: what a services start function just recorded in VAR becomes this desktop's
# (ended by desktops_stop), and VAR gets back what it held before, a shared service's PID.
desktops_adopt() {
    DESKTOPS_PIDS+=("${!1}")
    printf -v "$1" '%s' "${2:-}"
}

# An Xvfb display on a free number, DISPLAY exported once it accepts connections.
desktops_xvfb_start() {
    local shared=${TUNARO_XVFB_PID:-}
    services_xvfb_start "" "$1" || return 1
    desktops_adopt TUNARO_XVFB_PID "$shared"
}

# desktops_wm_start DIR COMMAND...: a window manager on DISPLAY, ready once it names itself on the
# root window.
desktops_wm_start() {
    local dir=$1 log=$1/wm.log pid
    shift
    "$@" >"$log" 2>&1 </dev/null &
    pid=$!
    DESKTOPS_PIDS+=("$pid")
    services_wait 150 services_wm_ready "$DISPLAY" "$pid"
    services_wm_runs "$DISPLAY" || desktops_fail "$1 did not start on $DISPLAY" "$log"
}

# desktops_weston_start DIR [--xwayland]: its output at TUNARO_WESTON_SCALE (default 1) device
# pixels to the surface pixel, a 1024 x 768 screen in surface pixels.
desktops_weston_start() {
    local dir=$1 xwayland=${2:-} pid log=$1/weston.log
    export XDG_RUNTIME_DIR=$dir WAYLAND_DISPLAY=wayland-tunaro
    chmod 700 "$dir"
    # --debug: any client may take a screenshot (weston-screenshooter), as the tests do.
    weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 --scale="${TUNARO_WESTON_SCALE:-1}" --debug \
        --socket="$WAYLAND_DISPLAY" --log="$log" --idle-time=0 $xwayland </dev/null >/dev/null 2>&1 &
    pid=$!
    DESKTOPS_PIDS+=("$pid")
    desktops_weston_ready() {
        services_gone "$pid" || { [ -S "$dir/$WAYLAND_DISPLAY" ] \
            && { [ -z "$xwayland" ] || grep -q 'xserver listening on display' "$log"; }; }
    }
    services_wait 150 desktops_weston_ready
    services_runs "$pid" && [ -S "$dir/$WAYLAND_DISPLAY" ] || { desktops_fail "weston did not start" "$log"; return 1; }
    [ -n "$xwayland" ] || return 0
    # XWayland listens on the first free display number, which weston writes in its log; the
    # server itself starts at the first X client.
    local number
    number=$(sed -n 's/.*xserver listening on display :\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    [ -n "$number" ] || { desktops_fail "weston started no XWayland" "$log"; return 1; }
    export DISPLAY=:$number
}

# desktops_mutter_wayland_start DIR: mutter as a headless Wayland session on the session bus
# already started, ready once its XWayland has a window manager on it (mutter itself).
desktops_mutter_wayland_start() {
    local dir=$1 pid log=$1/mutter.log number
    export XDG_RUNTIME_DIR=$dir WAYLAND_DISPLAY=wayland-tunaro
    chmod 700 "$dir"
    mutter --wayland --headless --virtual-monitor 1024x768 --wayland-display="$WAYLAND_DISPLAY" \
        --sm-disable >"$log" 2>&1 </dev/null &
    pid=$!
    DESKTOPS_PIDS+=("$pid")
    # The X display number is the first free one, which mutter writes in its log; the X server's
    # key is a file of its own in the runtime directory.
    desktops_mutter_named() {
        services_gone "$pid" || { grep -q 'Using public X11 display' "$log" \
            && compgen -G "$dir/.mutter-Xwaylandauth.*" >/dev/null; }
    }
    services_wait 150 desktops_mutter_named
    number=$(sed -n 's/.*Using public X11 display :\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    [ -n "$number" ] || { desktops_fail "mutter started no XWayland" "$log"; return 1; }
    export DISPLAY=:$number XAUTHORITY
    XAUTHORITY=$(ls "$dir"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
    services_wait 150 services_wm_ready "$DISPLAY" "$pid"
    services_wm_runs "$DISPLAY" || { desktops_fail "mutter's XWayland did not start on $DISPLAY" "$log"; return 1; }
}

desktops_start() {
    local kind=$1 dir=$2
    DESKTOPS_PIDS=()
    mkdir -p -m 700 "$dir" || return 1
    case $kind in
    bare | jwm | mutter-x11 | xfwm4 | kwin-x11)
        desktops_xvfb_start "$dir" || { desktops_fail "Xvfb did not start" "$dir/xvfb.log"; return 1; }
        ;;&
    mutter-x11 | xfwm4 | kwin-x11 | mutter-wayland)
        desktops_bus_start "$dir" || { desktops_fail "no session bus" "$dir/bus.log"; return 1; }
        ;;&
    jwm)
        local shared=${TUNARO_JWM_PID:-}
        services_wm_start "$DISPLAY" "$dir" || { desktops_fail "jwm did not start on $DISPLAY"; return 1; }
        desktops_adopt TUNARO_JWM_PID "$shared" ;;
    mutter-x11) desktops_wm_start "$dir" mutter --x11 --replace --sm-disable --display="$DISPLAY" ;;
    bare) ;;
    xfwm4) desktops_wm_start "$dir" xfwm4 --display="$DISPLAY" --compositor=off ;;
    # KDE Plasma's window manager, its compositing off as on a machine without 3D.
    kwin-x11) KWIN_COMPOSE=N QT_QPA_PLATFORM=xcb desktops_wm_start "$dir" kwin_x11 --replace ;;
    weston-xwayland) desktops_weston_start "$dir" --xwayland ;;
    weston) desktops_weston_start "$dir" ;;
    mutter-wayland) desktops_mutter_wayland_start "$dir" ;;
    *) echo "desktops: no desktop called $kind" >&2; return 1 ;;
    esac
}

# Ends what desktops_start started, the last started first.
desktops_stop() {
    local i
    for ((i = ${#DESKTOPS_PIDS[@]} - 1; i >= 0; i--)); do
        services_end "${DESKTOPS_PIDS[i]}"
    done
    DESKTOPS_PIDS=()
    return 0
}
