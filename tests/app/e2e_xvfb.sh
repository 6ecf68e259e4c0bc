#!/usr/bin/env bash
# The real program under Xvfb and a window manager: started in a fresh working folder whose
# settings point at the simulated device, its rows exported through the real Export dialog,
# its window closed with Alt+F4, and the settings file it wrote checked.
#   e2e_xvfb.sh <vantreel> <vantreel-sim>
set -euo pipefail
skip=77

if [ "${1:-}" != "--inside" ]; then
    for tool in xvfb-run openbox xdotool; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skip; }
    done
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inside "$@"
fi
shift
vantreel=$(realpath "$1")
sim=$(realpath "$2")
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/Vantreel.ini" ] && cat -A "$work/Vantreel.ini"
    [ -f "$work/vantreel.log" ] && cat "$work/vantreel.log"
    exit 1
}

openbox >/dev/null 2>&1 &
pids+=($!)
"$sim" --script --hold-ms 60000 >"$work/sim.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
read -r port path <"$work/sim.out" || fail "the simulator did not start"
printf '[Serial]\r\nComport=%s\r\nBaudrate=115200\r\n' "$port" >"$work/Vantreel.ini"

cd "$work"
"$vantreel" >"$work/vantreel.log" 2>&1 &
app=$!
pids+=($app)
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" --name '^Vantreel$' | head -n 1) || fail "no window"
# The scripted session takes about two seconds; its last line is "Session end".
sleep 4

# Export... through the real dialog: the button sits at 616,8 (75 by 25) in the button bar.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool mousemove --window "$window" 650 20 click 1
timeout 20 xdotool search --sync --onlyvisible --name 'Save' >/dev/null || fail "no save dialog"
sleep 0.5
xdotool type --delay 10 "$work/rows"
xdotool key Return
for _ in $(seq 100); do [ -s "$work/rows.log" ] && break; sleep 0.1; done
[ -s "$work/rows.log" ] || fail "nothing exported"
grep -q $'\tTemperature 21.5 C\r$' "$work/rows.log" || fail "the session's first line is not in the export"
grep -q $'\tSession end\r$' "$work/rows.log" || fail "the session's last line is not in the export"

xdotool windowactivate --sync "$window"
xdotool key alt+F4
for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the window did not close"
wait "$app" || fail "exit code $?"

settings=$(tr -d '\r' <"$work/Vantreel.ini")
for line in "[Serial]" "Comport=$port" "Baudrate=115200" "Protocol=1" "[Display]" "BgColor=15335165" \
            "Width=867" "Height=638" "[Internet]" "NTP Server=pool.ntp.org"; do
    grep -qxF -- "$line" <<<"$settings" || fail "the settings file lacks '$line'"
done
echo "PASS: rows exported, window closed, settings written"
