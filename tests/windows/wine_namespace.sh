# Sourced first by the scripts that start Wine: restarts the script in a mount namespace of
# its own in which each /dev/ttyS* is the null device, checked before anything goes on.
# Under Wine, COM1 to COM4 are the host's /dev/ttyS0 to /dev/ttyS3, and Wine maps every
# /dev/ttyS* it finds, whatever its registry says; the first of them may be this machine's
# console. Without the means to make that namespace (root, unshare) the script exits 77,
# which CTest reports as a skip.
if [ -z "${VANTREEL_WINE_NAMESPACE:-}" ]; then
    command -v unshare >/dev/null 2>&1 || { echo "SKIP: unshare not found (Debian: util-linux)"; exit 77; }
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIP: no private mount namespace here (needs root) to keep Wine off /dev/ttyS*"
        exit 77
    fi
    export VANTREEL_WINE_NAMESPACE=1
    exec unshare -m --propagation private "$0" "$@"
fi
if [ -z "${VANTREEL_WINE_TTYS_HIDDEN:-}" ]; then
    for device in /dev/ttyS*; do
        [ -e "$device" ] || continue
        mount --bind /dev/null "$device"
        # Checked, not assumed: a device still reachable ends the script before Wine starts.
        [ "$(stat -c %t:%T "$device")" = "$(stat -c %t:%T /dev/null)" ] \
            || { echo "FAIL: $device is still a serial device inside the namespace"; exit 1; }
    done
    export VANTREEL_WINE_TTYS_HIDDEN=1
fi
