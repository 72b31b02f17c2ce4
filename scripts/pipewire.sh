# Sourced by scripts/services.sh: PipeWire as the tests' sound server, the way Debian 12's desktop
# runs it (pipewire, wireplumber and pipewire-pulse on a session bus), headless, with a null sink
# test_sink made through its PulseAudio interface, so that pactl and parecord work as they do
# with PulseAudio. Every process is a child of the calling shell, ended by its PID (services.sh
# sources this file, and its process helpers are used here).
#
# The route a program's sound takes to the server is chosen by TUNARO_SOUND_ROUTE:
#   pulseaudio      PulseAudio itself, through ALSA's pulse plugin (the default)
#   pipewire-pulse  PipeWire's PulseAudio interface, through ALSA's pulse plugin
#   pipewire-alsa   PipeWire's own ALSA plugin, reached through a private ALSA configuration
#                   (ALSA_CONFIG_PATH): its package conflicts with PulseAudio's, so
#                   scripts/install-deps unpacks it under TUNARO_PIPEWIRE_ALSA_DIR instead
#                   (by default the project's .cache/pipewire-alsa).
# services_stream_routes tells which plugin each playing stream came through.

: "${TUNARO_SOUND_ROUTE:=pulseaudio}"
: "${TUNARO_PIPEWIRE_ALSA_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.cache/pipewire-alsa}"

# The graph's quantum (frames a cycle) when no stream asks for less; the recorders of the tests
# ask for 20 ms, which makes it 512.
services_pipewire_quantum=1024

services_route_is_pipewire() { [ "${TUNARO_SOUND_ROUTE#pipewire-}" != "$TUNARO_SOUND_ROUTE" ]; }

# services_pipewire_alsa_config: exports ALSA_CONFIG_PATH for the pipewire-alsa route: Debian's
# configuration as a desktop without pulseaudio has it, whose "default" is PipeWire's plugin
# (made by scripts/install-deps).
services_pipewire_alsa_config() {
    local conf=$TUNARO_PIPEWIRE_ALSA_DIR/alsa.conf
    if [ ! -s "$conf" ]; then
        echo "services: PipeWire's ALSA plugin is not unpacked ($conf; scripts/install-deps test)" >&2
        return 1
    fi
    export ALSA_CONFIG_PATH=$conf
}

# services_expected_route: the route services_stream_routes tells of a program's stream on
# TUNARO_SOUND_ROUTE.
services_expected_route() {
    if [ "$TUNARO_SOUND_ROUTE" = pipewire-alsa ]; then echo pipewire-alsa; else echo alsa-pulse; fi
}

# services_stream_routes: the route each stream playing into the server came through, one line
# each, as "ROUTE NAME": pipewire-alsa for PipeWire's ALSA plugin ("PipeWire ALSA [NAME]"),
# alsa-pulse for ALSA's pulse plugin ("ALSA plug-in [NAME]"), other for anything else (the
# recorders' streams are not listed: they record, not play).
services_stream_routes() {
    LC_ALL=C pactl list sink-inputs 2>/dev/null | sed -n 's/^[[:space:]]*application\.name = "\(.*\)"$/\1/p' |
        while IFS= read -r name; do
            case $name in
            "PipeWire ALSA ["*"]") echo "pipewire-alsa ${name#PipeWire ALSA }" ;;
            "ALSA plug-in ["*"]") echo "alsa-pulse ${name#ALSA plug-in }" ;;
            *) echo "other $name" ;;
            esac
        done
}

# services_pipewire_exec DIR: becomes PipeWire with DIR as its runtime directory (see
# services_sound_server_address), logging into DIR; for a caller that starts it as its own child
# (`services_pipewire_exec DIR &`), whose PID is then the server's. A session bus, wireplumber
# and pipewire-pulse of its own start beside it and end once it has gone. The graph runs at the
# sink's rate, 44.1 kHz, so nothing is resampled on its way to the sink; its default quantum is
# services_pipewire_quantum, PipeWire's own, written out so it is known. Home, configuration and
# state are the server's own: nothing remembered from another run (such as a default sink)
# applies.
services_pipewire_exec() {
    local dir=$1 fd address
    services_sound_server_address "$dir"
    mkdir -p "$dir/pw-home" "$dir/pw-config/pipewire/pipewire.conf.d" "$dir/pw-state"
    printf 'context.properties = { default.clock.rate = 44100 default.clock.allowed-rates = [ 44100 ]
        default.clock.quantum = %s }\n' "$services_pipewire_quantum" \
        >"$dir/pw-config/pipewire/pipewire.conf.d/tunaro-rate.conf"
    export HOME=$dir/pw-home XDG_CONFIG_HOME=$dir/pw-config XDG_STATE_HOME=$dir/pw-state
    unset DISPLAY
    exec {fd}< <(exec dbus-daemon --session --nofork --nopidfile --print-address=1 </dev/null 2>/dev/null)
    local bus=$!
    read -r -t 10 -u "$fd" address
    exec {fd}<&-
    export DBUS_SESSION_BUS_ADDRESS=$address
    local self=$BASHPID # this shell's, which becomes the server's (read here, not in the child)
    services_pipewire_companions "$dir" "$self" "$bus" </dev/null >>"$dir/pipewire.log" 2>&1 &
    # Its nodes' log at level debug tells each cycle of the graph that did not finish in time
    # ("graph not finished", naming the late nodes "client too slow"): the sink then plays a
    # cycle of silence in place of what a late node had, however much its client had written.
    # Tests read it (services_graph_misses). About 1 MB a minute of playing.
    PIPEWIRE_DEBUG=${PIPEWIRE_DEBUG:-W,pw.node:D} exec pipewire </dev/null >>"$dir/pipewire.log" 2>&1
}

