#!/usr/bin/env bash
# Whole-process timings of wmark beside its floor, ImageMagick and (when it
# has been built) the Windows build under Wine, on the benchmark workloads.
#
#   bench/run.sh [NAME...]        all workloads, or the ones named
#
# Environment (all optional):
#   RUNS=7          measured runs of each program and workload
#   OUT_DIR=...     where the jobs, draw scripts and outputs go
#                   (default /dev/shm/wmark-bench: a tmpfs, so no disk is timed)
#   BUILD_DIR=...   the portable build (default build/default; configured and
#                   built here when needed)
#   IM=...          ImageMagick's convert (default convert-im6.q16); IM=none
#                   skips it
#   IM_TIMEOUT=120  seconds before one ImageMagick run is given up
#   IM_SLOW=10      an ImageMagick warm-up run longer than this many seconds
#                   is the only ImageMagick run of that workload
#   WINDOWS_BUILD=  the Windows build tree (default build/windows); Wine is
#                   skipped when its wmark.exe or winlaunch.exe is missing
#
# Method. Each workload's job record and ImageMagick draw script are written
# by bench_prepare (see bench_prepare.cpp for how the copies' positions are
# taken from wmark's own computation). Then, after one warm-up run of each
# program (page cache, fontconfig cache, wineserver), RUNS rounds run every
# program once each, side by side, so that a slow patch of the machine hits
# them all. Every run writes a fresh output file (the old one is removed
# first). Time is the wall time of the whole process (bash's EPOCHREALTIME
# around /usr/bin/time); peak memory is /usr/bin/time's %M, the largest
# resident set. The table gives the median and the spread (min-max).
#
# The programs:
#   wmark   build/default/wmark JOB OUT
#   floor   bench/floor OUT BYTES: 40 + biSizeImage bytes of 0xFF, one write
#   floor LP  the same with --large-pages: its buffer asked for as wmark's
#           bitmaps are (calloc + MADV_HUGEPAGE), so that the first touch of
#           its pages costs what wmark's does; wmark / floor LP is wmark's own
#           overhead over the output once the memory is alike
#   IM      convert -size WxH -background white mvg:NAME.mvg -type truecolor
#           bmp3:OUT -- the same white canvas, the same font file at the same
#           em size in pixels (the draw script's point size at ImageMagick's
#           72 dpi), the same angle, colour, frame and copies at the same
#           positions, written as a 24-bit bitmap. The draw script is read as
#           an MVG image rather than by -draw @file, which the system's
#           security policy refuses. Its pixel cache is limited by the system's
#           policy (the A3 canvas spills to its disk cache, which is kept in
#           OUT_DIR's tmpfs via MAGICK_TEMPORARY_PATH).
#   wine    winlaunch.exe wmark.exe JOB OUT under Wine with the null graphics
#           driver and a wineserver kept running; winlaunch hands wmark.exe the
#           command line without a program name, as wmark's caller does, so
#           the time includes the start of that second Windows process.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-7}
if [ -z "${OUT_DIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then OUT_DIR=/dev/shm/wmark-bench; else OUT_DIR=$build/bench/run; fi
fi
work=$OUT_DIR
im=${IM:-$(command -v convert-im6.q16 || command -v convert || true)}
[ "$im" = none ] && im=""
im_timeout=${IM_TIMEOUT:-120}
im_slow=${IM_SLOW:-10}
windows=${WINDOWS_BUILD:-$root/build/windows}

# ------------------------------------------------------------------ the build
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = "$root/build/default" ]; then
    (cd "$root" && cmake --preset default >/dev/null)
  else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
fi
cmake --build "$build" --target wmark floor bench_prepare >/dev/null

mkdir -p "$work"
"$build/bench/bench_prepare" "$work" "$@" >/dev/null

# ------------------------------------------------------------------ Wine, if any
wine_ok=0
wmark_exe=$windows/wmark.exe
winlaunch_exe=$(ls "$windows"/tools/winlaunch/winlaunch.exe "$windows"/winlaunch.exe 2>/dev/null | head -1 || true)
wine_note=""
if [ ! -f "$wmark_exe" ]; then
  wine_note="skipped: $wmark_exe not built"
