#!/usr/bin/env python3
"""What a user gets: the tree `cmake --install` writes, and the Debian package.

  check_install.py tree BUILD_DIR SOURCE_DIR VERSION
      Installs the component `wmark` into temporary DESTDIRs under two
      prefixes and checks the files, the version, the manual pages (groff
      without warnings) and that the installed programs render an installed
      example exactly as the build tree does.
  check_install.py package BUILD_DIR SOURCE_DIR VERSION [PACKAGE...]
      Checks the control fields of BUILD_DIR/wmark_VERSION_*.deb (Depends
      names the package of every library its programs link, and every
      PACKAGE: the shared font libraries and the fonts), that wmark links
      the system's fontconfig and FreeType, its file list, and that its
      programs, unpacked, render an example.
"""
import glob
import gzip
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

EXAMPLE = "frame-box"

# The font libraries wmark takes from the system, shared, so that their
# security updates reach it: it parses every installed font, once per print
# job.
SYSTEM_FONT_LIBRARIES = ("libfontconfig.so.1", "libfreetype.so.6")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, **kwargs)
    if result.returncode != 0:
        fail(f"{' '.join(map(str, args))} exited with {result.returncode}:\n"
             f"{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}")
    return result


def expected_files(prefix, source_dir):
    """Every file the install writes, relative to DESTDIR."""
    prefix = prefix.strip("/")
    doc = f"{prefix}/share/doc/wmark"
    files = {f"{prefix}/bin/wmark", f"{prefix}/bin/wmark-job", f"{prefix}/lib/cups/filter/wmarkpdf",
             f"{prefix}/lib/cups/backend/wmark-guard", f"{prefix}/share/cups/mime/wmark.types",
             f"{prefix}/share/cups/mime/wmark.convs",
             f"{prefix}/share/man/man1/wmark.1.gz", f"{prefix}/share/man/man1/wmark-job.1.gz",
             f"{prefix}/share/man/man8/wmarkpdf.8.gz",
             f"{doc}/README.md", f"{doc}/LICENSE", f"{doc}/copyright", f"{doc}/changelog.gz",
             f"{prefix}/share/bash-completion/completions/wmark-job"}
    files |= {f"{prefix}/lib/wmark/{part}" for part in ("wmark-job-stamp", "wmark-job-explain", "wmark-job-cups",
                                                                "wmark-job-serve")}
    for json_path in glob.glob(os.path.join(source_dir, "examples", "*.json")):
        name = os.path.basename(json_path)[:-len(".json")]
        files |= {f"{doc}/examples/{name}.json", f"{doc}/examples/{name}.job"}
    return files


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def compare_file_sets(what, found, expected):
    missing, extra = sorted(expected - found), sorted(found - expected)
    if missing or extra:
        fail(f"{what}: missing {missing}, unexpected {extra}")


def check_version(wmark_job, version):
    out = run([wmark_job, "--version"]).stdout.decode().strip()
    if out != f"wmark-job {version}":
        fail(f"{wmark_job} --version says {out!r}; the project is {version}")


def check_completion(path):
    """bash reads the installed completion and completes the commands with it."""
    script = (f'source "{path}" && [[ $(complete -p wmark-job) == *_wmark_job* ]] && '
              'COMP_WORDS=(wmark-job re) COMP_CWORD=1 && _wmark_job && echo "${COMPREPLY[*]}"')
    out = run(["bash", "-c", script]).stdout.decode().strip()
    if out != "render":
        fail(f"{path}: completing 'wmark-job re' gives {out!r}, not 'render'")


def check_manual_page(path):
    """The page renders with tables through groff with every warning on."""
    with gzip.open(path) as page:
        roff = page.read()
    result = subprocess.run(["groff", "-ww", "-man", "-t", "-Tutf8"], input=roff, capture_output=True)
    if result.returncode != 0 or result.stderr:
        fail(f"{path}: groff -ww: {result.stderr.decode(errors='replace')}")
    text = re.sub(rb"\x1b\[[0-9;]*m|.\x08", b"", result.stdout)  # bold and underline
    if b"EXIT STATUS" not in text:
        fail(f"{path}: the rendered page has no EXIT STATUS section")


