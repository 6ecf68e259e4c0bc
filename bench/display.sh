#!/bin/bash
# bench_pipeline --real-display on a real X display: a private Xvfb with openbox as the window
# manager, the window on the xcb platform (each repaint goes to the X server), the stream
# written into the pseudo-terminal by a process of its own. Further arguments go to the bench.
#   bench/display.sh build/rel/bench/bench_pipeline                 10 and 100 MB of each kind
#   bench/display.sh build/rel/bench/bench_pipeline --quick         a few MB
#   bench/display.sh build/rel/bench/bench_pipeline --sizes-mb=20
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <bench_pipeline> [bench options]" >&2; exit 2; }
bench=$(realpath "$1")
shift
for tool in Xvfb openbox wmctrl; do
    command -v "$tool" >/dev/null || { echo "display.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
wait_for() {
    local what=$1
    shift
    local end=$((SECONDS + 30))
    until "$@"; do
        [ $SECONDS -lt $end ] || { echo "display.sh: no $what after 30 s" >&2; exit 1; }
        sleep 0.1
    done
}

# Xvfb picks a free display itself and names it on descriptor 5.
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xserver=$!
pids+=("$xserver")
wait_for "X display" test -s "$work/display"
export DISPLAY=:$(head -n 1 "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
wait_for "window manager" sh -c "wmctrl -m 2>/dev/null | grep -q '^Name: '"

unset QT_QPA_PLATFORM
status=0
QT_QPA_PLATFORM=xcb VANTREEL_BENCH_X_PID=$xserver "$bench" --real-display "$@" || status=$?
exit $status
