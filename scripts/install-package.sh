#!/usr/bin/env bash
# Installs the built .deb on this machine with apt-get, as a user does, then
# uses what it installed: the manual page, wmark on an installed example, the
# version, the print filter on a queue of a print server of its own; and
# removes the package again, which must leave that queue printing. For a
# fresh machine that may be changed (CI runs it there); needs root.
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

# The print road and the removal: a print server of this script's own (its
# folder, socket and configuration; the machine's /etc/cups and port 631 are
# not used) with a queue that writes its jobs to a file. Enabled, it prints
# with a watermark; once the package is removed, the queue prints again,
# without one, and has its PPD as it was.
if command -v cupsd >/dev/null && [ -x /usr/lib/cups/filter/pdftopdf ]; then
  srv=$work/cups
  mkdir -p "$srv"/{conf,spool,cache,state,log,tmp,out,wmark}
  chmod 755 "$work" "$srv" "$srv"/{conf,spool,cache,state,log,out,wmark}
  chown root:lp "$srv/tmp" && chmod 1770 "$srv/tmp"
  cat > "$srv/conf/cups-files.conf" <<EOF
ServerRoot $srv/conf
RequestRoot $srv/spool
CacheDir $srv/cache
StateDir $srv/state
TempDir $srv/tmp
ErrorLog $srv/log/error_log
AccessLog $srv/log/access_log
PageLog $srv/log/page_log
FileDevice Yes
SystemGroup root
User lp
Group lp
SetEnv WMARK_CONFIG_DIR $srv/wmark
EOF
  printf 'Listen %s\nBrowsing No\nWebInterface No\nDefaultAuthType None\n' "$srv/cupsd.sock" > "$srv/conf/cupsd.conf"
  cupsd -f -c "$srv/conf/cupsd.conf" -s "$srv/conf/cups-files.conf" &
  cupsd_pid=$!
  trap 'kill $cupsd_pid 2>/dev/null || true; wait $cupsd_pid 2>/dev/null || true; apt-get remove -y -q wmark >/dev/null' EXIT
  export CUPS_SERVER=$srv/cupsd.sock
  for _ in $(seq 100); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
  cat > "$srv/office.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "OFFICE.PPD"
*Manufacturer: "Test"
*Product: "(Office)"
*ModelName: "Office PDF printer"
*ShortNickName: "Office PDF printer"
*NickName: "Office PDF printer"
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 10 -"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
*DefaultResolution: 100dpi
EOF
  lpadmin -p office -E -v "file://$srv/out/office.pdf" -P "$srv/office.ppd" 2>/dev/null
  cp "$srv/conf/ppd/office.ppd" "$srv/original.ppd"
  wmark-job cups enable office >/dev/null
  # Prints one job and waits until it is done; fails if nothing came out.
  print_once() {
    rm -f "$srv/out/office.pdf"
    lp -d office "$@" /usr/share/cups/data/default-testpage.pdf >/dev/null
    for _ in $(seq 300); do [ -z "$(lpstat -o office)" ] && break; sleep 0.1; done
    [ -s "$srv/out/office.pdf" ] ||
      { echo "install-package.sh: the queue printed nothing" >&2; tail -n 20 "$srv/log/error_log" >&2; exit 1; }
  }
  images() { pdfimages -list "$srv/out/office.pdf" | tail -n +3 | wc -l; }
  print_once -o wmark-text=PACKAGED
  [ "$(images)" -gt 0 ] || { echo "install-package.sh: the enabled queue printed no watermark" >&2; exit 1; }
  apt-get remove -y -q wmark >/dev/null
  cmp -s "$srv/original.ppd" "$srv/conf/ppd/office.ppd" || {
    echo "install-package.sh: after the removal the queue's PPD is not the original:" >&2
    diff "$srv/original.ppd" "$srv/conf/ppd/office.ppd" >&2
    exit 1
  }
  print_once -o wmark-text=PACKAGED
  [ "$(images)" -eq 0 ] || { echo "install-package.sh: the queue still watermarks after the removal" >&2; exit 1; }
  echo "the removal of the package took wmarkpdf out of an enabled queue, which prints again with its own PPD"
  kill "$cupsd_pid"
  wait "$cupsd_pid" 2>/dev/null || true
  trap 'apt-get remove -y -q wmark >/dev/null' EXIT
fi
rm -rf "$work"
