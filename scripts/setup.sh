#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: only missing packages are installed, and apt-get update runs once, only then.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev libqt5svg5-dev qtwebengine5-dev qttools5-dev-tools
    libjsoncpp-dev
    libthrift-dev thrift-compiler libboost-dev
    libsqlite3-dev sqlite3
    libcpp-httplib-dev
    libssl-dev openssl iproute2
    nftables vde-switch vde-wirefilter
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool
    fonts-dejavu-core fonts-wqy-microhei fonts-noto-color-emoji
    clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: not running as root and sudo is not available; install them and run again" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get update -q; then
    echo "setup: apt-get update failed" >&2
    exit 1
fi
if ! "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    echo "setup: could not install: ${missing[*]}" >&2
    exit 1
fi
