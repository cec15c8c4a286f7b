#!/usr/bin/env bash
# The test command: installs what it needs, then builds and tests every configuration.
#
#   bash scripts/test.sh                 all sections
#   bash scripts/test.sh windows fuzz    only the named sections
#
# Sections (all but layers are CMake presets of the same name, build trees under build/<name>):
#   layers   the include rules between the layers of src/ (scripts/check-layers.sh)
#   format   the code as the committed .clang-format lays it out (clang-format --dry-run)
#   debug    native Debug build, warnings as errors, unit and process-level tests
#   asan     native Debug build with AddressSanitizer and UndefinedBehaviorSanitizer
#   release  native Release build (what users run), the same tests; then the windows-release
#            .exe under Wine writes the reference models (scripts/check-builtin-models.sh)
#   windows  MinGW-w64 cross build, the same tests run under Wine
#   fuzz     clang-16 libFuzzer build, a short run of every fuzz target over its seeds
#
# Every section runs even when an earlier one failed; the exit status is 0 only when all
# passed. The last line counts the tests of all sections.
set -uo pipefail

# Nothing here reads the console; a program that waits for Enter must not hang the run.
exec </dev/null

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

all_sections=(layers format debug asan release windows fuzz)
sections=("$@")
((${#sections[@]})) || sections=("${all_sections[@]}")
# The Windows executable that users get, built and run on the reference levels: the bytes of
# its models come from another C library's sine, cosine and power functions. Counts as one
# test.
run_windows_release_models() {
    banner "windows-release .exe under Wine: the reference models and their pictures"
    local start=$SECONDS status=PASS log="$log_dir/windows-release.log"
    section_counts=""
    if ! start_wine; then
        echo "could not start Wine (prefix $wine_prefix)"
        status="FAIL (wine)"
        failed=$((failed + 1))
    elif ! { cmake --preset windows-release && cmake --build --preset windows-release --target brushcast; } >"$log" 2>&1; then
        show_build_failure "$log"
        status="FAIL (build)"
        failed=$((failed + 1))
    else
        local result=0
        "${wine_env[@]}" bash scripts/check-builtin-models.sh build/windows-release/brushcast.exe wine || result=$?
        # The pictures of the models: as the native release build draws them, but for a few
        # pixels at edges.
        if ((result != 1)) &&
            ! "${wine_env[@]}" bash scripts/check-previews.sh build/release/brushcast build/windows-release/brushcast.exe wine; then
            result=1
        fi
        case $result in
        0) passed=$((passed + 1)); section_counts="1 passed, 0 failed, 0 skipped" ;;
        77) skipped=$((skipped + 1)); section_counts="0 passed, 0 failed, 1 skipped" ;;
        *) failed=$((failed + 1)); status=FAIL; section_counts="0 passed, 1 failed, 0 skipped" ;;
        esac
    fi
    stop_wine
    report_row "win-rel" "$status" "$start"
}

for s in "${sections[@]}"; do
    [[ " ${all_sections[*]} " == *" $s "* ]] || { echo "unknown section '$s' (known: ${all_sections[*]})" >&2; exit 2; }
done

log_dir="$root/build/test-logs"
mkdir -p "$log_dir"

banner() { printf '\n======== %s ========\n' "$*"; }

banner "setup"
bash scripts/setup.sh || { echo "setup failed"; exit 1; }

