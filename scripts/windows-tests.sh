#!/usr/bin/env bash
# The windows tests on a fresh Debian machine: installs mingw-w64 and Wine
# when they are missing (as root; otherwise prints the apt-get line), builds
# wmark.exe with the `windows` preset, configures and builds the portable
# tree so that it takes in the windows tests, and runs the `windows` label.
#
#   scripts/windows-tests.sh [PORTABLE_PRESET]    (default: default; CI: ci)
#
# Prints a line for each step with the time it took (what a step prints goes
# to build/windows-tests.log, shown when the step fails), then the tests as
# the portable part prints them, a line each, and a line for each class of
# the comparisons; their tables are in the files named at the end. The Wine
# prefix is made once, in the portable tree
# (build/<preset>/tests/windows/wineprefix).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
mkdir -p build
log=build/windows-tests.log
: > "$log"

step() {
  local what=$1 start=$SECONDS
  shift
  echo "== $what" >> "$log"
  if ! "$@" >> "$log" 2>&1; then
    echo "== $what: failed; its output, from $log:"
    sed -n "/^== $what\$/,\$p" "$log" | tail -n 40
    exit 1
  fi
  echo "== $what: $(( SECONDS - start )) s"
}

step "packages" scripts/install-deps.sh cmake ninja-build python3 mingw-w64 wine wine64 fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra
step "windows configure" cmake --preset windows
step "windows build" cmake --build --preset windows
step "portable configure" cmake --preset "$preset"
step "portable build" cmake --build --preset "$preset"
echo "== windows tests"
tests=build/$preset/tests/windows
rm -f "$tests/compare_builds/summary.txt" "$tests/pen_figures/summary.txt"
status=0
ctest --preset "$preset" -L windows --output-on-failure -j2 || status=$?
for summary in "$tests/compare_builds/summary.txt" "$tests/pen_figures/summary.txt"; do
  if [ -f "$summary" ]; then grep -v '^time: ' "$summary"; fi
done
echo "the tables: $tests/compare_builds/report.txt (every job: results.tsv beside it), $tests/pen_figures/report.txt"
exit "$status"
