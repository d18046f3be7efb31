#!/usr/bin/env bash
# Runs one window test process on an X server of its own.
#
# Every process gets a fresh Xvfb: the server picks a free display number
# itself and writes it to us once it accepts connections (-displayfd, so two
# processes never race for a number), and it is never reset (-noreset; a
# shared server that resets when its last client leaves refuses the clients
# that connect meanwhile). Its own private session bus carries the
# accessibility bus, so what a screen reader sees can be tested too.
#
# A test program whose toolkit could not start ends with status 3; it is run
# once more on a new server, saying so. Any other status is the result.
#
# Usage: run-on-own-display.sh PROGRAM [ARGUMENTS...]
set -uo pipefail

readonly TOOLKIT_DID_NOT_START=3

# Listing the tests needs no display.
for arg in "$@"; do
  if [[ "$arg" == --gtest_list_tests ]]; then
    exec "$@"
  fi
done

for tool in Xvfb dbus-run-session; do
  if ! command -v "$tool" >/dev/null; then
    echo "window tests: $tool is not installed (bash scripts/setup.sh --test installs it)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruvix-display-XXXXXX")
server=
stop_server() {
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
  fi
}
trap 'stop_server; rm -rf "$scratch"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a server and sets DISPLAY; fails with the server's own words.
start_server() {
  : >"$scratch/display"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 \
    3>"$scratch/display" 2>"$scratch/xvfb.log" &
  server=$!
  local waited=0
  until [[ -s "$scratch/display" ]]; do
    if ! kill -0 "$server" 2>/dev/null || ((waited >= 300)); then
      echo "window tests: Xvfb did not start:" >&2
      cat "$scratch/xvfb.log" >&2
      stop_server
      return 1
    fi
    sleep 0.05
    ((++waited))
  done
  DISPLAY=":$(tr -dc 0-9 <"$scratch/display")"
  export DISPLAY
}

run_once() {
  start_server || return 1
  # No session bus of the caller's desktop leaks in.
  env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY dbus-run-session -- "$@"
  local status=$?
  stop_server
  return "$status"
}

run_once "$@"
status=$?
if ((status == TOOLKIT_DID_NOT_START)); then
  echo "window tests: the toolkit did not start (status $status); running once more on a new display" >&2
  run_once "$@"
  status=$?
fi
exit "$status"
