#!/usr/bin/env bash
# Installs the built .deb on this machine with apt-get, as a user does, then
# uses what it installed: the manual page, wmark on an installed example, the
# version; and removes the package again. For a fresh machine that may be
# changed (CI runs it there); needs root.
#
#   scripts/install-package.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: install-package.sh BUILD_DIR}
if [ "$(id -u)" != 0 ]; then
  echo "install-package.sh: needs root (it installs the package with apt-get)" >&2
  exit 1
fi
debs=("$build"/wmark_*.deb)
deb=$(realpath "${debs[0]}")
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends man-db "$deb" >/dev/null
trap 'apt-get remove -y -q wmark >/dev/null' EXIT
work=$(mktemp -d)
wmark /usr/share/doc/wmark/examples/frame-box.job "$work/box.dib"
wmark-job png "$work/box.dib" -o "$work/box.png"
[ -s "$work/box.png" ] || { echo "install-package.sh: the installed wmark rendered nothing" >&2; exit 1; }
page=$(man -w wmark)
warnings=$(man --warnings wmark wmark-job 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings" >&2; exit 1; }
MANWIDTH=80 man wmark 2>/dev/null | head -n 4
echo "installed $(basename "$deb"): $(wmark-job --version), manual page $page, an example rendered"
rm -rf "$work"
