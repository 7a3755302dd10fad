#!/usr/bin/env bash
# wmark against the font floor (bench/font_floor: the live font configuration
# and font list loaded, the job's face matched, its file opened and one glyph
# rendered, then the honest floor's write), the least a renderer that keeps
# nothing between runs must do; beside it, as information, the floor of each
# row: the honest floor (bench/floor --in-place: the same memory advice and
# white fill as wmark, one write, the file written as wmark writes it), the
# truncating floor (bench/floor --large-pages, which cuts the old output to
# nothing before it writes), or /bin/true (the start of a bare dynamically
# linked process) for a 1 x 1 canvas. In place over an existing output and
# into a new file; on a tmpfs and on the filesystem of the disk; one process
# alone (runs in turn) and as many at once as the machine has cores
# (batches).
#
#   bench/floors.sh [NAME...]     default: a4_single a4_tiled_30
#
# Environment (all optional):
#   PAIRS=21        rounds alone per case (after one unpaired run of each)
#   JOBS=$(nproc)   processes at a time under load
#   STREAM=10       renders one after another in each of the JOBS streams
#   ROUNDS=7        batches of each program under load, in turn
#   TMPFS_DIR=/dev/shm/wmark-floors     a folder on a tmpfs
#   DISK_DIR=BUILD_DIR/bench/floors     a folder on the disk's filesystem
#   FILESYSTEMS="tmpfs disk"            which of the two to measure
#   BUILD_DIR=build/default
#   WMARK=BUILD_DIR/wmark               the wmark measured (another build's)
#
# Alone: wmark, the font floor and the row's floor run in turn, A B C A B C,
# and each ratio is taken round by round (the median of the round's ratios
# moves less than a ratio of two medians when the machine's speed drifts).
# In place: the output of the last run is there, of the same size. New file:
# the output is removed before the run, outside its time. Under load: JOBS
# streams at once, each running STREAM renders into a file of its own; in
# place, each stream's file is written over STREAM times; new files, every
# render has a name of its own in a folder that is emptied between batches,
# outside their time; batches of the three in turn, and the ratios are the
# medians of each round's, as alone (the machine's other work comes and goes
# between rounds). Time is the wall time (bash's EPOCHREALTIME) of one
# process alone, and of the batch under load.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
pairs=${PAIRS:-21}
jobs=${JOBS:-$(nproc)}
stream=${STREAM:-10}
rounds=${ROUNDS:-7}
tmpfs_dir=${TMPFS_DIR:-/dev/shm/wmark-floors}
disk_dir=${DISK_DIR:-$build/bench/floors}
filesystems=${FILESYSTEMS:-tmpfs disk}
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(a4_single a4_tiled_30)

cmake --build "$build" --target wmark floor font_floor bench_prepare >/dev/null
wmark=${WMARK:-$build/wmark}
true_bin=/bin/true

# once, median
. "$root/bench/timing.sh"
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
# spread N... -> "median min max"
spread() { echo "$(median "$@") $(printf '%s\n' "$@" | sort -g | head -1) $(printf '%s\n' "$@" | sort -g | tail -1)"; }

