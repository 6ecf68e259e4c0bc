#!/usr/bin/env bash
# Checks every tracked C++ file: formatting (clang-format, .clang-format) and clang-tidy (.clang-tidy).
#   tools/lint.sh [build-folder]   default build/ci
# The build folder must be configured (compile_commands.json) and built once, so the moc headers
# the sources include exist. Fails on any format difference and on any clang-tidy warning.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd -P)
build=${1:-build/ci}
jobs=${VANTREEL_LINT_JOBS:-$(nproc)}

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
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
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
# generated code (moc, autogen, rcc live only in the build folder) and the Windows-only
# *_win.cpp files, which need headers this system lacks.
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
    echo "lint.sh: $database is missing; configure and build $build first" >&2
    exit 2
fi
mapfile -t units < <(git ls-files '*.cpp' | grep -v '_win\.cpp$' | sed "s|^|$top/|" |
    grep -xFf <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database"))
if [ ${#units[@]} -eq 0 ]; then
    echo "lint.sh: $database names none of the tracked sources" >&2
    exit 2
fi

# Only our own headers report findings, never Qt's or the build folder's.
top_regex=$(printf '%s' "$top" | sed 's/[][\.*^$()+?{}|]/\\&/g')
header_filter="^$top_regex/(src|tests|tools|bench|fuzz)/"

report=$(mktemp -d)
trap 'rm -rf "$report"' EXIT
started=$SECONDS
echo "lint.sh: clang-tidy over ${#units[@]} translation units, $jobs at a time"
# run-clang-tidy 14 cannot pass --warnings-as-errors on, so the files are shared out here.
export tidy build header_filter report
printf '%s\0' "${units[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
    log="$report/$(printf "%s" "$1" | tr / _).log"
    if ! "$tidy" -p "$build" --quiet --warnings-as-errors="*" --header-filter="$header_filter" "$1" \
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
    echo "lint.sh: clang-tidy failed in $failed of ${#units[@]} translation units"
    status=1
else
    echo "lint.sh: clang-tidy clean"
fi
echo "lint.sh: clang-tidy took $((SECONDS - started)) s"
exit $status
