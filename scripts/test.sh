#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test
# once: the unit and end-to-end tests on a copy of the code below the windows
# and of the command line built with AddressSanitizer and UBSan, the window
# tests (each test process on an X server of its own, see
# tests/gui/run-on-own-display.sh) and the install test on the plain program.
#
# What the build needs is installed first, the tools that the tests run while
# the test programs compile. The unit and end-to-end tests start as soon as
# their programs are built; the rest of the build (the window tests and the
# plain program) goes on beside them at a lower priority, filling the time the
# tests spend waiting for the tools. Ends with the time of each phase, the skipped tests with their
# reasons, and the totals; the status is 1 if any test failed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

work=$(mktemp -d)
below=""
packages=""
cleanup() {
  if [[ -n "$below" ]]; then kill "$below" 2>/dev/null || true; fi
  # An installation is never cut short: it would leave the package database half done.
  if [[ -n "$packages" ]]; then wait "$packages" 2>/dev/null || true; fi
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
jobs=${RUVIX_TEST_JOBS:-3}

# What the build needs comes first; the tools that the tests run are
# installed beside the compiler, at a lower priority: unpacking packages fills
# the moments when the build keeps only one core busy (configuring, linking).
bash scripts/setup.sh --test-build
if [[ $(id -u) -ne 0 && -n "$(bash scripts/setup.sh --test --missing)" ]]; then
  sudo -v  # the password, if sudo wants one, is asked here and not in the background
fi
phase_done "packages for the build"
nice -n 10 bash scripts/setup.sh --test >"$work/packages.log" 2>&1 &
packages=$!

# Line tables are all the debug information a failing test's backtrace needs;
# full debug information costs a quarter of the build. Each library and test
# program is compiled in a few batches rather than file by file.
build() {
  BUILD_DIR=build-test bash scripts/build.sh -DRUVIX_WERROR=ON -DRUVIX_TESTS=ON -DRUVIX_UNITY_BUILD=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
}
BUILD_TARGETS="ruvix_unit_tests ruvix_e2e_tests" build
phase_done "build of the unit and end-to-end tests (the other packages beside it)"
packages_status=0
wait "$packages" || packages_status=$?
packages=""
cat "$work/packages.log" >&2
if [[ $packages_status -ne 0 ]]; then
  echo "The packages the tests need could not be installed." >&2
  exit 1
fi
phase_done "rest of the packages"

# Three tests at a time keep two cores busy: much of a test's time is spent
# waiting for the tools, an X server or a window.
ctest --test-dir build-test --output-on-failure -j"$jobs" -L '^(unit|e2e)$' \
  --output-junit "$work/below.xml" >"$work/below.log" 2>&1 &
below=$!
BUILD_NICE=10 build
phase_done "rest of the build (beside those tests)"
below_status=0
wait "$below" || below_status=$?
below=""
cat "$work/below.log"
[[ $below_status -eq 0 ]] || status=1
phase_done "rest of the unit and end-to-end tests"

ctest --test-dir build-test --output-on-failure -j"$jobs" -L '^(gui|install)$' \
  --output-junit "$work/windows.xml" || status=1
phase_done "window and install tests"

echo
echo "Time per phase: $(IFS=,; echo "${phases[*]}" | sed 's/,/, /g')"
python3 scripts/test-summary.py "below=$work/below.xml" "windows=$work/windows.xml" || status=1
exit "$status"
