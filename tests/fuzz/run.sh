#!/bin/sh
# Builds the libFuzzer targets with clang in a build folder of their own and runs each for a
# short time over its committed corpus (new inputs go to a scratch folder, never into the
# corpus). Exits 77, which CTest counts as skipped, when clang cannot build a fuzzer here.
#   usage: run.sh <source dir> <build dir> [seconds per target]
set -eu
src=$1
build=$2
seconds=${3:-20}
targets="fuzz_inifile fuzz_rowassembler fuzz_sntpreply"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "SKIP: clang++ not found"
    exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' > "$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    echo "SKIP: clang++ cannot link libFuzzer (install libclang-rt-dev)"
    exit 77
fi

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREEL_BUILD_FUZZERS=ON -DVANTREEL_BUILD_TESTS=OFF -DVANTREEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel 2 --target $targets

for target in $targets; do
    scratch="$probe/$target"
    mkdir -p "$scratch"
    echo "== $target: ${seconds} s over fuzz/corpus/$target"
    "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/$target-" "$scratch" "$src/fuzz/corpus/$target"
done
