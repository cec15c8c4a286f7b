#!/usr/bin/env bash
# Records what the program writes for every real level of ../shared/fixtures/realworld and for
# generated levels, with and without --fit-limits, and both again with the built-in model
# writer (-a -m builtin): the output files, the .mdl files included, the console log and the
# exit status of each run. Two recordings of different builds compare with `diff -r`, so that
# a change meant to keep every byte (a restructuring) can show that it did.
#
#   bash scripts/record-outputs.sh FOLDER [PROGRAM]
#
# PROGRAM defaults to the release build (built first). Levels whose textures are found
# nowhere get stand-in images (examples/crate.bmp under each missing name), collected by
# running until no texture is missing; the stand-ins are part of the recording.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
(($# >= 1)) || { echo "usage: $0 FOLDER [PROGRAM]" >&2; exit 2; }
mkdir -p "$1"
record="$(cd "$1" && pwd)"

if (($# >= 2)); then
    program_source="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
else
    cmake --preset release >/dev/null
    cmake --build --preset release --target brushcast convert_bench >/dev/null
    program_source="$root/build/release/brushcast"
fi

# A scratch copy of the program with its own config.ini: no compiler, no pause.
program_dir="$(mktemp -d "${TMPDIR:-/tmp}/brushcast-record.XXXXXX")"
trap 'rm -rf "$program_dir"' EXIT
cp "$program_source" "$program_dir/brushcast"
printf '[default]\nautocompile = no\nautoexit = yes\n' >"$program_dir/config.ini"
program="$program_dir/brushcast"

stand_in="$root/examples/crate.bmp"
fixtures="$root/../shared/fixtures/realworld"
levels="$program_dir/levels"
mkdir -p "$levels"

# Every real level, and generated ones from the benchmark's generator.
inputs=()
if [[ -d $fixtures ]]; then
    for file in "$fixtures"/map/*.map "$fixtures"/rmf/*.rmf "$fixtures"/jmf/*.jmf; do
        inputs+=("$file")
    done
fi
bench="$root/build/release/bench/convert_bench"
if [[ -x $bench ]]; then
    for level in "50" "400" "2000" "300 tiled"; do
        name="generated_${level// /_}"
        # shellcheck disable=SC2086 # the level is a count and maybe "tiled"
        "$bench" --level $level "$levels/$name"
        mv "$levels/$name/bench.map" "$levels/$name/$name.map"
        inputs+=("$levels/$name/$name.map")
    done
fi

# Runs the program on a copy of the level in `folder`; prints the names it found missing, one
# a line (all of them where the program lists them, else the first).
run() {
    local folder=$1 name=$2 option=$3
    # shellcheck disable=SC2086 # no option is no argument
    (cd "$folder" && "$program" "$name" -o out $option >log.txt 2>err.txt; echo "status $?" >>log.txt)
    local list
    list="$(sed -n -E 's/^(INFO     |WARNING  ): [0-9]* textures are missing: //p' "$folder/log.txt")"
    if [[ -n $list ]]; then
        sed 's/, /\n/g' <<<"$list"
    else
        sed -n -E 's/^(INFO     |WARNING  ): Could not find texture //p' "$folder/log.txt"
    fi
}

for input in "${inputs[@]}"; do
    name="$(basename "$input")"
    textures="$record/$name/stand-ins"
    mkdir -p "$textures"
    # Each mode: its folder name, then the options of its run.
    for mode_options in "plain" "--fit-limits --fit-limits" "builtin -a -m builtin" \
        "fit-builtin --fit-limits -a -m builtin"; do
        mode="${mode_options%% *}"
        option="${mode_options#"$mode"}"
        option="${option# }"
        work="$program_dir/work"
        for _ in $(seq 1 1000); do
            rm -rf "$work" && mkdir -p "$work"
            cp "$input" "$work/" && cp "$(dirname "$input")"/*.bmp "$work/" 2>/dev/null || true
            cp "$textures"/*.bmp "$work/" 2>/dev/null || true
            missing="$(run "$work" "$name" "$option")"
            [[ -z $missing ]] && break
            while IFS= read -r texture; do
                cp "$stand_in" "$textures/$texture.bmp"
            done <<<"$missing"
        done
        rm -rf "${record:?}/$name/$mode" && mkdir -p "$record/$name/$mode"
        cp "$work/log.txt" "$work/err.txt" "$record/$name/$mode/"
        [[ -d $work/out ]] && cp -r "$work/out" "$record/$name/$mode/out"
    done
    echo "$name: $(tail -n 1 "$record/$name/plain/log.txt")"
done
echo "recorded ${#inputs[@]} levels in $record"
