#!/usr/bin/env bash
# Installs what is missing (the test tools too), builds Vantreel and runs every test: once in a
# normal build with warnings as errors, then clang-format and clang-tidy over that build
# (tools/lint.sh), once under AddressSanitizer and UndefinedBehaviorSanitizer; then the Windows
# program under Wine where the Qt for Windows is cached (tools/windows/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
tools/lint.sh build/ci

if [ "${VANTREEL_SKIP_ASAN:-0}" != 1 ]; then
    cmake --preset asan
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs"
fi

# The Windows program under Wine, when the static Qt for Windows is cached on this machine
# (tools/windows/build.sh builds it once, in about an hour); skipped otherwise.
status=0
tools/windows/test.sh build/ci || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ]
