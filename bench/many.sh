#!/usr/bin/env bash
# Many jobs at once: PAGES renders of a workload, JOBS of them running at a
# time, by wmark and by the floor with large pages (bench/floor
# --large-pages, the output's bytes with memory asked for as wmark asks for
# its bitmaps); the wall time of each batch and the ratio.
#
#   bench/many.sh [NAME...]      default: a4_tiled_30 a4_tiled_0_long
#
# Environment (all optional):
#   JOBS=$(nproc)   processes at a time
#   PAGES=20*JOBS   renders in one batch
#   ROUNDS=5        batches of each program, alternating wmark and floor, so
#                   that a slow patch of the shared machine hits both
#   OUT_DIR, BUILD_DIR  as for run.sh
#
# Every render writes a fresh output file (the old one is removed first)
# into one of JOBS slots in OUT_DIR (a tmpfs by default). The table gives the
# median batch time and the spread (min-max), and the ratio of the medians.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
jobs=${JOBS:-$(nproc)}
pages=${PAGES:-$((20 * jobs))}
rounds=${ROUNDS:-5}
if [ -z "${OUT_DIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then OUT_DIR=/dev/shm/wmark-bench; else OUT_DIR=$build/bench/run; fi
fi
work=$OUT_DIR
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(a4_tiled_30 a4_tiled_0_long)

cmake --build "$build" --target wmark floor bench_prepare >/dev/null
mkdir -p "$work"
"$build/bench/bench_prepare" "$work" "${names[@]}" >/dev/null
mkdir -p "$work/many"

# batch CMD... -> microseconds for PAGES runs of CMD, JOBS at a time; CMD
# finds its slot's output file in $out.
batch() {
  local t0=$EPOCHREALTIME
  seq 0 $((pages - 1)) | xargs -P "$jobs" -I SLOT sh -c '
    out='"$work"'/many/$(( SLOT % '"$jobs"' )).out
    export out
    rm -f "$out"
    exec "$@"' sh "$@" >/dev/null 2>&1
  local t1=$EPOCHREALTIME
  echo $(( ${t1/./} - ${t0/./} ))
}

stats() {
  printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.0f %.0f %.0f\n", m / 1000, v[1] / 1000, v[NR] / 1000 }'
}

echo "$(nproc) cores, $jobs jobs at a time, $pages renders a batch, $rounds batches each"
echo
echo "| workload | wmark ms | floor LP ms | wmark / floor LP |"
echo "|---|---|---|---|"
while IFS=$'\t' read -r name bytes _; do
  [ "$name" = "name" ] && continue
  job=$work/$name.job
  declare -a t_wmark=() t_floor=()
  # The output path is the slot's: the shell in batch() computes it.
  wmark_cmd=(sh -c 'exec "$0" "$1" "$out"' "$build/wmark" "$job")
  floor_cmd=(sh -c 'exec "$0" --large-pages "$out" "$1"' "$build/bench/floor" "$bytes")
  batch "${wmark_cmd[@]}" >/dev/null
  batch "${floor_cmd[@]}" >/dev/null
  for ((r = 0; r < rounds; r++)); do
    t_wmark+=("$(batch "${wmark_cmd[@]}")")
    t_floor+=("$(batch "${floor_cmd[@]}")")
  done
  read -r wm wlo whi <<<"$(stats "${t_wmark[@]}")"
  read -r fm flo fhi <<<"$(stats "${t_floor[@]}")"
  ratio=$(awk -v a="$wm" -v b="$fm" 'BEGIN { printf "%.2f", a / b }')
  echo "| $name | $wm ($wlo-$whi) | $fm ($flo-$fhi) | $ratio |"
done <"$work/manifest.tsv"
rm -rf "$work/many"
