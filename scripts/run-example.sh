#!/usr/bin/env bash
# Converts the bundled example level: installs what the build needs, builds the release
# executable, and runs it on examples/yard.map (a crate made of a cube and a wedge, standing on
# a floor) with its textures beside it. Writes into a scratch folder and lists what it wrote.
#
# The program keeps config.ini beside itself, and its defaults compile every model with a
# model compiler that a fresh machine does not have. The example runs a scratch copy of the
# program with a config.ini of its own, so the user's settings stay as they are, and writes
# the models with the built-in writer (-a -m builtin): the first run ends with models, each
# with its picture (--preview).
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

program="$(mktemp -d "${TMPDIR:-/tmp}/brushcast-program.XXXXXX")"
cp build/release/brushcast "$program/"
printf '[default]\nautocompile = no\n' >"$program/config.ini"

command=("$program/brushcast" "$root/examples/yard.map" -o "$out" -x -a -m builtin --preview)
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
echo
echo "The .mdl files beside the sources were written by the built-in writer (-m builtin), each"
echo "with its picture, {model}.png (--preview). To compile with a model compiler instead,"
echo "run with -a and -m /path/to/studiomdl.exe, or"
echo "set \"studiomdl\" and \"autocompile = yes\" in the config.ini beside the program. Without"
echo "-o, models go to \"output directory\" of config.ini (default /converted): a relative"
echo "folder counts from the level's folder."
exit "$status"
