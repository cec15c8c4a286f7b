#!/usr/bin/env bash
# Checks that the code under src/ keeps its layers: a file may include headers of its own
# layer and of the layers below it, never of a layer above or of a folder that is no layer.
#
#   bash scripts/check-layers.sh          checks this checkout
#   bash scripts/check-layers.sh DIR      checks DIR/src
#
# Prints each offending include as file:line, with the rule it breaks; exit status 1 when
# there is any, 0 when there is none.
set -uo pipefail

# Lowest first: each layer builds only on the ones before it, except where `below` names
# the only layers it may use (the studio-model compiler and the previews know nothing of
# textures or levels).
layers=(platform geometry textures formats studio preview export app)
declare -A below=([studio]="platform geometry" [preview]="platform geometry")

# Physical paths throughout, so that a header reached through "../" compares with src/.
root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd -P) || exit 2
src="$root/src"
[[ -d $src ]] || { echo "check-layers: no folder $src" >&2; exit 2; }

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[i]}]=$i; done

# Sets `other` to the folder under src/ that a quoted include names, found as the compiler
# finds it: beside the including file first, then from src/ (the include path). Empty when
# the header is not under src/. (A variable, not output: no subshell per include.)
target_folder() {
    local file=$1 header=$2 path
    path="${file%/*}/$header"
    [[ -e $path ]] || path="$src/$header"
    [[ $path == *./* ]] && path=$(realpath -m "$path")
    other=""
    [[ $path == "$src"/* ]] || return 0
    path=${path#"$src"/}
    other=${path%%/*}
}

violations=0
while IFS= read -r -d '' file; do
    name=${file#"$root"/}
    rel=${file#"$src"/}
    own=${rel%%/*}
    if [[ $rel != */* || -z ${rank[$own]:-} ]]; then
        echo "$name: outside the layer folders (src/{$(IFS=,; echo "${layers[*]}")}/)"
        violations=$((violations + 1))
        continue
    fi
    while IFS=: read -r line text; do
        [[ $text =~ \"([^\"]*)\" ]] || continue
        header=${BASH_REMATCH[1]}
        target_folder "$file" "$header"
        if [[ -z $other ]]; then
            rule="not a header under src/"
        elif [[ -z ${rank[$other]:-} ]]; then
            rule="'$other' is no layer"
        elif ((rank[$other] > rank[$own])); then
            rule="$own may not use $other, a higher layer"
        elif [[ $other != "$own" && -n ${below[$own]:-} && " ${below[$own]} " != *" $other "* ]]; then
            rule="$own may use only ${below[$own]}"
        else
            continue
        fi
        echo "$name:$line: #include \"$header\": $rule"
        violations=$((violations + 1))
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find "$src" -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if ((violations)); then
    echo "check-layers: $violations include(s) across layers (order, lowest first: ${layers[*]})"
    exit 1
fi
echo "check-layers: every include keeps to its layer"
