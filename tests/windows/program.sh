#!/usr/bin/env bash
# The Windows program under Wine and Xvfb, capturing from a pseudo-terminal mapped as COM5:
# the simulator's scripted session must reach the program's log file (every row as it
# closes), Select All and Copy must put exactly those rows on the clipboard, the simulator
# hanging up must give one "port lost" row, and a normal close must write the settings.
#   tests/windows/program.sh <vantreel.exe> <vantreel-sim> [screenshot.png]
# Exits 77 (a skip) when Wine, Xvfb or the tools that drive the window are missing, or when
# no private mount namespace can be made.
#
# Everything here runs in a mount namespace of its own in which each /dev/ttyS* is the null
# device, checked before Wine starts (wine_namespace.sh).
set -euo pipefail

wine=${WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wine" ] || { echo "SKIP: wine64 is not installed"; exit 77; }
# shellcheck source=wine_namespace.sh
. "$(dirname "$0")/wine_namespace.sh"
e2e_script=$0
e2e_tools=xclip
# Xvfb, the bounded waits, the working folder and the closing (restarts this script --inside).
# shellcheck source=../app/e2e_lib.sh
. "$(dirname "$0")/../app/e2e_lib.sh"
export VANTREEL_E2E_PATIENCE=${VANTREEL_E2E_PATIENCE:-180} # Wine's first start is slow
patience=$VANTREEL_E2E_PATIENCE
shot=${3:+$(realpath -m "$3")}

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer prompts
stop_wine() {
    "$wineserver" -k >/dev/null 2>&1 || true
    cleanup
}
trap stop_wine EXIT
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot failed"

openbox >/dev/null 2>&1 &
pids+=($!)
wait_for "the window manager" window_manager_ready

# The simulator's pseudo-terminal becomes COM5; Wine reads its port table when it starts.
"$sim" --script --hold-ms 600000 >"$work/sim.out" 2>/dev/null &
sim_pid=$!
pids+=($sim_pid)
wait_for "the simulator" sim_ready
read -r _ pty <"$work/sim.out" || fail "the simulator printed no device"
case "$pty" in /dev/pts/*) ;; *) fail "the simulator gave no pseudo-terminal: $pty" ;; esac
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$pty" /f </dev/null >/dev/null 2>&1 \
    || fail "could not map COM5 to $pty"
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true

printf '[Serial]\r\nComport=5\r\nBaudrate=115200\r\n[Log]\r\nFile=rows.log\r\n' >"$work/Vantreel.ini"
cd "$work"
"$wine" "$vantreel" >"$work/vantreel.log" 2>&1 &
app=$!
pids+=($app)

# Wine's windows carry the Unix process id of Wine's own process, not of this one.
window=""
wine_window() { window=$(xdotool search --onlyvisible --name '^Vantreel$' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
wait_for "the window" wine_window
session_logged() { grep -q $'\tSession end\r$' rows.log 2>/dev/null; }
wait_for "the session's last row in the log file" session_logged
grep -q $'\tTemperature 21.5 C\r$' rows.log || fail "the session's first line is not in the log file"

# Select All and Copy in the list (Wine hands its clipboard to the X selection): the rows
# copied are the rows logged, byte for byte but for the line ends (LF there, CR LF here).
xdotool mousemove --window "$window" 300 300 click 1
xdotool key --window "$window" ctrl+a ctrl+c
copied() { xclip -o -selection clipboard >"$work/copied.txt" 2>/dev/null && [ -s "$work/copied.txt" ]; }
wait_for "the copied rows on the clipboard" copied
tr -d '\r' <rows.log | cmp -s - "$work/copied.txt" \
    || fail "the clipboard holds $(wc -l <"$work/copied.txt") lines, not the $(wc -l <rows.log) rows logged"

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
lost_rows=$(grep -c '<< PORT LOST >>' rows.log)
[ "$lost_rows" = 1 ] || fail "the hang-up was told $lost_rows times"

close_program
# All ten settings: the ones given or left at their defaults by value, the rest by form.
settings=$(tr -d '\r' <Vantreel.ini)
for line in "[Serial]" "Comport=5" "Baudrate=115200" "Protocol=1" "[Display]" "BgColor=15335165" \
            "Width=867" "Height=638" "[Internet]" "NTP Server=pool.ntp.org"; do
    grep -qxF -- "$line" <<<"$settings" || fail "the settings file lacks '$line'"
done
for key in FgColor Left Top; do
    grep -qxE -- "$key=-?[0-9]+" <<<"$settings" || fail "the settings file lacks $key"
done
echo "PASS: COM5 rows logged and copied, the hang-up told once, the settings written at close"
