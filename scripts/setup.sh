#!/usr/bin/env bash
# Installs what Ruvix needs to build, run and test on Debian 12; quick when all is there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config gettext ccache mold librsvg2-bin
  libwxgtk3.2-dev libglib2.0-dev libgraphicsmagick++1-dev libavcodec-dev libswscale-dev libuchardet-dev nlohmann-json3-dev
  mplayer mencoder sox libsox-fmt-all ffmpeg xdg-utils wx3.2-i18n iso-codes
)
if [[ "${1:-}" == "--test" ]]; then
  PACKAGES+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils xdotool imagemagick clang libclang-rt-14-dev
             desktop-file-utils appstream dpkg-dev file man-db shared-mime-info procps
             dbus-daemon at-spi2-core python3 python3-pyatspi python3-gi dvdauthor genisoimage vcdimager)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
