#!/usr/bin/env bash
# The Windows program under Wine and Xvfb, capturing from a pseudo-terminal mapped as COM5:
# the simulator's scripted session must reach the program's log file (every row as it
# closes), the simulator hanging up must give one "port lost" row, and a normal close must
# write the ten settings.
#   tests/windows/program.sh <vantreel.exe> <vantreel-sim> [screenshot.png]
# Exits 77 (a skip) when Wine, Xvfb or the tools that drive the window are missing, or when
# no private mount namespace can be made.
#
# Under Wine, COM1 to COM4 are the host's /dev/ttyS0 to /dev/ttyS3, the first of which may be
# this machine's console: everything here runs in a mount namespace of its own in which each
# /dev/ttyS* is the null device, checked before Wine starts.
set -euo pipefail
skip=77

if [ -z "${VANTREEL_WINE_NAMESPACE:-}" ]; then
    for tool in unshare xvfb-run openbox xdotool wmctrl; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit $skip; }
    done
    [ -x "${WINE:-/usr/lib/wine/wine64}" ] || { echo "SKIP: wine64 is not installed"; exit $skip; }
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIP: no private mount namespace here (needs root) to keep Wine off /dev/ttyS*"
        exit $skip
    fi
    export VANTREEL_WINE_NAMESPACE=1
    exec unshare -m --propagation private "$0" "$@"
fi
if [ -z "${VANTREEL_WINE_DISPLAY:-}" ]; then
    for device in /dev/ttyS*; do
        [ -e "$device" ] || continue
        mount --bind /dev/null "$device"
        [ "$(stat -c %t:%T "$device")" = "$(stat -c %t:%T /dev/null)" ] \
            || { echo "FAIL: $device is still a serial device inside the namespace"; exit 1; }
    done
    export VANTREEL_WINE_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

exe=$(realpath "$1")
sim=$(realpath "$2")
shot=${3:+$(realpath -m "$3")}
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
patience=${VANTREEL_E2E_PATIENCE:-180}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantreel-wine-program.XXXXXX")
pids=()
app=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/run/Vantreel.ini" ] && cat -A "$work/run/Vantreel.ini"
    [ -f "$work/run/rows.log" ] && tail -n 20 "$work/run/rows.log"
    [ -f "$work/vantreel.log" ] && tail -n 40 "$work/vantreel.log"
    exit 1
}
wait_for() {
    local what=$1
    shift
    local end=$((SECONDS + patience))
    until "$@"; do
        [ -z "$app" ] || kill -0 "$app" 2>/dev/null || fail "the program ended while waiting for $what"
        [ $SECONDS -lt $end ] || fail "waited ${patience}s for $what"
        sleep 0.3
    done
}

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer prompts
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot failed"

openbox >/dev/null 2>&1 &
pids+=($!)
wait_for "the window manager" sh -c 'wmctrl -m 2>/dev/null | grep -q "^Name: "'

# The simulator's pseudo-terminal becomes COM5; Wine reads its port table when it starts.
"$sim" --script --hold-ms 600000 >"$work/sim.out" 2>/dev/null &
sim_pid=$!
pids+=($sim_pid)
wait_for "the simulator" test -s "$work/sim.out"
read -r _ pty <"$work/sim.out" || fail "the simulator printed no device"
case "$pty" in /dev/pts/*) ;; *) fail "the simulator gave no pseudo-terminal: $pty" ;; esac
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$pty" /f </dev/null >/dev/null 2>&1 \
    || fail "could not map COM5 to $pty"
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true

mkdir "$work/run"
printf '[Serial]\r\nComport=5\r\nBaudrate=115200\r\n[Log]\r\nFile=rows.log\r\n' >"$work/run/Vantreel.ini"
cd "$work/run"
"$wine" "$exe" >"$work/vantreel.log" 2>&1 &
app=$!
pids+=($app)

window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Vantreel$' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
wait_for "the window" find_window
session_logged() { grep -q $'\tSession end\r$' rows.log 2>/dev/null; }
wait_for "the session's last row in the log file" session_logged
grep -q $'\tTemperature 21.5 C\r$' rows.log || fail "the session's first line is not in the log file"

if [ -n "$shot" ]; then
    command -v import >/dev/null 2>&1 || fail "a screenshot needs ImageMagick's import"
    sleep 1
    import -frame -window "$window" "$shot" # with the window manager's frame and title
    echo "screenshot: $shot"
fi

# The far end hangs up: one row says the port was lost.
kill "$sim_pid"
port_lost() { grep -q '<< PORT LOST >>' rows.log 2>/dev/null; }
wait_for "the port lost row" port_lost
sleep 3 # later attempts to re-open the port must not add another
[ "$(grep -c '<< PORT LOST >>' rows.log)" = 1 ] || fail "the hang-up was told $(grep -c '<< PORT LOST >>' rows.log) times"

# A normal close, as the window manager asks for it, writes the settings.
wmctrl -i -c "$window"
end=$((SECONDS + patience))
while kill -0 "$app" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.3; done
kill -0 "$app" 2>/dev/null && fail "the window did not close within ${patience}s"
settings=$(tr -d '\r' <Vantreel.ini)
for line in "[Serial]" "Comport=5" "Baudrate=115200" "Protocol=1" "[Display]" "BgColor=15335165" \
            "Width=867" "Height=638" "[Internet]" "NTP Server=pool.ntp.org"; do
    grep -qxF -- "$line" <<<"$settings" || fail "the settings file lacks '$line'"
done
keys=$(grep -c '=' <<<"$settings")
echo "PASS: COM5 rows logged, the hang-up told once, $keys settings written at close"
