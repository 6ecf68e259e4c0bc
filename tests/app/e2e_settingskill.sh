#!/usr/bin/env bash
# A setting changed in the real program survives SIGKILL: under Xvfb the baud menu is opened with
# its key (Alt+B) and the rate below the one in use chosen; the settings file says so at once,
# and still does after kill -9, while the window's bounds in it are the ones it started with.
#   e2e_settingskill.sh <vantreel> <vantreel-sim>
e2e_script=$0
# shellcheck source=e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

window_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && return 0
    xdotool windowactivate "$window" >/dev/null 2>&1 || true
    return 1
}
# Alt+B opens the menu on the rate in use (115200); Up and Return choose 57600. Repeated until
# the file has it: keys that came before the window had the keyboard went nowhere.
last_keys=-100
rate_written() {
    grep -q $'^Baudrate=57600\r$' "$work/Vantreel.ini" && return 0
    if [ $SECONDS -ge $((last_keys + 10)) ]; then
        window_active || return 1
        xdotool key --delay 100 alt+b Up Return
        last_keys=$SECONDS
    fi
    return 1
}

start_program --loop
wait_for "the window to have the keyboard" window_active
# The window is moved: its new bounds may reach the file only at close.
xdotool windowmove "$window" 40 30
wait_for "the new rate in the settings file" rate_written

kill -9 "$app"
wait "$app" 2>/dev/null || true
app=""
settings=$(tr -d '\r' <"$work/Vantreel.ini")
grep -qx "Baudrate=57600" <<<"$settings" || fail "the rate chosen is not in the file after kill -9"
grep -qx "Comport=$port" <<<"$settings" || fail "the port is not in the file after kill -9"
grep -q "^Left=" <<<"$settings" && fail "the window's bounds were written before the close"
echo "PASS: the rate chosen in the menu was in the settings file before and after kill -9"
