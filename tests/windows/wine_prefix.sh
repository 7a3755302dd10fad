#!/bin/sh
# Creates the Wine prefix that the windows tests run wmark.exe in, once:
#   wine_prefix.sh PREFIX
# A prefix that is already complete is left alone, so every test run may
# call this. Non-interactive: no display, no Mono or Gecko installers.
#
# The prefix uses the null graphics driver (no X server is needed) and maps
# the Windows core fonts to their metric-compatible Liberation faces, which
# Wine would otherwise all replace by its default sans face.
set -eu

prefix=${1:?usage: wine_prefix.sh PREFIX}
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
mkdir -p "$(dirname "$prefix")"

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Tests started in parallel share one prefix: the first one builds it, the
# others wait for it here.
exec 9>"$prefix.lock"
flock 9

if [ -f "$prefix/.wmark-prefix-ready" ]; then
  exit 0
fi

started=$(date +%s)
rm -rf "$prefix"
timeout 300 wineboot -u >/dev/null 2>&1 || true
timeout 120 wineserver -w

reg() { timeout 60 wine reg add "$@" /f >/dev/null 2>&1; }
reg 'HKCU\Software\Wine\Drivers' /v Graphics /d null
reg 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans'
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'Times New Roman' /d 'Liberation Serif'
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono'
timeout 120 wineserver -w

# The registry reached the disk only if wineserver wrote it on exit.
if ! grep -q '"Graphics"="null"' "$prefix/user.reg" 2>/dev/null; then
  echo "wine_prefix.sh: the prefix at $prefix did not take the null graphics driver" >&2
  exit 1
fi
touch "$prefix/.wmark-prefix-ready"
echo "wine prefix ready at $prefix in $(( $(date +%s) - started )) s"
