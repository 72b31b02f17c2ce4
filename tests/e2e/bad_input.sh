#!/usr/bin/env bash
# Bad input through the real program, as a user gives it: a name typed (or pasted, where it
# cannot be typed) into 编辑框1, then 播放. For every case:
#   - no message box or other window appears;
#   - the window answers at once (the program hands over its selection within the bound, which
#     it can do only from its event loop, so the 播放 handler has returned);
#   - the animation goes on (图片框1 shows another frame 300 ms later);
#   - the sound server's null sink stays silent, except for the few cases that are good audio
#     under an unusual name or a file cut short, which play what they hold;
#   - 播放 of a good short file afterwards plays it.
# Prints a table of what each case gave.
#
# One program instance serves the whole table. It runs as root only without the right to read
# every file (capabilities DAC_OVERRIDE and DAC_READ_SEARCH dropped), as a user would, so that
# a file without read permission is one.
# Usage: bad_input.sh TUNARO WAV_SEGMENTS
set -uo pipefail
source "$(dirname "$0")/lib.sh"

tunaro=$1
segments_tool=$2
answer_bound_ms=1500

e2e_init
start_display
start_pulse

# The good file played after each case (440 Hz) and the audio hidden in bad cases (660 Hz).
good="$work/good.mp3"
make_tone "$good" 0.5 440
make_tone "$work/t660.mp3" 1 660
t660_size=$(stat -c %s "$work/t660.mp3")

mkdir "$work/dir.mp3"
mkfifo "$work/fifo.mp3"
: >"$work/empty.mp3"
cp "$work/t660.mp3" "$work/locked.mp3" && chmod 000 "$work/locked.mp3"
head -c 3000 "$work/t660.mp3" >"$work/short.mp3"
# Cut in the middle of a frame, half-way through: the first half plays and the file ends.
head -c $((t660_size / 2 + 211)) "$work/t660.mp3" >"$work/half.mp3"
# The same random bytes every run.
openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 0 </dev/zero 2>/dev/null \
    | head -c 200000 >"$work/random.mp3"
