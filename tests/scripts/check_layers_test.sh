#!/usr/bin/env bash
# Runs scripts/check-layers.sh on scratch trees, one per case: a single file under src/ with
# a single include, the exit status it must give and, for a broken rule, the line it must print.
set -uo pipefail

check="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name | file under src/ | its include | status | line expected in the output
cases=(
    'lower layer|geometry/hull.cpp|#include "platform/paths.hpp"|0|'
    'same layer|geometry/hull.cpp|#include "geometry/hull.hpp"|0|'
    'beside the file|geometry/hull.cpp|#include "hull.hpp"|0|'
    'system header|app/main.cpp|#include <vector>|0|'
    'higher layer|textures/bmp.cpp|#include "app/settings.hpp"|1|src/textures/bmp.cpp:3: #include "app/settings.hpp": textures may not use app, a higher layer'
    'higher layer, relative|platform/paths.cpp|#  include "../formats/map_reader.hpp"|1|src/platform/paths.cpp:3: #include "../formats/map_reader.hpp": platform may not use formats, a higher layer'
    'unknown folder|formats/map_reader.cpp|#include "vendor/json.hpp"|1|src/formats/map_reader.cpp:3: #include "vendor/json.hpp": '"'vendor'"' is no layer'
    'studio on geometry|studio/weld.cpp|#include "geometry/hull.hpp"|0|'
    'studio on formats|studio/weld.cpp|#include "formats/map_reader.hpp"|1|src/studio/weld.cpp:3: #include "formats/map_reader.hpp": studio may use only platform geometry'
    'export on studio|export/writer.cpp|#include "studio/model.hpp"|0|'
    'file outside the layers|tools/dump.cpp|#include "platform/paths.hpp"|1|src/tools/dump.cpp: outside the layer folders'
)

failures=0
for i in "${!cases[@]}"; do
    IFS='|' read -r name file include status expected <<<"${cases[i]}"
    tree="$scratch/$i"
    for header in platform/paths.hpp geometry/hull.hpp formats/map_reader.hpp studio/model.hpp app/settings.hpp; do
        mkdir -p "$tree/src/${header%/*}"
        : >"$tree/src/$header"
    done
    mkdir -p "$tree/src/${file%/*}"
    printf '// %s\n\n%s\n' "$name" "$include" >"$tree/src/$file"

    output=$(bash "$check" "$tree")
    actual=$?
    if [[ $actual != "$status" ]]; then
        echo "FAIL $name: exit status $actual, expected $status"$'\n'"$output"
        failures=$((failures + 1))
    elif [[ -n $expected ]] && ! grep -qF -- "$expected" <<<"$output"; then
        echo "FAIL $name: expected the line"$'\n'"  $expected"$'\n'"got"$'\n'"$output"
        failures=$((failures + 1))
    fi
done

echo "check-layers test: $((${#cases[@]} - failures)) of ${#cases[@]} cases passed"
((failures == 0))
