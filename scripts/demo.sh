#!/usr/bin/env bash
# Renders every example job into out/: the job record (.job), wmark's output
# bitmap (.dib) and a PNG to look at.
set -euo pipefail
build=${1:-build/default}
mkdir -p out
status=0
for json in examples/*.json; do
  name=$(basename "$json" .json)
  "$build/tools/wmark-job/wmark-job" make "$json" -o "out/$name.job"
  "$build/wmark" "out/$name.job" "out/$name.dib" || status=$?
  "$build/tools/wmark-job/wmark-job" png "out/$name.dib" -o "out/$name.png"
  echo "out/$name.png"
done
exit $status
