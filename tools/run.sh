#!/usr/bin/env bash
# Installs what building and running need, builds Vantreel and starts it in the current folder
# (its settings file Vantreel.ini lives there).
#   tools/run.sh          start against the port in ./Vantreel.ini (port 1 when there is none)
#   tools/run.sh --demo   start against the simulated device on a pseudo-terminal
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
top=$(pwd)
tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
bin="$top/build/release"

if [ "${1:-}" = "--demo" ]; then
    # The demo gets a folder of its own whose settings point at the simulator.
    demo="$top/build/demo"
    mkdir -p "$demo"
    coproc SIM { "$bin/tools/vantreel-sim" --loop; }
    read -r port path <&"${SIM[0]}"
    echo "Simulated device: $path (port $port)"
    if [ ! -f "$demo/Vantreel.ini" ]; then
        printf '[Serial]\r\nComport=%s\r\nBaudrate=115200\r\nProtocol=1\r\n' "$port" >"$demo/Vantreel.ini"
    else
        sed -i "s/^Comport=.*/Comport=$port\r/" "$demo/Vantreel.ini"
    fi
    cd "$demo"
    "$bin/src/app/vantreel" || true
    kill "$SIM_PID" 2>/dev/null || true
else
    cd "$here"
    exec "$bin/src/app/vantreel"
fi
