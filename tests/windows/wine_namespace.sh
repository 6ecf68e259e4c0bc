# Sourced first by the scripts that start Wine: makes sure no /dev/ttyS* can be reached,
# by restarting the script in a mount namespace of its own in which each is the null device.
# Under Wine, COM1 to COM4 are the host's /dev/ttyS0 to /dev/ttyS3, and Wine maps every
# /dev/ttyS* it finds, whatever its registry says; the first of them may be this machine's
# console. Without the means to make that namespace (root, unshare) the script exits 77,
# which CTest reports as a skip.
#
# What counts is the devices' own numbers, checked here every time: no variable a caller
# left set can skip the check. The null device is mounted over them only by the command
# that makes the namespace, so no mount can ever land on this machine's own /dev.
wine_ttys_hidden() {
    local device
    for device in /dev/ttyS*; do
        [ -e "$device" ] || continue
        [ "$(stat -c %t:%T "$device")" = "$(stat -c %t:%T /dev/null)" ] || return 1
    done
}
if ! wine_ttys_hidden; then
    if [ -n "${VANTREEL_WINE_NAMESPACE:-}" ]; then
        echo "FAIL: a /dev/ttyS* device is still reachable inside the namespace"
        exit 1
    fi
    command -v unshare >/dev/null 2>&1 || { echo "SKIP: unshare not found (Debian: util-linux)"; exit 77; }
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIP: no private mount namespace here (needs root) to keep Wine off /dev/ttyS*"
        exit 77
    fi
    export VANTREEL_WINE_NAMESPACE=1
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec unshare -m --propagation private sh -c '
        for device in /dev/ttyS*; do
            [ -e "$device" ] || continue
            mount --bind /dev/null "$device" || exit 1
        done
        exec "$@"' wine-namespace "$0" "$@"
fi
