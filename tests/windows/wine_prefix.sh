#!/bin/sh
# Creates the Wine prefix that the windows tests run wmark.exe in, once:
#   wine_prefix.sh PREFIX
# A prefix that is already complete is left alone, so every test run may
# call this. Non-interactive: no display, no Mono or Gecko installers.
#
# The prefix uses the null graphics driver (no X server is needed), maps
# the Windows core fonts to their metric-compatible Liberation faces, which
# Wine would otherwise all replace by its default sans face, and links
# fallback faces to the faces the tests ask for (below).
set -eu

# Bumped whenever the prefix's contents change, so that a prefix made by an
# older version of this script is made again.
version=3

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

ready="$prefix/.wmark-prefix-ready-$version"
if [ -f "$ready" ]; then
  exit 0
fi

started=$(date +%s)
rm -rf "$prefix"
timeout 300 wineboot -u >/dev/null 2>&1 || true
timeout 120 wineserver -w

# Font links: the system draws a character that the selected face lacks in
# the first face of that face's SystemLink list that has it. Wine finds the
# fonts of /usr/share/fonts through fontconfig, and looks the list up by the
# full name of the face it realised, after the replacements above
# ("Liberation Sans Bold" for a bold Arial). The portable build asks
# fontconfig for the fallback of each character, so each list is
# fontconfig's own order of fallback families for that face and style: the
# same face wins for every character in both builds, as far as the system's
# text output links at all (docs/windows-build.md). One change: the portable
# build draws Han and kana in the faces of a Chinese or Japanese language
# (Droid Sans Fallback), which fontconfig lists after the Korean NanumGothic,
# so the list puts Droid Sans Fallback before NanumGothic. A list is one order
# for every character, so Wine draws Han next to Hangul in Droid Sans
# Fallback too, where the portable build keeps Korean text in NanumGothic.
link_faces="Liberation Sans;Liberation Serif;Liberation Mono;DejaVu Sans;DejaVu Serif"
link_styles=":weight=regular:slant=roman;:weight=bold:slant=roman;:weight=regular:slant=italic;:weight=bold:slant=italic"

# One REG_MULTI_SZ value of a REGEDIT4 file: hex(7), the strings in the
# ANSI code page (these names are ASCII), each ended by a NUL, the list by
# another.
multi_sz() {
  printf '%s\n' "$1" | tr '\n' '\0' | od -An -v -tx1 |
    tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /,/g; s/$/,00/'
}

regfile="$(dirname "$prefix")/wmark-prefix.reg"
{
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\n"Graphics"="null"\n\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n'
  printf '"Arial"="Liberation Sans"\n"Times New Roman"="Liberation Serif"\n"Courier New"="Liberation Mono"\n\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\n'
  IFS=';'
  for face in $link_faces; do
    for style in $link_styles; do
      name=$(fc-match "$face$style" -f '%{family[0]}|%{fullname[0]}')
      [ "${name%%|*}" = "$face" ] || continue  # not installed: nothing to link
      # "file,family" for each fallback family, first file of each in
      # fontconfig's order; files Wine does not load (Type 1) left out.
      links=$(fc-match -s "$face$style" -f '%{file}|%{family[0]}\n' |
        awk -F'|' -v face="$face" '$2 != face && !seen[$2]++ && $1 ~ /\.(ttf|otf|ttc)$/ {
          n = split($1, parts, "/"); entry[++count] = parts[n] "," $2; family[count] = $2 }
          END {
            for (i = 1; i <= count; i++) {
              if (family[i] == "Droid Sans Fallback") droid = i
              if (family[i] == "NanumGothic" && !nanum) nanum = i
            }
            move = nanum && droid > nanum
            for (i = 1; i <= count; i++) {
              if (move && i == nanum) print entry[droid]
              if (!(move && i == droid)) print entry[i]
            }
          }')
      if [ -n "$links" ]; then
        printf '"%s"=hex(7):%s\n' "${name#*|}" "$(multi_sz "$links")"
      fi
    done
  done
  unset IFS
} >"$regfile"
timeout 60 wine regedit /S "$(winepath -w "$regfile" 2>/dev/null)" >/dev/null 2>&1 || true
timeout 120 wineserver -w
rm -f "$regfile"

# The registry reached the disk only if wineserver wrote it on exit.
if ! grep -q '"Graphics"="null"' "$prefix/user.reg" 2>/dev/null; then
  echo "wine_prefix.sh: the prefix at $prefix did not take the null graphics driver" >&2
  exit 1
fi
if ! grep -q '^"Liberation Sans Bold"=' "$prefix/system.reg" 2>/dev/null; then
  echo "wine_prefix.sh: the prefix at $prefix did not take the font links" >&2
  exit 1
fi
touch "$ready"
echo "wine prefix ready at $prefix in $(( $(date +%s) - started )) s"
