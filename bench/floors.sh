#!/usr/bin/env bash
# wmark against the honest floor: the same memory advice and white fill as
# wmark, one write, the file written as wmark writes it (bench/floor
# --in-place). Both write in place over an existing output, and both into a
# new file; on a tmpfs and on the filesystem of the disk; one process alone
# (paired runs) and as many at once as the machine has cores (batches). The
# truncating floor (bench/floor --large-pages, which cuts the old output to
# nothing before it writes) is the second row of each case. A 1 x 1 canvas
# is measured against /bin/true, the start of a bare dynamically linked
# process.
#
#   bench/floors.sh [NAME...]     default: a4_single a4_tiled_30
#
# Environment (all optional):
#   PAIRS=21        paired runs alone per case (after one unpaired run of each)
#   JOBS=$(nproc)   processes at a time under load
#   STREAM=10       renders one after another in each of the JOBS streams
#   ROUNDS=3        batches of each program under load, in turn
#   TMPFS_DIR=/dev/shm/wmark-floors     a folder on a tmpfs
#   DISK_DIR=BUILD_DIR/bench/floors     a folder on the disk's filesystem
#   FILESYSTEMS="tmpfs disk"            which of the two to measure
#   BUILD_DIR=build/default
#
# Alone: wmark and the floor run in turn, A B A B, and the ratio is taken
# pair by pair (the median of the pair ratios moves less than a ratio of two
# medians when the machine's speed drifts). In place: the output of the last
# run is there, of the same size. New file: the output is removed before the
# run, outside its time. Under load: JOBS streams at once, each running
# STREAM renders into a file of its own; in place, each stream's file is
# written over STREAM times; new files, every render has a name of its own in
# a folder that is emptied between batches, outside their time. Time is the
# wall time (bash's EPOCHREALTIME) of one process alone, and of the batch
# under load.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
pairs=${PAIRS:-21}
jobs=${JOBS:-$(nproc)}
stream=${STREAM:-10}
rounds=${ROUNDS:-3}
tmpfs_dir=${TMPFS_DIR:-/dev/shm/wmark-floors}
disk_dir=${DISK_DIR:-$build/bench/floors}
filesystems=${FILESYSTEMS:-tmpfs disk}
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(a4_single a4_tiled_30)

cmake --build "$build" --target wmark floor bench_prepare >/dev/null
true_bin=/bin/true

# once, median
. "$root/bench/timing.sh"
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

# alone MODE OUT CMD_A... -- CMD_B... -> "median_a median_b ratio lo hi";
# MODE new removes OUT before each run.
alone() {
  local mode=$1 out=$2
  shift 2
  local -a ca=() cb=()
  while [ "$1" != "--" ]; do ca+=("$1"); shift; done
  shift
  cb=("$@")
  local -a a=() b=() r=()
  [ "$mode" = new ] && rm -f "$out"
  once "${ca[@]}" >/dev/null
  [ "$mode" = new ] && rm -f "$out"
  once "${cb[@]}" >/dev/null
  local i ta tb
  for ((i = 0; i < pairs; i++)); do
    [ "$mode" = new ] && rm -f "$out"
    ta=$(once "${ca[@]}")
    [ "$mode" = new ] && rm -f "$out"
    tb=$(once "${cb[@]}")
    a+=("$ta") b+=("$tb")
    r+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN {printf "%.4f", x / y}')")
  done
  rm -f "$out"
  echo "$(median "${a[@]}") $(median "${b[@]}") $(median "${r[@]}") \
$(printf '%s\n' "${r[@]}" | sort -g | head -1) $(printf '%s\n' "${r[@]}" | sort -g | tail -1)"
}