def render_and_check(bin_dir, examples_dir, work, reference_wmark=None):
    """Renders the installed record of EXAMPLE with the installed wmark; the
    record must be what the installed wmark-job makes of the installed JSON,
    and the bitmap wmark's kind, in the job's colour."""
    wmark, wmark_job = os.path.join(bin_dir, "wmark"), os.path.join(bin_dir, "wmark-job")
    job = os.path.join(examples_dir, EXAMPLE + ".job")
    remade = os.path.join(work, "remade.job")
    run([wmark_job, "make", os.path.join(examples_dir, EXAMPLE + ".json"), "-o", remade])
    with open(job, "rb") as a, open(remade, "rb") as b:
        if a.read() != b.read():
            fail(f"{job} is not the record its JSON makes")

    out = os.path.join(work, "out.dib")
    run([wmark, job, out])
    with open(out, "rb") as f:
        data = f.read()
    size, width, height, planes, bits, compression, image_size = struct.unpack_from("<IiiHHII", data, 0)
    description = json.loads(run([wmark_job, "show", job]).stdout)
    canvas = description["canvas_px"]
    if (size, planes, bits, compression) != (40, 1, 24, 0) or len(data) != 40 + image_size:
        fail(f"{out}: not a 24-bit BI_RGB bitmap of 40 + biSizeImage bytes")
    if height != canvas["height"] or not 0 <= width - canvas["width"] < 4:
        fail(f"{out}: {width} x {height} for a canvas of {canvas['width']} x {canvas['height']}")
    # The record's textColor (offset 2100) is a COLORREF, 0x00BBGGRR stored
    # R, G, B; the pixels are B, G, R. (show may print a colour by its name.)
    with open(job, "rb") as f:
        red, green, blue = f.read()[2100:2103]
    colour = f"#{red:02X}{green:02X}{blue:02X}"
    bgr = bytes((blue, green, red))
    pixels = data[40:]
    if not any(pixels[i:i + 3] == bgr for i in range(0, len(pixels) - 2, 3)):
        fail(f"{out}: no pixel in the job's colour {colour}: no text or frame was drawn")

    if reference_wmark:
        reference = os.path.join(work, "reference.dib")
        run([reference_wmark, job, reference])
        with open(reference, "rb") as f:
            if f.read() != data:
                fail(f"the installed wmark and {reference_wmark} render {EXAMPLE} differently")


def one_page_pdf(path):
    """An A4 page saying hello, its cross-reference table counted out."""
    content = b"BT /F1 24 Tf 72 700 Td (hello) Tj ET"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    data = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    data += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(data)


def check_filter(filter_path, work):
    """The installed print filter finds the wmark-job installed beside it and
    stamps a job as the print system starts it."""
    document = os.path.join(work, "page.pdf")
    one_page_pdf(document)
    config = os.path.join(work, "no-config")
    env = {k: v for k, v in os.environ.items() if not k.startswith("WMARK_")}
    env.update(PRINTER="queue", WMARK_CONFIG_DIR=config, TMPDIR=work)
    result = run([filter_path, "7", "user", "title", "1", "wmark-text=installed Resolution=72dpi", document],
                 env=env)
    if not result.stdout.startswith(b"%PDF") or b"INFO: wmarkpdf: watermark of job options drawn at 72 dpi" \
            not in result.stderr:
        fail(f"{filter_path} did not stamp the page: {result.stderr.decode(errors='replace')}")


def check_tree(build_dir, source_dir, version):
    for prefix in ("/usr", "/opt/wmark"):
        with tempfile.TemporaryDirectory() as destdir:
            run(["cmake", "--install", build_dir, "--prefix", prefix, "--component", "wmark"],
                env=dict(os.environ, DESTDIR=destdir))
            compare_file_sets(f"installed under {prefix}", files_under(destdir),
                              expected_files(prefix, source_dir))
            root = os.path.join(destdir, prefix.strip("/"))
            bin_dir = os.path.join(root, "bin")
            for program in ("wmark", "wmark-job"):
                if not os.access(os.path.join(bin_dir, program), os.X_OK):
                    fail(f"{prefix}/bin/{program} is not executable")
            check_filter(os.path.join(root, "lib/cups/filter/wmarkpdf"), destdir)
            if prefix != "/usr":
                continue
            check_version(os.path.join(bin_dir, "wmark-job"), version)
            check_completion(os.path.join(root, "share/bash-completion/completions/wmark-job"))
            for page in ("man1/wmark.1.gz", "man1/wmark-job.1.gz", "man8/wmarkpdf.8.gz"):
                check_manual_page(os.path.join(root, "share/man", page))
            render_and_check(bin_dir, os.path.join(root, "share/doc/wmark/examples"), destdir,
                             reference_wmark=os.path.join(build_dir, "wmark"))


def linked_library_packages(programs):
    """Each shared library the programs name (DT_NEEDED), with the installed
    packages that hold a file of that name."""
    libraries = set()
    for program in programs:
        dynamic = run(["readelf", "--dynamic", program]).stdout.decode()
        libraries |= set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))
    owners = subprocess.run(["dpkg-query", "--search", *sorted(libraries)], capture_output=True).stdout.decode()
    found = {}
    for library in sorted(libraries):
        found[library] = {line.split(":")[0] for line in owners.splitlines()
                          if line.rstrip().endswith("/" + library)}
        if not found[library]:
            fail(f"{library} is linked, but no installed package holds it")
    return found


