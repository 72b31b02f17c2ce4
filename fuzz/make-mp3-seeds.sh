#!/bin/sh
# Seeds of the MP3 fuzz targets: make-mp3-seeds.sh MAKE_FIXTURES FIXTURE_DIR SEED_DIR
# The playback tests' fixtures are made in FIXTURE_DIR; SEED_DIR gets the first 12 KB of each
# (a few dozen frames: enough to reach decoding, small enough to mutate quickly) and short
# streams behind leading tags of each version, which in the fixtures sit behind 20-100 KB tags.
set -eu
make_fixtures=${1:?usage: make-mp3-seeds.sh MAKE_FIXTURES FIXTURE_DIR SEED_DIR}
fixtures=${2:?}
seeds=${3:?}
[ -f "$fixtures/stamp" ] || sh "$make_fixtures" "$fixtures"
rm -rf "$seeds"
mkdir -p "$seeds"
export LC_ALL=C

for f in "$fixtures"/*.mp3; do
    head -c 12288 "$f" > "$seeds/$(basename "$f")"
done

# tag MAJOR FLAGS SIZE: an ID3v2 header for a body of SIZE (< 128) zero bytes, and the body.
tag() {
    printf "ID3\\$(printf %03o "$1")\\000\\$(printf %03o "$2")\\000\\000\\000\\$(printf %03o "$3")"
    head -c "$3" /dev/zero
}
stream="$fixtures/l3-m1-44100-joint.mp3"
{ tag 2 0 40; head -c 4000 "$stream"; } > "$seeds/small-tag-v22.mp3"
{ tag 3 0 100; head -c 4000 "$stream"; } > "$seeds/small-tag-v23.mp3"
{ tag 4 0 60; head -c 4000 "$stream"; } > "$seeds/small-tag-v24.mp3"
{ tag 4 16 30; printf '3DI\004\000\020\000\000\000\036'; head -c 4000 "$stream"; } > "$seeds/small-tag-v24-footer.mp3"
# An unknown major version: only its ten header bytes are skipped.
{ tag 5 0 20; head -c 4000 "$stream"; } > "$seeds/small-tag-v25.mp3"
# Trailing tags after a short stream.
tail -c 3000 "$fixtures/tail-id3v1.mp3" > "$seeds/small-tail-id3v1.mp3"
tail -c 3300 "$fixtures/tail-ape.mp3" > "$seeds/small-tail-ape.mp3"
touch "$seeds/stamp"