# services_pipewire_companions DIR SERVER_PID BUS_PID: wireplumber and pipewire-pulse once the
# server listens, then the null sink; ends them and the bus once the server has gone.
services_pipewire_companions() {
    local dir=$1 server=$2 bus=$3 wp pp
    services_wait 100 test -S "$dir/pipewire-0"
    wireplumber </dev/null >>"$dir/wireplumber.log" 2>&1 &
    wp=$!
    pipewire-pulse </dev/null >>"$dir/pipewire-pulse.log" 2>&1 &
    pp=$!
    services_wait 100 pactl info >/dev/null 2>&1 &&
        pactl load-module module-null-sink sink_name=test_sink rate=44100 channels=2 >/dev/null
    while services_runs "$server"; do sleep 0.2; done
    services_end "$pp"
    services_end "$wp"
    kill "$bus" 2>/dev/null
}

# services_pipewire_start DIR: the server of services_pipewire_exec as a child of this shell
# (TUNARO_PULSE_PID, which services_stop ends like PulseAudio), unless one answers at DIR
# already; for the pipewire-alsa route, ALSA's configuration too.
services_pipewire_start() {
    services_sound_server_address "$1"
    if [ "$TUNARO_SOUND_ROUTE" = pipewire-alsa ]; then
        services_pipewire_alsa_config || return 1
    fi
    pactl info >/dev/null 2>&1 && return 0
    services_pipewire_exec "$1" &
    local pid=$!
    if ! services_wait 150 services_pipewire_ready "$pid" || ! services_runs "$pid"; then
        services_end "$pid"
        echo "services: no PipeWire with the null sink test_sink at $PULSE_SERVER" \
            "(logs in $1: $(tail -n 3 "$1/pipewire.log" 2>/dev/null))" >&2
        return 1
    fi
    TUNARO_PULSE_PID=$pid
}

# services_graph_misses DIR: how many cycles the graph of the PipeWire at DIR has not finished in
# time while a stream other than the sink and its recorders (parecord) was running (0 for
# PulseAudio, which keeps no such count).
services_graph_misses() { services_graph_missed misses "$1"; }

# services_graph_missed_frames DIR: the frames those cycles held, each cycle's quantum as the log
# line that tells it names it ("quantum:512"): what the sink played as silence in their place.
# A line without it counts as the configured default quantum (services_pipewire_exec).
services_graph_missed_frames() { services_graph_missed frames "$1"; }

services_graph_missed() {
    local log=$2/pipewire.log
    [ -f "$log" ] || { echo 0; return; }
    awk -v what="$1" -v default_quantum="$services_pipewire_quantum" '
        /node_update_state\(\)\] \(/ {
            name = $0; sub(/.*node_update_state\(\)\] \(/, "", name); sub(/\) [a-z]+ -> [a-z]+.*/, "", name)
            if (name ~ /^(test_sink|parecord)-/) next
            if ($NF == "running" && !(name in running)) { running[name] = 1; streams++ }
            else if ($NF != "running" && (name in running)) { delete running[name]; streams-- }
        }
        /graph not finished/ && streams > 0 {
            misses++
            q = default_quantum
            if (match($0, /quantum:[0-9]+/)) q = substr($0, RSTART + 8, RLENGTH - 8)
            frames += q
        }
        END { print (what == "frames" ? frames : misses) + 0 }' "$log"
}

# services_route_known_loss_frames: frames a pause, or a cycle PipeWire logged as missed, may cost
# on TUNARO_SOUND_ROUTE beyond what the graph itself lost: 0, but on pipewire-alsa 4096. PipeWire's
# own ALSA plugin hands the graph its data in chunks of that size (its avail moves in those
# steps), and on a loaded machine a pause, or a missed cycle, now and then loses up to one such
# chunk that the device had counted as heard. A fault of the device on that route not yet
# mended: the tests allow it there, and say so each time it happens.
services_route_known_loss_frames() {
    if [ "$TUNARO_SOUND_ROUTE" = pipewire-alsa ]; then echo 4096; else echo 0; fi
}

# services_late_nodes DIR: the nodes PipeWire at DIR has named late, once each.
services_late_nodes() {
    sed -n 's/.*dump_states()] (\(.*\)) client too slow.*/\1/p' "$1/pipewire.log" 2>/dev/null | sort -u
}

# Ready once its sink is the default, or plainly not starting once it has ended.
services_pipewire_ready() { services_sink_ready || ! services_runs "$1"; }
