#!/usr/bin/env bash
# The real program under Xvfb and a window manager: started in a fresh working folder whose
# settings point at the simulated device, its rows exported through the real Export dialog,
# its window closed by the window manager (WM_DELETE_WINDOW), and the settings file it wrote
# checked. A non-zero exit or a sanitizer report at exit (leaks included) fails the test.
#   e2e_xvfb.sh <vantreel> <vantreel-sim>
e2e_script=$0
# shellcheck source=e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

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

start_program --script --hold-ms 600000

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

close_program

settings=$(tr -d '\r' <"$work/Vantreel.ini")
for line in "[Serial]" "Comport=$port" "Baudrate=115200" "Protocol=1" "[Display]" "BgColor=15335165" \
            "Width=867" "Height=638" "[Internet]" "NTP Server=pool.ntp.org"; do
    grep -qxF -- "$line" <<<"$settings" || fail "the settings file lacks '$line'"
done
echo "PASS: rows exported, window closed, settings written"
