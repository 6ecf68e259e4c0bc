#!/usr/bin/env bash
# Makes the README's screenshot: Vantreel under Xvfb, capturing the simulated device's session.
#   tools/screenshot.sh [out.png]       default docs/screenshot.png
#   QT_SCALE_FACTOR=2 SCREEN=1920x1500x24 tools/screenshot.sh /tmp/shot2x.png
# A developer's tool: neither the build nor CI needs it. Besides tools/deps.sh's packages it
# needs ImageMagick's `import` (Debian: imagemagick). VANTREEL_BUILD_DIR picks a build tree
# (default build/release, configured and built here when needed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/docs/screenshot.png}")

if [ -z "${VANTREEL_SCREENSHOT_INSIDE:-}" ]; then
    for tool in xvfb-run xdotool import; do
        command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
    done
    build=$(realpath -m "${VANTREEL_BUILD_DIR:-$top/build/release}")
    if [ ! -f "$build/build.ninja" ]; then
        cmake --preset release -S "$top" >/dev/null
        build=$top/build/release
    fi
    cmake --build "$build" --target vantreel vantreel-sim
    export VANTREEL_SCREENSHOT_INSIDE=1 VANTREEL_BUILD_DIR=$build
    exec xvfb-run -a -s "-screen 0 ${SCREEN:-1280x800x24}" "$0" "$out"
fi

build=$VANTREEL_BUILD_DIR
work=$(mktemp -d)
sim_pid='' app_pid=''
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The simulator plays its session once the program opens the port, then waits for it to close.
coproc SIM { exec "$build/tools/vantreel-sim" --script; }
sim_pid=$SIM_PID
read -r port path <&"${SIM[0]}"
echo "Simulated device: $path (port $port)"
# The program's settings file lives in its working folder: this one points it at the simulator.
printf '[Serial]\r\nComport=%s\r\nBaudrate=115200\r\nProtocol=1\r\n[Display]\r\nLeft=0\r\nTop=0\r\nWidth=867\r\nHeight=638\r\n' \
    "$port" >"$work/Vantreel.ini"
(cd "$work" && exec "$build/src/app/vantreel") &
app_pid=$!

window=''
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Vantreel$' 2>/dev/null || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot.sh: the window did not appear" >&2; exit 1; }
# The session lasts about two seconds; an error box would be a second window of that name.
sleep 4
if [ "$(printf '%s\n' "$window" | wc -l)" -ne 1 ] || [ "$(xdotool search --onlyvisible --name '^Vantreel$' | wc -l)" -ne 1 ]; then
    echo "screenshot.sh: more than one Vantreel window (an error report?)" >&2
    exit 1
fi

# The list follows the newest row; go back to the top, where the session's variety is.
scale=${QT_SCALE_FACTOR:-1}
xdotool mousemove --window "$window" "$(awk "BEGIN{print int(300*$scale)}")" "$(awk "BEGIN{print int(100*$scale)}")" click 1
xdotool key Home
sleep 0.5

mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "Wrote $out"