# alone MODE OUT CMD_A... -- CMD_B... -- CMD_C... -> "median_a median_b
# median_c a/b lo hi a/c lo hi"; MODE new removes OUT before each run.
alone() {
  local mode=$1 out=$2
  shift 2
  local -a ca=() cb=() cc=()
  while [ "$1" != "--" ]; do ca+=("$1"); shift; done
  shift
  while [ "$1" != "--" ]; do cb+=("$1"); shift; done
  shift
  cc=("$@")
  local -a a=() b=() c=() rb=() rc=()
  local cmd
  for cmd in ca cb cc; do
    [ "$mode" = new ] && rm -f "$out"
    local -n run=$cmd
    once "${run[@]}" >/dev/null
  done
  local i ta tb tc
  for ((i = 0; i < pairs; i++)); do
    [ "$mode" = new ] && rm -f "$out"
    ta=$(once "${ca[@]}")
    [ "$mode" = new ] && rm -f "$out"
    tb=$(once "${cb[@]}")
    [ "$mode" = new ] && rm -f "$out"
    tc=$(once "${cc[@]}")
    a+=("$ta") b+=("$tb") c+=("$tc")
    rb+=("$(ratio_of "$ta" "$tb")") rc+=("$(ratio_of "$ta" "$tc")")
  done
  rm -f "$out"
  echo "$(median "${a[@]}") $(median "${b[@]}") $(median "${c[@]}") $(spread "${rb[@]}") $(spread "${rc[@]}")"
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

# loaded MODE DIR CMD_A... -- CMD_B... -- CMD_C... -> "median_a median_b
# median_c a/b a/c" (batches in turn, A B C A B C; the ratios are the
# medians of each round's).
loaded() {
  local mode=$1 dir=$2
  shift 2
  local -a ca=() cb=() cc=()
  while [ "$1" != "--" ]; do ca+=("$1"); shift; done
  shift
  while [ "$1" != "--" ]; do cb+=("$1"); shift; done
  shift
  cc=("$@")
  local -a a=() b=() c=() rb=() rc=()
  local i ta tb tc
  for ((i = 0; i < rounds; i++)); do
    ta=$(batch "$mode" "$dir" "${ca[@]}")
    tb=$(batch "$mode" "$dir" "${cb[@]}")
    tc=$(batch "$mode" "$dir" "${cc[@]}")
    a+=("$ta") b+=("$tb") c+=("$tc")
    rb+=("$(ratio_of "$ta" "$tb")") rc+=("$(ratio_of "$ta" "$tc")")
  done
  echo "$(median "${a[@]}") $(median "${b[@]}") $(median "${c[@]}") $(median "${rb[@]}") $(median "${rc[@]}")"
}

# row NAME FSTYPE MODE FLOOR_LABEL OUT JOB FONT_ARGS -- FLOOR_CMD...: one
# row of the table; FONT_ARGS is "FACE<TAB>PPEM<TAB>CHARACTER", the literal
# word OUT in FLOOR_CMD the output path.
row() {
  local name=$1 fstype=$2 mode=$3 label=$4 out=$5 job=$6 font=$7
  shift 8
  local face ppem character
  IFS=$'\t' read -r face ppem character <<<"$font"
  local bytes
  bytes=$(stat -c %s "$out")
  local -a fc=("$build/bench/font_floor" "$face" "$ppem" "$character")
  local wa fa ca rf lf hf rc lc hc la lb lc2 lrf lrc
  read -r wa fa ca rf lf hf rc lc hc <<<"$(alone "$mode" "$out" "$wmark" "$job" "$out" -- \
    "${fc[@]}" "$out" "$bytes" -- "${@/#OUT/$out}")"
  read -r la lb lc2 lrf lrc <<<"$(loaded "$mode" "$work/load" "$wmark" "$job" OUT -- \
    "${fc[@]}" OUT "$bytes" -- "$@")"
  printf '| %s | %s | %s | %s | %s | %.2f (%.2f-%.2f) | %s | %s | %.2f (%.2f-%.2f) | %s | %s | %s | %s | %s |\n' \
    "$name" "$fstype" "$mode" "$(ms "$wa")" "$(ms "$fa")" "$rf" "$lf" "$hf" "$label" "$(ms "$ca")" "$rc" "$lc" "$hc" \
    "$(ms "$la")" "$(ms "$lb")" "$(printf '%.2f' "$lrf")" "$(ms "$lc2")" "$(printf '%.2f' "$lrc")"
  # The output stays for the next row of the workload.
  "$wmark" "$job" "$out"
}

echo "$(nproc) cores, $(uname -r); alone: $pairs rounds; under load: $jobs streams of $stream renders, $rounds batches each"
echo "wmark: $wmark ($(ldd "$wmark" | grep -c '=>') shared libraries)"
echo
echo "| workload | filesystem | output | wmark ms | font floor ms | wmark / font floor, pairs (min-max) | other floor | its ms | wmark / it, pairs (min-max) | load: wmark ms | load: font floor ms | load: wmark / font floor | load: other floor ms | load: wmark / it |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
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
    font=$(cat "$work/$name.font")
    "$wmark" "$job" "$out"
    bytes=$(stat -c %s "$out")
    row "$name" "$fstype" in-place honest "$out" "$job" "$font" -- "$build/bench/floor" --in-place OUT "$bytes"
    # The truncating floor cuts the old output itself: only in place is it a
    # different floor.
    row "$name" "$fstype" in-place truncating "$out" "$job" "$font" -- "$build/bench/floor" --large-pages OUT "$bytes"
    row "$name" "$fstype" new honest "$out" "$job" "$font" -- "$build/bench/floor" --in-place OUT "$bytes"
    rm -f "$out"
  done
  # The start: a 1 x 1 canvas beside a bare process in place, and beside the
  # honest floor into a new file.
  job=$work/one_pixel.job
  out=$work/one_pixel.out
  font=$(cat "$work/one_pixel.font")
  "$wmark" "$job" "$out"
  row one_pixel "$fstype" in-place "$true_bin" "$out" "$job" "$font" -- "$true_bin"
  row one_pixel "$fstype" new honest "$out" "$job" "$font" -- "$build/bench/floor" --in-place OUT "$(stat -c %s "$out")"
  rm -f "$out"
done
