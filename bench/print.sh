#!/usr/bin/env bash
# The print filter on a 100-page A4 job beside stamping the same document:
# wmarkpdf started as cupsd starts it (job-id user title copies options,
# the document on standard input, the result on standard output, the queue's
# PPD saying 300 dpi) against `wmark-job stamp in.pdf job.json -o out.pdf
# --dpi 300` with the description the filter makes of the job's options. The
# filter's own cost is the difference: reading the options and descriptions,
# keeping the document, one more process, copying the result out. The target
# is stamp + 50 ms. A second row prints the same job on a queue with a
# mandatory watermark of its own: two watermarks, drawn in one pass.
#
#   bench/print.sh
#
# Environment (all optional): RUNS=11, PAGES=100, DPI=300, OUT_DIR and
# BUILD_DIR as for run.sh. Time is the wall time of the whole process, the
# median of RUNS, the two commands taking turns.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-11}
pages=${PAGES:-100}
dpi=${DPI:-300}
if [ -z "${OUT_DIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then OUT_DIR=/dev/shm/wmark-bench; else OUT_DIR=$build/bench/run; fi
fi
work=$OUT_DIR/print
[ -f "$build/build.ninja" ] || cmake --preset default >/dev/null
cmake --build "$build" --target wmark wmark-job wmarkpdf pdf_document >/dev/null
mkdir -p "$work/config/jobs" "$work/tmp"
tool=$build/tools/wmark-job/wmark-job
filter=$build/tools/print/wmarkpdf

"$build/bench/pdf_document" "$work/in.pdf" "$pages"
printf '{"text": "CONFIDENTIAL %%u", "angle": 30, "color": "firebrick", "font_size_pt": 72}\n' \
  >"$work/config/jobs/confidential.json"
# What the filter hands stamp for user alice.
printf '{"text": "CONFIDENTIAL alice", "angle": 30, "color": "firebrick", "font_size_pt": 72}\n' >"$work/job.json"
printf '*PPD-Adobe: "4.3"\n*DefaultResolution: %sdpi\n' "$dpi" >"$work/queue.ppd"

export TMPDIR=$work/tmp
. "$root/bench/timing.sh"
once() {
  rm -f "$work/out.pdf"
  elapsed "$@"
}
ms_() { awk -v v="$1" 'BEGIN {printf "%.1f", v / 1000}'; }

stamp() { "$tool" stamp "$work/in.pdf" "$work/job.json" -o "$work/out.pdf" --dpi "$dpi"; }
print_job() { print_on bench; }
print_two() { print_on locked; }
print_on() {
  PRINTER=$1 PPD=$work/queue.ppd WMARK_CONFIG_DIR=$work/config WMARK_PROGRAM=$(dirname "$tool")/wmark \
    "$filter" 42 alice report.pdf 1 "wmark=confidential job-uuid=urn:uuid:0 number-up=1" \
    <"$work/in.pdf" >"$work/out.pdf"
}
# The queue "locked" draws its own words on every job, over the job's.
mkdir -p "$work/config/queues"
chmod 755 "$work/config" "$work/config/queues" "$work/config/jobs"
printf '{"text": "LOCKED QUEUE", "angle": -30, "color": "#2060C0", "font_size_pt": 48}\n' \
  >"$work/config/queues/locked.json"
chmod 644 "$work/config/queues/locked.json" "$work/config/jobs/confidential.json"
once stamp >/dev/null
once print_job >/dev/null
once print_two >/dev/null
s=() f=() t=()
for ((i = 0; i < runs; i++)); do
  s+=("$(once stamp)")
  f+=("$(once print_job)")
  t+=("$(once print_two)")
done
ms=$(median "${s[@]}") mf=$(median "${f[@]}") mt=$(median "${t[@]}")
pages_out=$(qpdf --show-npages "$work/out.pdf")

echo "$(nproc) cores, $runs runs, $pages pages of A4 at $dpi dpi"
echo
echo "| command | wall ms (median) |"
echo "|---|---|"
echo "| \`wmark-job stamp in.pdf job.json -o out.pdf --dpi $dpi\` | $(ms_ "$ms") |"
echo "| \`wmarkpdf 42 alice report.pdf 1 wmark=confidential < in.pdf > out.pdf\` | $(ms_ "$mf") |"
echo "| the same on a queue with a mandatory watermark (two watermarks) | $(ms_ "$mt") |"
echo
awk -v f="$mf" -v s="$ms" 'BEGIN {printf "filter - stamp = %.1f ms (target: at most 50)\n", (f - s) / 1000}'
echo "the filter's output has $pages_out pages"
rm -rf "$work"
