#!/usr/bin/env bash
# Converts the bundled example level: installs what the build needs, builds the release
# executable, and runs it on examples/yard.map (a crate made of a cube and a wedge, standing on
# a floor) with its textures beside it. Writes into a scratch folder and lists what it wrote.
#
#   bash scripts/run-example.sh [output folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target brushcast

# The output folder must be absolute: a relative one counts from the level's folder.
if (($#)); then
    mkdir -p "$(dirname "$1")"
    out="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
else
    out="$(mktemp -d "${TMPDIR:-/tmp}/brushcast-example.XXXXXX")/out"
fi

command=(build/release/brushcast "$root/examples/yard.map" -o "$out" -x)
echo
echo "\$ ${command[*]}"
status=0
"${command[@]}" || status=$?

echo
echo "brushcast exited with status $status; files in $out:"
if [[ -d $out ]]; then
    (cd "$out" && find . -type f -printf '%10s  %P\n' | sort -k2)
else
    echo "  (none: the output folder was not created)"
fi
exit "$status"