elif [ -z "$winlaunch_exe" ]; then
  wine_note="skipped: winlaunch.exe not built in $windows"
elif ! command -v wine >/dev/null; then
  wine_note="skipped: wine not installed"
else
  export WINEPREFIX=${WINEPREFIX_BENCH:-$build/bench/wine-prefix}
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  if [ -x "$root/tests/windows/wine_prefix.sh" ] || [ -f "$root/tests/windows/wine_prefix.sh" ]; then
    sh "$root/tests/windows/wine_prefix.sh" "$WINEPREFIX" >/dev/null
  elif [ ! -f "$WINEPREFIX/.wmark-prefix-ready" ]; then
    timeout 300 wineboot -u >/dev/null 2>&1 || true
    timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    timeout 120 wineserver -w
    touch "$WINEPREFIX/.wmark-prefix-ready"
  fi
  # A wineserver that stays for the whole run, so every measured run is a
  # warm start; it is ended (it alone, in this prefix) when the script ends.
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wine_ok=1
fi
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# ---------------------------------------------------------------- measurement
memfile=$work/time.out
# measure OUT CMD... -> "MICROSECONDS KIB STATUS"
measure() {
  local out=$1
  shift
  rm -f "$out"
  local t0=$EPOCHREALTIME status=0
  /usr/bin/time -f %M -o "$memfile" "$@" >/dev/null 2>&1 || status=$?
  local t1=$EPOCHREALTIME
  local us=$(( ${t1/./} - ${t0/./} ))
  local kib
  kib=$(tail -n 1 "$memfile" 2>/dev/null | tr -dc '0-9')
  echo "$us ${kib:-0} $status"
}

