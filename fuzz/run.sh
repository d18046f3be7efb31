#!/usr/bin/env bash
# Builds the libFuzzer targets (every fuzz/*_fuzz.cpp) with AddressSanitizer and
# UBSan and runs each for a bounded time.
#
#   bash fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS is the time per target (default 60); TARGET names pick targets by the
# part before "_fuzz" (e.g. "ini"); without names every target is built and run.
# Environment:
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz in the repository); it
#                   holds the objects, the targets, and per target its corpus
#                   (corpus/NAME), crash files (artifacts/NAME) and log (logs/NAME.log)
#   FUZZ_ARGS       extra libFuzzer options, e.g. "-max_len=65536"
#   FUZZ_JOBS       parallel compiler runs (default: number of processors)
#   CXX             the compiler (default: clang++, else clang++-14)
# Seeds are taken from fuzz/seeds/NAME/ and a dictionary from fuzz/NAME.dict
# when they exist. The exit status is non-zero when a build fails or a target
# finds a crash, a leak or a time-out.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_PER_TARGET=${1:-60}
shift || true
if ! [[ "$SECONDS_PER_TARGET" =~ ^[0-9]+$ ]] || (( SECONDS_PER_TARGET < 1 )); then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi

bash "$ROOT/scripts/setup.sh" --fuzz
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
JOBS=${FUZZ_JOBS:-$(nproc)}
if [[ -z "${CXX:-}" ]]; then
  if command -v clang++ >/dev/null; then CXX=clang++; else CXX=clang++-14; fi
fi

# ---- the targets to build ----
targets=()
if (( $# > 0 )); then
  for name in "$@"; do
    name=${name%_fuzz}
    [[ -f "$ROOT/fuzz/${name}_fuzz.cpp" ]] || { echo "no target fuzz/${name}_fuzz.cpp" >&2; exit 2; }
    targets+=("$name")
  done
else
  for source in "$ROOT"/fuzz/*_fuzz.cpp; do
    [[ -e "$source" ]] || continue
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi
(( ${#targets[@]} > 0 )) || { echo "no fuzz targets in $ROOT/fuzz" >&2; exit 2; }

# ---- flags ----
read -r -a PKG_CFLAGS <<<"$(pkg-config --cflags gio-2.0 gio-unix-2.0 GraphicsMagick++)"
read -r -a PKG_LIBS <<<"$(pkg-config --libs gio-2.0 gio-unix-2.0 GraphicsMagick++)"
SANITIZE=(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
# The image decoder is linked in rather than loaded as a module.
CXXFLAGS=(-std=c++20 -O1 -g "${SANITIZE[@]}" -DRUVIX_IMAGE_STATIC -I"$ROOT/src" "${PKG_CFLAGS[@]}")

mkdir -p "$BUILD/obj" "$BUILD/bin"

# True when the object is missing or older than its source or any file it included.
stale()
{
  local object=$1 depfile=$2 file
  [[ -f "$object" && -f "$depfile" ]] || return 0
  for file in $(sed -e 's/^[^:]*://' -e 's/\\$//' "$depfile"); do
    [[ "$file" -nt "$object" ]] && return 0
  done
  return 1
}

# ---- the program's code below the windows, built once for every target ----
objects=()
pids=()
failed=0
for source in "$ROOT"/src/core/*.cpp "$ROOT"/src/dpg/*.cpp "$ROOT"/src/dpg/image/*.cpp; do
  [[ -e "$source" ]] || continue
  folder=$(basename "$(dirname "$source")")
  object="$BUILD/obj/${folder}_$(basename "$source" .cpp).o"
  objects+=("$object")
  if stale "$object" "${object%.o}.d"; then
    echo "compiling ${source#"$ROOT"/}" >&2
    "$CXX" "${CXXFLAGS[@]}" -fsanitize=fuzzer-no-link -MMD -MF "${object%.o}.d" \
      -c "$source" -o "$object" &
    pids+=($!)
    if (( ${#pids[@]} >= JOBS )); then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
(( failed == 0 )) || { echo "building the program's objects failed" >&2; exit 1; }
rm -f "$BUILD/obj/libruvix_fuzz.a"
ar rcs "$BUILD/obj/libruvix_fuzz.a" "${objects[@]}"

for name in "${targets[@]}"; do
  echo "linking ${name}_fuzz" >&2
  "$CXX" "${CXXFLAGS[@]}" -fsanitize=fuzzer "$ROOT/fuzz/${name}_fuzz.cpp" \
    "$BUILD/obj/libruvix_fuzz.a" "${PKG_LIBS[@]}" -lpthread \
    -o "$BUILD/bin/${name}_fuzz"
done

# ---- runs ----
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
read -r -a EXTRA <<<"${FUZZ_ARGS:-}"
status=0
for name in "${targets[@]}"; do
  corpus="$BUILD/corpus/$name"
  artifacts="$BUILD/artifacts/$name/"
  log="$BUILD/logs/$name.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -artifact_prefix="$artifacts"
        -print_final_stats=1)
  [[ -f "$ROOT/fuzz/$name.dict" ]] && args+=(-dict="$ROOT/fuzz/$name.dict")
  dirs=("$corpus")
  [[ -d "$ROOT/fuzz/seeds/$name" ]] && dirs+=("$ROOT/fuzz/seeds/$name")
  echo "running ${name}_fuzz for ${SECONDS_PER_TARGET} s (log: $log)" >&2
  if "$BUILD/bin/${name}_fuzz" "${args[@]}" "${EXTRA[@]}" "${dirs[@]}" >"$log" 2>&1; then
    echo "${name}_fuzz: $(grep -E '^Done [0-9]+ runs' "$log" | tail -1)" >&2
  else
    status=1
    echo "${name}_fuzz FOUND A PROBLEM; see $log and $artifacts" >&2
    tail -30 "$log" >&2
  fi
done
exit $status
