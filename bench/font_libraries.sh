#!/usr/bin/env bash
# What linking fontconfig and FreeType in would save at a start: the default
# build (the system's shared libraries) against the measurement build of the
# preset static-fonts (Debian's archives linked in), run in turn, A B A B,
# each writing a fresh file; the ratio of wall times is taken pair by pair.
#
#   bench/font_libraries.sh [NAME...]    default: one_pixel a4_single
#
# Environment (all optional):
#   PAIRS=41             pairs per workload (after one unpaired run of each)
#   OUT_DIR              as for run.sh
#
# Prints one Markdown table: the median wall time of each build and the
# median, minimum and maximum of the pair ratios (shared / static).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared=$root/build/default
static=$root/build/static-fonts
pairs=${PAIRS:-41}
if [ -z "${OUT_DIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then OUT_DIR=/dev/shm/wmark-bench; else OUT_DIR=$shared/bench/run; fi
fi
work=$OUT_DIR
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(one_pixel a4_single)

(cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target wmark bench_prepare >/dev/null)
(cd "$root" && cmake --preset static-fonts >/dev/null 2>&1 && cmake --build --preset static-fonts --target wmark >/dev/null)
if ldd "$static/wmark" | grep -q 'libfontconfig\|libfreetype'; then
  echo "build/static-fonts/wmark links the shared font libraries: Debian's archives (libfontconfig-dev," \
       "libfreetype-dev and what they need) are missing" >&2
  exit 1
fi
mkdir -p "$work"
"$shared/bench/bench_prepare" "$work" "${names[@]}" >/dev/null

# once, median, fresh, paired_row
. "$root/bench/timing.sh"

echo "$(nproc) cores, $pairs pairs a workload"
echo
echo "| workload | shared ms | static ms | shared / static, median of pairs (min-max) |"
echo "|---|---|---|---|"
for name in "${names[@]}"; do
  job=$work/$name.job
  out=$work/$name.libraries.out
  paired_row "$name" 3 "$pairs" "$out" "$shared/wmark" "$job" "$out" -- "$static/wmark" "$job" "$out"
done
