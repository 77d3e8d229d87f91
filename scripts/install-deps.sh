#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the demo need.
# Only missing packages are installed; apt-get runs through sudo when we are not root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config lld
    qt6-base-dev qt6-multimedia-dev qt6-serialport-dev qt6-translations-l10n
    libgtest-dev googletest
    python3 python3-crcmod srecord
    fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
    xvfb xauth
    clang libclang-rt-14-dev
    ccache
    # the .deb with its dependencies (dpkg-shlibdeps, file), its desktop entries and the package
    # as Debian's checker sees it
    dpkg-dev file desktop-file-utils lintian
    # the Windows stage: the core cross-compiled with mingw-w64, its tests run under wine
    g++-mingw-w64-x86-64-posix wine wine64
    # signed firmware: SHA-256, BLAKE2b and Ed25519 from libgcrypt (also for mingw-w64), and
    # minisign, which signs the generated pair with the demo key at build time
    libgcrypt20-dev libgcrypt-mingw-w64-dev minisign
    # the Ansible rollout over SSH to site PCs in network namespaces (tests/ansible)
    ansible-core openssh-server openssh-client iproute2
    # the lossy-LAN test: network namespaces joined by a veth pair, packets dropped by nftables
    nftables
    # the Windows programs' stage: Qt's host tools for the cross build, the zip made and unpacked
    qt6-base-dev-tools zip unzip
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

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
