#!/usr/bin/env bash
# Converts the reference levels of ../shared/fixtures/studiomdl with -a -m builtin and
# compares every file written with the files the Half-Life SDK's compiler run left there
# (.mdl, .qc, .smd, .bmp), byte for byte, but the model of the level whose textures repeat
# (the writer keeps the tiles that the compiler clamps). Then the same for
# tests/golden/builtin_tiled, whose expected model is the writer's own: a repeating skin of 30
# pixels beside a texture within one tile.
#
#   bash scripts/check-builtin-models.sh PROGRAM [WRAPPER...]
#   bash scripts/check-builtin-models.sh build/release/brushcast
#   bash scripts/check-builtin-models.sh build/windows-release/brushcast.exe wine
#
# Each level runs in a scratch folder with relative paths only, so that a Windows build under
# Wine reads the same arguments. A Windows build (PROGRAM ending in .exe) writes the .qc and
# .smd text with CR LF line ends: those compare with their CRs taken out; models and skins
# compare as they are. Exit status 0 when every file is equal, 1 otherwise, 77 when the
# fixtures are absent.
set -uo pipefail

(($# >= 1)) || { echo "usage: $0 PROGRAM [WRAPPER...]" >&2; exit 2; }
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
wrapper=("$@")
fixtures="$root/../shared/fixtures/studiomdl"
wad="$root/../shared/fixtures/realworld/wad/msr_islesofdread1.wad"
[[ -d $fixtures && -f $wad ]] || { echo "check-builtin-models: no fixtures at $fixtures: skipped"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/brushcast-builtin.XXXXXX")"
trap 'rm -rf "$work"' EXIT
same=0 different=0
windows_text=0
[[ $program == *.exe ]] && windows_text=1

# Whether the written file equals the expected one.
equal() {
    local expected=$1 file=$2
    if ((windows_text)) && [[ $file == *.qc || $file == *.smd ]]; then
        [[ -f $file ]] && cmp -s "$expected" <(sed 's/\r$//' "$file")
    else
        cmp -s "$expected" "$file"
    fi
}

# One level: the folder of the level and its images, the folder of the expected files, the
# level file, then the options to convert it with. SKIP names the expected files not compared
# (separated by blanks).
check() {
    local source=$1 expected_dir=$2 level=$3 name
    shift 3
    name=$(basename "$source")
    local dir="$work/$name"
    mkdir -p "$dir"
    cp "$source/$level" "$dir/"
    cp "$source"/*.bmp "$dir/" 2>/dev/null
    # The skins the compiler read, beside the level, where they win over the package: they were
    # extracted by the rule that took a padded lump's palette from its end, so their colours
    # differ from what the package extracts today (the package reader's tests check that).
    cp "$expected_dir"/*.bmp "$dir/" 2>/dev/null
    cp "$wad" "$dir/"
    printf 'msr_islesofdread1.wad\n' >"$dir/wads.txt"
    (cd "$dir" && "${wrapper[@]}" "$program" "$level" -o out -x -a -m builtin "$@" >run.log 2>&1)
    local status=$?
    [[ $status -eq 0 ]] || { echo "$name: exit status $status"; tail -n 5 "$dir/run.log"; }
    local expected
    for expected in "$expected_dir"/*; do
        [[ " ${SKIP:-} " == *" $(basename "$expected") "* ]] && continue
        if equal "$expected" "$dir/out/$(basename "$expected")"; then
            same=$((same + 1))
        else
            echo "$name: $(basename "$expected") differs"
            different=$((different + 1))
        fi
    done
}

reference() {
    local name=$1
    shift
    check "$fixtures/$name" "$fixtures/$name/expected" "$@"
}

reference cube cube.map --fit-limits
reference placed placed.map --fit-limits --rotate 45 --offset 10 20 30 --scale 2 --gamma 2.2 \
    --outputname placed
# The tile cuts now leave out the pieces that the compiler flattens and keep chrome whole, so
# these sources (and the models made of them) differ from the ones the compiler read; the
# writer is compared with the compiler on those very files by the unit tests.
SKIP=boxed.smd reference flagged flagged.map --fit-limits
SKIP="msr_islesofdread1_prop1.smd msr_islesofdread1_prop1.mdl" \
    reference prop1 msr_islesofdread1_prop1.map --fit-limits -w wads.txt
SKIP="msr_islesofdread1_props.qc msr_islesofdread1_props.smd msr_islesofdread1_props_part2.smd \
msr_islesofdread1_props_part3.smd msr_islesofdread1_props.mdl" \
    reference props msr_islesofdread1_props.map --fit-limits -w wads.txt
SKIP=msr_islesofdread1_prop2.mdl reference prop2tiled msr_islesofdread1_prop2.map -w wads.txt
check "$root/tests/golden/builtin_tiled" "$root/tests/golden/builtin_tiled/expected" tiled.map

echo "check-builtin-models: $same files equal, $different different"
((different == 0))
