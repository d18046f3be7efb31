#!/usr/bin/env bash
# Installs what Ruvix needs on Debian 12; quick when all is there.
#
#   bash scripts/setup.sh [GROUP...]
#
# Without a group: what the program needs to build and run. Groups:
#   --test        also what every test needs (the README's test command)
#   --test-build  only what building the tests needs, no tool they run:
#                 scripts/test.sh starts its build after this and installs
#                 the rest (--test) beside the compiler
#   --bench       also what the benchmarks need (bench/)
#   --fuzz        also what the fuzz targets need (fuzz/run.sh)
# With --missing it installs nothing and prints what is missing of the groups.
set -euo pipefail

BUILD=(build-essential cmake ninja-build pkg-config gettext ccache mold librsvg2-bin
       libwxgtk3.2-dev libglib2.0-dev libgraphicsmagick++1-dev libavcodec-dev libswscale-dev libuchardet-dev
       nlohmann-json3-dev)
# librsvg2-common draws the toolkit theme's SVG pictures (the marks of check
# boxes and radio buttons); it is only a recommendation of the toolkit's.
RUN=(mplayer mencoder sox libsox-fmt-all ffmpeg xdg-utils wx3.2-i18n iso-codes librsvg2-common)
TEST_BUILD=(libgtest-dev libgmock-dev)
TEST_RUN=(xvfb xauth x11-utils xdotool imagemagick desktop-file-utils appstream dpkg-dev file man-db
          shared-mime-info procps dbus-daemon at-spi2-core python3 python3-pyatspi python3-gi dvdauthor genisoimage
          vcdimager locales)

PACKAGES=("${BUILD[@]}")
test=0 test_build=0 list=0
for group in "$@"; do
  case "$group" in
    --missing) list=1 ;;
    --test) test=1 ;;
    --test-build) test_build=1 ;;
    --bench) PACKAGES+=(libbenchmark-dev python3-numpy) ;;
    --fuzz) PACKAGES+=(clang libclang-rt-14-dev) ;;
    *) echo "usage: $0 [--test | --test-build] [--bench] [--fuzz] [--missing]" >&2; exit 2 ;;
  esac
done
if ((test)); then
  PACKAGES+=("${RUN[@]}" "${TEST_BUILD[@]}" "${TEST_RUN[@]}")
elif ((test_build)); then
  PACKAGES+=("${TEST_BUILD[@]}")
else
  PACKAGES+=("${RUN[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if ((list)); then
  echo "${missing[*]}"
elif ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
