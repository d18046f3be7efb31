#!/usr/bin/env bash
# Installs Ruvix into a scratch prefix and checks what a desktop and a user see:
# the layout, the desktop entry, the metainfo, the MIME type, the manual page,
# the data found from the program's own folder. Then builds the Debian package,
# unpacks it into a scratch root with dpkg -x and runs the program from there.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$2" && pwd)
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/ruvix-install.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
export HOME=$SCRATCH/home   # the program never sees the real user's settings
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY RUVIX_I18N RUVIX_ICONS

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need_file() { [[ -f $1 ]] || fail "missing file ${1#"$SCRATCH"/}"; }

# The layout below a prefix (PREFIX is /usr of the package or the scratch prefix).
check_layout() {
  local prefix=$1 f lang
  [[ -x $prefix/bin/ruvix ]] || fail "missing program $prefix/bin/ruvix"
  need_file "$prefix/lib/ruvix/libruvix_image.so"
  for f in "$SOURCE"/data/icons/*; do
    need_file "$prefix/share/ruvix/icons/$(basename "$f")"
  done
  for lang in ca en es fr sv; do
    need_file "$prefix/share/ruvix/i18n/$lang/LC_MESSAGES/ruvix.mo"
  done
  if [[ -d $SOURCE/doc ]]; then
    (cd "$SOURCE/doc" && find . -type f) | while read -r f; do
      [[ -f $prefix/share/ruvix/doc/$f ]] || echo "$f"
    done >"$SCRATCH/missing-doc"
    [[ -s $SCRATCH/missing-doc ]] && fail "user guide files not installed: $(cat "$SCRATCH/missing-doc")"
  fi
  need_file "$prefix/share/applications/ruvix.desktop"
  need_file "$prefix/share/metainfo/ruvix.metainfo.xml"
  need_file "$prefix/share/mime/packages/ruvix.xml"
  need_file "$prefix/share/man/man1/ruvix.1.gz"
  compgen -G "$prefix/share/icons/hicolor/*x*/apps/ruvix.png" >/dev/null ||
    fail "no hicolor PNG icon"
  for f in "$prefix"/share/icons/hicolor/*x*/apps/ruvix.png; do
    local folder size
    folder=$(basename "$(dirname "$(dirname "$f")")")
    size=$(file -b "$f" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\).*/\1x\2/p')
    [[ $size == "$folder" ]] || fail "hicolor icon $folder is $size"
  done
  if [[ -f $SOURCE/data/icons/ruvix.svg ]]; then
    need_file "$prefix/share/icons/hicolor/scalable/apps/ruvix.svg"
  fi
  # Every window icon the program loads is there, rendered when only its SVG is kept.
  for f in ruvix_64 ruvix_48 ruvix_32 ruvix_22 ruvix_16 files video audio subtitles other help; do
    if [[ -f $SOURCE/data/icons/$f.svg || -f $SOURCE/data/icons/$f.png ]]; then
      need_file "$prefix/share/ruvix/icons/$f.png"
    fi
  done
}

