#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test
# (each window test process on an X server of its own, see
# tests/gui/run-on-own-display.sh), then runs the non-window tests again under
# AddressSanitizer and UBSan. The sanitizer build runs at low priority beside
# the first test run, whose tests spend much of their time waiting for tools
# and windows. Ends with the time of each phase, the skipped tests with their
# reasons, and the totals; the status is 1 if any test failed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

work=$(mktemp -d)
asan_build=
cleanup() {
  if [[ -n "$asan_build" ]] && kill -0 "$asan_build" 2>/dev/null; then
    kill -- -"$asan_build" 2>/dev/null || kill "$asan_build" 2>/dev/null || true
    wait "$asan_build" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

phases=()
started=$SECONDS
phase_done() {
  phases+=("$1 $((SECONDS - started)) s")
  started=$SECONDS
}
status=0

bash scripts/setup.sh --test
phase_done "packages"

# Line tables are all the debug information a failing test's backtrace needs;
# full debug information costs a quarter of the build.
BUILD_DIR=build-test bash scripts/build.sh -DRUVIX_WERROR=ON -DRUVIX_TESTS=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
phase_done "build"

# A process group of its own, so that an interrupted run stops all of it.
set -m
BUILD_DIR=build-asan BUILD_TYPE=Debug nice -n 15 bash scripts/build.sh -DRUVIX_WERROR=ON \
  -DRUVIX_SANITIZE=ON -DRUVIX_TESTS=ON -DRUVIX_GUI_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 >"$work/build-asan.log" 2>&1 &
asan_build=$!
set +m

ctest --test-dir build-test --output-on-failure -j2 --output-junit "$work/build-test.xml" || status=1
phase_done "tests (the sanitizer build beside them)"

if ! wait "$asan_build"; then
  asan_build=
  cat "$work/build-asan.log" >&2
  echo "The sanitizer build failed." >&2
  exit 1
fi
asan_build=
phase_done "rest of the sanitizer build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j2 -L 'unit|e2e' --output-junit "$work/build-asan.xml" || status=1
phase_done "tests under the sanitizers"

echo
echo "Time per phase: $(IFS=,; echo "${phases[*]}" | sed 's/,/, /g')"
python3 scripts/test-summary.py "build-test=$work/build-test.xml" "build-asan=$work/build-asan.xml" || status=1
exit "$status"