# Wine for the Windows section: a scratch prefix inside the build tree (the one the toolchain
# file hands to CTest through the emulator) and a persistent wineserver, started before
# anything runs under Wine. Without it every test pays for a server start, and a server
# started by a test would hold CTest's output pipe open.
wine_prefix="$root/build/windows/wineprefix"
wine_env=(env WINEPREFIX="$wine_prefix" WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=")
wine_started=0
stop_wine() {
    if ((wine_started)); then
        "${wine_env[@]}" wineserver -k >/dev/null 2>&1 </dev/null || true
        wine_started=0
    fi
}
trap stop_wine EXIT
trap 'exit 130' INT TERM
start_wine() {
    mkdir -p "$wine_prefix"
    "${wine_env[@]}" wineserver -p >/dev/null 2>&1 </dev/null || return 1
    wine_started=1
    # Creates or updates the prefix once, instead of inside the first test discovery.
    "${wine_env[@]}" wineboot -i >/dev/null 2>&1 </dev/null
}

# Totals over all sections, and the counts of the section that ran last.
passed=0 failed=0 skipped=0
section_counts=""
report=()

# Reads CTest's output and adds its counts to the totals. A run without its closing line (a
# crash of CTest itself) counts as one failure.
count_tests() {
    local log=$1 line total fails skips
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [[ -z $line ]]; then
        failed=$((failed + 1))
        section_counts="no test result"
        return
    fi
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fails=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    # CTest counts skipped tests as passed.
    skips=$(grep -cE 'Test +#[0-9]+: .*\*\*\*Skipped' "$log")
    passed=$((passed + total - fails - skips))
    failed=$((failed + fails))
    skipped=$((skipped + skips))
    section_counts="$((total - fails - skips)) passed, $fails failed, $skips skipped"
}

# Shows where a build went wrong: the first error lines, then the end of the log.
show_build_failure() {
    local log=$1
    grep -E -m 40 '(error|Error)[: ]|undefined reference' "$log"
    echo "..."
    tail -n 20 "$log"
    echo "build failed (full log: ${log#"$root"/})"
}

# One section: configure, build and test the preset; extra arguments go to the configure step.
run_section() {
    local name=$1 title=$2
    shift 2
    banner "$title"
    local start=$SECONDS status=PASS
    local build_log="$log_dir/$name-build.log" test_log="$log_dir/$name-test.log"
    rm -f "$test_log"
    section_counts=""

    if [[ $name == windows ]] && ! start_wine; then
        echo "could not start Wine (prefix $wine_prefix)"
        status="FAIL (wine)"
        failed=$((failed + 1))
    elif ! { cmake --preset "$name" "$@" && cmake --build --preset "$name"; } >"$build_log" 2>&1; then
        show_build_failure "$build_log"
        status="FAIL (build)"
        failed=$((failed + 1))
    else
        # Warnings stay visible in the sections that do not turn them into errors.
        grep -E 'warning:' "$build_log" | sort -u | head -n 50
        ctest --preset "$name" 2>&1 | tee "$test_log"
        [[ ${PIPESTATUS[0]} -eq 0 ]] || status=FAIL
        count_tests "$test_log"
    fi
    [[ $name == windows ]] && stop_wine
    report_row "$name" "$status" "$start"
}

# One row of the summary: the section, its status, its time and its counts.
report_row() {
    report+=("$(printf '%-8s %-13s %5ds   %s' "$1" "$2" $((SECONDS - $3)) "$section_counts")")
}

# The layer check: first the checker on its scratch trees, then the real src/. Each part that
# fails counts as one failure.
run_layers() {
    banner "layers of src/ (include rules)"
    local start=$SECONDS status=PASS log="$log_dir/layers.log" broken
    if ! bash tests/scripts/check_layers_test.sh; then
        status="FAIL (checker)"
        failed=$((failed + 1))
    fi
    bash scripts/check-layers.sh 2>&1 | tee "$log"
    if [[ ${PIPESTATUS[0]} -ne 0 ]]; then
        [[ $status == PASS ]] && status=FAIL
        failed=$((failed + 1))
    fi
    broken=$(grep -c '^src/' "$log")
    section_counts="$broken offending lines"
    report_row layers "$status" "$start"
}

# The format check: every C++ file of src/, tests/, fuzz/ and bench/ as clang-format lays it
# out. Counts as one test; the files that differ are listed.
run_format() {
    banner "format of src/, tests/, fuzz/, bench/ (clang-format)"
    local start=$SECONDS status=PASS log="$log_dir/format.log" files
    files=$(find src tests fuzz bench \( -name '*.cpp' -o -name '*.hpp' \) | sort)
    # shellcheck disable=SC2086 # the file names have no blanks
    if clang-format --dry-run --Werror $files >"$log" 2>&1; then
        passed=$((passed + 1))
        section_counts="1 passed, 0 failed, 0 skipped"
    else
        grep -oE '^[^:]+\.(cpp|hpp)' "$log" | sort -u
        echo "run clang-format -i on these files (full log: ${log#"$root"/})"
        status=FAIL
        failed=$((failed + 1))
        section_counts="0 passed, 1 failed, 0 skipped"
    fi
    report_row format "$status" "$start"
}

for s in "${sections[@]}"; do
    case $s in
    layers) run_layers ;;
    format) run_format ;;
    debug) run_section debug "native Debug (warnings as errors)" ;;
    asan) run_section asan "native Debug with AddressSanitizer + UndefinedBehaviorSanitizer" ;;
    release)
        run_section release "native Release (the build users run)"
        run_windows_release_models
        ;;
    windows)
        run_section windows "Windows cross build (MinGW-w64), tests under Wine" \
            -DBRUSHCAST_WINEPREFIX="$wine_prefix"
        ;;
    fuzz) run_section fuzz "fuzz targets (clang-16 libFuzzer, short runs)" ;;
    esac
done

banner "summary"
printf '%s\n' "${report[@]}"
echo "summary: $passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 && " ${report[*]} " != *FAIL* ]]