check_desktop_files() {
  local prefix=$1 out
  out=$(desktop-file-validate "$prefix/share/applications/ruvix.desktop" 2>&1) && [[ -z $out ]] ||
    fail "desktop-file-validate: $out"
  grep -q '^Exec=ruvix %F$' "$prefix/share/applications/ruvix.desktop" || fail "Exec is not 'ruvix %F'"
  grep -q '^MimeType=.*video/mp4;.*video/x-matroska;' "$prefix/share/applications/ruvix.desktop" ||
    fail "the desktop entry lists no video MIME types"
  out=$(appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/ruvix.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
  # The MIME database accepts the DPG type and finds it from a file's first bytes.
  mkdir -p "$SCRATCH/mime/packages"
  cp "$prefix/share/mime/packages/ruvix.xml" "$SCRATCH/mime/packages/"
  out=$(update-mime-database "$SCRATCH/mime" 2>&1) || fail "update-mime-database: $out"
  grep -q '^video/x-dpg:\*\.dpg$' "$SCRATCH/mime/globs" || fail "no *.dpg glob in the MIME database"
  rm -rf "$SCRATCH/mime"
  out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$prefix/share/man/man1/ruvix.1.gz" 2>&1 >"$SCRATCH/man.txt") &&
    [[ -z $out ]] || fail "man page warnings: $out"
  grep -q -- '--thumbnail=image' "$SCRATCH/man.txt" || fail "the man page does not render its options"
}

# The program run from PREFIX finds its catalogues and picture module by itself.
check_program() {
  local prefix=$1 work out
  work=$(mktemp -d "$SCRATCH/work.XXXXXX")
  out=$("$prefix/bin/ruvix" --help 2>&1) || fail "ruvix --help ended with $?"
  grep -q -- '--dpg' <<<"$out" || fail "ruvix --help printed: $out"
  out=$(LANGUAGE=fr LANG=fr_FR.UTF-8 "$prefix/bin/ruvix" --help 2>&1) || true
  grep -q 'Options :' <<<"$out" || fail "the installed program did not find its French catalogue: $out"

  cp "$SCRATCH/media/clip.mp4" "$SCRATCH/media/cover.png" "$work/"
  (cd "$work" && "$prefix/bin/ruvix" --dpg clip.mp4 >"$work/dpg.out" 2>"$work/dpg.err") ||
    fail "ruvix --dpg ended with $?: $(tail -5 "$work/dpg.err")"
  [[ $(head -c 4 "$work/clip.dpg" 2>/dev/null) == DPG4 ]] || fail "ruvix --dpg wrote no version-4 DPG file"
  # A new thumbnail needs the picture module from lib/ruvix.
  (cd "$work" && "$prefix/bin/ruvix" --thumbnail=cover.png clip.dpg >"$work/thumb.out" 2>&1) ||
    fail "ruvix --thumbnail ended with $?: $(tail -5 "$work/thumb.out")"
  (cd "$work" && "$prefix/bin/ruvix" --avi clip.dpg >"$work/avi.out" 2>&1) ||
    fail "ruvix --avi ended with $?: $(tail -5 "$work/avi.out")"
  [[ -s $work/clip.avi ]] || fail "ruvix --avi wrote no AVI file"
  check_interrupt "$prefix" "$work"
}

# Ctrl-C in the middle of a job: status 130, one ERROR line, no partial output,
# an empty temporary folder and no tool left running.
check_interrupt() {
  local prefix=$1 work=$2 pid status home tmp
  home=$(mktemp -d "$SCRATCH/home.XXXXXX")
  tmp=$(mktemp -d "$SCRATCH/tmp.XXXXXX")
  mkdir -p "$home/.config/ruvix" "$work/long"
  printf '[GENERAL]\nother_temporary = %s\n' "$tmp" >"$home/.config/ruvix/config.ini"
  cp "$SCRATCH/media/long.mp4" "$work/long/"
  HOME=$home setsid "$prefix/bin/ruvix" --dpg "$work/long/long.mp4" >"$work/int.out" 2>&1 &
  pid=$!
  # Interrupted once its tools are at work (a temporary file exists): the
  # encode of this clip takes far longer than that.
  for _ in $(seq 200); do
    [[ -n $(ls -A "$tmp" | grep -v '^ruvix.log$') ]] && break
    sleep 0.05
  done
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  [[ $status == 130 ]] || fail "Ctrl-C ended the installed program with $status, not 130"
  [[ $(grep -c '^ERROR: ' "$work/int.out") == 1 ]] || fail "Ctrl-C did not print one ERROR line: $(tail -3 "$work/int.out")"
  [[ -z $(ls -A "$work/long" | grep -v '^long.mp4$') ]] || fail "Ctrl-C left files beside the source: $(ls -A "$work/long")"
  [[ -z $(ls -A "$tmp" | grep -v '^ruvix.log$') ]] || fail "Ctrl-C left temporary files: $(ls -A "$tmp")"
  sleep 0.5
  ! pgrep -s "$pid" >/dev/null || fail "tools of the interrupted job are still running: $(pgrep -a -s "$pid")"
}

# The clips both runs of the program get, made once.
mkdir -p "$SCRATCH/media"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:d=2 \
  -c:v libx264 -preset ultrafast -c:a aac "$SCRATCH/media/clip.mp4"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=320x240 -frames:v 1 "$SCRATCH/media/cover.png"
# Long enough that the interrupted job is still at work.
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=1280x720:r=25:d=20 -f lavfi -i sine=f=440:d=20 \
  -c:v libx264 -preset ultrafast -c:a aac "$SCRATCH/media/long.mp4"

echo "== cmake --install into a scratch prefix"
cmake --install "$BUILD" --prefix "$SCRATCH/prefix" >"$SCRATCH/install.log" || {
  cat "$SCRATCH/install.log" >&2
  exit 1
}
check_layout "$SCRATCH/prefix"
check_desktop_files "$SCRATCH/prefix"
check_program "$SCRATCH/prefix"

echo "== cpack -G DEB"
(cd "$SCRATCH" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH/package" >"$SCRATCH/cpack.log" 2>&1) || {
  cat "$SCRATCH/cpack.log" >&2
  exit 1
}
deb=$(compgen -G "$SCRATCH/package/ruvix_*.deb" | head -1) || true
[[ -n $deb ]] || { echo "FAIL: cpack wrote no ruvix_*.deb" >&2; ls -R "$SCRATCH/package" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in mplayer mencoder sox libsox-fmt-all ffmpeg xdg-utils wx3.2-i18n iso-codes librsvg2-common 'libwx_gtk3u_core-3.2|libwxgtk3.2' libgraphicsmagick; do
  grep -Eq "(^|, )($p)" <<<"$depends" || fail "the package does not depend on $p"
done
contents=$(dpkg-deb -c "$deb")
grep -q ' ./usr/bin/ruvix$' <<<"$contents" || fail "the package has no /usr/bin/ruvix"

echo "== dpkg -x into a scratch root"
dpkg -x "$deb" "$SCRATCH/root"
check_layout "$SCRATCH/root/usr"
check_desktop_files "$SCRATCH/root/usr"
check_program "$SCRATCH/root/usr"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install layout, desktop files and package: all good"
