#!/usr/bin/env bash
# The Windows program under Wine: builds build/windows/vantreel.exe with tools/windows/build.sh
# and runs tests/windows/program.sh on it (COM5 is the simulator's pseudo-terminal).
#   tools/windows/test.sh [linux-build-dir]    the simulator comes from there (default build/ci)
# Skips (exit 77) when the static Qt for Windows is not in its cache: building that takes over
# an hour, so only tools/windows/build.sh ever starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
linux_build=$(realpath -m "${1:-$top/build/ci}")

if ! "$top/tools/windows/build.sh" --qt-ready; then
    echo "SKIP: no Qt for Windows in its cache yet (tools/windows/build.sh builds it, about an hour)"
    exit 77
fi
[ -x "$linux_build/tools/vantreel-sim" ] \
    || cmake --build "$linux_build" --target vantreel-sim
"$top/tools/windows/build.sh"
exec "$top/tests/windows/program.sh" "$top/build/windows/vantreel.exe" "$linux_build/tools/vantreel-sim"
