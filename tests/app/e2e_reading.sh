#!/usr/bin/env bash
# Reading a live log in the real program under Xvfb: while the simulator's endless session keeps
# rows coming, the wheel scrolls the list back; a row pressed there stays under the pointer, so a
# click and, a while later, a Shift+click on the same spot select and copy that one row.
#   e2e_reading.sh <vantreel> <vantreel-sim>
e2e_tools=xclip
e2e_script=$0
# shellcheck source=e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

# A spot on a row in the middle of the list, in window coordinates.
spot_x=300
spot_y=260

clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
forget_clipboard() { printf 'nothing copied' | xclip -selection clipboard; }
copied() { [ -n "$(clipboard)" ] && [ "$(clipboard)" != "nothing copied" ]; }
# Ctrl+C on the list; waits for the program to hold the clipboard and prints what it copied.
copy_rows() {
    forget_clipboard
    xdotool key ctrl+c
    wait_for "the copied rows" copied
    clipboard
}
window_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && return 0
    xdotool windowactivate "$window" >/dev/null 2>&1 || true
    return 1
}
# Enough rows that the list scrolls: all of them, copied, are more than a few screens' worth.
rows_at_start=0
enough_rows() {
    xdotool mousemove --window "$window" $spot_x $spot_y click 1 key ctrl+a
    rows_at_start=$(copy_rows | wc -l)
    xdotool key End
    [ "$rows_at_start" -ge 200 ]
}

start_program --loop
wait_for "the window to have the keyboard" window_active
wait_for "a few screens of rows" enough_rows
# Back at the end and following; now scroll back with the wheel while rows keep coming.
xdotool mousemove --window "$window" $spot_x $spot_y click --repeat 12 --delay 20 4
sleep 1
before=$(xdotool mousemove --window "$window" $spot_x $spot_y click 1 && copy_rows)
[ "$(printf '%s\n' "$before" | wc -l)" -eq 1 ] || fail "a click copied more than one row: $before"
sleep 2
after=$(xdotool keydown shift mousemove --window "$window" $spot_x $spot_y click 1 keyup shift && copy_rows)
[ "$after" = "$before" ] || fail "click + Shift+click on one spot copied
$after
instead of the one row
$before"
total_after=$(xdotool key ctrl+a && copy_rows | wc -l)
[ "$total_after" -gt "$rows_at_start" ] || fail "no rows arrived while the list held still ($rows_at_start, $total_after)"

close_program
echo "PASS: the list held still while rows arrived; click + Shift+click copied one row"
