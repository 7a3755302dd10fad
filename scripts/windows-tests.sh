#!/usr/bin/env bash
# The windows tests on a fresh Debian machine: installs mingw-w64 and Wine
# when they are missing (as root; otherwise prints the apt-get line), builds
# wmark.exe with the `windows` preset, configures and builds the portable
# tree so that it takes in the windows tests, and runs the `windows` label.
#
#   scripts/windows-tests.sh [PORTABLE_PRESET]    (default: default; CI: ci)
#
# Prints how long each phase took. The Wine prefix is made once, in the
# portable tree (build/<preset>/tests/windows/wineprefix).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}

phase_start=$SECONDS
phase() {
  echo "== $1 ($(( SECONDS - phase_start )) s for the previous phase)"
  phase_start=$SECONDS
}

phase "packages"
scripts/install-deps.sh cmake ninja-build python3 mingw-w64 wine wine64 fonts-liberation2

phase "windows build"
cmake --preset windows
cmake --build --preset windows

phase "portable build with the windows tests"
cmake --preset "$preset"
cmake --build --preset "$preset"

phase "windows tests"
ctest --preset "$preset" -L windows --verbose

phase "done"
