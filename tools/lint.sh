#!/usr/bin/env bash
# Checks every tracked C++ file: formatting (clang-format, .clang-format) and clang-tidy (.clang-tidy).
#   tools/lint.sh [build-folder [file...]]   default build/ci; given files: only those
# Without files, clang-tidy leaves out the tests (VANTREEL_LINT_TESTS=1 takes them in too).
# The build folder must be configured (compile_commands.json) and built once, so the moc headers
# the sources include exist. Fails on any format difference and on any clang-tidy warning.
# The Windows-only sources (*_win.cpp, *_other.cpp where CMake picks those on Windows, and the
# Windows tests in tests/windows) are read as MinGW-w64 compiles them, through
# tools/windows/compile-database.sh.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
top=$(pwd -P)
build=${1:-build/ci}
[ $# -gt 0 ] && shift
jobs=${VANTREEL_LINT_JOBS:-$(nproc)}

# The tracked files matching the patterns, narrowed to the ones given on the command line.
tracked() {
    if [ ${#chosen[@]} -eq 0 ]; then
        git ls-files "$@"
    else
        git ls-files "$@" | grep -xFf <(printf '%s\n' "${chosen[@]}") || true
    fi
}
chosen=()
for file in "$@"; do
    chosen+=("$(cd "$caller" && realpath -m --relative-to="$top" "$file")")
done

find_tool() {
    local name
    for name in "$@"; do
        command -v "$name" && return 0
    done
    echo "lint.sh: none of $* found (tools/deps.sh --test installs them)" >&2
    exit 2
}
format=$(find_tool clang-format-14 clang-format)
tidy=$(find_tool clang-tidy-14 clang-tidy)

status=0

# Formatting.
mapfile -t sources < <(tracked '*.cpp' '*.h')
unformatted=()
for file in "${sources[@]}"; do
    "$format" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "lint.sh: ${#unformatted[@]} files differ from .clang-format (run clang-format -i on them):"
    printf '    %s\n' "${unformatted[@]}"
    status=1
else
    echo "lint.sh: formatting clean (${#sources[@]} files)"
fi

# clang-tidy, over the tracked translation units the compile database knows. That leaves out
# generated code (moc, autogen, rcc live only in the build folder). The Windows-only sources get
# a compile database of their own, for the MinGW-w64 triple.
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
    echo "lint.sh: $database is missing; configure and build $build first" >&2
    exit 2
fi
# Without files named, clang-tidy reads the program, the benchmarks and the tools. The tests'
# units, heavy with Qt Test's macros, take longer than all of those together, so they are read
# when named, or every one with VANTREEL_LINT_TESTS=1. Formatting covers every file.
tidy_scope() {
    if [ ${#chosen[@]} -eq 0 ] && [ "${VANTREEL_LINT_TESTS:-0}" != 1 ]; then
        grep -v '^tests/' || true
    else
        cat
    fi
}
windows_only='_(win|other)\.cpp$|^tests/windows/tst_[^/]*\.cpp$'
mapfile -t units < <(tracked '*.cpp' | tidy_scope | grep -Ev "$windows_only" | sed "s|^|$top/|" |
    grep -xFf <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database"))
mapfile -t windows_units < <(tracked '*.cpp' | tidy_scope | grep -E "$windows_only" || true)
if [ ${#units[@]} -eq 0 ] && [ ${#chosen[@]} -eq 0 ]; then
    echo "lint.sh: $database names none of the tracked sources" >&2
    exit 2
fi

# Only our own headers report findings, never Qt's or the build folder's.
top_regex=$(printf '%s' "$top" | sed 's/[][\.*^$()+?{}|]/\\&/g')
header_filter="^$top_regex/(src|tests|tools|bench|fuzz)/"

report=$(mktemp -d)
trap 'rm -rf "$report"' EXIT
# The tests' precompiled header is GCC's; clang reads each unit with the headers it names itself,
# which also catches a test that builds only because the precompiled header brings an include.
linux_database="$report/linux"
mkdir "$linux_database"
sed -e 's| -Winvalid-pch||g' -e 's| -include [^ "]*/cmake_pch\.hxx||g' "$database" \
    >"$linux_database/compile_commands.json"
# Each unit goes with the folder of its compile database and the checks it drops. The static
# analyzer nearly doubles clang-tidy's time on a unit; it reads the program's own code, and the
# tests, benchmarks and tools get every other check.
checks_for() {
    case $1 in
    "$top"/src/*) echo "" ;;
    *) echo "-clang-analyzer-*" ;;
    esac
}
jobs_list=()
for unit in "${units[@]}"; do
    jobs_list+=("$linux_database" "$unit" "$(checks_for "$unit")")
done
if [ ${#windows_units[@]} -gt 0 ]; then
    windows_database="$report/windows"
    tools/windows/compile-database.sh "$build" "$windows_database" "${windows_units[@]}"
    for unit in "${windows_units[@]}"; do
        jobs_list+=("$windows_database" "$top/$unit" "$(checks_for "$top/$unit")")
    done
fi
total=$((${#jobs_list[@]} / 3))
started=$SECONDS
echo "lint.sh: clang-tidy over $total translation units (${#windows_units[@]} of them for Windows), $jobs at a time"
# run-clang-tidy 14 cannot pass --warnings-as-errors on, so the files are shared out here.
export tidy header_filter report
[ "$total" -eq 0 ] || printf '%s\0' "${jobs_list[@]}" | xargs -0 -n 3 -P "$jobs" bash -c '
    log="$report/$(printf "%s" "$2" | tr / _).log"
    if ! "$tidy" -p "$1" --quiet --checks="$3" --warnings-as-errors="*" --header-filter="$header_filter" "$2" \
        >"$log" 2>&1; then
        touch "$log.failed"
    fi' tidy-one
failed=$(find "$report" -name '*.failed' | wc -l)
if [ "$failed" -gt 0 ]; then
    for log in "$report"/*.log; do
        [ -e "$log.failed" ] || continue
        grep -Ev '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' "$log" || true
    done
    echo "lint.sh: clang-tidy findings (each once, however many files include it):"
    cat "$report"/*.log | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' | sort -u | sed 's/^/    /'
    echo "lint.sh: clang-tidy failed in $failed of $total translation units"
    status=1
else
    echo "lint.sh: clang-tidy clean"
fi
echo "lint.sh: clang-tidy took $((SECONDS - started)) s"
exit $status
