#!/usr/bin/env bash
# Builds Vantreel for 64-bit Windows on Debian 12:
#   1. a small static Qt for Windows (qtbase only: the program reads its ports
#      with code of its own there), from Debian's own source of the version of
#      the host Qt tools, which must match,
#      cross-built with MinGW-w64 and kept in a cache folder outside the
#      repository;
#   2. build/windows/vantreel.exe from this repository against that Qt.
#
# Usage: tools/windows/build.sh [--qt-only | --qt-ready]
#   --qt-only   stops after the Qt
#   --qt-ready  installs and builds nothing: exits 0 when the Qt for Windows is in its
#               cache already, 1 when not (tools/windows/test.sh asks this)
#
# Environment:
#   VANTREEL_WINDOWS_QT_CACHE  cache folder (default ${XDG_CACHE_HOME:-$HOME/.cache}/vantreel-windows-qt)
#   VANTREEL_WINDOWS_JOBS      parallel jobs (default 2)
#
# The Qt build lives in <cache>/<version>-<hash of options, toolchain and patches>;
# a stamp file there is written only after a successful install, and an
# interrupted build resumes where it stopped. Heavy steps run at the lowest CPU
# and I/O priority, since the machine is shared.
set -euo pipefail

# All in one function, read whole before it runs: editing this file during a
# long build cannot derail the running copy.
main() {

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
toolchain=$here/mingw-toolchain.cmake
patch_dir=$here/patches

qt_only=0
qt_ready=0
for arg in "$@"; do
    case $arg in
        --qt-only) qt_only=1 ;;
        --qt-ready) qt_ready=1 ;;
        -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
        *) echo "build.sh: unknown argument: $arg" >&2; exit 2 ;;
    esac
done

jobs=${VANTREEL_WINDOWS_JOBS:-2}
cache_root=${VANTREEL_WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantreel-windows-qt}
triplet=x86_64-w64-mingw32
host_cmake_dir=/usr/lib/x86_64-linux-gnu/cmake

heavy() { nice -n 19 ionice -c3 "$@"; }
say() { printf '%s build.sh: %s\n' "$(date +%H:%M:%S)" "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null; then sudo "$@"
    else echo "build.sh: needs root (or sudo) for: $*" >&2; exit 1
    fi
}

# --- Debian packages ------------------------------------------------------
packages=(
    g++-mingw-w64-x86-64-posix  # the compilers (posix threads: std::thread)
    qt6-base-dev-tools          # host moc, rcc, uic
    qt6-base-dev                # their CMake packages (QT_HOST_PATH)
    dpkg-dev                    # apt-get source / dpkg-source
    cmake ninja-build perl patch xz-utils
)
missing=()
[ "$qt_ready" -eq 1 ] && packages=(qt6-base-dev-tools) # only asked, never installed
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && [ "$qt_ready" -eq 1 ]; then
    exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The target Qt must be the very version of the host tools.
qt_deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
qt_upstream=${qt_deb_version%%+*}
qt_upstream=${qt_upstream%%-*}

