#!/usr/bin/env bash
# The window as a screen reader meets it, on an accessibility bus switched on the way desktops
# switch it on (org.a11y.Status IsEnabled on the session bus, no toolkit variable): roles, names,
# texts, relations and focus events read through the AT-SPI registry by a client of its own
# (atspi_tree.py). Display, session bus and accessibility bus are the script's own.
# Usage: accessibility.sh TUNARO WAV_SEGMENTS
set -uo pipefail
source "$(dirname "$0")/lib.sh"

tunaro=$1
segments_tool=$2

e2e_init
# The accessibility bus's socket goes into the runtime folder: this run's own.
use_sound_server_address
start_display
start_bus
services_a11y_start || fail "no accessibility bus"
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY

start_app "$tunaro"
/usr/bin/python3 "$(dirname "$0")/atspi_tree.py" "$app_pid" || fail "the window as the AT-SPI client read it"
note "roles, names, texts, relations and focus events as expected over AT-SPI"
escape_ends "Escape with an AT-SPI client on the bus"
printf '%s' "$report"
exit 0
