#!/usr/bin/env bash
# What reaches a desktop: the files of an install and of the Debian package.
#   check_install.sh install BUILD_DIR   cmake --install with DESTDIR: program, desktop entry, icon
#   check_install.sh deb BUILD_DIR VERSION
#                                         cpack -G DEB: control fields, dependencies, file list
set -uo pipefail
mode=$1
build=$2
version=${3:-}

work=$(mktemp -d /tmp/tunaro-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The desktop entry and the icon under the prefix $1: the entry validates, names the program
# and the icon that are there, and offers itself for MP3 files.
check_desktop_files() {
    local prefix=$1 entry icon exec_line
    entry=$prefix/share/applications/tunaro.desktop
    [ -f "$entry" ] || fail "no desktop entry at $entry"
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
    key() { sed -n "s/^$1=//p" "$entry"; }
    [ "$(key Name)" = Tunaro ] || fail "Name is '$(key Name)'"
    [ "$(key Type)" = Application ] || fail "Type is '$(key Type)'"
    [[ ";$(key MimeType)" == *";audio/mpeg;"* ]] || fail "MimeType '$(key MimeType)' lacks audio/mpeg"
    [[ ";$(key Categories)" == *";AudioVideo;"* ]] || fail "Categories '$(key Categories)' lack AudioVideo"
    exec_line=$(key Exec)
    [ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec '$exec_line' names no installed program"
    icon=$prefix/share/icons/hicolor/32x32/apps/$(key Icon).png
    [ -f "$icon" ] || fail "Icon '$(key Icon)' is not in the hicolor theme at 32x32"
    # PNG signature, then the IHDR chunk's width and height.
    [ "$(od -An -tx1 -j0 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is not a PNG"
    [ "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')" = "0 0 0 32 0 0 0 32" ] \
        || fail "the icon is not 32 x 32"
}

# The regular files under $1, relative to it, sorted.
files_under() { (cd "$1" && find . -type f -o -type l | sort); }

expected_files="./usr/bin/tunaro
./usr/share/applications/tunaro.desktop
./usr/share/icons/hicolor/32x32/apps/tunaro.png"

case $mode in
install)
    DESTDIR=$work/dest cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
        || { cat "$work/install.log" >&2; fail "cmake --install"; }
    [ "$(files_under "$work/dest")" = "$expected_files" ] \
        || fail "installed files differ:"$'\n'"$(files_under "$work/dest")"
    check_desktop_files "$work/dest/usr"
    echo "ok: install puts the program, the desktop entry and the icon under DESTDIR/usr"
    ;;
deb)
    (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) \
        || { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
    debs=("$work"/out/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
    deb=${debs[0]}
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = tunaro ] || fail "Package is '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    [ -n "$(field Description)" ] || fail "no Description"
    # Each dependency's package names, alternatives joined by '|', versions dropped.
    depends=$(field Depends | tr ',' '\n' | sed 's/([^)]*)//g; s/[[:space:]]//g')
    echo "Depends: $(field Depends)"
    # What the program links, and what it needs without linking: the platform plugin for X, the
    # ALSA plugin that reaches the sound server, Qt's Chinese texts, a font with Chinese characters.
    for need in libqt6widgets6 libqt6gui6 libqt6core6 libqt6dbus6 libmpg123-0 libasound2 libgif7 \
                qt6-qpa-plugins qt6-translations-l10n libasound2-plugins; do
        grep -qx "$need" <<<"$depends" || fail "Depends lacks $need"
    done
    grep -q 'fonts-wqy-microhei' <<<"$depends" || fail "Depends lacks a CJK font"
    dpkg-deb -x "$deb" "$work/root" || fail "cannot unpack the package"
    [ "$(files_under "$work/root")" = "$expected_files" ] \
        || fail "packaged files differ:"$'\n'"$(files_under "$work/root")"
    check_desktop_files "$work/root/usr"
    readelf -S "$work/root/usr/bin/tunaro" | grep -q '\.debug_info' && fail "the packaged program keeps its debugging information"
    echo "ok: $(basename "$deb")"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
