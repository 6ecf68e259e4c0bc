#!/usr/bin/env bash
# The real program under Xvfb and a window manager: started in a fresh working folder whose
# settings point at the simulated device, its rows exported through the real Export dialog,
# its window closed by the window manager (WM_DELETE_WINDOW), and the settings file it wrote
# checked. A non-zero exit or a sanitizer report at exit (leaks included) fails the test.
#   e2e_xvfb.sh <vantreel> <vantreel-sim>
# Every step waits for what it needs, bounded by VANTREEL_E2E_PATIENCE seconds (default 120):
# a sanitizer build on a loaded machine can take tens of seconds where a release build takes one.
set -euo pipefail
skip=77

if [ "${1:-}" != "--inside" ]; then
    for tool in xvfb-run openbox xdotool wmctrl; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skip; }
    done
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inside "$@"
fi
shift
# A sanitizer build checks for leaks at exit however this script was started. Qt's own
# process-lifetime memory is suppressed by tests/lsan.supp, matched on the slow unwinder's stacks.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
case "${LSAN_OPTIONS:-}" in
    *suppressions=*) ;;
    *) export LSAN_OPTIONS="suppressions=$(realpath "$(dirname "$0")/../lsan.supp")${LSAN_OPTIONS:+:$LSAN_OPTIONS}" ;;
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
find_dialog() { dialog=$(xdotool search --all --onlyvisible --pid "$app" --name '^Save' 2>/dev/null | head -n 1) && [ -n "$dialog" ]; }
# Clicks Export... (at 616,8, 75 by 25, in the button bar) until its dialog shows: a click that
# missed is repeated, and one that comes while the modal dialog is up goes nowhere.
last_click=-100
export_dialog_shown() {
    find_dialog && return 0
    if [ $SECONDS -ge $((last_click + 15)) ]; then
        xdotool mousemove --window "$window" 650 20 click 1
        last_click=$SECONDS
    fi
    return 1
}
no_dialog() { ! xdotool search --all --onlyvisible --pid "$app" --name '^Save' >/dev/null 2>&1; }
# Keys go where the X input focus is, which a loaded window manager may not have moved yet.
dialog_has_focus() {
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] && return 0
    xdotool windowactivate "$dialog" >/dev/null 2>&1 || true
    return 1
}
exported() { [ -f "$work/$name" ]; }

openbox >/dev/null 2>&1 &
pids+=($!)
wait_for "the window manager" window_manager_ready
"$sim" --script --hold-ms 600000 >"$work/sim.out" 2>/dev/null &
pids+=($!)
wait_for "the simulator" sim_ready
read -r port path <"$work/sim.out" || fail "the simulator printed no port"
printf '[Serial]\r\nComport=%s\r\nBaudrate=115200\r\n' "$port" >"$work/Vantreel.ini"

cd "$work"
"$vantreel" >"$work/vantreel.log" 2>&1 &
app=$!
pids+=($app)
window=""
wait_for "the window" find_window
wait_for "the window to settle" window_settled

# Export... through the real dialog. The scripted session lasts about two seconds; export again
# until its last line has arrived. Save replaces the file in one rename, so a file that is there is
# complete. Each try types a bare name (the dialog opens in the working folder) whose first
# character no file there has: a completion popup would take the keys and the next click.
dialog=""
name=""
for attempt in $(seq 9); do
    name="$attempt.log"
    last_click=-100
    wait_for "the Save dialog" export_dialog_shown
    wait_for "the Save dialog to have the keyboard" dialog_has_focus
    xdotool key ctrl+a
    xdotool type --delay 10 "$name"
    xdotool key Return
    wait_for "the Save dialog to close" no_dialog
    wait_for "the exported file $name" exported
    grep -q $'\tSession end\r$' "$work/$name" && break
    echo "export $attempt: the session has not ended yet"
    sleep 1
done
grep -q $'\tTemperature 21.5 C\r$' "$work/$name" || fail "the session's first line is not in the export"
grep -q $'\tSession end\r$' "$work/$name" || fail "the session's last line is not in the export"

# Closed as a window manager closes it: WM_DELETE_WINDOW, whichever window has the focus.
wmctrl -i -c "$window"
end=$((SECONDS + patience))
while kill -0 "$app" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "the window did not close within ${patience}s"
status=0
wait "$app" || status=$?
[ $status -eq 0 ] || fail "exit code $status"
# LeakSanitizer sets the exit code too, unless told otherwise; the report itself always says so.
if grep -qE '^(==[0-9]+==ERROR: [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer)|runtime error:' "$work/vantreel.log"; then
    fail "a sanitizer report at exit"
fi

settings=$(tr -d '\r' <"$work/Vantreel.ini")
for line in "[Serial]" "Comport=$port" "Baudrate=115200" "Protocol=1" "[Display]" "BgColor=15335165" \
            "Width=867" "Height=638" "[Internet]" "NTP Server=pool.ntp.org"; do
    grep -qxF -- "$line" <<<"$settings" || fail "the settings file lacks '$line'"
done
echo "PASS: rows exported, window closed, settings written"