# A version-3 tag whose size (256 MB) points far past the end, in front of good audio.
{ printf 'ID3\003\000\000\177\177\177\177'; cat "$work/t660.mp3"; } >"$work/tag-past-end.mp3"
# MPEG-1 Layer I, 128 kbit/s, 44,100 Hz, stereo: 136-byte frames (no encoder makes Layer I).
{ printf '\377\377\100\000'; head -c 132 /dev/zero; } >"$work/frame1"
for _ in $(seq 400); do cat "$work/frame1"; done >"$work/layer1.mp3"
# Good audio under a name with bytes that are not UTF-8.
bad_utf8=$work/$'bad-\xff\xfe-name.mp3'
cp "$work/t660.mp3" "$bad_utf8"
# Good audio at the end of a path of exactly 4,000 bytes (components of 200 bytes).
long=$work/long
while [ $((${#long} + 201 + 20)) -le 4000 ]; do long=$long/$(printf 'd%.0s' $(seq 200)); done
mkdir -p "$long"
long_file=$long/$(printf 'f%.0s' $(seq $((4000 - ${#long} - 5))))".mp3"
[ "$(printf '%s' "$long_file" | wc -c)" -eq 4000 ] || fail "could not make a path of 4,000 bytes"
cp "$work/t660.mp3" "$long_file"
too_long=$long_file/$(printf 'x%.0s' $(seq 200))/$(printf 'y%.0s' $(seq 200))/$(printf 'z%.0s' $(seq 600))
# Good audio whose name ends with a space.
cp "$work/t660.mp3" "$work/trailing.mp3 "

# case label | how the name gets into the box | name | expected: silent, or HZ:MS of sound
labels=() ways=() names=() expects=()
add() { labels+=("$1"); ways+=("$2"); names+=("$3"); expects+=("$4"); }
add "missing file"                 type  "$work/no such file.mp3"        silent
add "directory"                    type  "$work/dir.mp3"                 silent
add "FIFO"                         type  "$work/fifo.mp3"                silent
add "/dev/zero"                    type  "/dev/zero"                     silent
add "no read permission"           type  "$work/locked.mp3"              silent
add "empty file"                   type  "$work/empty.mp3"               silent
add "truncated to 3000 bytes"      type  "$work/short.mp3"               660:130
add "truncated mid-frame, half"    type  "$work/half.mp3"                660:500
add "random bytes"                 type  "$work/random.mp3"              silent
add "ID3v2 size past the end"      type  "$work/tag-past-end.mp3"        silent
add "Layer I"                      type  "$work/layer1.mp3"              silent
add "name not valid UTF-8"         paste "$bad_utf8"                     silent
add "path of 4000 bytes"           paste "$long_file"                    660:1000
add "path of 5000+ bytes"          paste "$too_long"                     silent
add "spaces around a good path"    type  " $work/t660.mp3 "              silent
add "file name ending in a space"  type  "$work/trailing.mp3 "           660:1000

launcher=()
if [ "$(id -u)" -eq 0 ]; then
    launcher=(setpriv --bounding-set -dac_override,-dac_read_search)
    "${launcher[@]}" cat "$work/locked.mp3" >/dev/null 2>&1 && fail "cannot drop the right to read every file"
fi
start_app "${launcher[@]}" "$tunaro"

# Enters a name and selects it, so the program holds the selection that answer_ms asks for.
enter() { # enter WAY NAME
    if [ "$1" = paste ]; then paste_path "$2"; else type_path "$2"; fi
    xdotool key ctrl+a
}

on_fail() { [ -n "${table:-}" ] && printf '%s' "$table" >&2; }
table=$(printf '%-28s %-9s %-22s %-7s %-7s %-6s %-5s\n' case expected heard answer_ms windows anim next)$'\n'
failures=0
for i in "${!labels[@]}"; do
    label=${labels[$i]} expect=${expects[$i]}
    cap="$work/cap$i.wav"
    enter "${ways[$i]}" "${names[$i]}"
    start_capture "$cap"

    click_play
    answer=$(answer_ms 5)
    # The user waits: a moment, or until what the case holds has played.
    if [ "$expect" = silent ]; then sleep 0.8; else sleep $((${expect#*:} / 1000 + 1)); fi
    windows=$(other_windows)
    anim=no
    animation_runs && anim=yes

    enter type "$good"
    click_play
    keep_recording 1600 # the good file played to its end
    stop_capture

    "$segments_tool" "$cap" 150 >"$work/seg$i.txt" || fail "$label: cannot analyse the capture"
    mapfile -t seg <"$work/seg$i.txt"
    # The last stretch is the good file; anything before it came from the case.
    heard=none next=no problem=
    if [ "${#seg[@]}" -ge 1 ]; then
        read -r _ _ hz sound <<<"${seg[-1]}"
        if awk -v f="$hz" -v s="$sound" 'BEGIN { exit !(f > 370 && f < 520 && s >= 380 && s <= 560) }'; then
            next=yes
        else
            next="no(${hz%.*}Hz/${sound}ms)"
        fi
    fi
    if [ "${#seg[@]}" -ge 2 ]; then
        heard=""
        for s in "${seg[@]:0:${#seg[@]}-1}"; do
            read -r _ _ hz sound <<<"$s"
            heard+="${hz%.*}Hz/${sound}ms "
        done
    fi
    if [ "$expect" = silent ]; then
        [ "$heard" = none ] || problem+=" sound where silence was due;"
    else
        want_hz=${expect%:*} want_ms=${expect#*:}
        if [ "${#seg[@]}" -ne 2 ]; then
            problem+=" expected one stretch of ${want_hz} Hz, heard: $heard;"
        else
            read -r _ _ hz sound <<<"${seg[0]}"
            awk -v f="$hz" -v w="$want_hz" -v s="$sound" -v m="$want_ms" \
                'BEGIN { exit !(f > w * 0.9 && f < w * 1.1 && s >= m - 150 && s <= m + 80) }' \
                || problem+=" expected ${want_ms} ms of ${want_hz} Hz, heard: $heard;"
        fi
    fi
    [ -n "$answer" ] && [ "$answer" -le "$answer_bound_ms" ] || problem+=" the window did not answer within ${answer_bound_ms} ms;"
    [ "$windows" -eq 0 ] || problem+=" another window appeared;"
    [ "$anim" = yes ] || problem+=" the animation stood still;"
    [ "$next" = yes ] || problem+=" the good file did not play afterwards;"
    [ -z "${answer}" ] && answer=none

    table+=$(printf '%-28s %-9s %-22s %-7s %-7s %-6s %-5s' "$label" "$expect" "${heard% }" "$answer" "$windows" "$anim" "$next")$'\n'
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        table+="  ^ FAIL:$problem"$'\n'
        # Close a window that appeared, so the cases after this one are not disturbed.
        for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
            [ "$w" = "$wid" ] || xdotool windowclose "$w" 2>/dev/null
        done
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended during case: $label"
done

printf '%s' "$table"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xdotool key Escape
wait_app_end 10 || fail "the program did not end within 10 s of Escape"
[ "$rc" -eq 0 ] || fail "exit code $rc after Escape"
[ "$failures" -eq 0 ] || fail "$failures case(s) above"
echo "ok: every bad input stayed silent or played what it holds; the window answered each time"
exit 0
