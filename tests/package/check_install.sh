#!/usr/bin/env bash
# What reaches a desktop: the files of an install and of the Debian package.
#   check_install.sh install BUILD_DIR VERSION
#                          cmake --install with DESTDIR: program, desktop entry, icons, manual
#                          page, copyright, changelog, AppStream metadata (appstreamcli)
#   check_install.sh deb BUILD_DIR VERSION
#                          cpack -G DEB: control fields, dependencies, file list, the same
#                          files, and Debian's own checker (lintian) finding no error or warning
set -uo pipefail
mode=$1
build=$2
version=${3:-}

source_dir=$(cd "$(dirname "$0")/../.." && pwd)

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
    # A file manager's "Open with" passes the one file it opens.
    [ "${exec_line#* }" = %f ] || fail "Exec '$exec_line' does not take one file (%f)"
    local size
    for size in 32 48 64 128 256; do
        icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$(key Icon).png
        [ -f "$icon" ] || fail "Icon '$(key Icon)' is not in the hicolor theme at ${size}x${size}"
        # PNG signature, then the IHDR chunk's width and height (big-endian, below 65536).
        [ "$(od -An -tx1 -j0 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the $size icon is not a PNG"
        [ "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')" \
          = "0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))" ] \
            || fail "the $size icon is not $size x $size"
    done
}

# What Debian and software centres read under the prefix $1: the machine-readable copyright,
# naming the MIT (Expat) licence with the text of LICENSE, a changelog whose newest entry is
# this version, a manual page that man renders without a warning and that names the file
# argument, the exit codes, the MPRIS name and the licence, and AppStream metadata that says
# MIT and that appstreamcli accepts together with the desktop entry and icons beside it.
check_documents() {
    local prefix=$1 doc=$1/share/doc/tunaro page
    head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        || fail "the copyright file is not in the machine-readable format"
    grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file does not name the Expat licence"
    # The licence's text, as DEP-5 indents it (a leading space, " ." for an empty line).
    sed -n '/^ Permission/,$p' "$doc/copyright" | sed 's/^ \.$//; s/^ //' >"$work/licence.txt"
    sed -n '/^Permission/,$p' "$source_dir/LICENSE" | cmp -s - "$work/licence.txt" \
        || fail "the copyright file's licence text differs from LICENSE"
    [ "$(gzip -dc "$doc/changelog.gz" | head -n 1 | sed -n 's/^tunaro (\([^)]*\)).*/\1/p')" = "$version" ] \
        || fail "the changelog's newest entry is not version $version: $(gzip -dc "$doc/changelog.gz" | head -n 1)"
    page=$prefix/share/man/man1/tunaro.1.gz
    [ -f "$page" ] || fail "no manual page at $page"
    MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man cannot render the page"
    [ ! -s "$work/man.err" ] || fail "man warns: $(cat "$work/man.err")"
    for words in 'tunaro \[FILE\]' 'EXIT STATUS' 'MIT *licence' '^ *2 ' '^ *255 ' 'org\.mpris\.MediaPlayer2\.tunaro'; do
        grep -q "$words" "$work/man.txt" || fail "the manual page lacks '$words'"
    done
    local metainfo
    metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml) || fail "no AppStream metadata"
    grep -q '<launchable type="desktop-id">tunaro.desktop</launchable>' "$metainfo" \
        || fail "the AppStream metadata does not launch tunaro.desktop"
    grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the AppStream metadata does not say MIT"
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 \
        || { cat "$work/appstream.log" >&2; fail "appstreamcli rejects $metainfo"; }
    appstreamcli validate-tree --no-net "$(dirname "$prefix")" >"$work/appstream.log" 2>&1 \
        || { cat "$work/appstream.log" >&2; fail "appstreamcli rejects the installed tree"; }
}

# The regular files under $1, relative to it, sorted.
files_under() { (cd "$1" && find . -type f -o -type l | sort); }

expected_files="./usr/bin/tunaro
./usr/share/applications/tunaro.desktop
./usr/share/doc/tunaro/changelog.gz
./usr/share/doc/tunaro/copyright
./usr/share/icons/hicolor/128x128/apps/tunaro.png
./usr/share/icons/hicolor/256x256/apps/tunaro.png
./usr/share/icons/hicolor/32x32/apps/tunaro.png
./usr/share/icons/hicolor/48x48/apps/tunaro.png
./usr/share/icons/hicolor/64x64/apps/tunaro.png
./usr/share/man/man1/tunaro.1.gz
./usr/share/metainfo/invalid.tunaro.tunaro.metainfo.xml"

case $mode in
install)
    DESTDIR=$work/dest cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
        || { cat "$work/install.log" >&2; fail "cmake --install"; }
    [ "$(files_under "$work/dest")" = "$expected_files" ] \
        || fail "installed files differ:"$'\n'"$(files_under "$work/dest")"
    check_desktop_files "$work/dest/usr"
    check_documents "$work/dest/usr"
    echo "ok: install puts the program, the desktop entry, the icons and the documents under DESTDIR/usr"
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
    # What the program links (libqt6gui6 holds the platform plugin for X), and what it needs
    # without linking: the ALSA plugin that reaches the sound server, Qt's Chinese texts, a font
    # with Chinese characters. Not Qt's VNC and touch plugins, which the program never loads.
    for need in libqt6widgets6 libqt6gui6 libqt6core6 libqt6dbus6 libmpg123-0 libasound2 libgif7 libuchardet0 \
                qt6-translations-l10n libasound2-plugins; do
        grep -qx "$need" <<<"$depends" || fail "Depends lacks $need"
    done
    if grep -qx qt6-qpa-plugins <<<"$depends"; then
        fail "Depends names qt6-qpa-plugins, which the program never loads"
    fi
    grep -q 'fonts-wqy-microhei' <<<"$depends" || fail "Depends lacks a CJK font"
    # Qt's Wayland plugin, for a Wayland session without XWayland.
    [ "$(field Recommends)" = qt6-wayland ] || fail "Recommends is '$(field Recommends)', expected qt6-wayland"
    dpkg-deb -x "$deb" "$work/root" || fail "cannot unpack the package"
    [ "$(files_under "$work/root")" = "$expected_files" ] \
        || fail "packaged files differ:"$'\n'"$(files_under "$work/root")"
    check_desktop_files "$work/root/usr"
    check_documents "$work/root/usr"
    readelf -S "$work/root/usr/bin/tunaro" | grep -q '\.debug_info' && fail "the packaged program keeps its debugging information"
    # Debian's checker: no error and no warning (notes and pedantic hints are allowed).
    lintian --no-cfg --fail-on error,warning "$deb" >"$work/lintian.log" 2>"$work/lintian.err" \
        || { cat "$work/lintian.log" "$work/lintian.err" >&2; fail "lintian reports errors or warnings, or did not run"; }
    grep -E '^(E|W): ' "$work/lintian.log" && fail "lintian reports errors or warnings"
    echo "ok: $(basename "$deb")"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
