#!/bin/bash
# on_desktop.sh KIND COMMAND...: runs COMMAND on a desktop of its own (see scripts/desktops.sh for
# the kinds), which is ended afterwards. A desktop that does not start fails the test, saying why.
# TUNARO_TEST_XFT_DPI set, the desktop's X resources say Xft.dpi is that, as a desktop scaled in
# its settings says it to the programs it starts (RESOURCE_MANAGER on the root window).
kind=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/services.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/tunaro-desktop.XXXXXX") || exit 1
trap 'desktops_stop; rm -rf "$dir"' EXIT
if ! desktops_start "$kind" "$dir"; then
    echo "on_desktop: the $kind desktop did not start" >&2
    exit 1
fi
if [ -n "${TUNARO_TEST_XFT_DPI:-}" ] &&
    ! xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$TUNARO_TEST_XFT_DPI"; then
    echo "on_desktop: cannot set Xft.dpi on $DISPLAY" >&2
    exit 1
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
"$@"