# --- Options, and the folder they name -------------------------------------
qt_options=(
    -release -static -opensource -confirm-license
    -nomake tests -nomake examples
    -no-opengl -no-feature-vulkan -no-dbus -no-icu -no-openssl -no-zstd -no-pkg-config
    -no-feature-sql -no-feature-testlib -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml
    # Direct2D is a separate platform plugin we do not need.
    -no-feature-direct2d
    # Debian's source leaves out the tablet header (src/3rdparty/wintab).
    -no-feature-tabletevent
    # Qt's own copies, so nothing of the Linux host leaks in and no DLL is needed.
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-doubleconversion
)
shopt -s nullglob
patches=("$patch_dir"/*.patch)
shopt -u nullglob

hash=$({
    echo "$qt_deb_version"
    printf '%s\n' "${qt_options[@]}"
    cat "$toolchain"
    for p in "${patches[@]}"; do echo "== $(basename "$p")"; cat "$p"; done
} | sha256sum | cut -c1-12)

qt_dir=$cache_root/$qt_deb_version-$hash
qt_src=$qt_dir/src
qt_build=$qt_dir/build
qt_prefix=$qt_dir/install
qt_stamp=$qt_dir/installed.stamp
qt_log=$qt_dir/build.log
download=$cache_root/download
if [ "$qt_ready" -eq 1 ]; then
    [ -f "$qt_stamp" ]
    exit
fi
mkdir -p "$qt_dir" "$download"

# --- Step 1: the static Qt for Windows --------------------------------------
# Downloads Debian's source package $1 (version $2, or the newest) into the cache.
fetch_source() {
    local package=$1 version=${2:-}
    if ! apt-cache showsrc "$package" 2>/dev/null | grep -q '^Package:'; then
        add_source_lines
        say "apt-get update"
        as_root apt-get update -q
    fi
    say "fetching Debian's $package ${version:-(newest)} source"
    # A failed fetch can leave the .dsc alone, which would pass for a download later.
    (cd "$download" && apt-get source --download-only "$package${version:+=$version}") \
        || { rm -f "$download/${package}_"*; echo "build.sh: could not fetch the $package source" >&2; exit 1; }
}

# Source lines for the Debian archive already configured for binaries: the
# same addresses, suites and components, with deb-src instead of deb.
add_source_lines() {
    local out=/etc/apt/sources.list.d/vantreel-src
    local tmp
    tmp=$(mktemp)
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        case $f in "$out".sources) continue ;; esac
        # Only stanzas of Debian's own archive (its keyring, or the file the
        # installer writes); third-party archives rarely serve sources.
        awk -v main="$( [ "$(basename "$f")" = debian.sources ] && echo 1 || echo 0)" '
            function flush() {
                if (n && types && enabled && (main || debian)) {
                    for (i = 1; i <= n; i++) print lines[i]
                    print ""
                }
                n = 0; types = 0; enabled = 1; debian = 0
            }
            BEGIN { enabled = 1 }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]*#/ { next }
            /^Types:/ {
                if ($0 ~ /[: ]deb( |$)/) types = 1
                lines[++n] = "Types: deb-src"; next
            }
            /^Enabled:[ \t]*(no|false)/ { enabled = 0 }
            /debian-archive-keyring/ { debian = 1 }
            { lines[++n] = $0 }
            END { flush() }
        ' "$f" >>"$tmp"
    done
    if [ -s "$tmp" ]; then
        as_root install -m 644 "$tmp" "$out.sources"
        say "added $out.sources"
    elif [ -f /etc/apt/sources.list ] && grep -q '^deb[[:space:]]' /etc/apt/sources.list; then
        sed -n 's/^deb\([[:space:]]\)/deb-src\1/p' /etc/apt/sources.list >"$tmp"
        as_root install -m 644 "$tmp" "$out.list"
        say "added $out.list"
    else
        rm -f "$tmp"
        echo "build.sh: found no Debian archive lines in /etc/apt to derive source lines from" >&2
        exit 1
    fi
    rm -f "$tmp"
}

unpack_source() {
    [ -f "$qt_src/.vantreel-patched" ] && return 0
    rm -rf "$qt_src"
    say "unpacking into $qt_src"
    dpkg-source -x "$download/qt6-base_${qt_deb_version#*:}.dsc" "$qt_src" >/dev/null
    local p
    for p in "${patches[@]}"; do
        say "applying $(basename "$p")"
        patch -d "$qt_src" -p1 --forward --quiet <"$p"
    done
    touch "$qt_src/.vantreel-patched"
}

build_qt() {
    if [ ! -f "$qt_build/build.ninja" ]; then
        rm -rf "$qt_build"
        mkdir -p "$qt_build"
        say "configuring Qt (log: $qt_log)"
        (cd "$qt_build" && heavy "$qt_src/configure" -prefix "$qt_prefix" "${qt_options[@]}" \
            -qt-host-path /usr -- \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir") >>"$qt_log" 2>&1 \
            || { rm -f "$qt_build/build.ninja"; echo "build.sh: Qt configure failed, see $qt_log" >&2; exit 1; }
    fi
    say "building Qt with $jobs jobs (log: $qt_log)"
    heavy cmake --build "$qt_build" --parallel "$jobs" >>"$qt_log" 2>&1 \
        || { echo "build.sh: Qt build failed, see $qt_log" >&2; exit 1; }
    say "installing Qt into $qt_prefix"
    cmake --install "$qt_build" >>"$qt_log" 2>&1 \
        || { echo "build.sh: Qt install failed, see $qt_log" >&2; exit 1; }
    echo "$qt_deb_version $hash $(date -u +%FT%TZ)" >"$qt_stamp"
}

if [ -f "$qt_stamp" ]; then
    say "static Qt $qt_deb_version for Windows is ready in $qt_prefix"
else
    [ -f "$download/qt6-base_${qt_deb_version#*:}.dsc" ] || fetch_source qt6-base "$qt_deb_version"
    unpack_source
    build_qt
    say "static Qt ready in $qt_prefix ($(du -sh "$qt_prefix" | cut -f1))"
fi

[ "$qt_only" -eq 1 ] && exit 0

# --- Step 2: vantreel.exe ----------------------------------------------------
out=$repo/build/windows
say "configuring Vantreel in $out"
heavy cmake -S "$repo" -B "$out" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$qt_prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
    -DVANTREEL_BUILD_TESTS=OFF -DVANTREEL_BUILD_BENCH=OFF
say "building vantreel.exe"
heavy cmake --build "$out" --parallel "$jobs" --target vantreel
say "built $out/vantreel.exe"
}

main "$@"; exit $?
