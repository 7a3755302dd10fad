#!/usr/bin/env python3
"""Renders one corpus of jobs with both builds and compares the outputs.

    compare_builds.py --source DIR --work DIR --prefix DIR --wmark-exe EXE --winlaunch EXE
                      --probe-exe EXE --wmark BIN --probe BIN [--parallel N]

The Windows build (wmark.exe under Wine, started through winlaunch.exe) and
the portable build (wmark, run directly) each render every job of the
corpus; both layout probes report what each build measured and computed.

Must agree (the test fails otherwise):
  - both builds exit with 0 and write an output file for every job;
  - the headers and the file sizes are identical;
  - where the two builds measured the same text, every layout value is the
    same: the system's arithmetic is the same code in both builds.
Reported per job class:
  - text width and cell height equality (the platform's font measurement);
  - byte-identical outputs;
  - frame pixels: identical, within one pixel, or further apart;
  - text pixels: ink-mask IoU and the number of differing pixels.

Frame and text are told apart with a second render of every framed job
with no frame: the text alone, moved by the difference of the two renders'
text origins (an edge placement pushes circle and double box frames by
another amount than the bare text rectangle). Frame pixels are the ink of
the framed render that is not ink of its text-only render; pixels under
either build's text are left out of the frame comparison.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import job_records  # noqa: E402
import output_bitmap as ob  # noqa: E402
from wine_env import Wine  # noqa: E402


# ------------------------------------------------------------------ corpus
def corpus():
    """(class, name, field overrides) of every job."""
    jobs = []
    angles = (0, 30, 90, 135, 180, -45, -90, -150)
    for frame in (0, 1, 2, 3):
        for angle in angles:
            jobs.append(("frame x angle, anchor", f"f{frame}_a{angle}", dict(frameStyle=frame, angle=angle)))
    for placement in (0, 1, 2, 4, 5, 6):
        for frame in (0, 1, 2, 3):
            for angle in (0, 25):
                jobs.append(("edge placements", f"p{placement}_f{frame}_a{angle}",
                             dict(placement=placement, frameStyle=frame, angle=angle, resolution=72, fontSize=30)))
    jobs.append(("edge placements", "p9_f2", dict(placement=9, frameStyle=2, resolution=72, fontSize=30)))
    for angle in (0, 30, 89, 90, 120, 180, -30, -90, -150):
        jobs.append(("tiled", f"tiled_a{angle}", dict(placement=7, angle=angle, resolution=120, fontSize=14)))
    jobs.append(("tiled", "tiled_scaled", dict(placement=7, angle=45, resolution=120, fontSize=14,
                                                scalingMode=2, scalePercent=70)))
    for face in ("Arial", "Times New Roman", "Liberation Sans"):
        for weight, italic in ((400, 0), (700, 0), (400, 1), (700, 1)):
            for angle in (0, 30):
                style = ("b" if weight == 700 else "") + ("i" if italic else "") or "r"
                jobs.append(("faces and styles", f"{face.replace(' ', '')}_{style}_a{angle}",
                             dict(faceName=face, fontWeight=weight, italic=italic, angle=angle, frameStyle=2,
                                  text="Fq7 Draft WAVE", resolution=150, fontSize=18)))
    page = "page geometry"
    jobs += [
        (page, "orientation1", dict(orientation=1, frameStyle=2, angle=20)),
        (page, "orientation1_edge", dict(orientation=1, frameStyle=1, placement=2)),
        (page, "scaled80", dict(scalingMode=2, scalePercent=80, offsetX=40, offsetY=-20, frameStyle=2)),
        (page, "scaled150", dict(scalingMode=2, scalePercent=150, offsetX=-30, frameStyle=3, angle=-20)),
        (page, "dpi72_offsets", dict(resolution=72, fontSize=40, offsetX=-100, offsetY=60, frameStyle=3)),
        (page, "dpi150_small", dict(resolution=150, fontSize=10, frameStyle=2, angle=60)),
        (page, "width598", dict(canvasWidth=598, pageWidth=598, frameStyle=1, angle=10)),
        (page, "charset1", dict(charSet=1, frameStyle=2, angle=-30)),
    ]
    return jobs


# --------------------------------------------------------------- rendering
def render_native(binary, job, out):
    return subprocess.run([binary, str(job), str(out)], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120).returncode


def probe_native(binary, jobs):
    out = subprocess.run([binary] + [str(j) for j in jobs], capture_output=True, text=True, timeout=600,
                         check=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def probe_windows(wine, exe, jobs):
    out = wine.run(exe, [Wine.windows_path(j) for j in jobs], timeout=600)
    return [json.loads(line) for line in out.splitlines() if line.strip()]


LAYOUT_KEYS = ("fontHeightPx", "angle", "anchor", "textOrigin", "frameQuad", "innerQuad", "edgeShift", "tileStep",
               "rowStep", "copies")


# -------------------------------------------------------------- comparing
class Result:
    def __init__(self, cls, name):
        self.cls, self.name = cls, name
        self.hard = []  # what failed of the must-agree checks
        self.header_equal = False
        self.width_equal = self.cell_equal = False
        self.identical = False
        self.has_frame = False
        self.frame_diff = self.frame_far = 0
        self.frame_pixels = 0
        self.text_iou = 1.0
        self.text_diff = 0
        self.text_pixels = 0
        self.widths = self.cells = None


def read_output(path):
    return path.read_bytes() if path.exists() else None


def compare_job(r, files, probes):
    """files[build] = (framed bytes, text-only bytes); probes[build] = (framed, text-only)."""
    nat, win = files["native"][0], files["windows"][0]
    if nat is None or win is None:
        r.hard.append("no output from " + ", ".join(b for b in files if files[b][0] is None))
        return
    r.header_equal = ob.header(nat) == ob.header(win) and len(nat) == len(win)
    if not r.header_equal:
        r.hard.append(f"headers/sizes differ: {ob.header(nat)} {len(nat)} vs {ob.header(win)} {len(win)}")
        return
    r.identical = nat == win

    pn, pw = probes["native"][0], probes["windows"][0]
    r.widths = (pn["textWidth"], pw["textWidth"])
    r.cells = (pn["cellHeight"], pw["cellHeight"])
    r.width_equal = r.widths[0] == r.widths[1]
    r.cell_equal = r.cells[0] == r.cells[1]
    for p in (pn, pw):
        if not p["extentAgrees"]:
            r.hard.append("the probe's font measured another width than the render")
    if r.width_equal:
        differing = [k for k in LAYOUT_KEYS if pn.get(k) != pw.get(k)]
        if differing:
            r.hard.append("same text width, different layout: " +
                          ", ".join(f"{k} {pn.get(k)} vs {pw.get(k)}" for k in differing))

    images = {b: [ob.Image(d) if d is not None else None for d in files[b]] for b in files}
    width = images["native"][0].width

    # The text alone, placed where the framed render put it.
    text_masks = {}
    for b in images:
        framed_probe, bare_probe = probes[b]
        bare = images[b][1]
        if bare is None:
            r.hard.append(f"no text-only output from {b}")
            return
        dx = framed_probe["textOrigin"][0] - bare_probe["textOrigin"][0]
        dy = framed_probe["textOrigin"][1] - bare_probe["textOrigin"][1]
        text_masks[b] = ob.shifted(ob.ink_mask(bare), width, dx, dy) if (dx or dy) else ob.ink_mask(bare)

    tn, tw = text_masks["native"], text_masks["windows"]
    union = ob.count(ob.m_or(tn, tw))
    r.text_pixels = union
    r.text_iou = ob.count(ob.m_and(tn, tw)) / union if union else 1.0
    # Differing text pixels, on the text-only renders (any byte different).
    bare_n, bare_w = images["native"][1], images["windows"][1]
    r.text_diff = ob.count(ob.difference_mask(bare_n, bare_w))

    if r.has_frame:
        under_text = ob.m_or(tn, tw)
        fn = ob.m_minus(ob.m_minus(ob.ink_mask(images["native"][0]), tn), under_text)
        fw = ob.m_minus(ob.m_minus(ob.ink_mask(images["windows"][0]), tw), under_text)
        r.frame_pixels = ob.count(ob.m_or(fn, fw))
        r.frame_diff = ob.count([a ^ b for a, b in zip(fn, fw)])
        r.frame_far = (ob.count(ob.m_minus(fn, ob.dilated(fw, width))) +
                       ob.count(ob.m_minus(fw, ob.dilated(fn, width))))


# ---------------------------------------------------------------- report
def report(results):
    classes = []
    for r in results:
        if r.cls not in classes:
            classes.append(r.cls)
    head = (f"{'job class':24} {'jobs':>4} {'header=':>7} {'width=':>6} {'cell=':>5} {'bytes=':>6} "
            f"{'frame=':>6} {'frame<=1':>8} {'frame px diff':>13} {'ink IoU min/mean':>16} {'text px diff mean/max':>21}")
    print(head)
    print("-" * len(head))
    for cls in classes:
        rs = [r for r in results if r.cls == cls]
        framed = [r for r in rs if r.has_frame]
        n = len(rs)
        ious = [r.text_iou for r in rs]
        diffs = [r.text_diff for r in rs]
        frame_eq = f"{sum(r.frame_diff == 0 for r in framed)}/{len(framed)}" if framed else "-"
        frame_one = f"{sum(r.frame_far == 0 for r in framed)}/{len(framed)}" if framed else "-"
        frame_px = (f"{sum(r.frame_diff for r in framed)}/{sum(r.frame_pixels for r in framed)}"
                    if framed else "-")
        print(f"{cls:24} {n:>4} {sum(r.header_equal for r in rs):>3}/{n:<3} {sum(r.width_equal for r in rs):>3}/{n:<2}"
              f" {sum(r.cell_equal for r in rs):>2}/{n:<2} {sum(r.identical for r in rs):>3}/{n:<2} "
              f"{frame_eq:>6} {frame_one:>8} {frame_px:>13} "
              f"{min(ious):>7.4f}/{sum(ious) / n:<8.4f} {sum(diffs) / n:>11.1f}/{max(diffs):<9}")
    print()
    print("width=/cell=: text width / cell height measured alike; bytes=: byte-identical output files;")
    print("frame=: frame pixels identical; frame<=1: every frame pixel within one pixel of the other build's;")
    print("frame px diff: differing frame pixels / all frame pixels; ink IoU and text px diff: text-only renders.")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--source", "--work", "--prefix", "--wmark-exe", "--winlaunch", "--probe-exe", "--wmark", "--probe"):
        parser.add_argument(name, required=True)
    parser.add_argument("--parallel", type=int, default=min(16, os.cpu_count() or 4))
    args = parser.parse_args()

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    for sub in ("jobs", "native", "windows"):
        (work / sub).mkdir(parents=True)
    fields = job_records.load_fields(args.source)
    wine = Wine(args.prefix, args.winlaunch)

    # Every job, and for a framed single placement its text-only twin.
    entries = corpus()
    runs = []  # (job path, output name)
    twins = {}
    for cls, name, values in entries:
        job_records.make_job(fields, **values).write(work / "jobs" / f"{name}.bin")
        runs.append(name)
        if values.get("frameStyle", 0) in (1, 2, 3) and values.get("placement", 3) != 7:
            bare = dict(values, frameStyle=0)
            job_records.make_job(fields, **bare).write(work / "jobs" / f"{name}.text.bin")
            runs.append(f"{name}.text")
            twins[name] = f"{name}.text"

    def native(name):
        return render_native(args.wmark, work / "jobs" / f"{name}.bin", work / "native" / f"{name}.bmp")

    def windows(name):
        return wine.launch(args.wmark_exe, [Wine.windows_path(work / "jobs" / f"{name}.bin"),
                                            Wine.windows_path(work / "windows" / f"{name}.bmp")])

    with ThreadPoolExecutor(args.parallel) as pool:
        codes = {"native": dict(zip(runs, pool.map(native, runs))),
                 "windows": dict(zip(runs, pool.map(windows, runs)))}
    job_paths = [work / "jobs" / f"{name}.bin" for name in runs]
    probes = {"native": dict(zip(runs, probe_native(args.probe, job_paths))),
              "windows": dict(zip(runs, probe_windows(wine, args.probe_exe, job_paths)))}

    results = []
    for cls, name, values in entries:
        r = Result(cls, name)
        twin = twins.get(name, name)
        r.has_frame = name in twins
        for build in codes:
            for run in {name, twin}:
                if codes[build][run] != 0:
                    r.hard.append(f"{build} exited with {codes[build][run]} on {run}")
        files = {b: (read_output(work / b / f"{name}.bmp"), read_output(work / b / f"{twin}.bmp")) for b in codes}
        probe_pair = {b: (probes[b][name], probes[b][twin]) for b in codes}
        compare_job(r, files, probe_pair)
        results.append(r)

    report(results)
    with open(work / "results.tsv", "w") as out:
        out.write("class\tjob\theader_equal\twidths\tcells\tidentical\tframe_diff\tframe_far\tframe_pixels"
                  "\ttext_iou\ttext_diff\ttext_pixels\tfailures\n")
        for r in results:
            out.write(f"{r.cls}\t{r.name}\t{r.header_equal}\t{r.widths}\t{r.cells}\t{r.identical}\t{r.frame_diff}"
                      f"\t{r.frame_far}\t{r.frame_pixels}\t{r.text_iou:.4f}\t{r.text_diff}\t{r.text_pixels}"
                      f"\t{'; '.join(r.hard)}\n")
    mismatched = [r for r in results if r.widths and not (r.width_equal and r.cell_equal)]
    if mismatched:
        print(f"\ntext measured differently in {len(mismatched)} jobs (portable vs windows):")
        for r in mismatched[:20]:
            print(f"  {r.name}: width {r.widths}, cell height {r.cells}")
    failed = [r for r in results if r.hard]
    if failed:
        print(f"\n{len(failed)} of {len(results)} jobs fail the must-agree checks:")
        for r in failed[:30]:
            print(f"  {r.cls} / {r.name}: {'; '.join(r.hard)}")
        return 1
    print(f"\nall {len(results)} jobs: exit codes, headers, sizes and layouts agree (details in {work}/results.tsv)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
