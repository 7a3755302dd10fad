#!/usr/bin/env bash
# Paired ratios: wmark and the floor with large pages (bench/floor
# --large-pages, the output's bytes with memory asked for as wmark asks for
# its bitmaps) run in turn, A B A B, each writing a fresh file, and the ratio
# of wall times is taken pair by pair. The median of the pair ratios moves
# less than a ratio of two medians when the machine's speed drifts.
#
#   bench/paired.sh [NAME...]    default: a4_single a4_tiled_30 a4_tiled_0_long
#
# Environment (all optional):
#   PAIRS=41             pairs per workload (after one unpaired run of each)
#   OUT_DIR, BUILD_DIR   as for run.sh
#
# Prints one Markdown table: the median wall time of each program and the
# median, minimum and maximum of the pair ratios.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
pairs=${PAIRS:-41}
if [ -z "${OUT_DIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then OUT_DIR=/dev/shm/wmark-bench; else OUT_DIR=$build/bench/run; fi
fi
work=$OUT_DIR
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(a4_single a4_tiled_30 a4_tiled_0_long)

cmake --build "$build" --target wmark floor bench_prepare >/dev/null
mkdir -p "$work"
"$build/bench/bench_prepare" "$work" "${names[@]}" >/dev/null

# once, median, fresh, paired_row
. "$root/bench/timing.sh"

echo "$(nproc) cores, $pairs pairs a workload"
echo
echo "| workload | wmark ms | floor LP ms | wmark / floor LP, median of pairs (min-max) |"
echo "|---|---|---|---|"
for name in "${names[@]}"; do
  job=$work/$name.job
  out=$work/$name.paired.out
  "$build/wmark" "$job" "$out"
  bytes=$(stat -c %s "$out")
  paired_row "$name" 2 "$pairs" "$out" "$build/wmark" "$job" "$out" -- \
    "$build/bench/floor" --large-pages "$out" "$bytes"
done