# stats VALUES... -> "median min max" (values are integers)
stats() {
  if [ $# -eq 0 ]; then echo "- - -"; return; fi
  printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {
    if (NR == 0) { print "- - -"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print m, v[1], v[NR] }'
}

ms() { awk -v us="$1" 'BEGIN { if (us == "-") print "-"; else printf "%.1f", us / 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.0f", k / 1024 }'; }
cell() {  # "median min max" in microseconds -> "12.3 (11.9-13.0)"
  read -r m lo hi <<<"$1"
  if [ "$m" = "-" ]; then echo "-"; else echo "$(ms "$m") ($(ms "$lo")-$(ms "$hi"))"; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }

export MAGICK_TEMPORARY_PATH=$work
rows=()
while IFS=$'\t' read -r name bytes width height copies pattern_bytes font_file ppem description; do
  [ "$name" = "name" ] && continue
  job=$work/$name.job
  mvg=$work/$name.mvg
  declare -a t_wmark=() t_floor=() t_floorlp=() t_im=() t_wine=() m_wmark=() m_floor=() m_im=() m_wine=()
  im_cmd=("$im" -size "${width}x${height}" -background white "mvg:$mvg" -type truecolor "bmp3:$work/$name.im.bmp")
  wine_cmd=(wine "$winlaunch_exe" "$wmark_exe" "$(winpath "$job")" "$(winpath "$work/$name.wine.dib")")

  # Warm-up, and the check that each program does its work.
  read -r _ _ s <<<"$(measure "$work/$name.dib" "$build/wmark" "$job" "$work/$name.dib")"
  if [ "$s" != 0 ] || [ "$(stat -c %s "$work/$name.dib" 2>/dev/null || echo 0)" != "$bytes" ]; then
    echo "wmark did not write $bytes bytes for $name (exit $s)" >&2
    exit 1
  fi
  measure "$work/$name.floor" "$build/bench/floor" "$work/$name.floor" "$bytes" >/dev/null
  measure "$work/$name.floor" "$build/bench/floor" --large-pages "$work/$name.floor" "$bytes" >/dev/null
  im_runs=$runs
  im_note=""
  if [ -z "$im" ]; then
    im_runs=0
    im_note="not run"
  else
    read -r us kib s <<<"$(measure "$work/$name.im.bmp" timeout "$im_timeout" "${im_cmd[@]}")"
    if [ "$s" = 124 ]; then
      im_runs=0
      im_note=">${im_timeout} s"
    elif [ "$s" != 0 ]; then
      im_runs=0
      im_note="failed ($s)"
    elif [ "$us" -gt $((im_slow * 1000000)) ]; then
      im_runs=0
      t_im+=("$us")
      m_im+=("$kib")
      im_note="1 run"
    fi
  fi
  wine_runs=0
  if [ "$wine_ok" = 1 ]; then
    read -r _ _ s <<<"$(measure "$work/$name.wine.dib" "${wine_cmd[@]}")"
    if [ "$s" = 0 ] && [ "$(stat -c %s "$work/$name.wine.dib" 2>/dev/null || echo 0)" = "$bytes" ]; then
      wine_runs=$runs
    fi
  fi

  for ((r = 1; r <= runs; r++)); do
    read -r us kib _ <<<"$(measure "$work/$name.dib" "$build/wmark" "$job" "$work/$name.dib")"
    t_wmark+=("$us"); m_wmark+=("$kib")
    read -r us kib _ <<<"$(measure "$work/$name.floor" "$build/bench/floor" "$work/$name.floor" "$bytes")"
    t_floor+=("$us"); m_floor+=("$kib")
    read -r us _ _ <<<"$(measure "$work/$name.floor" "$build/bench/floor" --large-pages "$work/$name.floor" "$bytes")"
    t_floorlp+=("$us")
    if [ "$r" -le "$im_runs" ]; then
      read -r us kib _ <<<"$(measure "$work/$name.im.bmp" timeout "$im_timeout" "${im_cmd[@]}")"
      t_im+=("$us"); m_im+=("$kib")
    fi
    if [ "$r" -le "$wine_runs" ]; then
      read -r us kib _ <<<"$(measure "$work/$name.wine.dib" "${wine_cmd[@]}")"
      t_wine+=("$us"); m_wine+=("$kib")
    fi
  done

  s_wmark=$(stats "${t_wmark[@]}")
  s_floor=$(stats "${t_floor[@]}")
  s_floorlp=$(stats "${t_floorlp[@]}")
  s_im=$(stats "${t_im[@]}")
  s_wine=$(stats "${t_wine[@]}")
  mem_wmark=$(stats "${m_wmark[@]}" | cut -d' ' -f3)
  mem_floor=$(stats "${m_floor[@]}" | cut -d' ' -f3)
  mem_im=$(stats "${m_im[@]}" | cut -d' ' -f3)
  # A job's memory is its canvas and a fixed allowance, whatever the extent
  # of a tiled pattern's bitmap (the pattern is drawn band by band).
  budget_kib=$(( (bytes - 40) / 1024 + 24 * 1024 ))
  im_cell=$(cell "$s_im")
  [ -n "$im_note" ] && im_cell="$im_cell [$im_note]"
  wine_cell=$(cell "$s_wine")
  if [ "${im_note#>}" != "$im_note" ]; then
    # Given up: the ratio is at least the time it was given.
    im_ratio=">$(ratio $((im_timeout * 1000000)) "${s_wmark%% *}")"
  else
    im_ratio=$(ratio "${s_im%% *}" "${s_wmark%% *}")
  fi
  rows+=("$(printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s / %s / %s | %s |' \
    "$name" "$copies" "$(cell "$s_wmark")" "$(cell "$s_floor")" "$(ratio "${s_wmark%% *}" "${s_floor%% *}")" \
    "$(cell "$s_floorlp")" "$(ratio "${s_wmark%% *}" "${s_floorlp%% *}")" \
    "$im_cell" "$im_ratio" \
    "$wine_cell" "$(mib "$mem_wmark")" "$(mib "$mem_floor")" "$(mib "$mem_im")" "$(mib "$budget_kib")")")
  rm -f "$work/$name.dib" "$work/$name.floor" "$work/$name.im.bmp" "$work/$name.wine.dib"
done <"$work/manifest.tsv"

echo "wmark bench: $runs runs each, times in ms as median (min-max), memory as peak RSS in MiB"
echo "$(nproc) cores, $(uname -r), output in $work${wine_note:+, Wine $wine_note}"
echo
echo "| workload | copies | wmark | floor | wmark / floor | floor, large pages | wmark / floor LP | ImageMagick | IM / wmark | Wine | peak MiB wmark / floor / IM | budget MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
