#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program use, but only
# those that are missing. Sourced by run.sh and test.sh.

drawmere_packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  xvfb xdotool
  # xrdb and xrandr: Xvfb tests give the server the desktop's scale settings and monitors.
  x11-xserver-utils
  # A window manager for the Xvfb tests that need title bars and window activation, and
  # xwininfo and xprop to read where it put a window and the frame it drew.
  openbox x11-utils
  clang-format-14
  # Peers the benchmarks measure against, on the same input.
  libmypaint-dev libcairo2-dev nlohmann-json3-dev libssl-dev libpng-dev
)

drawmere_package_installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [ "$status" = "install ok installed" ]
}

drawmere_install_missing() {
  local missing=()
  local package
  for package in "${drawmere_packages[@]}"; do
    if ! drawmere_package_installed "$package"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  # A fresh machine may have no package lists yet, so always update first.
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

