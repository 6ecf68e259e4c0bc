# What the end-to-end scripts share: Xvfb and a window manager, a fresh working folder, the
# simulator, the program's window found and settled, bounded waits, and a checked exit.
# Sourced by a script run as:  <script> <vantreel> <vantreel-sim>
# Every step waits for what it needs, bounded by VANTREEL_E2E_PATIENCE seconds (default 120):
# a sanitizer build on a loaded machine can take tens of seconds where a release build takes one.
set -euo pipefail
skip=77

if [ "${1:-}" != "--inside" ]; then
    for tool in xvfb-run openbox xdotool wmctrl ${e2e_tools:-}; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skip; }
    done
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$e2e_script" --inside "$@"
fi
shift
# A sanitizer build checks for leaks at exit however this script was started. Qt's own
# process-lifetime memory is suppressed by tests/lsan.supp, matched on the slow unwinder's stacks.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
case "${LSAN_OPTIONS:-}" in
    *suppressions=*) ;;
    *) export LSAN_OPTIONS="suppressions=$(realpath "$(dirname "$e2e_script")/../lsan.supp")${LSAN_OPTIONS:+:$LSAN_OPTIONS}" ;;
esac
vantreel=$(realpath "$1")
sim=$(realpath "$2")
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
patience=${VANTREEL_E2E_PATIENCE:-120}
[ "${VANTREEL_E2E_TRACE:-0}" = 1 ] && set -x

work=$(mktemp -d)
pids=()
app=""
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
# Polls the command every 0.2 s until it succeeds; gives up after $patience seconds, or at once
# when the program has ended.
wait_for() {
    local what=$1
    shift
    local end=$((SECONDS + patience))
    until "$@"; do
        [ -z "$app" ] || kill -0 "$app" 2>/dev/null || fail "the program ended while waiting for $what"
        [ $SECONDS -lt $end ] || fail "waited ${patience}s for $what"
        sleep 0.2
    done
}
window_manager_ready() { wmctrl -m 2>/dev/null | grep -q '^Name: '; }
sim_ready() { [ -s "$work/sim.out" ]; }
# The program's top-level window, once mapped and managed by the window manager.
# (A completion popup is titled Vantreel too, but no window manager manages it.)
find_window() {
    local managed candidate
    managed=$(wmctrl -l | cut -d ' ' -f 1)
    for candidate in $(xdotool search --all --onlyvisible --pid "$app" --name '^Vantreel$' 2>/dev/null); do
        grep -qix "$(printf '0x%08x' "$candidate")" <<<"$managed" && window=$candidate && return 0
    done
    return 1
}
# The window may move once more when the program places its frame where the settings say.
last_geometry=""
same_geometry=0
window_settled() {
    local geometry
    geometry=$(xdotool getwindowgeometry "$window" 2>/dev/null) || return 1
    if [ "$geometry" = "$last_geometry" ]; then
        same_geometry=$((same_geometry + 1))
    else
        same_geometry=0
        last_geometry=$geometry
    fi
    [ $same_geometry -ge 5 ]
}
# Starts the window manager, the simulator with the given options, and the program on the
# simulated port; sets $port, $window and $app.
start_program() {
    openbox >/dev/null 2>&1 &
    pids+=($!)
    wait_for "the window manager" window_manager_ready
    "$sim" "$@" >"$work/sim.out" 2>/dev/null &
    pids+=($!)
    wait_for "the simulator" sim_ready
    read -r port _ <"$work/sim.out" || fail "the simulator printed no port"
    # A script may put something between the simulator and the program (a serial server) and
    # name another device for the program.
    "${before_program:-true}"
    printf '[Serial]\r\nComport=%s\r\nBaudrate=115200\r\n%s' "$port" "${extra_serial_keys:-}" >"$work/Vantreel.ini"
    cd "$work"
    "$vantreel" >"$work/vantreel.log" 2>&1 &
    app=$!
    pids+=($app)
    window=""
    wait_for "the window" find_window
    wait_for "the window to settle" window_settled
}

# Closes the window as a window manager does (WM_DELETE_WINDOW, whichever window has the
# focus) and fails on a non-zero exit or a sanitizer report.
close_program() {
    wmctrl -i -c "$window"
    local end=$((SECONDS + patience))
    while kill -0 "$app" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
    kill -0 "$app" 2>/dev/null && fail "the window did not close within ${patience}s"
    local status=0
    wait "$app" || status=$?
    [ $status -eq 0 ] || fail "exit code $status"
    # LeakSanitizer sets the exit code too, unless told otherwise; the report itself always says so.
    if grep -qE '^(==[0-9]+==ERROR: [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer)|runtime error:' "$work/vantreel.log"; then
        fail "a sanitizer report at exit"
    fi
}
