#!/usr/bin/env python3
"""wmark.exe's exit codes and output under Wine, started as its caller starts it.

    exit_codes.py --source DIR --prefix DIR --wmark-exe EXE --winlaunch EXE --work DIR

Every row runs wmark.exe once through winlaunch.exe with the command line
the row gives (and nothing in front of it) and checks the exit code and
whether the output file exists afterwards. Prints the table; exits 1 if any
row differs.
"""
import argparse
import shutil
import sys
from pathlib import Path

# The helper modules sit beside this script; no bytecode is left in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import job_records  # noqa: E402
import output_bitmap  # noqa: E402
from wine_env import Wine  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    for name in ("--source", "--prefix", "--wmark-exe", "--winlaunch", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()

    wine = Wine(args.prefix, args.winlaunch)
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    blanks = work / "a folder with blanks"
    blanks.mkdir(parents=True)
    wine.check_path_mapping(str(blanks))

    fields = job_records.load_fields(args.source)
    job = job_records.make_job(fields, frameStyle=2, text="Fq7")
    full = work / "job.bin"
    job.write(full)
    (work / "short.bin").write_bytes(bytes(job.bytes[:100]))
    (work / "long.bin").write_bytes(bytes(job.bytes) + b"\x55" * 1000)
    job.write(blanks / "job file.bin")

    w = Wine.windows_path
    exe = w(args.wmark_exe)
    # (what, command-line tokens, verbatim, output path, exit code, output written)
    cases = [
        ("no token", [], False, work / "out0.bmp", 1, False),
        ("one token", [w(full)], False, work / "out1.bmp", 1, False),
        ("three tokens: own path in front", [exe, w(full), w(work / "out3.bmp")], False, work / "out3.bmp", 1,
         False),
        ("two paths", [w(full), w(work / "out2.bmp")], False, work / "out2.bmp", 0, True),
        ("job file missing", [w(work / "absent.bin"), w(work / "out4.bmp")], False, work / "out4.bmp", 0, False),
        ("job file of 100 bytes", [w(work / "short.bin"), w(work / "out5.bmp")], False, work / "out5.bmp", 0,
         False),
        ("job file longer than a record", [w(work / "long.bin"), w(work / "out6.bmp")], False, work / "out6.bmp",
         0, True),
        ("quoted paths with blanks", [w(blanks / "job file.bin"), w(blanks / "out 7.bmp")], False,
         blanks / "out 7.bmp", 0, True),
        ("unquoted path with blanks", [w(blanks / "job file.bin"), w(work / "out8.bmp")], True, work / "out8.bmp",
         1, False),
        ("output directory missing", [w(full), w(work / "no such dir" / "out9.bmp")], False,
         work / "no such dir" / "out9.bmp", 0, False),
    ]

    expected_size = None
    failures = 0
    print(f"{'case':36} {'exit':>4} {'want':>4} {'output':>8} {'want':>8}  result")
    for what, tokens, verbatim, out, want_code, want_output in cases:
        code = wine.launch(args.wmark_exe, tokens, verbatim=verbatim)
        written = out.exists()
        ok = code == want_code and written == want_output
        detail = ""
        if ok and written:
            data = out.read_bytes()
            head = output_bitmap.header(data)
            size = 40 + head["biSizeImage"]
            expected_size = expected_size or 40 + 3 * 600 * 400
            if head["biWidth"] != 600 or head["biHeight"] != 400 or len(data) != size or size != expected_size:
                ok = False
                detail = f"  header {head}, {len(data)} bytes"
        failures += not ok
        print(f"{what:36} {code:>4} {want_code:>4} {'written' if written else 'none':>8} "
              f"{'written' if want_output else 'none':>8}  {'ok' if ok else 'FAIL'}{detail}")
    rendered = [c[3].read_bytes() for c in cases if c[5] and c[3].exists()]
    if len(set(rendered)) > 1:
        print("the rendered rows differ from each other although the job is the same")
        failures += 1
    # A rerun makes every file again; a failed run keeps them to be looked at.
    if failures:
        print(f"the files are kept in {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