def control_field(deb, name):
    return run(["dpkg-deb", "--field", deb, name]).stdout.decode().strip()


def check_package(build_dir, source_dir, version):
    debs = glob.glob(os.path.join(build_dir, f"wmark_{version}_*.deb"))
    if len(debs) != 1:
        fail(f"expected one wmark_{version}_*.deb in {build_dir}, found {debs}")
    deb = debs[0]
    run(["dpkg-deb", "--info", deb])  # the archive and its control file are readable

    arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
    for name, expected in (("Package", "wmark"), ("Version", version), ("Architecture", arch),
                           ("Section", "graphics")):
        if control_field(deb, name) != expected:
            fail(f"{deb}: {name} is {control_field(deb, name)!r}, expected {expected!r}")
    description = control_field(deb, "Description")
    if not description.startswith("render a text watermark"):
        fail(f"{deb}: the Description has not the summary as its first line")
    for line in description.splitlines():
        if len(line) > 80:
            fail(f"{deb}: a Description line is {len(line)} columns, past 80: {line!r}")
    if "bash-completion" not in control_field(deb, "Recommends"):
        fail(f"{deb}: Recommends {control_field(deb, 'Recommends')!r} lacks bash-completion, which loads the completion")

    depends = {d.strip().split(" ")[0] for d in control_field(deb, "Depends").split(",")}
    missing = [p for p in sys.argv[5:] if p not in depends]
    if missing:
        fail(f"{deb}: Depends {sorted(depends)} lacks the packages {missing}")

    listing = run(["dpkg-deb", "--contents", deb]).stdout.decode().splitlines()
    # "-rwxr-xr-x root/root 123 2024-01-01 00:00 ./usr/bin/wmark"
    entries = [line.split(None, 5) for line in listing]
    files = {e[5][2:] for e in entries if e[0].startswith("-")}
    compare_file_sets(f"{deb} --contents", files, expected_files("/usr", source_dir))
    for e in entries:
        if e[1] != "root/root":
            fail(f"{deb}: {e[5]} is owned by {e[1]}")
        if e[0].startswith("-") and e[5].startswith(("./usr/bin/", "./usr/lib/cups/filter/", "./usr/lib/wmark/")) \
                and e[0] != "-rwxr-xr-x":
            fail(f"{deb}: {e[5]} has mode {e[0]}")
        # The print system runs a backend closed to others as root.
        if e[5] == "./usr/lib/cups/backend/wmark-guard" and e[0] != "-rwx------":
            fail(f"{deb}: {e[5]} has mode {e[0]}, not -rwx------")

    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        run(["dpkg-deb", "--extract", deb, root])
        bin_dir = os.path.join(root, "usr/bin")
        programs = [os.path.join(bin_dir, p) for p in ("wmark", "wmark-job")]
        programs.append(os.path.join(root, "usr/lib/cups/filter/wmarkpdf"))
        linked = linked_library_packages(programs[:1])
        for library in SYSTEM_FONT_LIBRARIES:
            if library not in linked:
                fail(f"{deb}: usr/bin/wmark does not link the system's {library} "
                     f"(it links {sorted(linked)}): a copy linked in gets no security updates")
        parts = ("wmark-job-stamp", "wmark-job-explain", "wmark-job-cups", "wmark-job-serve")
        programs += [os.path.join(root, "usr/lib/wmark", p) for p in parts]
        programs.append(os.path.join(root, "usr/lib/cups/backend/wmark-guard"))
        for library, packages in linked_library_packages(programs).items():
            if not packages & depends:
                fail(f"{deb}: {library} (from {sorted(packages)}) is linked, "
                     f"but Depends {sorted(depends)} names none of its packages")
        check_version(os.path.join(root, "usr/bin/wmark-job"), control_field(deb, "Version"))
        check_completion(os.path.join(root, "usr/share/bash-completion/completions/wmark-job"))
        render_and_check(os.path.join(root, "usr/bin"), os.path.join(root, "usr/share/doc/wmark/examples"), work)
        check_filter(os.path.join(root, "usr/lib/cups/filter/wmarkpdf"), work)


def main():
    if len(sys.argv) < 5 or sys.argv[1] not in ("tree", "package"):
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("cmake", "groff") if sys.argv[1] == "tree" else ("dpkg-deb", "readelf"):
        if not shutil.which(tool):
            fail(f"{tool} is not installed")
    (check_tree if sys.argv[1] == "tree" else check_package)(*sys.argv[2:5])
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
