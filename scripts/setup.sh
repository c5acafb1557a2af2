#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program use, but only
# those that are missing. Sourced by run.sh and test.sh.
set -euo pipefail

drawmere_packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  xvfb xdotool
)

drawmere_install_missing() {
  local missing=()
  local package
  for package in "${drawmere_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
