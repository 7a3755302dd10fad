#!/usr/bin/env bash
# The windows tests on a fresh Debian machine: installs mingw-w64 and Wine
# when they are missing (as root; otherwise prints the apt-get line), builds
# wmark.exe with the `windows` preset, configures and builds the portable
# tree so that it takes in the windows tests, and runs the `windows` label.
#
#   scripts/windows-tests.sh [PORTABLE_PRESET]    (default: default; CI: ci)
#
# Prints how long each step took. The Wine prefix is made once, in the
# portable tree (build/<preset>/tests/windows/wineprefix).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}

step() {
  local what=$1 start=$SECONDS
  shift
  echo "== $what"
  "$@"
  echo "== $what: $(( SECONDS - start )) s"
}

step "packages" scripts/install-deps.sh cmake ninja-build python3 mingw-w64 wine wine64 fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra
step "windows configure" cmake --preset windows
step "windows build" cmake --build --preset windows
step "portable configure" cmake --preset "$preset"
step "portable build" cmake --build --preset "$preset"
step "windows tests" ctest --preset "$preset" -L windows --verbose -j2
