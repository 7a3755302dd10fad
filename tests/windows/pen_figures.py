#!/usr/bin/env python3
"""Draws the pen probe's figures with both builds and compares them pixel for pixel.

    pen_figures.py --prefix DIR --winlaunch EXE --probe-exe EXE --probe BIN

wmark_pen_probe draws each figure alone (thin and wide ellipses, single
segments, the frame boxes in 15 degree steps) and prints its ink as runs; the
.exe runs under Wine, the native one directly. Every figure must be
identical; the table gives the figures and pixels per class.
"""
import argparse
import subprocess
import sys
from collections import OrderedDict
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_env import Wine  # noqa: E402


def figures(text):
    """figure name -> set of (row, first, last) runs, in the order drawn."""
    out = OrderedDict()
    for line in text.splitlines():
        fields = line.split("\t")
        runs = out.setdefault(fields[0], set())
        if fields[1] != "end":
            runs.add(tuple(int(v) for v in fields[1:4]))
    return out


def figure_class(name):
    kind, *values = name.split()
    if kind == "seg":
        return "segments"
    if kind == "quad":
        return f"boxes, pen {values[0]}"
    left, top, right, bottom = (int(v) for v in values[1:5])
    circle = right - left == bottom - top
    if kind == "thin":
        return "thin circles" if circle else "thin ellipses (not circles)"
    return "wide circles" if circle else "wide ellipses (not circles)"


def pixels(runs):
    return sum(last - first + 1 for _, first, last in runs)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--prefix", "--winlaunch", "--probe-exe", "--probe"):
        parser.add_argument(name, required=True)
    parser.add_argument("--work", help="a folder for summary.txt (one line) and report.txt (the table)")
    args = parser.parse_args()
    native = figures(subprocess.run([args.probe], capture_output=True, text=True, timeout=300, check=True).stdout)
    windows = figures(Wine(args.prefix, args.winlaunch).run(args.probe_exe, [], timeout=300))
    if list(native) != list(windows):
        print("the two builds drew different lists of figures")
        return 1

    classes = OrderedDict()
    for name, runs in windows.items():
        entry = classes.setdefault(figure_class(name), {"figures": 0, "identical": 0, "pixels": 0, "differ": 0,
                                                        "names": []})
        entry["figures"] += 1
        entry["pixels"] += pixels(runs)
        mine = native[name]
        if mine == runs:
            entry["identical"] += 1
        else:
            only_native = {(y, x) for y, a, b in mine for x in range(a, b + 1)}
            only_windows = {(y, x) for y, a, b in runs for x in range(a, b + 1)}
            entry["differ"] += len(only_native ^ only_windows)
            entry["names"].append(name)

    head = f"{'figure class':30} {'figures':>7} {'identical':>9} {'pixels':>8} {'differing px':>12}"
    lines = [head, "-" * len(head)]
    status = 0
    for cls, e in classes.items():
        lines.append(f"{cls:30} {e['figures']:>7} {e['identical']:>9} {e['pixels']:>8} {e['differ']:>12}")
        if e["names"]:
            status = 1
            lines.append(f"  {len(e['names'])} differ: " + ", ".join(e["names"][:8]))
    lines.append("\nall figures identical" if status == 0 else "\nfigures differ")
    figures_count = sum(e["figures"] for e in classes.values())
    identical = sum(e["identical"] for e in classes.values())
    line = f"{'pen figures':26} {figures_count:>4} figures in {len(classes)} classes: {identical} identical"
    differing = [cls for cls, e in classes.items() if e["names"]]
    if differing:
        line += f"; {figures_count - identical} DIFFER ({', '.join(differing)})"
    print("\n".join(lines))
    if args.work:
        work = Path(args.work)
        work.mkdir(parents=True, exist_ok=True)
        (work / "summary.txt").write_text(line + "\n")
        (work / "report.txt").write_text("\n".join(lines) + "\n")
        print(f"the table: {work / 'report.txt'}")
    return status


if __name__ == "__main__":
    sys.exit(main())
