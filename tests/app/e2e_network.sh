#!/usr/bin/env bash
# A port on a serial server in the real program under Xvfb: Debian's ser2net (tools/deps.sh
# --test) serves the simulator's pseudo-terminal over RFC 2217 (the second run: raw TCP). The
# rows show, the baud rate reaches the pty, and stopping and starting ser2net again gives the
# lost and re-opened marker rows while capture goes on.
#   e2e_network.sh <vantreel> <vantreel-sim> <ser2net> <modem-lines shim> [rfc2217|socket]
e2e_tools=xclip
e2e_script=$0
ser2net=${3:-}
shim=${4:-}
scheme=${5:-rfc2217}
if [ "${1:-}" != "--inside" ]; then
    [ -x "$ser2net" ] || { echo "SKIP: ser2net is not installed (tools/deps.sh --test)"; exit 77; }
fi
# shellcheck source=e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"
ser2net=$3
shim=$4
scheme=${5:-rfc2217}

clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
all_rows() {
    printf 'nothing copied' | xclip -selection clipboard
    xdotool mousemove --window "$window" 300 260 click 1 key ctrl+a key ctrl+c
    sleep 0.3
    clipboard
}
tcp_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ser2net_pid=""
start_ser2net() {
    local device=/dev/pts/$((port - 1000)) accepter="telnet(rfc2217),tcp" settings="9600n81"
    [ "$scheme" = socket ] && accepter=tcp && settings="9600n81,local"
    printf 'connection: &port\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,%s\n' \
        "$accepter" "$tcp_port" "$device" "$settings" >"$work/ser2net.yaml"
    # Foreground, its own configuration and pid file, no lock files; the shim answers the pty's
    # modem-line ioctls, so that DTR and RTS are confirmed.
    LD_PRELOAD=$shim "$ser2net" -n -d -u -P "$work/ser2net.pid" -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
    ser2net_pid=$!
    pids+=("$ser2net_pid")
    wait_for "ser2net to listen" listening
}
listening() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $tcp_port)).close()" 2>/dev/null; }
before_program=start_ser2net
extra_serial_keys=$(printf 'Device=%s://127.0.0.1:%s\r\n' "$scheme" "$tcp_port")

window_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && return 0
    xdotool windowactivate "$window" >/dev/null 2>&1 || true
    return 1
}
has_rows() { [ "$(all_rows | grep -cv '^<<')" -ge 3 ]; }
has_line() { all_rows | grep -qF -- "$1"; }
pty_speed() { stty -F "/dev/pts/$((port - 1000))" speed 2>/dev/null; }
at_115200() { [ "$(pty_speed)" = 115200 ]; }

start_program --loop
wait_for "the window to have the keyboard" window_active
wait_for "rows from the served pty" has_rows
if [ "$scheme" = rfc2217 ]; then
    wait_for "the baud rate on the pty" at_115200
fi
kill "$ser2net_pid"
wait "$ser2net_pid" 2>/dev/null || true
wait_for "the lost marker row" has_line "<< PORT LOST >>"
start_ser2net
wait_for "the re-opened marker row" has_line "<< PORT REOPENED >>"
rows_at_reopen=$(all_rows | wc -l)
more_rows() { [ "$(all_rows | wc -l)" -gt "$rows_at_reopen" ]; }
wait_for "rows after the re-opening" more_rows

close_program
echo "PASS: $scheme:// through ser2net: rows, the rate, lost and re-opened, capture went on"
