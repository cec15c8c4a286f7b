#!/usr/bin/env bash
# Draws the pictures of the SDK compiler's reference models (../shared/fixtures/studiomdl)
# and of the bundled example's models with two builds of the program, and compares them
# (scripts/compare_pictures.py): a Windows build under Wine must draw what the native build
# draws, but for a few pixels at edges (its sine, cosine and float rounding come from
# another C library).
#
#   bash scripts/check-previews.sh NATIVE_PROGRAM OTHER_PROGRAM [WRAPPER...]
#   bash scripts/check-previews.sh build/release/brushcast build/windows-release/brushcast.exe wine
#
# Each program draws copies of the models in a scratch folder of its own, with relative
# paths only. Exit status 0 when every picture is within bounds, 1 otherwise.
set -uo pipefail

(($# >= 2)) || { echo "usage: $0 NATIVE_PROGRAM OTHER_PROGRAM [WRAPPER...]" >&2; exit 2; }
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
native="$(absolute "$1")"
other="$(absolute "$2")"
shift 2
wrapper=("$@")
fixtures="$root/../shared/fixtures/studiomdl"

work="$(mktemp -d "${TMPDIR:-/tmp}/brushcast-previews.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The models: the bundled example's, written by the native build, and the reference ones.
mkdir -p "$work/models" "$work/example"
cp "$root"/examples/*.map "$root"/examples/*.bmp "$work/example/"
(cd "$work/example" && "$native" yard.map -o out -x -a -m builtin >run.log 2>&1) ||
    { echo "check-previews: the example did not convert"; cat "$work/example/run.log"; exit 1; }
cp "$work"/example/out/*.mdl "$work/models/"
if [[ -d $fixtures ]]; then
    find "$fixtures" -name '*.mdl' -exec cp {} "$work/models/" \;
else
    echo "check-previews: no reference models at $fixtures: only the example's"
fi

status=0
for side in native other; do
    mkdir -p "$work/$side"
    cp "$work"/models/*.mdl "$work/$side/"
    if [[ $side == native ]]; then run=("$native"); else run=("${wrapper[@]}" "$other"); fi
    (cd "$work/$side" && "${run[@]}" -x --preview-only *.mdl >run.log 2>&1) || status=1
    if grep -q WARNING "$work/$side/run.log"; then
        echo "check-previews: the $side build warned:"
        grep WARNING "$work/$side/run.log"
        status=1
    fi
done
python3 "$root/scripts/compare_pictures.py" "$work/native" "$work/other" || status=1
exit $status
