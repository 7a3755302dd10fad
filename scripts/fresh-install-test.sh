#!/usr/bin/env bash
# Installs a wmark .deb on a fresh Debian system, the way a user does, and
# renders an installed example with it: a minimal Debian 12 tree made with
# debootstrap, `apt-get install ./wmark_*.deb` in it, then wmark, wmark-job
# and `man wmark` there. Needs root, debootstrap and the network; not part of
# `make test` (it downloads a base system, about 2 minutes).
#
#   scripts/fresh-install-test.sh build/default/wmark_0.1.0_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
suite=${SUITE:-bookworm}
mirror=${MIRROR:-http://deb.debian.org/debian}
root=$(mktemp -d /tmp/wmark-fresh.XXXXXX)
chmod 755 "$root"  # the system users inside (_apt, man) walk it too
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

debootstrap --variant=minbase "$suite" "$root" "$mirror" >/dev/null
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
cp "$deb" "$root/root/"
chroot "$root" /bin/sh -eu -c "
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q /root/$(basename "$deb")
  cd /tmp
  wmark /usr/share/doc/wmark/examples/frame-box.job box.dib
  wmark-job png box.dib -o box.png
  wmark-job --version
  apt-get install -y -q --no-install-recommends man-db >/dev/null
  MANWIDTH=80 man wmark | head -n 8
  warnings=\$(man --warnings wmark wmark-job 2>&1 >/dev/null)
  [ -z \"\$warnings\" ] || { echo \"\$warnings\"; exit 1; }
"
cp "$root/tmp/box.png" ./fresh-install-box.png
echo "rendered on a fresh $suite: fresh-install-box.png"
