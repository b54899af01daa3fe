#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing,
# so that a second run installs nothing and returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxkbcommon-dev
  libpcap-dev libssl-dev libzip-dev libsqlite3-dev libcpp-httplib-dev libcap-dev libboost-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth dbus iproute2 fonts-dejavu-core
  libcap2-bin util-linux
  # Packaging: the .deb packages and the checks of the desktop entry, the
  # metainfo, the service unit and the manual page.
  dpkg-dev desktop-file-utils appstream systemd groff-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
