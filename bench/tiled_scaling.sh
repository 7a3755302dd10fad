#!/usr/bin/env bash
# How a tiled pattern's time grows with its canvas: a 2-pixel "W" tiled at 1
# degree on N x N pages (resolution 72, 2 pt, black, Liberation Sans, page =
# canvas) for N = 2048, 4096, 8192, 16384 and 32767: one copy a pixel, 4 M
# to 1 G copies. Beside it "DRAFT" 36 pt at 300 dpi, 45 degrees, tiled on
# 32767 x 32767 (3.2 GB of output), against the honest floor of the same
# size (bench/floor --in-place: wmark's memory advice and white fill, one
# write over the existing file).
#
#   bench/tiled_scaling.sh [N...]     default: 2048 4096 8192 16384 32767
#
# Environment (all optional):
#   RUNS=3          timed runs of each canvas and of the floor
#   OUT_DIR=/dev/shm/wmark-tiled-scaling   where the descriptions, jobs and
#                   outputs go (a tmpfs, so that no disk is timed); removed
#                   at the end
#   BUILD_DIR=build/default
#
# Method. Each job is made from its description by wmark-job make. Every
# program runs once untimed (it writes the output file, faults in the page
# cache and the font configuration's cache), then RUNS times, each writing
# in place over the previous output, as the honest floor does. Time is the
# wall time of the whole process (bash's EPOCHREALTIME); the table gives the
# median and the spread (min-max), and each canvas's time over that of the
# canvas before it (4x the pixels for each doubling of N; work linear in the
# pixels keeps it near 4). The DRAFT job and the floor run in turn, A B A B.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-3}
work=${OUT_DIR:-/dev/shm/wmark-tiled-scaling}
sides=("$@")
[ ${#sides[@]} -eq 0 ] && sides=(2048 4096 8192 16384 32767)

cmake --build "$build" --target wmark floor wmark-job >/dev/null
wmark=$build/wmark
floor=$build/bench/floor
wmark_job=$build/tools/wmark-job/wmark-job

mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# once, median
. "$root/bench/timing.sh"
ms() { awk -v us="$1" 'BEGIN { printf "%.0f", us / 1000 }'; }
spread() { printf '%s (%s-%s)' "$(ms "$(median "$@")")" "$(ms "$(printf '%s\n' "$@" | sort -g | head -1)")" \
  "$(ms "$(printf '%s\n' "$@" | sort -g | tail -1)")"; }

# job NAME JSON -> the job file made from the description.
job() {
  printf '%s\n' "$2" >"$work/$1.json"
  "$wmark_job" make "$work/$1.json" -o "$work/$1.job" >/dev/null
  echo "$work/$1.job"
}

echo "tiled scaling: $runs runs each, times in ms as median (min-max); $(nproc) cores, output in $work"
echo
echo "| canvas | pixels | wmark | time / previous canvas's |"
echo "|---|---|---|---|"
previous=
for n in "${sides[@]}"; do
  j=$(job "w$n" "{\"text\":\"W\",\"face\":\"Liberation Sans\",\"font_size_pt\":2,\"color\":\"#000000\",\"angle\":1,\"placement\":\"tiled\",\"resolution_dpi\":72,\"page_px\":{\"width\":$n,\"height\":$n},\"canvas_px\":{\"width\":$n,\"height\":$n}}")
  out=$work/w$n.dib
  once "$wmark" "$j" "$out" >/dev/null
  times=()
  for ((i = 0; i < runs; i++)); do times+=("$(once "$wmark" "$j" "$out")"); done
  rm -f "$out"
  m=$(median "${times[@]}")
  ratio=-
  [ -n "$previous" ] && ratio=$(awk -v a="$m" -v b="$previous" 'BEGIN { printf "%.2f", a / b }')
  echo "| 2-px W, $n x $n | $(awk -v n="$n" 'BEGIN { printf "%.1f M", n * n / 1e6 }') | $(spread "${times[@]}") | $ratio |"
  previous=$m
done

echo
echo "| job | output bytes | wmark | honest floor | wmark / floor |"
echo "|---|---|---|---|---|"
j=$(job draft32767 '{"text":"DRAFT","face":"Liberation Sans","font_size_pt":36,"color":"#000000","angle":45,"placement":"tiled","resolution_dpi":300,"page_px":{"width":32767,"height":32767},"canvas_px":{"width":32767,"height":32767}}')
out=$work/draft.dib
floor_out=$work/floor.dib
once "$wmark" "$j" "$out" >/dev/null
bytes=$(stat -c %s "$out")
once "$floor" --in-place "$floor_out" "$bytes" >/dev/null
a=() b=()
for ((i = 0; i < runs; i++)); do
  a+=("$(once "$wmark" "$j" "$out")")
  b+=("$(once "$floor" --in-place "$floor_out" "$bytes")")
done
echo "| \"DRAFT\" 36 pt, 300 dpi, 45 deg, 32767 x 32767 | $bytes | $(spread "${a[@]}") | $(spread "${b[@]}") |" \
  "$(awk -v a="$(median "${a[@]}")" -v b="$(median "${b[@]}")" 'BEGIN { printf "%.2f", a / b }') |"
