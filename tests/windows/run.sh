#!/usr/bin/env bash
# Cross-compiles the Windows pieces with MinGW-w64 and runs their test under Wine, in a
# Wine prefix of its own that is removed afterwards. Exits 77 when MinGW-w64 or Wine is
# missing (CTest reports a skip), else with the test's exit code.
#
# Wine runs in a mount namespace of its own in which each /dev/ttyS* is the null device
# (wine_namespace.sh): nothing Wine starts can reach a real serial device. The tests open
# only COM200 (absent), COM250, which is pointed at a file of its own here, and COM5 to
# COM7, pointed at pseudo-terminals whose far ends ptyfeeder (built here with the host
# compiler) holds.
set -euo pipefail

# shellcheck source=wine_namespace.sh
. "$(dirname "$0")/wine_namespace.sh"

here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../../src"
serial="$src/serial/private" # the Windows pieces of the serial library
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++}"
wine="${WINE:-/usr/lib/wine/wine64}"

command -v "$cxx" >/dev/null 2>&1 || { echo "SKIP: $cxx not found (Debian: g++-mingw-w64-x86-64)"; exit 77; }
[ -x "$wine" ] || { echo "SKIP: $wine not found (Debian: wine64)"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/vantreel-wine.XXXXXX")"
feeder_pid=""
cleanup() {
    [ -z "$feeder_pid" ] || kill "$feeder_pid" 2>/dev/null || true
    # Ends this prefix's wineserver only, then removes the prefix.
    WINEPREFIX="$work/prefix" "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

exe="$work/tst_windows_pieces.exe"
device_exe="$work/tst_win32serialdevice.exe"
windres="${cxx%g++}windres"
# tools/windows/compile-database.sh gives clang-tidy the same language flags and folders.
flags=(-std=c++20 -O1 -Wall -Wextra -pedantic -Werror -static -municode -DUNICODE -D_UNICODE -I"$src/serial" -I"$src/clock")
"$windres" -O coff "$src/app/vantreel.rc" -o "$work/vantreel_rc.o"
"$cxx" "${flags[@]}" \
    "$here/tst_windows_pieces.cpp" \
    "$serial/comdevice.cpp" "$serial/comdevice_win.cpp" "$serial/serialcommtable_win.cpp" \
    "$src/clock/clocksetter_win.cpp" \
    "$work/vantreel_rc.o" \
    -o "$exe"
"$cxx" "${flags[@]}" \
    "$here/tst_win32serialdevice.cpp" \
    "$serial/comdevice.cpp" "$serial/comdevice_win.cpp" "$serial/win32serialdevice_win.cpp" "$serial/win32commsetup_win.cpp" \
    -o "$device_exe"
host_cxx="${HOST_CXX:-g++}"
feeder=""
if command -v "$host_cxx" >/dev/null 2>&1; then
    feeder="$work/ptyfeeder"
    "$host_cxx" -std=c++20 -O1 -Wall -Wextra -Werror "$here/ptyfeeder.cpp" -o "$feeder"
fi

export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts
unset DISPLAY WAYLAND_DISPLAY
export TZ=Europe/Berlin VANTREEL_TEST_TZ=Europe/Berlin

# The first start creates the prefix (tens of seconds); COM250 can only be added after it.
timeout 120 "$wine" wineboot --init >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
: >"$work/com250"
ln -s "$work/com250" "$WINEPREFIX/dosdevices/com250"
export VANTREEL_TEST_COM250=1

# COM5 to COM7 are the slaves of three pseudo-terminal pairs. Wine reads its port table when
# the wineserver starts, so the server is ended after the change and starts again with the test.
if [ -n "$feeder" ]; then
    mkdir "$work/feed"
    "$feeder" "$work/feed" 3 >"$work/ptys" &
    feeder_pid=$!
    for _ in $(seq 100); do
        [ "$(wc -l <"$work/ptys")" -ge 3 ] && break
        sleep 0.05
    done
    port=5
    while read -r pty; do
        case "$pty" in
        /dev/pts/*) ;;
        *) echo "FAIL: ptyfeeder gave no pseudo-terminal"; exit 1 ;;
        esac
        "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$port" /t REG_SZ /d "$pty" /f </dev/null >/dev/null 2>&1
        port=$((port + 1))
    done <"$work/ptys"
    [ "$port" = 8 ] || { echo "FAIL: ptyfeeder gave $((port - 5)) of 3 pseudo-terminals"; exit 1; }
    "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true
    export VANTREEL_TEST_FEEDER="$work/feed"
fi
# Started here rather than by the first test, so that what the server itself prints (a list
# of all its objects when a pseudo-terminal hangs up) goes to a log and not into the output.
"$(dirname "$wine")/wineserver" -p >"$work/wineserver.log" 2>&1 || true

status=0
timeout 60 "$wine" "$exe" || status=$?
timeout 120 "$wine" "$device_exe" || status=$?
exit "$status"
