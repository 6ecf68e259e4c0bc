#!/usr/bin/env bash
# Writes a compile database for the Windows-only sources, so clang-tidy can read them on Linux
# without a Qt for Windows:
#   tools/windows/compile-database.sh <host-build-folder> <output-folder> <source>...
# Each source gets the defines, include folders and language flags of a sibling in the host
# build's compile_commands.json (the same library), or those tests/windows/run.sh builds the
# Windows tests with, compiled for the MinGW-w64 triple against MinGW-w64's own C++ library and
# Windows headers. Qt's headers are the host's: they are the same
# for Windows apart from the configuration, which no Windows-only source of ours looks at.
# The sources are paths inside the checkout. Exits 2 when MinGW-w64 or a sibling is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd -P)
build=$(cd "$1" && pwd -P)
out=$2
shift 2

triple=x86_64-w64-mingw32
# The compiler tools/windows/mingw-toolchain.cmake names, else the default flavour: either
# knows where its C++ library and the Windows headers are.
gxx=""
for name in "$triple-g++-posix" "$triple-g++"; do
    if command -v "$name" >/dev/null; then
        gxx=$name
        break
    fi
done
if [ -z "$gxx" ]; then
    echo "compile-database.sh: no $triple-g++ found (tools/deps.sh --test installs it)" >&2
    exit 2
fi

# clang has its own compiler headers; from gcc's list it takes the C++ library and the sysroot.
mapfile -t gcc_dirs < <("$gxx" -E -x c++ -v - </dev/null 2>&1 |
    sed -n '/^#include <...> search starts here:$/,/^End of search list\.$/s/^ \(\/.*\)$/\1/p')
target_flags=(--target="$triple" -nostdinc++)
sysroot=""
for dir in "${gcc_dirs[@]}"; do
    dir=$(realpath -m "$dir")
    case $dir in
        */include/c++*) target_flags+=(-isystem "$dir") ;;
        */"$triple"/include) sysroot=${dir%/include} ;;
    esac
done
if [ -z "$sysroot" ]; then
    echo "compile-database.sh: $gxx names no $triple/include folder" >&2
    exit 2
fi
# What Qt's CMake package sets for every Windows target.
target_flags+=(--sysroot="$sysroot" -DUNICODE -D_UNICODE)

# As tests/windows/run.sh cross-compiles the Windows tests, which CMake does not build.
windows_test_flags=(-std=c++20 -Wall -Wextra -pedantic -I"$top/src/serial" -I"$top/src/clock")

database="$build/compile_commands.json"

# Sets `flags` to the defines, include folders and language flags for the source $1.
flags_for() {
    local source=$1 folder sibling command word i
    local -a words
    flags=()
    case $source in
        tests/windows/*)
            flags=("${windows_test_flags[@]}")
            return ;;
    esac
    folder=$(dirname "$top/$source")
    # A sibling of the host build: a source in the same folder that is not Windows-only.
    sibling=$(grep -n "^ *\"file\": \"$folder/[^/]*\.cpp\"" "$database" |
        grep -v -e '_win\.cpp"' -e '_other\.cpp"' | head -n 1 | cut -d: -f1)
    if [ -z "$sibling" ]; then
        echo "compile-database.sh: $database has no source beside $source" >&2
        exit 2
    fi
    command=$(sed -n "$((sibling - 1))s/^ *\"command\": \"\(.*\)\",\{0,1\}$/\1/p" "$database")
    if [ -z "$command" ]; then
        echo "compile-database.sh: cannot read the command for the source beside $source" >&2
        exit 2
    fi
    read -r -a words <<<"$command"
    for ((i = 1; i < ${#words[@]}; i++)); do
        word=${words[i]}
        case $word in
            -isystem)
                i=$((i + 1))
                flags+=(-isystem "${words[i]/\/mkspecs\/linux-g++/\/mkspecs\/win32-g++}") ;;
            -D* | -I* | -std=* | -W* | -pedantic) flags+=("$word") ;;
        esac
    done
}

mkdir -p "$out"
{
    echo "["
    separator=""
    for source in "$@"; do
        flags_for "$source"
        printf '%s{\n  "directory": "%s",\n  "command": "clang++ %s -c %s",\n  "file": "%s"\n}' \
            "$separator" "$build" "${target_flags[*]} ${flags[*]}" "$top/$source" "$top/$source"
        separator=$',\n'
    done
    echo
    echo "]"
} >"$out/compile_commands.json"
