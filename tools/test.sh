#!/usr/bin/env bash
# Installs what is missing (the test tools too), builds Vantreel and runs every test: once in a
# normal build with warnings as errors, then clang-format and clang-tidy over that build
# (tools/lint.sh), once under AddressSanitizer and UndefinedBehaviorSanitizer.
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
