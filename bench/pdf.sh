#!/usr/bin/env bash
# stamp on a PDF beside what no stamper can avoid: qpdf rewriting the same
# document (`qpdf in.pdf out.pdf`) plus one wmark run of the page's
# watermark. The document is bench/pdf_document's: 100 pages of A4 report
# text and shapes; the watermark a line of "CONFIDENTIAL" at 72 pt, 30 deg.
#
#   bench/pdf.sh
#
# Environment (all optional):
#   RUNS=11        measured runs of each command (after one warm-up run)
#   PAGES=100      pages of the document
#   DPI=300        the stamp's resolution
#   OUT_DIR, BUILD_DIR   as for run.sh
#
# Time is the wall time of the whole process (bash's EPOCHREALTIME), the
# median of RUNS, the commands taking turns so that a slow patch of the
# machine hits them all; peak memory is /usr/bin/time's %M (the largest
# resident set) of one run. Prints one Markdown table and the sizes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-11}
pages=${PAGES:-100}
dpi=${DPI:-300}
if [ -z "${OUT_DIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then OUT_DIR=/dev/shm/wmark-bench; else OUT_DIR=$build/bench/run; fi
fi
work=$OUT_DIR/pdf
[ -f "$build/build.ninja" ] || cmake --preset default >/dev/null
cmake --build "$build" --target wmark wmark-job pdf_document >/dev/null
mkdir -p "$work"
tool=$build/tools/wmark-job/wmark-job

"$build/bench/pdf_document" "$work/in.pdf" "$pages"
printf '{"text": "CONFIDENTIAL", "angle": 30, "color": "firebrick", "font_size_pt": 72}\n' >"$work/job.json"
# The record wmark draws for these pages: A4 (595.276 x 841.89 pt) at the
# resolution, in whole pixels as stamp makes it.
width=$(awk -v d="$dpi" 'BEGIN {x = 595.276 * (d / 72); printf "%d", (x == int(x)) ? x : int(x) + 1}')
height=$(awk -v d="$dpi" 'BEGIN {x = 841.89 * (d / 72); printf "%d", (x == int(x)) ? x : int(x) + 1}')
printf '{"text": "CONFIDENTIAL", "angle": 30, "color": "firebrick", "font_size_pt": 72, "resolution_dpi": %s, "page_px": {"width": %s, "height": %s}}\n' \
  "$dpi" "$width" "$height" >"$work/page.json"
"$tool" make "$work/page.json" -o "$work/page.job"

. "$root/bench/timing.sh"
# once CMD... -> microseconds of one run of CMD. Every run writes fresh
# files: the outputs of the one before are removed first, as run.sh does.
once() {
  rm -f "$work/rewritten.pdf" "$work/page.dib" "$work/out.pdf"
  elapsed "$@"
}
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

rewrite=(qpdf "$work/in.pdf" "$work/rewritten.pdf")
draw=("$build/wmark" "$work/page.job" "$work/page.dib")
# stamp's wmark writes its bitmap under TMPDIR: the same place as the lone
# wmark run's, so that both write to the same kind of file system.
export TMPDIR=$work
stamp=("$tool" stamp "$work/in.pdf" "$work/job.json" -o "$work/out.pdf" --dpi "$dpi")
once "${rewrite[@]}" >/dev/null
once "${draw[@]}" >/dev/null
once "${stamp[@]}" >/dev/null
q=() w=() s=()
for ((i = 0; i < runs; i++)); do
  q+=("$(once "${rewrite[@]}")")
  w+=("$(once "${draw[@]}")")
  s+=("$(once "${stamp[@]}")")
done
mq=$(median "${q[@]}") mw=$(median "${w[@]}") ms=$(median "${s[@]}")
ms_() { awk -v v="$1" 'BEGIN {printf "%.1f", v / 1000}'; }

in_bytes=$(stat -c %s "$work/in.pdf")
out_bytes=$(stat -c %s "$work/out.pdf")
image=$(qpdf --show-pages --with-images "$work/out.pdf" | awk '/images:/ && !done {getline; print $2, $5, $6, $7; done = 1}')
image_object=${image%% *}
image_bytes=$(qpdf --show-object="$image_object" --raw-stream-data "$work/out.pdf" | wc -c)
canvas=$(( (width * 3 + 3) / 4 * 4 * height ))

echo "$(nproc) cores, $runs runs, $pages pages of A4 at $dpi dpi (canvas $width x $height)"
echo
echo "| command | wall ms (median) | peak RSS MB |"
echo "|---|---|---|"
echo "| \`qpdf in.pdf out.pdf\` | $(ms_ "$mq") | $(awk -v k="$(peak "${rewrite[@]}")" 'BEGIN {printf "%.1f", k / 1024}') |"
echo "| \`wmark page.job page.dib\` (one page's watermark) | $(ms_ "$mw") | $(awk -v k="$(peak "${draw[@]}")" 'BEGIN {printf "%.1f", k / 1024}') |"
echo "| \`wmark-job stamp in.pdf job.json -o out.pdf --dpi $dpi\` | $(ms_ "$ms") | $(awk -v k="$(peak "${stamp[@]}")" 'BEGIN {printf "%.1f", k / 1024}') |"
echo
awk -v s="$ms" -v q="$mq" -v w="$mw" 'BEGIN {printf "stamp / (2 x qpdf + wmark) = %.2f; stamp - qpdf - wmark = %.1f ms\n", s / (2 * q + w), (s - q - w) / 1000}'
echo "input $in_bytes bytes, output $out_bytes bytes: grown by $(( out_bytes - in_bytes )) bytes; the image (${image#* } px) $image_bytes bytes; one canvas $(( canvas / 1024 / 1024 )) MB"
rm -rf "$work"
