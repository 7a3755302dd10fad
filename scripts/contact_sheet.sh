#!/usr/bin/env bash
# Renders every example job (examples/*.json) with wmark and shrinks the
# outputs into one captioned contact sheet, docs/gallery.png.
#
#   scripts/contact_sheet.sh [BUILD_DIR [WORK_DIR [SHEET]]]
#
# Needs only the two programs of the build: `wmark-job sheet` shrinks the
# bitmaps and has wmark's own renderer draw the captions, so no image program
# (ImageMagick or another) is involved. The job records and output bitmaps
# stay in WORK_DIR (default out/gallery) for a closer look.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
work=${2:-out/gallery}
sheet=${3:-docs/gallery.png}
tool="$build/tools/wmark-job/wmark-job"
for program in "$build/wmark" "$tool"; do
  [[ -x $program ]] || { echo "contact_sheet.sh: $program is missing; build first (make build)" >&2; exit 2; }
done

mkdir -p "$work" "$(dirname "$sheet")"
outputs=()
for json in examples/*.json; do
  name=$(basename "$json" .json)
  "$tool" make "$json" -o "$work/$name.job"
  rm -f "$work/$name.dib"
  "$build/wmark" "$work/$name.job" "$work/$name.dib"
  [[ -s $work/$name.dib ]] || { echo "contact_sheet.sh: wmark wrote no output for $json" >&2; exit 1; }
  outputs+=("$work/$name.dib")
done
"$tool" sheet "${outputs[@]}" --columns 6 --cell 180 -o "$sheet"
echo "$sheet: ${#outputs[@]} examples"