# batch MODE DIR PROGRAM ARGS... -> microseconds for JOBS streams of STREAM
# runs; the literal word OUT in ARGS is each run's output path.
batch() {
  local mode=$1 dir=$2
  shift 2
  rm -rf "$dir"
  mkdir -p "$dir"
  local s
  if [ "$mode" = in-place ]; then
    # Each stream's file exists, as after an earlier batch.
    for ((s = 0; s < jobs; s++)); do "${@/#OUT/$dir/$s.out}" >/dev/null 2>&1 || true; done
  fi
  local t0=$EPOCHREALTIME
  for ((s = 0; s < jobs; s++)); do
    (
      for ((k = 0; k < stream; k++)); do
        if [ "$mode" = in-place ]; then
          "${@/#OUT/$dir/$s.out}" >/dev/null 2>&1 || true
        else
          "${@/#OUT/$dir/$s.$k.out}" >/dev/null 2>&1 || true
        fi
      done
    ) &
  done
  wait
  local t1=$EPOCHREALTIME
  rm -rf "$dir"
  echo $(( ${t1/./} - ${t0/./} ))
}

# loaded MODE DIR CMD_A... -- CMD_B... -> "median_a median_b ratio" (batches
# in turn, A B A B).
loaded() {
  local mode=$1 dir=$2
  shift 2
  local -a ca=() cb=()
  while [ "$1" != "--" ]; do ca+=("$1"); shift; done
  shift
  cb=("$@")
  local -a a=() b=()
  local i
  for ((i = 0; i < rounds; i++)); do
    a+=("$(batch "$mode" "$dir" "${ca[@]}")")
    b+=("$(batch "$mode" "$dir" "${cb[@]}")")
  done
  local ma mb
  ma=$(median "${a[@]}")
  mb=$(median "${b[@]}")
  echo "$ma $mb $(awk -v x="$ma" -v y="$mb" 'BEGIN {printf "%.2f", x / y}')"
}

echo "$(nproc) cores, $(uname -r); alone: $pairs pairs; under load: $jobs streams of $stream renders, $rounds batches each"
echo
echo "| workload | filesystem | output | floor | wmark ms | floor ms | wmark / floor, pairs (min-max) | load: wmark ms | load: floor ms | load: wmark / floor |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for fs in $filesystems; do
  case $fs in
    tmpfs) work=$tmpfs_dir ;;
    disk) work=$disk_dir ;;
    *) echo "unknown filesystem $fs" >&2; exit 1 ;;
  esac
  mkdir -p "$work"
  fstype=$(df --output=fstype "$work" | tail -n 1)
  "$build/bench/bench_prepare" "$work" "${names[@]}" one_pixel >/dev/null
  for name in "${names[@]}"; do
    job=$work/$name.job
    out=$work/$name.out
    "$build/wmark" "$job" "$out"
    bytes=$(stat -c %s "$out")
    for mode in in-place new; do
      for floor in honest truncating; do
        if [ "$floor" = honest ]; then flag=--in-place; else flag=--large-pages; fi
        # The truncating floor cuts the old output itself: only in place is it
        # a different floor.
        [ "$floor" = truncating ] && [ "$mode" = new ] && continue
        read -r wa fa ra lo hi <<<"$(alone "$mode" "$out" "$build/wmark" "$job" "$out" -- \
          "$build/bench/floor" "$flag" "$out" "$bytes")"
        read -r la lb lr <<<"$(loaded "$mode" "$work/load" "$build/wmark" "$job" OUT -- \
          "$build/bench/floor" "$flag" OUT "$bytes")"
        printf '| %s | %s | %s | %s | %s | %s | %.2f (%.2f-%.2f) | %s | %s | %s |\n' "$name" "$fstype" "$mode" \
          "$floor" "$(ms "$wa")" "$(ms "$fa")" "$ra" "$lo" "$hi" "$(ms "$la")" "$(ms "$lb")" "$lr"
      done
    done
  done
  # The start: a 1 x 1 canvas beside a bare process, alone and under load.
  job=$work/one_pixel.job
  out=$work/one_pixel.out
  read -r wa fa ra lo hi <<<"$(alone in-place "$out" "$build/wmark" "$job" "$out" -- "$true_bin")"
  read -r la lb lr <<<"$(loaded in-place "$work/load" "$build/wmark" "$job" OUT -- "$true_bin")"
  printf '| %s | %s | %s | %s | %s | %s | %.2f (%.2f-%.2f) | %s | %s | %s |\n' one_pixel "$fstype" in-place \
    "$true_bin" "$(ms "$wa")" "$(ms "$fa")" "$ra" "$lo" "$hi" "$(ms "$la")" "$(ms "$lb")" "$lr"
  rm -f "$out"
done
