#!/usr/bin/env bash
# stamp on PDFs beside the other ways of putting a watermark on every page:
# a page overlay of a prepared one-page vector watermark (qpdf --overlay,
# pdftk stamp, pypdf's merge_page), Ghostscript's pdfwrite with an EndPage
# procedure, and qpdf rewriting the document alone (what no stamper
# avoids). The documents are bench/pdf_document's: 100 pages of A4 report
# text, 1000 of them, and 100 pages of five sizes (A4, A4 landscape,
# Letter, A3, A5); the watermark "CONFIDENTIAL" in firebrick at 30 deg,
# once at 72 pt or tiled at 36 pt.
#
#   bench/pdf.sh
#
# Environment (all optional):
#   RUNS=7         measured rounds (after one warm-up round)
#   OUT_DIR, BUILD_DIR   as for run.sh
#
# Every round runs every command once, in turn, so that a slow patch of the
# machine hits them all; a ratio is that of the medians. Time is the wall
# time of the whole process (bash's EPOCHREALTIME); peak memory /usr/bin/time's
# %M of one run. A peer that is not installed (pdftk, pypdf: Debian's
# pdftk-java and python3-pypdf) is left out and named.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-7}
if [ -z "${OUT_DIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then OUT_DIR=/dev/shm/wmark-bench; else OUT_DIR=$build/bench/run; fi
fi
work=$OUT_DIR/pdf
[ -f "$build/build.ninja" ] || cmake --preset default >/dev/null
cmake --build "$build" --target wmark wmark-job pdf_document >/dev/null
mkdir -p "$work"
tool=$build/tools/wmark-job/wmark-job
doc=$build/bench/pdf_document
. "$root/bench/timing.sh"

"$doc" "$work/a4.pdf" 100
"$doc" "$work/a4-1000.pdf" 1000
"$doc" "$work/mixed.pdf" 100 mixed
"$doc" --mark "$work/mark.pdf" single
"$doc" --mark "$work/mark-tiled.pdf" tiled
printf '{"text": "CONFIDENTIAL", "angle": 30, "color": "firebrick", "font_size_pt": 72}\n' >"$work/single.json"
printf '{"text": "CONFIDENTIAL", "angle": 30, "color": "firebrick", "font_size_pt": 36, "placement": "tiled"}\n' >"$work/tiled.json"
cat >"$work/mark.ps" <<'PS'
<< /EndPage { exch pop 2 ne { gsave 0.698 0.133 0.133 setrgbcolor /Helvetica findfont 72 scalefont setfont
  currentpagedevice /PageSize get aload pop 2 div exch 2 div exch translate 30 rotate -264 -24 moveto
  (CONFIDENTIAL) show grestore true } { false } ifelse } bind >> setpagedevice
PS
cat >"$work/merge.py" <<'PY'
import sys
from pypdf import PdfReader, PdfWriter
mark = PdfReader(sys.argv[2]).pages[0]
writer = PdfWriter()
for page in PdfReader(sys.argv[1]).pages:
    page.merge_page(mark)
    writer.add_page(page)
with open(sys.argv[3], "wb") as out:
    writer.write(out)
PY

# The commands, by name; IN and OUT filled in per document.
names=(stamp stamp_tiled stamp_600 overlay overlay_tiled rewrite)
have_pdftk=0 have_pypdf=0
command -v pdftk >/dev/null && have_pdftk=1 && names+=(pdftk)
command -v gs >/dev/null && names+=(ghostscript)
/usr/bin/python3 -c 'import pypdf' 2>/dev/null && have_pypdf=1 && names+=(pypdf)
run() {  # run NAME IN OUT
  local in=$2 out=$3
  rm -f "$out"
  case $1 in
    stamp) "$tool" stamp "$in" "$work/single.json" -o "$out" --dpi 300 ;;
    stamp_tiled) "$tool" stamp "$in" "$work/tiled.json" -o "$out" --dpi 300 ;;
    stamp_600) "$tool" stamp "$in" "$work/single.json" -o "$out" --dpi 600 ;;
    overlay) qpdf "$in" --overlay "$work/mark.pdf" --repeat=1 -- "$out" ;;
    overlay_tiled) qpdf "$in" --overlay "$work/mark-tiled.pdf" --repeat=1 -- "$out" ;;
    rewrite) qpdf "$in" "$out" ;;
    pdftk) pdftk "$in" stamp "$work/mark.pdf" output "$out" ;;
    ghostscript) gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$out" "$work/mark.ps" "$in" ;;
    pypdf) /usr/bin/python3 "$work/merge.py" "$in" "$work/mark.pdf" "$out" ;;
  esac
}
timed() { elapsed run "$@"; }

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs rounds; medians in ms, ratios to the vector overlay"
echo
echo "| command | 100 A4 | 1000 A4 | 100 mixed | peak RSS MB (100 A4) |"
echo "|---|---|---|---|---|"
declare -A med
for d in a4 a4-1000 mixed; do
  for n in "${names[@]}"; do run "$n" "$work/$d.pdf" "$work/$d-$n.pdf" >/dev/null 2>&1; done
  declare -A times=()
  for ((i = 0; i < runs; i++)); do
    for n in "${names[@]}"; do times[$n]+=" $(timed "$n" "$work/$d.pdf" "$work/$d-$n.pdf")"; done
  done
  for n in "${names[@]}"; do med[$d.$n]=$(median ${times[$n]}); done
  unset times
done
for n in "${names[@]}"; do
  row="| $n"
  for d in a4 a4-1000 mixed; do
    base=${med[$d.overlay]}
    [ "$n" = stamp_tiled ] && base=${med[$d.overlay_tiled]}
    row+=" | $(awk -v v="${med[$d.$n]}" -v b="$base" 'BEGIN {printf "%.1f (%.2fx)", v / 1000, v / b}')"
  done
  rss=$(/usr/bin/time -f %M bash -c "$(declare -f run); tool=$tool work=$work; run $n $work/a4.pdf $work/rss.pdf" 2>&1 >/dev/null | tail -1)
  echo "$row | $(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}') |"
done
echo
echo "stamp at 600 dpi over stamp at 300 dpi: $(for d in a4 a4-1000 mixed; do awk -v a="${med[$d.stamp_600]}" -v b="${med[$d.stamp]}" -v d=$d 'BEGIN {printf "%s %.2f  ", d, a / b}'; done)"
echo
echo "| output | 100 A4 | 1000 A4 | 100 mixed |"
echo "|---|---|---|---|"
for n in stamp stamp_tiled overlay overlay_tiled; do
  row="| $n, grown by KB"
  for d in a4 a4-1000 mixed; do
    row+=" | $(( ($(stat -c %s "$work/$d-$n.pdf") - $(stat -c %s "$work/$d.pdf")) / 1024 ))"
  done
  echo "$row |"
done
[ $have_pdftk = 1 ] || echo "pdftk is not installed (Debian's pdftk-java): left out"
[ $have_pypdf = 1 ] || echo "pypdf is not installed (Debian's python3-pypdf): left out"
rm -rf "$work"
