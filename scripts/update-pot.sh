#!/usr/bin/env bash
# Regenerates the translation template from the code: every tr("…") (below the
# windows) and _("…") (the windows) text. The file is rewritten only when a text
# changed, so that its date does not change alone.
#   bash scripts/update-pot.sh [OUTPUT]      (default po/ruvix.pot)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUTPUT=$(realpath -m "${1:-$ROOT/po/ruvix.pot}")
VERSION=$(sed -n 's/^project(ruvix VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
TMP=$(mktemp -d "${TMPDIR:-/tmp}/ruvix-pot.XXXXXX")
trap 'rm -rf "$TMP"' EXIT
cd "$ROOT"
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort >"$TMP/files"
# Locations without line numbers: the template changes only when a text does.
xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=tr --keyword=_ --keyword=wxPLURAL:1,2 --keyword=trPlural:1,2 \
  --add-comments=TRANSLATORS: --add-location=file --sort-output \
  --package-name=ruvix --package-version="$VERSION" \
  --msgid-bugs-address="ruvix@users.noreply.example.org" \
  --copyright-holder="The Ruvix developers" \
  --files-from="$TMP/files" --output="$TMP/ruvix.pot"
texts=$(grep -c '^msgid "..*"\|^msgid ""$' "$TMP/ruvix.pot")
if [[ -f $OUTPUT ]] && diff -q <(grep -v '^"POT-Creation-Date:' "$OUTPUT") \
                               <(grep -v '^"POT-Creation-Date:' "$TMP/ruvix.pot") >/dev/null; then
  echo "$OUTPUT is up to date ($((texts - 1)) texts)" >&2
else
  cp "$TMP/ruvix.pot" "$OUTPUT"
  echo "wrote $OUTPUT ($((texts - 1)) texts)" >&2
fi
