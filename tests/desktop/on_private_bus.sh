#!/usr/bin/env bash
# Runs a test program on a private session bus of its own (scripts/services.sh), ended afterwards.
# Usage: on_private_bus.sh PROGRAM [ARGUMENTS...]
source "$(dirname "$0")/../../scripts/services.sh"
services_bus_start || exit 1
"$@"
rc=$?
services_bus_stop
exit $rc
