#!/usr/bin/env bash
# Installs the Debian 12 packages Vantreel needs.
#   tools/deps.sh          what building and running need
#   tools/deps.sh --test   that, the test and lint tools, and a private chronyd and ser2net in
#                          build/tools/chrony and build/tools/ser2net
# Runs apt-get only when something is missing; uses sudo when not root. Installs no service.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
    qt6-qpa-plugins
)
test_packages=(
    xvfb xauth xdotool wmctrl openbox xclip
    clang libclang-rt-14-dev
    clang-format clang-tidy
    desktop-file-utils
    g++-mingw-w64-x86-64 wine64 wine
    # The private chronyd's libraries (the chrony package itself would become the time service).
    libgnutls30 libnettle8 libhogweed6 libcap2 libseccomp2
    # The private ser2net's libraries (the ser2net package would become a service serving
    # /dev/ttyS0, the console) and pyserial, whose RFC 2217 server the network port tests run.
    libgensio4 libyaml-0-2 python3-serial
)

with_tests=0
case "${1:-}" in
    "") ;;
    --test) with_tests=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac
[ $with_tests -eq 1 ] && packages+=("${test_packages[@]}")

chrony_dir="$top/build/tools/chrony"
chronyd="$chrony_dir/usr/sbin/chronyd"
need_chronyd=0
[ $with_tests -eq 1 ] && [ ! -x "$chronyd" ] && need_chronyd=1
ser2net_dir="$top/build/tools/ser2net"
ser2net="$ser2net_dir/usr/sbin/ser2net"
need_ser2net=0
[ $with_tests -eq 1 ] && [ ! -x "$ser2net" ] && need_ser2net=1

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $need_chronyd -eq 0 ] && [ $need_ser2net -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ $need_chronyd -eq 1 ]; then
    # Only the files, unpacked: no maintainer scripts, no service, the system clock left alone.
    echo "Unpacking Debian's chronyd into ${chrony_dir#"$top"/}"
    download=$(mktemp -d)
    trap 'rm -rf "$download"' EXIT
    # apt fetches as _apt when it can reach the folder, else it warns.
    [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1 && chown _apt "$download"
    (cd "$download" && apt-get download -qq chrony)
    rm -rf "$chrony_dir"
    mkdir -p "$chrony_dir"
    dpkg-deb -x "$download"/chrony_*.deb "$chrony_dir"
    [ -x "$chronyd" ] || { echo "deps.sh: the chrony package holds no usr/sbin/chronyd" >&2; exit 1; }
fi

if [ $need_ser2net -eq 1 ]; then
    # Only the files, as for chronyd: the package's service would serve /dev/ttyS0, the console.
    echo "Unpacking Debian's ser2net into ${ser2net_dir#"$top"/}"
    ser2net_download=$(mktemp -d)
    [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1 && chown _apt "$ser2net_download"
    (cd "$ser2net_download" && apt-get download -qq ser2net)
    rm -rf "$ser2net_dir"
    mkdir -p "$ser2net_dir"
    dpkg-deb -x "$ser2net_download"/ser2net_*.deb "$ser2net_dir"
    rm -rf "$ser2net_download"
    [ -x "$ser2net" ] || { echo "deps.sh: the ser2net package holds no usr/sbin/ser2net" >&2; exit 1; }
fi
