#!/usr/bin/env bash
# Builds the Debian package, installs it with apt as a user would, checks the
# installed program, and removes it again (keep it with --keep).
# Needs root (or sudo) and, for missing dependencies, the network; CI does not run it.
#   bash scripts/package-install-check.sh [--keep]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
KEEP=0
[[ ${1:-} == --keep ]] && KEEP=1
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

BUILD_DIR=${BUILD_DIR:-$ROOT/build-package}
BUILD_DIR="$BUILD_DIR" BUILD_TYPE=Release bash "$ROOT/scripts/build.sh" -DRUVIX_TESTS=OFF
OUT=$(mktemp -d "${TMPDIR:-/tmp}/ruvix-package.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
(cd "$OUT" && cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT" >&2)
DEB=$(compgen -G "$OUT/ruvix_*.deb" | head -1)
echo "package: $(basename "$DEB")"
dpkg-deb -f "$DEB" Package Version Architecture Depends Installed-Size

$SUDO apt-get update -qq
# apt needs a path with a "/" to take a local file, and the file must be readable by its sandbox user.
chmod 755 "$OUT" && chmod 644 "$DEB"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "$DEB"

failures=0
check() {
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
check "ruvix is on PATH at /usr/bin/ruvix" test "$(command -v ruvix)" = /usr/bin/ruvix
check "ruvix --help" ruvix --help
check "French catalogue found from /usr/share/ruvix" sh -c 'LANGUAGE=fr ruvix --help 2>&1 | grep -q "Options :"'
check "man page installed" man -w ruvix
check "desktop entry installed" test -f /usr/share/applications/ruvix.desktop
check "desktop entry in the MIME cache for video/mp4" grep -q 'video/mp4=.*ruvix.desktop' /usr/share/applications/mimeinfo.cache
check "DPG MIME type registered" grep -q '^video/x-dpg:\*\.dpg$' /usr/share/mime/globs
check "hicolor icon installed" sh -c 'ls /usr/share/icons/hicolor/*/apps/ruvix.* >/dev/null'
check "metainfo installed" test -f /usr/share/metainfo/ruvix.metainfo.xml
for tool in mplayer mencoder sox xdg-open; do
  check "dependency $tool installed" command -v "$tool"
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ruvix-run.XXXXXX")
if command -v ffmpeg >/dev/null; then
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:d=2 \
    -c:v libx264 -preset ultrafast -c:a aac "$WORK/clip.mp4"
  check "ruvix --dpg on a 2 s clip" sh -c "cd '$WORK' && HOME='$WORK' ruvix --dpg clip.mp4 && test \"\$(head -c 4 clip.dpg)\" = DPG4"
else
  echo "skipped: ruvix --dpg (ffmpeg is not installed to make a clip)"
fi
rm -rf "$WORK"

if ((KEEP == 0)); then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y ruvix >/dev/null
  echo "removed the package again (use --keep to keep it)"
fi
if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "apt install of $(basename "$DEB"): all good"
