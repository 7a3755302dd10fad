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
Limits (the test fails beyond them; why these: at TEXT_IOU_MIN):
  - the text width and the cell height are measured alike;
  - the text's ink masks overlap with an IoU of at least 0.98;
  - every frame pixel is the same in both builds;
  - the classes of BYTE_IDENTICAL give the same output bytes.
The scripts that the requested face lacks, and Arabic in a face that has it
(class "linked scripts"), have a text ink IoU limit of their own and no
text-width limit (LINKED_SCRIPTS).
Printed: one line per job class (byte-identical, within the limits, within
a documented Wine limit, or failed). Written to --work: summary.txt (those
lines), report.txt (per job class all of the above, byte-identical outputs,
frame pixels that differ and text pixels that differ in any byte; for each
linked script its widths, text ink IoU, output IoU and byte identity) and
results.tsv (every job). A passing run keeps only those three files; a
failing one also keeps the records and both builds' outputs of the jobs that
failed.

Frame and text are told apart with a second render of every framed job
with no frame: the text alone, moved by the difference of the two renders'
text origins (an edge placement pushes circle and double box frames by
another amount than the bare text rectangle). Frame pixels are the ink of
the framed render outside the text's ink of either build; the pixels under
the text are left out of the frame comparison.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

# The helper modules sit beside this script; no bytecode is left in the sources.
sys.dont_write_bytecode = True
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
    # Every frame in 15 degree steps: the box and the double box turn with the
    # text (5-pixel pens); the circle (17-pixel pen) keeps its square, and its
    # size follows the text, which changes with the step.
    for angle in range(0, 360, 15):
        for frame in (1, 2, 3):
            jobs.append(("frames at 15 degree steps", f"step_f{frame}_a{angle}",
                         dict(frameStyle=frame, angle=angle, fontSize=20, text=f"DRAFT COPY {angle // 15}")))
    for angle in (0, 30, 89, 90, 120, 180, -30, -90, -150):
        jobs.append(("tiled", f"tiled_a{angle}", dict(placement=7, angle=angle, resolution=120, fontSize=14)))
    jobs.append(("tiled", "tiled_scaled", dict(placement=7, angle=45, resolution=120, fontSize=14,
                                                scalingMode=2, scalePercent=70)))
    # Tiled small text, two-level in these faces, copies left of and above the page.
    for name, values in (("tiled_small_a0", dict(resolution=96, fontSize=10, angle=0)),
                         ("tiled_small_a30", dict(resolution=72, fontSize=12, angle=30)),
                         ("tiled_small_a-120", dict(resolution=150, fontSize=6, angle=-120)),
                         ("tiled_small_serif_a150", dict(resolution=96, fontSize=9, angle=150,
                                                         faceName="Times New Roman")),
                         ("tiled_small_mono_a-60", dict(resolution=72, fontSize=14, angle=-60,
                                                        faceName="Courier New"))):
        jobs.append(("tiled", name, dict(values, placement=7)))
    for face in ("Arial", "Times New Roman", "Liberation Sans"):
        for weight, italic in ((400, 0), (700, 0), (400, 1), (700, 1)):
            for angle in (0, 30):
                style = ("b" if weight == 700 else "") + ("i" if italic else "") or "r"
                jobs.append(("faces and styles", f"{face.replace(' ', '')}_{style}_a{angle}",
                             dict(faceName=face, fontWeight=weight, italic=italic, angle=angle, frameStyle=2,
                                  text="Fq7 Draft WAVE", resolution=150, fontSize=18)))
    # Weights between the styles: the face the platform realises for each
    # weight of a family, and the families of the light and condensed faces,
    # whose missing styles are made by emboldening and slanting; each weight
    # upright and italic, level and turned.
    weights = "weights between the styles"
    turns = (30, -45, 123, 200, -100)
    for face in ("DejaVu Sans", "DejaVu Serif"):
        for weight in range(100, 1000, 100):
            for italic in (0, 1):
                for angle in (0, turns[(weight // 100 + italic) % len(turns)]):
                    jobs.append((weights, f"{face.replace(' ', '')}_w{weight}{'i' if italic else ''}_a{angle}",
                                 dict(faceName=face, fontWeight=weight, italic=italic, angle=angle, frameStyle=2,
                                      text="Fq7 Draft WAVE", resolution=150, fontSize=18)))
    for face, weight, italic, angle in (("DejaVu Sans Light", 300, 0, 0), ("DejaVu Sans Light", 300, 1, 30),
                                        ("DejaVu Sans Light", 700, 0, -45), ("DejaVu Sans Light", 900, 1, 123),
                                        ("DejaVu Sans Condensed", 200, 1, 0), ("DejaVu Sans Condensed", 800, 0, 30),
                                        ("DejaVu Serif Condensed", 600, 1, -150), ("DejaVu Sans Bold", 300, 1, 15)):
        jobs.append((weights, f"{face.replace(' ', '')}_w{weight}{'i' if italic else ''}_a{angle}",
                     dict(faceName=face, fontWeight=weight, italic=italic, angle=angle, frameStyle=1,
                          text="Fq7 Draft WAVE", resolution=150, fontSize=18)))
    # Names no installed face bears, which the font configuration maps to
    # the Liberation faces: the weights about the edge of the bold face
    # (550 regular, 551 bold), upright and italic.
    mapped = "faces by a mapped name"
    for face in ("Arial", "Times New Roman", "Courier New"):
        for weight in (500, 549, 550, 551, 600):
            for italic in (0, 1):
                angle = (0, 30, -45, 123, 200)[len(jobs) % 5]
                jobs.append((mapped, f"mapped_{face.replace(' ', '')}_w{weight}{'i' if italic else ''}_a{angle}",
                             dict(faceName=face, fontWeight=weight, italic=italic, angle=angle, frameStyle=2,
                                  text="Fq7 Draft WAVE", resolution=150, fontSize=18)))
    # Characters the Liberation faces lack (check mark, star), drawn in the
    # face of the link list of the realised face's style: DejaVu Sans or its
    # bold, never the face fontconfig would rank first for the weight itself.
    for weight, angle in ((550, 30), (551, -45)):
        jobs.append((mapped, f"mapped_symbols_w{weight}_a{angle}",
                     dict(fontWeight=weight, angle=angle, frameStyle=1, text="Draft \u2713 \u2605", fontSize=30)))
    # Small text: lfHeight = fontSize at 72 dpi, about 6 to 20 ppem, where a
    # face's `gasp` table takes the grey levels away at some sizes; every
    # fourth size turned, so that two-level glyphs are also drawn rotated.
    small_angles = (0, 30, 123, -45)
    for face in ("Arial", "Times New Roman", "Courier New", "DejaVu Sans"):
        for weight, italic in ((400, 0), (700, 0), (400, 1)):
            style = "b" if weight == 700 else "i" if italic else "r"
            for size in range(7, 24):
                jobs.append(("small sizes", f"small_{face.replace(' ', '')}_{style}_{size}",
                             dict(faceName=face, fontWeight=weight, italic=italic, resolution=72, fontSize=size,
                                  angle=small_angles[size % 4], text="Fq7 Draft WAVE")))
    # Rotated text whose reference point lies left of or above the surface,
    # most of the text still on it.
    for angle in (30, 60, 135, 200, -30, -120):
        for dx, dy in ((-250, 0), (0, -190), (-250, -190)):
            jobs.append(("negative coordinates", f"negative_a{angle}_{-dx}_{-dy}",
                         dict(angle=angle, offsetX=dx, offsetY=dy, fontSize=40)))
    # Han, kana and Hangul in a Latin face, and a character set that names
    # Chinese, which Wine realises Arial for by its links (WINE_LIMITS; those
    # Wine links otherwise are in LINKED_SCRIPTS).
    cjk = "CJK in a Latin face"
    for name, text, values in (("han", "社外秘", {}), ("han_bold", "機密", dict(fontWeight=700)),
                               ("han_kana", "社外秘コピー", {}), ("kana", "ひらがな", {}),
                               ("hangul", "대외비", {}), ("han_latin", "Draft 草稿", dict(angle=30)),
                               ("han_cs_gb2312", "社外秘", dict(charSet=134)),
                               ("han_bold_turned", "機密", dict(fontWeight=700, angle=30)),
                               ("han_italic", "社外秘", dict(italic=1)),
                               ("han_italic_turned", "社外秘", dict(italic=1, angle=-60)),
                               ("han_small", "社外秘", dict(resolution=72, fontSize=14)),
                               ("hangul_small", "대외비", dict(resolution=72, fontSize=12, angle=30)),
                               ("kana_small_bold", "ひらがな", dict(resolution=72, fontSize=11, fontWeight=700))):
        jobs.append((cjk, name, dict(dict(fontSize=40), **values, text=text)))
    # Glyphs whose images overlap (italic and bold slants, tight pairs) at
    # steep and odd angles: where two glyphs cover a pixel, the second one
    # blends over the first.
    for angle in (97, 123, 157, 211, 253, 299, 333, -17, -71):
        for weight, italic in ((700, 1), (400, 1)):
            style = ("b" if weight == 700 else "") + "i"
            jobs.append(("overlapping glyphs", f"overlap_{style}_a{angle}",
                         dict(text="fff ///WAVy Tj", fontWeight=weight, italic=italic, angle=angle,
                              fontSize=20 + abs(angle) % 40, faceName="Times New Roman")))
    # Marks of no advance drawn over their bases: hundreds of pixels under two glyphs.
    for angle in (0, 123, -107):
        jobs.append(("overlapping glyphs", f"overlay_marks_a{angle}",
                     dict(text="A\u0336B\u0336o\u0336W\u0338 DRAFT\u0336", angle=angle, fontSize=60)))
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
    # Scripts that the requested face itself has: Cyrillic and Greek in plain
    # order, Hebrew right to left.
    scripts = "scripts of the face"
    jobs += [
        (scripts, "cyrillic", dict(text="Секретно", frameStyle=2, angle=30)),
        (scripts, "greek", dict(text="Απόρρητο", frameStyle=1, angle=-20)),
        (scripts, "hebrew", dict(text="סודי ביותר", frameStyle=3, angle=15)),
        (scripts, "hebrew_tiled", dict(text="סודי", placement=7, angle=-30, resolution=120, fontSize=14)),
    ]
    # The record's whole range: every kind of character set against faces
    # that declare it, lack it, or lack it but link faces that have it; faces
    # of other scripts named as the face; the style bytes beyond their usual
    # values, odd orientations, control characters and ligatures. Latin text
    # unless given, 30 pt at 150 dpi.
    latin = dict(text="Draft Wq 7", resolution=150, fontSize=30)
    for cls, entries in ((CHARSETS, CHARSET_JOBS), (CHARSET_LINKS, CHARSET_LINK_JOBS)):
        for name, face, charset, values in entries:
            jobs.append((cls, name, dict(latin, faceName=face, charSet=charset, **values)))
    for name, face, text, values in OTHER_SCRIPT_FACES:
        jobs.append(("faces of other scripts", name, dict(latin, faceName=face, text=text, **values)))
    for name, values in STYLE_BYTES:
        jobs.append(("style bytes and controls", name, dict(latin, **values)))
    # Scripts that the face lacks, drawn in the linked (Windows) or fallback
    # (portable) faces; their limits are their own (LINKED_SCRIPTS).
    for name, (text, values, _, _) in LINKED_SCRIPTS.items():
        jobs.append(("linked scripts", name, dict(values, text=text)))
    return jobs



# Character sets whose rule both builds follow (docs/platform-behaviour.md,
# "The face a character set realises"): (name, face, lfCharSet, fields).
CHARSETS = "character sets"
CHARSET_JOBS = (
    ("cs_arial_161", "Arial", 161, dict(angle=30)), ("cs_arial_162", "Arial", 162, {}),
    ("cs_arial_163", "Arial", 163, {}), ("cs_arial_177", "Arial", 177, dict(frameStyle=2)),
    ("cs_arial_186", "Arial", 186, {}), ("cs_arial_204", "Arial", 204, dict(fontWeight=700)),
    ("cs_arial_238", "Arial", 238, dict(italic=1)), ("cs_arial_77", "Arial", 77, {}), ("cs_arial_255", "Arial", 255, {}),
    ("cs_arial_200", "Arial", 200, {}),
    # SYMBOL: no installed face declares it; the default face is drawn.
    ("cs_arial_2", "Arial", 2, {}), ("cs_times_2", "Times New Roman", 2, dict(frameStyle=1)),
    ("cs_courier_2", "Courier New", 2, dict(angle=-45)), ("cs_dejavu_2", "DejaVu Sans", 2, {}),
    ("cs_liberation_2", "Liberation Sans", 2, {}), ("cs_droid_2", "Droid Sans Fallback", 2, {}),
    ("cs_dejavu_178", "DejaVu Sans", 178, dict(angle=15)), ("cs_dejavuserif_204", "DejaVu Serif", 204, {}),
    # Faces that lack the set take the default face, which declares it.
    ("cs_nanum_204", "NanumGothic", 204, {}), ("cs_loma_161", "Loma", 161, dict(angle=-30)),
    ("cs_loma_238", "Loma", 238, dict(fontWeight=700)), ("cs_dejavumono_177", "DejaVu Sans Mono", 177, {}),
    ("cs_nanum_129", "NanumGothic", 129, dict(frameStyle=2)), ("cs_loma_222", "Loma", 222, {}),
    # Names no face bears: the default face.
    ("cs_unknown_0", "NoSuchFace", 0, dict(frameStyle=3)), ("cs_empty_0", "", 0, dict(angle=60)),
    ("cs_unknown_204", "NoSuchFace", 204, {}), ("cs_unknown_bold", "NoSuchFace", 0, dict(fontWeight=700, italic=1)),
    ("cs_cyrillic_204", "Times New Roman", 204, dict(text="Секретно")),
    ("cs_greek_161", "DejaVu Sans", 161, dict(text="Απόρρητο", angle=20)),
)

# Faces that lack the set but whose SystemLink list has a face that declares
# it: Wine realises them for the set (the test prefix's links count as the
# face's own code pages); the portable build takes a face that declares the
# set, as Windows' font mapper does (docs/windows-build.md).
CHARSET_LINKS = "charsets the links decide"
CHARSET_LINK_JOBS = (
    ("links_arial_128", "Arial", 128, {}), ("links_liberation_129", "Liberation Sans", 129, {}),
    ("links_times_136", "Times New Roman", 136, {}), ("links_arial_134", "Arial", 134, dict(angle=30)),
    ("links_arial_178", "Arial", 178, {}), ("links_libserif_178", "Liberation Serif", 178, {}),
    ("links_dejavu_222", "DejaVu Sans", 222, {}), ("links_dejavuserif_163", "DejaVu Serif", 163, {}),
    ("links_dejavuserif_177", "DejaVu Serif", 177, {}), ("links_courier_130", "Courier New", 130, {}),
    # An unlinked face (or an unknown name) at a set only a linked default declares.
    ("links_dejavumono_129", "DejaVu Sans Mono", 129, {}), ("links_loma_128", "Loma", 128, {}),
    ("links_unknown_129", "NoSuchFace", 129, {}),
)

# Faces of other scripts named as the face: (name, face, text, fields).
OTHER_SCRIPT_FACES = (
    ("script_nanum_cyrillic", "NanumGothic", "Секретно", dict(angle=30)),
    ("script_nanum_hangul", "NanumGothic", "대외비 Draft", {}),
    ("script_loma_thai", "Loma", "ลับเฉพาะ", dict(frameStyle=2)),
    ("script_droid_han", "Droid Sans Fallback", "社外秘", dict(charSet=128)),
    ("script_lohit_latin", "Lohit Devanagari", "Draft Wq 7", {}),
    # A face without a link list that lacks the text's letters.
    ("script_droid_latin", "Droid Sans Fallback", "Draft Wq 7", {}),
    ("script_loma_han", "Loma", "社外秘", {}), ("script_nanum_thai", "NanumGothic", "ลับ", {}),
)

# The style bytes beyond their usual values, orientations outside 0..3,
# control characters, a text of spaces in a frame, ligature characters.
STYLE_BYTES = (
    ("style_italic2", dict(italic=2)), ("style_italic128_turned", dict(italic=128, angle=-60)),
    ("style_italic255_bold", dict(italic=255, fontWeight=700)), ("style_italic2_dejavu", dict(italic=2, faceName="DejaVu Sans")),
    ("style_weight_-1", dict(fontWeight=-1)), ("style_weight_min", dict(fontWeight=-2147483648, faceName="DejaVu Sans")),
    ("style_weight_1001", dict(fontWeight=1001)),
    ("style_weight_max", dict(fontWeight=2147483647, faceName="DejaVu Sans Light", angle=30)),
    ("style_weight_5000_serif", dict(fontWeight=5000, faceName="Times New Roman", italic=1)),
    ("style_orientation4", dict(orientation=4, angle=20, frameStyle=2)),
    ("style_orientation255", dict(orientation=255, frameStyle=1)),
    ("style_orientation5_tiled", dict(orientation=5, placement=7, resolution=120, fontSize=14, angle=30)),
    ("style_tab", dict(text="Draft\tWq 7")), ("style_tab_turned_box", dict(text="A\tB\tC", angle=30, frameStyle=2)),
    ("style_cr_lf", dict(text="Draft\r\nWq")), ("style_controls", dict(text="x\x01\x1fy\x7f\u200b")),
    ("style_space_circle", dict(text=" ", frameStyle=1)), ("style_space_box", dict(text=" ", frameStyle=2)),
    ("style_space_double_turned", dict(text=" ", frameStyle=3, angle=45)),
    ("style_spaces_box", dict(text="   ", frameStyle=2, angle=30)),
    ("style_ligatures_dejavu", dict(text="\ufb01ne office \ufb02ow", faceName="DejaVu Sans")),
    ("style_ligatures_arial", dict(text="fine \ufb01 \ufb02 \ufb00", angle=-20)),
)

# --------------------------------------------------------------- rendering
def render_native(binary, job, out):
    return subprocess.run([binary, str(job), str(out)], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120).returncode


def probe_native(binary, jobs):
    out = subprocess.run([binary] + [str(j) for j in jobs], capture_output=True, text=True, timeout=600,
                         check=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


# A Windows command line holds at most 32,767 characters: the probe gets
# the jobs in batches that stay well below that.
PROBE_BATCH = 100


def probe_windows(wine, exe, jobs):
    probes = []
    for first in range(0, len(jobs), PROBE_BATCH):
        out = wine.run(exe, [Wine.windows_path(j) for j in jobs[first:first + PROBE_BATCH]], timeout=600)
        probes += [json.loads(line) for line in out.splitlines() if line.strip()]
    return probes


# Why these limits: on this corpus the portable layer measures every text
# exactly as the Windows build does, and its text-only renders are byte-identical
# to it; a text moved by a single pixel already drops the ink IoU to 0.57-0.82,
# so 0.98 catches any misplaced text while leaving room for a few edge pixels
# that cross the lowest drawn coverage level. The portable layer builds wide
# pens as the platform does, so every frame pixel must agree; the distance of
# differing frame pixels to the other build's ink is reported as well.
TEXT_IOU_MIN = 0.98
FRAME_DISTANCE_MAX = 1  # pixels, 8-neighbourhood, for the report

# The scripts the face does not have, as the examples write them: name ->
# (text, fields, lowest text ink IoU, what the Windows build does with them
# under Wine). A script that Wine draws as the portable build does keeps the
# common 0.98 (it fails when the prefix loses its font links: the
# missing-glyph boxes give 0.09-0.18); one that Wine draws unshaped or not at
# all gets the IoU measured on this corpus less about 0.02
# (docs/windows-build.md has the figures), so that the known difference of
# the two text engines is reported, not failed, and a further fall is
# caught. Where Wine measures such a text to another width, the width and the
# frame that follows it are reported, not failed.
LINKED_SCRIPTS = {
    "japanese": ("社外秘", dict(frameStyle=1, angle=30, fontSize=40), 0.98, "linked face (Droid Sans Fallback)"),
    "japanese_tiled": ("社外秘", dict(placement=7, angle=30, resolution=120, fontSize=14), 0.98,
                       "linked face (Droid Sans Fallback)"),
    "chinese_bold": ("機密", dict(frameStyle=2, fontWeight=700, fontSize=48), 0.98,
                     "linked face emboldened (Droid Sans Fallback)"),
    "korean": ("대외비", dict(frameStyle=1, angle=20, fontSize=40), 0.98, "linked face (NanumGothic)"),
    # One link list serves every script: Han next to Hangul goes to the
    # list's Chinese and Japanese face, where the portable build keeps the
    # Korean text in a Korean face.
    "han_hangul": ("社外秘 대외비", dict(fontSize=40), 0.20, "Han in the linked Droid Sans Fallback, not Korean"),
    # Wine counts the faces of Arial's link list as Arial's own character
    # sets, so it keeps Arial (Liberation Sans) and links as for ANSI_CHARSET,
    # where the portable build realises a face that declares the set.
    "han_cs_hangul": ("社外秘", dict(charSet=129, fontSize=40), 0.29,
                      "Arial kept by its links: Han in Droid Sans Fallback"),
    "han_cs_shiftjis": ("社外秘", dict(charSet=128, fontSize=40), 0.74,
                        "Arial kept by its links: Liberation Sans cell, 1 px lower"),
    "devanagari": ("गोपनीय", dict(frameStyle=1, angle=30, fontSize=40), 0.98,
                   "linked face (Lohit); needs no reordering"),
    # A vowel sign drawn before its consonant, and a conjunct.
    "devanagari_reordered": ("हिन्दी", dict(angle=-15, fontSize=40), 0.27,
                             "linked face, not shaped: sign after, no conjunct"),
    "arabic": ("سري للغاية", dict(frameStyle=3, angle=-20, fontSize=40), 0.10,
               "linked face, not shaped or reordered"),
    "thai": ("ลับเฉพาะ", dict(frameStyle=2, angle=45, fontSize=40), 0.04,
             "measured in the linked face, drawn as boxes"),
    "mixed_line": ("Draft – 草稿 – مسودة", dict(angle=25, fontSize=30), 0.23,
                   "linked faces; Arabic reversed, not joined"),
    # Arabic in a face that has it: Wine draws it shaped, but measures the
    # characters unshaped (tests/windows/probes/arabic_extent.c), so the
    # text is centred, framed and tiled by another width.
    "arabic_own_face": ("سري للغاية", dict(faceName="DejaVu Sans", frameStyle=3, angle=-20, fontSize=40), 0.14,
                        "own face, shaped; measured unshaped"),
    "arabic_own_face_tiled": ("سري للغاية", dict(faceName="DejaVu Sans", placement=7, angle=30, resolution=120,
                                                fontSize=14), 0.10, "own face, shaped; tiled by the unshaped width"),
}

# Jobs of the other classes whose difference is what Wine does with the
# test prefix, each with its lowest text ink IoU (measured less about 0.02,
# as for LINKED_SCRIPTS) and what the Windows build does under Wine; the text
# width is reported, not failed.
_LINKS_KEEP = "Wine keeps the face: its link list declares the set"
_LINKS_DEFAULT = "Wine takes Liberation Sans, whose link list declares the set"
_OWN_MISSING = "Wine draws the unlinked face's missing-glyph boxes"
WINE_LIMITS = {
    "links_arial_128": (0.53, _LINKS_KEEP), "links_liberation_129": (0.19, _LINKS_KEEP),
    "links_times_136": (0.56, _LINKS_KEEP), "links_arial_134": (0.51, _LINKS_KEEP),
    "links_arial_178": (0.14, _LINKS_KEEP), "links_libserif_178": (0.16, _LINKS_KEEP),
    "links_dejavu_222": (0.10, _LINKS_KEEP), "links_dejavuserif_163": (0.14, _LINKS_KEEP),
    "links_dejavuserif_177": (0.14, _LINKS_KEEP), "links_courier_130": (0.10, _LINKS_KEEP),
    "links_dejavumono_129": (0.19, _LINKS_DEFAULT), "links_loma_128": (0.11, _LINKS_DEFAULT),
    "links_unknown_129": (0.19, _LINKS_DEFAULT),
    "han_cs_gb2312": (0.74, _LINKS_KEEP + " (the Liberation Sans cell, 1 px lower)"),
    "script_droid_latin": (0.06, _OWN_MISSING), "script_loma_han": (0.05, _OWN_MISSING),
    "script_nanum_thai": (0.03, _OWN_MISSING),
}

# Classes whose outputs must be the same bytes in both builds (but for the
# jobs of WINE_LIMITS).
BYTE_IDENTICAL = {"weights between the styles", "faces by a mapped name", CHARSETS, "faces of other scripts", "style bytes and controls"}


def own_limit(r):
    """(lowest text ink IoU, what Wine does) of a job with a limit of its own, or None."""
    if r.cls == "linked scripts" and r.name in LINKED_SCRIPTS:
        return LINKED_SCRIPTS[r.name][2:]
    return WINE_LIMITS.get(r.name)

LAYOUT_KEYS = ("fontHeightPx", "angle", "anchor", "textOrigin", "frameQuad", "innerQuad", "edgeShift", "tileStep",
               "rowStep", "copies")


# -------------------------------------------------------------- comparing
class Result:
    def __init__(self, cls, name):
        self.cls, self.name = cls, name
        self.hard = []  # what failed of the must-agree checks
        self.limits = []  # which limits were exceeded
        self.header_equal = False
        self.width_equal = self.cell_equal = False
        self.identical = False
        self.has_frame = False
        self.frame_diff = self.frame_far = 0
        self.frame_pixels = 0
        self.text_iou = 1.0
        self.text_diff = 0
        self.text_pixels = 0
        self.output_iou = 1.0
        self.output_diff = 0
        self.widths = self.cells = self.faces = None


def read_output(path):
    return path.read_bytes() if path.exists() else None


def compare_job(r, files, probes):
    """files[build] = (framed bytes, text-only bytes); probes[build] = (framed, text-only)."""
    nat, win = files["native"][0], files["windows"][0]
    if nat is None or win is None:
        r.hard.append("no output from " + ", ".join(b for b in files if files[b][0] is None))
        return
    hn, hw = ob.header(nat), ob.header(win)
    r.header_equal = hn == hw and len(nat) == len(win)
    if not r.header_equal:
        fields = [f"{k} {hn.get(k)} vs {hw.get(k)}" for k in ob.HEADER_FIELDS if hn and hw and hn[k] != hw[k]]
        r.hard.append("header or size differs: " + ", ".join(fields + [f"{len(nat)} vs {len(win)} bytes"]))
        return
    r.identical = nat == win

    pn, pw = probes["native"][0], probes["windows"][0]
    r.widths = (pn["textWidth"], pw["textWidth"])
    r.cells = (pn["cellHeight"], pw["cellHeight"])
    r.faces = (pn["face"], pw["face"])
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
    if not r.identical:
        ink_n, ink_w = ob.ink_mask(images["native"][0]), ob.ink_mask(images["windows"][0])
        union = ob.count(ob.m_or(ink_n, ink_w))
        r.output_iou = ob.count(ob.m_and(ink_n, ink_w)) / union if union else 1.0
        r.output_diff = ob.count(ob.difference_mask(images["native"][0], images["windows"][0]))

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

    limit = own_limit(r)
    if r.cls in BYTE_IDENTICAL and not r.identical and not limit:
        r.limits.append(f"not byte-identical ({r.output_diff} pixels differ)")
    if limit:
        iou_min = limit[0]
        if r.text_iou < iou_min:
            r.limits.append(f"text ink IoU {r.text_iou:.4f} below this job's {iou_min}")
    else:
        if not (r.width_equal and r.cell_equal):
            r.limits.append(f"text measured differently: width {r.widths}, cell height {r.cells}")
        if r.text_iou < TEXT_IOU_MIN:
            r.limits.append(f"text ink IoU {r.text_iou:.4f} below {TEXT_IOU_MIN}")

    if r.has_frame:
        under_text = ob.m_or(tn, tw)
        ink_n, ink_w = ob.ink_mask(images["native"][0]), ob.ink_mask(images["windows"][0])
        fn = ob.m_minus(ink_n, under_text)
        fw = ob.m_minus(ink_w, under_text)
        r.frame_pixels = ob.count(ob.m_or(fn, fw))
        r.frame_diff = ob.count([a ^ b for a, b in zip(fn, fw)])
        # A frame pixel next to the text may have its neighbour in the other
        # build hidden under the text: any ink there counts as a neighbour.
        near_n, near_w = ink_n, ink_w
        for _ in range(FRAME_DISTANCE_MAX):
            near_n, near_w = ob.dilated(near_n, width), ob.dilated(near_w, width)
        r.frame_far = ob.count(ob.m_minus(fn, near_w)) + ob.count(ob.m_minus(fw, near_n))
        # A text measured to another width has a frame of another size: that
        # is reported with the width, not failed again here.
        if r.frame_diff and r.width_equal:
            r.limits.append(f"{r.frame_diff} frame pixels differ ({r.frame_far} more than {FRAME_DISTANCE_MAX} pixel "
                            f"from the other build's ink)")


# ---------------------------------------------------------------- report
WINE_LIMIT = "Wine limit, documented in docs/windows-build.md"


def wine_limited(r):
    """A job whose limit is below the common one: what Wine does with it
    differs from the platform, as docs/windows-build.md measures."""
    limit = own_limit(r)
    return limit is not None and limit[0] < TEXT_IOU_MIN


def classes_of(results):
    classes = []
    for r in results:
        if r.cls not in classes:
            classes.append(r.cls)
    return classes


def summary(results):
    """One line per job class."""
    lines = []
    for cls in classes_of(results):
        rs = [r for r in results if r.cls == cls]
        failed = [r for r in rs if r.hard or r.limits]
        identical = sum(r.identical for r in rs)
        limited = [r for r in rs if wine_limited(r) and not (r.identical or r.hard or r.limits)]
        parts = [f"{identical} byte-identical"]
        within = len(rs) - identical - len(limited) - len(failed)
        if within:
            parts.append(f"{within} within the limits")
        if limited:
            parts.append(f"{len(limited)} within a {WINE_LIMIT} ({', '.join(r.name for r in limited)})")
        if failed:
            parts.append(f"{len(failed)} FAILED ({', '.join(r.name for r in failed[:8])}"
                         f"{', ...' if len(failed) > 8 else ''})")
        lines.append(f"{cls:26} {len(rs):>4} jobs: " + "; ".join(parts))
    return lines


def fraction(part, whole):
    return f"{part}/{whole}"


def report(results):
    """The table of every class, and of every linked script."""
    columns = (("job class", 26, "<"), ("jobs", 4, ">"), ("header=", 9, ">"), ("width=", 9, ">"),
               ("cell=", 9, ">"), ("bytes=", 9, ">"), ("frame=", 7, ">"), ("frame<=1", 8, ">"),
               ("frame px diff", 13, ">"), ("text IoU min", 12, ">"), ("text px diff max", 16, ">"),
               ("output IoU min", 14, ">"), ("output px diff max", 18, ">"))

    def row(values):
        return " ".join(f"{str(v):{align}{width}}" for v, (_, width, align) in zip(values, columns)).rstrip()

    lines = [row([c[0] for c in columns])]
    lines.append("-" * len(lines[0]))
    for cls in classes_of(results):
        rs = [r for r in results if r.cls == cls]
        framed = [r for r in rs if r.has_frame]
        n = len(rs)
        lines.append(row([
            cls, n, fraction(sum(r.header_equal for r in rs), n), fraction(sum(r.width_equal for r in rs), n),
            fraction(sum(r.cell_equal for r in rs), n), fraction(sum(r.identical for r in rs), n),
            fraction(sum(r.frame_diff == 0 for r in framed), len(framed)) if framed else "-",
            fraction(sum(r.frame_far == 0 for r in framed), len(framed)) if framed else "-",
            fraction(sum(r.frame_diff for r in framed), sum(r.frame_pixels for r in framed)) if framed else "-",
            f"{min(r.text_iou for r in rs):.4f}", max(r.text_diff for r in rs),
            f"{min(r.output_iou for r in rs):.4f}", max(r.output_diff for r in rs)]))
    lines += [
        "",
        "width=/cell=: text width / cell height measured alike; bytes=: byte-identical output files;",
        "frame=: frame pixels identical; frame<=1: every frame pixel within one pixel of the other build's;",
        "frame px diff: differing frame pixels / all frame pixels; text IoU and text px diff: ink-mask IoU and",
        "pixels differing in any byte, of the text-only renders; output IoU and output px diff: the same of the",
        "outputs themselves.",
    ]
    linked = [r for r in results if own_limit(r)]
    if linked:
        head = (f"{'job with its own limit':22} {'width (portable/windows)':>24} {'width=':>6} {'text IoU':>8} {'min':>5} "
                f"{'output IoU':>10} {'bytes=':>6}  what the Windows build does under Wine")
        lines += ["", head, "-" * len(head)]
        for r in linked:
            iou_min, wine_does = own_limit(r)
            widths = f"{r.widths[0]}/{r.widths[1]}" if r.widths else "-"
            lines.append(f"{r.name:22} {widths:>24} {'yes' if r.width_equal else 'no':>6} {r.text_iou:>8.4f} "
                         f"{iou_min:>5.2f} {r.output_iou:>10.4f} {'yes' if r.identical else 'no':>6}  {wine_does}"
                         + (f" ({WINE_LIMIT})" if wine_limited(r) else ""))
    return lines


def main():
    parser = argparse.ArgumentParser()
    for name in ("--source", "--work", "--prefix", "--wmark-exe", "--winlaunch", "--probe-exe", "--wmark", "--probe"):
        parser.add_argument(name, required=True)
    parser.add_argument("--parallel", type=int, default=min(8, os.cpu_count() or 4))
    args = parser.parse_args()

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    for sub in ("jobs", "native", "windows"):
        (work / sub).mkdir(parents=True)
    fields = job_records.load_fields(args.source)
    wine = Wine(args.prefix, args.winlaunch)

    # Every job, and for a framed single placement its text-only twin.
    entries = corpus()
    runs = []  # names of the records to render, each once
    by_record = {}  # record bytes -> name
    twins = {}

    def add_run(name, values):
        record = bytes(job_records.make_job(fields, **values).bytes)
        if record not in by_record:
            by_record[record] = name
            (work / "jobs" / f"{name}.bin").write_bytes(record)
            runs.append(name)
        return by_record[record]

    for cls, name, values in entries:
        if add_run(name, values) != name:
            raise RuntimeError(f"corpus job {name} repeats another")
        if values.get("frameStyle", 0) in (1, 2, 3) and values.get("placement", 3) != 7:
            # Often the same record as an unframed job of the corpus.
            twins[name] = add_run(f"{name}.text", dict(values, frameStyle=0))

    def native(name):
        return render_native(args.wmark, work / "jobs" / f"{name}.bin", work / "native" / f"{name}.bmp")

    retried = []

    def windows(name):
        launch_args = [Wine.windows_path(work / "jobs" / f"{name}.bin"),
                       Wine.windows_path(work / "windows" / f"{name}.bmp")]
        try:
            code = wine.launch(args.wmark_exe, launch_args)
        except RuntimeError as failed:
            # Under load winlaunch has been refused the start itself (Wine's
            # error 1359, twice in some 5,000 starts): started once more, reported.
            retried.append(f"{name} ({failed})")
            return wine.launch(args.wmark_exe, launch_args)
        # Under a loaded machine a start of wmark.exe has once ended with 1
        # and no output on a run that passes every other time (CI, f2_a180):
        # a failure that does not come back on a second start is Wine's and
        # is reported; one that does come back fails the job.
        if code != 0 and not (work / "windows" / f"{name}.bmp").exists():
            retried.append(f"{name} (exited with {code})")
            code = wine.launch(args.wmark_exe, launch_args)
        return code

    timings = []
    clock = time.monotonic()

    def lap(what):
        nonlocal clock
        now = time.monotonic()
        timings.append(f"{what} {now - clock:.1f} s")
        clock = now

    codes = {}
    with ThreadPoolExecutor(args.parallel) as pool:
        codes["native"] = dict(zip(runs, pool.map(native, runs)))
        lap(f"portable renders ({len(runs)})")
        codes["windows"] = dict(zip(runs, pool.map(windows, runs)))
        lap(f"windows renders ({len(runs)})")
    job_paths = [work / "jobs" / f"{name}.bin" for name in runs]
    probes = {"native": dict(zip(runs, probe_native(args.probe, job_paths))),
              "windows": dict(zip(runs, probe_windows(wine, args.probe_exe, job_paths)))}
    lap("probes")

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

    lap("comparison")
    failed = [r for r in results if r.hard or r.limits]
    lines = summary(results)
    for what, jobs in (("fail the must-agree checks", [r for r in results if r.hard]),
                       ("are beyond the limits", [r for r in results if r.limits and not r.hard])):
        if jobs:
            lines.append(f"{len(jobs)} of {len(results)} jobs {what} (portable vs windows):")
            lines += [f"  {r.cls} / {r.name}: {'; '.join(r.hard or r.limits)}" for r in jobs[:30]]
    if not failed:
        lines.append(f"all {len(results)} jobs agree: exit codes, headers, sizes, layouts, text measurement, and "
                     f"text and frame pixels within the limits")
    if retried:
        lines.append("started again after a first start gave no output: " + ", ".join(retried))
    lines.append("time: " + ", ".join(timings))
    (work / "summary.txt").write_text("\n".join(lines) + "\n")
    (work / "report.txt").write_text("\n".join(report(results)) + "\n")
    with open(work / "results.tsv", "w") as out:
        out.write("class\tjob\theader_equal\twidths\tcells\tfaces\tidentical\tframe_diff\tframe_far\tframe_pixels"
                  "\ttext_iou\ttext_diff\ttext_pixels\toutput_iou\toutput_diff\tfailures\n")
        for r in results:
            out.write(f"{r.cls}\t{r.name}\t{r.header_equal}\t{r.widths}\t{r.cells}\t{r.faces}\t{r.identical}\t{r.frame_diff}"
                      f"\t{r.frame_far}\t{r.frame_pixels}\t{r.text_iou:.4f}\t{r.text_diff}\t{r.text_pixels}\t{r.output_iou:.4f}\t{r.output_diff}"
                      f"\t{'; '.join(r.hard + r.limits)}\n")

    # A rerun makes everything again: of the records and outputs, only those
    # of failed jobs are kept, to be looked at.
    keep = set()
    for r in failed:
        keep |= {r.name, twins.get(r.name, r.name)}
    for sub, suffix in (("jobs", ".bin"), ("native", ".bmp"), ("windows", ".bmp")):
        for path in (work / sub).iterdir():
            if path.name[:-len(suffix)] not in keep:
                path.unlink()
        if not keep:
            (work / sub).rmdir()

    print("\n".join(lines))
    print(f"the table of every class: {work / 'report.txt'}; every job: {work / 'results.tsv'}"
          + (f"; the failed jobs' records and outputs: {work}/jobs, native, windows" if failed else ""))
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
