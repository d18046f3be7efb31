#!/usr/bin/env bash
# Whole-program cost of a DPG conversion against the outside encoder's own
# time: `ruvix --dpg` on a 60 s 640x480 clip versus the bare mencoder run that
# encodes its video with the same command line. Target: ratio <= 1.10.
#
# Usage: bench/encode_bench.sh [build-folder] [runs]
set -euo pipefail

build=${1:-build}
runs=${2:-5}
ruvix="$build/bin/ruvix"
[[ -x "$ruvix" ]] || { echo "no program at $ruvix (build first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ruvix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/out"
export HOME="$work/home" DISPLAY=

clip="$work/clip.mkv"
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=duration=60:rate=25:size=640x480" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" \
    -ac 2 -c:v mpeg4 -q:v 4 -c:a mp2 "$clip"

now() { date +%s.%N; }

# One whole run of the program; prints its seconds. Keeps its log for the
# encoder's command line.
run_ruvix() {
    local start end
    start=$(now)
    "$ruvix" --dpg "$clip" >/dev/null 2>"$work/log"
    end=$(now)
    [[ -s "$work/clip.dpg" ]] || { echo "no DPG written" >&2; cat "$work/log" >&2; exit 1; }
    rm -f "$work"/clip*.dpg
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

# The video encoder's run alone, exactly as the program logged it, writing
# into a file of our own.
run_bare() {
    local line start end
    line=$(grep -a -o -m1 "ENCODE VIDEO: '.*'" "$work/log")
    line=${line#ENCODE VIDEO: \'}
    line=${line%\'}
    read -ra cmd <<<"$line"
    for i in "${!cmd[@]}"; do
        if [[ "${cmd[$i]}" == "-o" ]]; then cmd[$((i + 1))]="$work/out/bare.m1v"; fi
    done
    start=$(now)
    "${cmd[@]}" >/dev/null 2>&1 || { echo "the bare encoder run failed: ${cmd[*]}" >&2; exit 1; }
    end=$(now)
    [[ -s "$work/out/bare.m1v" ]] || { echo "the bare encoder wrote nothing" >&2; exit 1; }
    rm -f "$work/out/bare.m1v"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_ruvix >/dev/null  # warm-up: caches, and the log with the command line
echo "encoder command: $(grep -a -o -m1 "ENCODE VIDEO: '.*'" "$work/log")"
whole=() bare=()
for ((r = 1; r <= runs; r++)); do
    whole+=("$(run_ruvix)")
    bare+=("$(run_bare)")
    echo "run $r: ruvix ${whole[-1]} s, mencoder ${bare[-1]} s"
done
w=$(printf '%s\n' "${whole[@]}" | median)
b=$(printf '%s\n' "${bare[@]}" | median)
printf 'median ruvix --dpg: %.3f s\nmedian bare video encode: %.3f s\nratio: %.3f (target <= 1.10)\n' \
    "$w" "$b" "$(awk -v a="$w" -v b="$b" 'BEGIN { print a / b }')"
