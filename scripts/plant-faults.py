#!/usr/bin/env python3
"""Plants single faults in a scratch copy of the sources and runs the portable
suite against each: a fault that no test notices is a hole in the suite.

Each fault is one edit at one site of src/ (a rounding, a bound, a constant,
a step of the render pass, a piece of the record's arithmetic). For each, the
edit is applied to a scratch tree, the tree is rebuilt incrementally, the
suite runs with --gtest_brief, the edit is undone, and one line is printed:

    killed    <id>  <which tests failed>
    survived  <id>  <what the fault is>
    equivalent <id> <why no behaviour can change>
    left      <id>  <why no test is written for it>
    no-build  <id>  (the edit does not compile: fix the list)

Usage:
    scripts/plant-faults.py [--work DIR] [--jobs N] [--only ID[,ID...]] [--list]

The scratch trees live under --work (default /tmp/wmark-faults-$USER); the
first run copies the sources and configures them, later runs reuse the
builds. With --jobs N the faults are shared among N scratch trees. The
script is a tool for developers; CI does not run it.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (id, file, [(old, new), ...], what the fault is[, why it is equivalent, or
# "left: " and why it is left without a test]).
# Every `old` must occur
# exactly once in its file; a fault with two edits changes one value and its
# mirror (a table entry and its negation), which is one site for the reader.
# Faults that cannot change what wmark does, with the reason; the script
# reports them as equivalent when no test fails.
SAME_TRUNCATION = "no font height 1..399 at any whole angle truncates differently"
WHOLE_TURNS = "the portable layer reduces escapements by whole turns itself"
OPAQUE_AS_TRANSPARENT = "the portable layer draws OPAQUE text like TRANSPARENT text"
EMPTY_ROW = "a row that starts on this bound places no copy: its copies start there and move away"
ROUNDING_FAR_OUT = ("left: only rows millions of steps from the first are near enough to an integer index for the "
                    "rounding to matter, and no walk the suite can place copy by copy reaches them")
WINDOW_ALWAYS_MADE = ("left: the portable layer refuses a window only for a class nobody registered, and the entry "
                      "registers it right before")
CUT_AFTER_WRITE = "the file is cut to its length after the write, and cut or removed when the write fails"

R = "src/render/"
J = "src/job/"
P = "src/platform/portable/"
FE = P + "gdi/text/font_engine/"
FAULTS = [
    # ---------------------------------------------------------------- arithmetic
    ("lo16-15-bits", R + "exact_arithmetic.h", [("v & 0xFFFF", "v & 0x7FFF")], "Lo16 keeps 15 bits"),
    ("trunc-rounds-negatives", R + "exact_arithmetic.h",
     [("return static_cast<std::int32_t>(v);", "return static_cast<std::int32_t>(v < 0 ? v - 0.5 : v);")],
     "a negative double is rounded, not truncated"),
    ("div-floors", R + "exact_arithmetic.h",
     [("  return a / b;\n", "  return (a % b != 0 && ((a < 0) != (b < 0))) ? a / b - 1 : a / b;\n")],
     "integer division floors"),
    # ------------------------------------------------------------ cosine table
    ("cos-15-and-165", R + "degree_cosine.cpp",
     [("0.970296, 0.965926,", "0.970296, 0.965925,"), ("-0.965926, -0.970296", "-0.965925, -0.970296")],
     "entry 15 (and 165) one digit off"),
    ("cos-1-and-179", R + "degree_cosine.cpp",
     [("1.0, 0.999848,", "1.0, 0.999847,"), ("-0.999848,\n", "-0.999847,\n")], "entry 1 (and 179) one digit off"),
    ("cos-44-and-136", R + "degree_cosine.cpp",
     [("0.731354, 0.719340,", "0.731354, 0.719341,"), ("-0.719340, -0.731354", "-0.719341, -0.731354")],
     "entry 44 (and 136) one digit off"),
    ("cos-72-and-108", R + "degree_cosine.cpp",
     [("    0.309017, 0.292372", "    0.309018, 0.292372"), ("    -0.309017, -0.325568", "    -0.309018, -0.325568")],
     "entry 72 (and 108) one digit off"),
    ("cos-87-and-93", R + "degree_cosine.cpp",
     [("0.069756, 0.052336, 0.034899", "0.069756, 0.052335, 0.034899"),
      ("-0.034899, -0.052336, -0.069756", "-0.034899, -0.052335, -0.069756")], "entry 87 (and 93) one digit off"),
    ("cos-lookup-360", R + "degree_cosine.cpp", [("i > 360) return 0.0;", "i >= 360) return 0.0;")],
     "the lookup's upper end"),
    # ------------------------------------------------------------ layout pass
    ("font-height-73", R + "layout_watermark.cpp",
     [("Div32(Mul32(JobFontSize(job), JobResolution(job)), 72); }", "Div32(Mul32(JobFontSize(job), JobResolution(job)), 73); }")],
     "fontHeightPx (and lfHeight) / 73"),
    ("sine-sign", R + "layout_watermark.cpp", [("DegreeCosine(90 - angle)", "DegreeCosine(90 + angle)")],
     "sinA from 90 + angle"),
    ("run-x-rounds", R + "layout_watermark.cpp",
     [("static_cast<double>(textWidth) * values.cosA)", "static_cast<double>(textWidth) * values.cosA + 0.5)")],
     "textRunX rounded"),
    ("run-y-rounds", R + "layout_watermark.cpp",
     [("static_cast<double>(textWidth) * values.sinA)", "static_cast<double>(textWidth) * values.sinA + 0.5)")],
     "textRunY rounded"),
    ("anchor-x-cuts-sum", R + "layout_watermark.cpp",
     [("anchor.x = Lo16(Div32(Mul32(JobOffsetX(job), resolution), 72)) + Div32(JobPageWidth(job), 2);",
       "anchor.x = Lo16(Div32(Mul32(JobOffsetX(job), resolution), 72) + Div32(JobPageWidth(job), 2));")],
     "unscaled anchor.x cuts the whole sum to 16 bits"),
    ("anchor-y-cuts-sum", R + "layout_watermark.cpp",
     [("anchor.y = Lo16(Div32(Mul32(JobOffsetY(job), resolution), 72)) + Div32(JobPageHeight(job), 2);",
       "anchor.y = Lo16(Div32(Mul32(JobOffsetY(job), resolution), 72) + Div32(JobPageHeight(job), 2));")],
     "unscaled anchor.y cuts the whole sum to 16 bits"),
    ("anchor-offset-73", R + "layout_watermark.cpp",
     [("Lo16(Div32(Mul32(JobOffsetX(job), resolution), 72))", "Lo16(Div32(Mul32(JobOffsetX(job), resolution), 73))")],
     "unscaled offset / 73"),
    ("anchor-page-floors", R + "layout_watermark.cpp",
     [("Div32(JobPageWidth(job), 2);", "(JobPageWidth(job) >> 1);")], "page centre halved by flooring"),
    ("anchor-scaled-cuts-sum", R + "layout_watermark.cpp",
     [("anchor.x = Lo16(Div32(Mul32(Mul32(JobOffsetX(job), percent), resolution), 7200)) +\n"
       "               static_cast<std::int32_t>(pageX / 200u);",
       "anchor.x = Lo16(Div32(Mul32(Mul32(JobOffsetX(job), percent), resolution), 7200) +\n"
       "               static_cast<std::int32_t>(pageX / 200u));")], "scaled anchor.x cuts the whole sum"),
    ("anchor-scaled-signed-page", R + "layout_watermark.cpp",
     [("static_cast<std::int32_t>(pageX / 200u)", "static_cast<std::int32_t>(pageX) / 200")],
     "scaled page product divided as signed"),
    ("anchor-scaled-7201", R + "layout_watermark.cpp",
     [("Mul32(Mul32(JobOffsetY(job), percent), resolution), 7200)", "Mul32(Mul32(JobOffsetY(job), percent), resolution), 7201)")],
     "scaled offset / 7201"),
    ("anchor-scaling-bound", R + "layout_watermark.cpp", [("if (JobScalingMode(job) <= 1) {", "if (JobScalingMode(job) < 1) {")],
     "scalingMode 1 scales"),
    ("anchor-scaling-unsigned", R + "layout_watermark.cpp",
     [("if (JobScalingMode(job) <= 1) {", "if (static_cast<std::uint8_t>(JobScalingMode(job)) <= 1) {")],
     "scalingMode compared unsigned"),
    ("half-run-x-floors", R + "layout_watermark.cpp", [("Div32(values.textRunX, 2)", "(values.textRunX >> 1)")],
     "halfRunX floors"),
    ("half-run-y-floors", R + "layout_watermark.cpp", [("Div32(values.textRunY, 2)", "(values.textRunY >> 1)")],
     "halfRunY floors"),
    ("height-across-two-thirds", R + "layout_watermark.cpp", [("fh * values.sinA / 1.5", "fh * values.sinA * (2.0 / 3.0)")],
     "x height term times 2/3 instead of / 1.5", SAME_TRUNCATION),
    ("height-down-two-thirds", R + "layout_watermark.cpp", [("fh * values.cosA / 1.5", "fh * values.cosA * (2.0 / 3.0)")],
     "y height term times 2/3 instead of / 1.5", SAME_TRUNCATION),
    ("height-across-half", R + "layout_watermark.cpp", [("fh * values.sinA / 1.5", "fh * values.sinA / 2.0")],
     "x height term halved"),
    ("origin-x-sign", R + "layout_watermark.cpp",
     [("Lo16(Sub32(Sub32(values.anchor.x, values.halfRunX), heightAcross))",
       "Lo16(Add32(Sub32(values.anchor.x, values.halfRunX), heightAcross))")], "x height term added"),
    ("origin-y-sign", R + "layout_watermark.cpp",
     [("Lo16(Sub32(Add32(values.anchor.y, values.halfRunY), heightDown))",
       "Lo16(Sub32(Sub32(values.anchor.y, values.halfRunY), heightDown))")], "y half run subtracted"),
    ("layout-tiled-bound", R + "layout_watermark.cpp", [("if (JobPlacement(job) == kPlacementTiled) {", "if (JobPlacement(job) >= kPlacementTiled) {")],
     "placements above 7 tiled in the layout pass"),
    ("layout-shift-before-quads", R + "layout_watermark.cpp",
     [("  BuildFrameQuads(job, &values, &frameQuad, &innerQuad);\n",
       "  PlaceAtEdge(job, &frameQuad, &innerQuad);\n"),
      ("  PlaceAtEdge(job, &frameQuad, &innerQuad);\n\n", "  BuildFrameQuads(job, &values, &frameQuad, &innerQuad);\n\n")],
     "edge placement before the quads are built"),
    # ------------------------------------------------------------ render pass
    ("row-width-rounds-up-always", R + "render_watermark.cpp",
     [("Mul32(Div32(Add32(JobCanvasWidth(job), 3), 4), 4)", "Mul32(Div32(Add32(JobCanvasWidth(job), 4), 4), 4)")],
     "canvasRowWidth (w + 4) / 4 * 4"),
    ("image-size-4", R + "render_watermark.cpp",
     [("Mul32(Mul32(canvasHeader.biHeight, canvasHeader.biWidth), 3)", "Mul32(Mul32(canvasHeader.biHeight, canvasHeader.biWidth), 4)")],
     "biSizeImage with 4 bytes a pixel"),
    ("canvas-fill-fe", R + "render_watermark.cpp", [("std::memset(pixels, 0xFF,", "std::memset(pixels, 0xFE,")],
     "canvas filled with 0xFE"),
    ("font-escapement-unreduced", R + "render_watermark.cpp",
     [("logFont.lfEscapement = JobAngle(job) * 10;", "logFont.lfEscapement = JobStoredAngle(job) * 10;")],
     "escapement from the stored angle", WHOLE_TURNS),
    ("font-escapement-degrees", R + "render_watermark.cpp",
     [("logFont.lfEscapement = JobAngle(job) * 10;", "logFont.lfEscapement = JobAngle(job);")], "escapement in degrees"),
    ("font-weight-lost", R + "render_watermark.cpp", [("logFont.lfWeight = JobFontWeight(job);", "logFont.lfWeight = 400;")],
     "lfWeight always 400"),
    ("font-italic-lost", R + "render_watermark.cpp", [("logFont.lfItalic = JobItalic(job);", "logFont.lfItalic = 0;")],
     "lfItalic always 0"),
    ("font-charset-lost", R + "render_watermark.cpp", [("logFont.lfCharSet = JobCharSet(job);", "logFont.lfCharSet = 0;")],
     "lfCharSet always 0"),
    ("font-face-lost", R + "render_watermark.cpp", [("  JobFaceName(job, logFont.lfFaceName);\n", "")],
     "no face name"),
    ("measure-height", R + "render_watermark.cpp", [("const int textWidth = textExtent.cx;", "const int textWidth = textExtent.cy;")],
     "textWidth from cy"),
    ("background-opaque", R + "render_watermark.cpp", [("SetBkMode(memoryDC, TRANSPARENT);", "SetBkMode(memoryDC, OPAQUE);")],
     "opaque background", OPAQUE_AS_TRANSPARENT),
    ("text-origin-swapped", R + "render_watermark.cpp",
     [("TextOutW(memoryDC, JobTextOriginX(job), JobTextOriginY(job),", "TextOutW(memoryDC, JobTextOriginY(job), JobTextOriginX(job),")],
     "text drawn at (y, x)"),
    ("text-align-baseline", R + "render_watermark.cpp", [("SetTextAlign(memoryDC, 0);", "SetTextAlign(memoryDC, TA_BASELINE);")],
     "baseline alignment"),
    ("text-colour-no-blue", R + "render_watermark.cpp",
     [("SetTextColor(memoryDC, JobTextColor(job));", "SetTextColor(memoryDC, JobTextColor(job) & 0x00FFFF);")],
     "text colour without blue"),
    ("header-width-height-swapped", R + "render_watermark.cpp",
     [("StoreLE32(out + 4, static_cast<std::uint32_t>(header->biWidth));\n  StoreLE32(out + 8, static_cast<std::uint32_t>(header->biHeight));",
       "StoreLE32(out + 8, static_cast<std::uint32_t>(header->biWidth));\n  StoreLE32(out + 4, static_cast<std::uint32_t>(header->biHeight));")],
     "header width and height swapped"),
    ("header-image-size-moved", R + "render_watermark.cpp",
     [("StoreLE32(out + 20, header->biSizeImage);\n  StoreLE32(out + 24,", "StoreLE32(out + 24, header->biSizeImage);\n  StoreLE32(out + 20,")],
     "biSizeImage and biXPelsPerMeter swapped in the file"),
    ("header-pels", R + "render_watermark.cpp", [("canvasHeader.biXPelsPerMeter = 0;", "canvasHeader.biXPelsPerMeter = 11811;")],
     "pels per metre written"),
    ("header-planes", R + "render_watermark.cpp", [("canvasHeader.biPlanes = 1;", "canvasHeader.biPlanes = 0;")],
     "biPlanes 0"),
    ("file-not-cut", R + "render_watermark.cpp", [("complete = SetEndOfFile(file) && SetFilePointer(", "complete = SetFilePointer(")],
     "a longer old file keeps its tail"),
    ("header-first", R + "render_watermark.cpp", [("WriteFile(file, headerLast ? noHeader : header,", "WriteFile(file, header,")],
     "the header written before the rows"),
    ("file-create-always", R + "render_watermark.cpp", [("GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS", "GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS")],
     "the output file is truncated on open", CUT_AFTER_WRITE),
    ("file-shared", R + "render_watermark.cpp", [("GENERIC_WRITE, 0, nullptr,", "GENERIC_WRITE, 1, nullptr,")],
     "the output file is shared for reading"),
    ("zero-canvas-no-file", R + "render_watermark.cpp",
     [("canvasHeader.biSizeImage == 0 && canvasHeader.biWidth >= 0", "canvasHeader.biSizeImage == 0 && canvasHeader.biWidth > 0")],
     "a zero-wide canvas writes no file"),
    ("no-swap-back", R + "render_watermark.cpp", [("  // 16. The extents as stored.\n  SwapQuarterTurnExtents(job);", "")],
     "the extents are not swapped back"),
    ("no-swap", R + "render_watermark.cpp", [("  // 1. Quarter-turned pages work on swapped extents until step 16.\n  SwapQuarterTurnExtents(job);", "")],
     "the extents are not swapped"),
    ("render-tiled-8", R + "render_watermark.cpp", [("if (JobPlacement(job) == kPlacementTiled) {", "if (JobPlacement(job) == kPlacementTiled || JobPlacement(job) == 8) {")],
     "placement 8 tiled in the render pass"),
    # ------------------------------------------------------ frame and edges
    ("box-pen-colour", R + "frame_placement.cpp",
     [("CreatePen(PS_SOLID, kBoxPenWidth, JobTextColor(job))", "CreatePen(PS_SOLID, kBoxPenWidth, JobTextColor(job) & 0x00FFFF)")],
     "box pen without blue"),
    ("circle-pen-colour", R + "frame_placement.cpp",
     [("CreatePen(PS_SOLID, kCirclePenWidth, JobTextColor(job))", "CreatePen(PS_SOLID, kCirclePenWidth, 0)")],
     "circle pen black"),
    ("circle-pen-16", R + "frame_placement.cpp", [("kCirclePenWidth = 17;", "kCirclePenWidth = 16;")], "circle pen 16"),
    ("box-pen-4", R + "frame_placement.cpp", [("kBoxPenWidth = 5;", "kBoxPenWidth = 4;")], "box pen 4"),
    ("circle-eighth", R + "frame_placement.cpp", [("Div32(v->fontHeightPx, 4)", "Div32(v->fontHeightPx, 8)")],
     "circle radius from an eighth of the height"),
    ("circle-from-run", R + "frame_placement.cpp", [("Add32(v->textWidth, Div32(v->fontHeightPx, 4))", "Add32(v->textRunX, Div32(v->fontHeightPx, 4))")],
     "circle radius from the run along x"),
    ("across-reordered", R + "frame_placement.cpp", [("v->sinA * 5.0 * fh * 0.125", "v->sinA * fh * 0.625")],
     "acrossX multiplied in another order", SAME_TRUNCATION),
    ("across-y-constant", R + "frame_placement.cpp", [("v->cosA * 5.0 * fh * 0.125", "v->cosA * 5.0 * fh * 0.126")],
     "acrossY constant"),
    ("overhang-quarter", R + "frame_placement.cpp", [("fh * v->cosA * 0.125", "fh * v->cosA * 0.25")], "overhangX a quarter"),
    ("overhang-y-from-cos", R + "frame_placement.cpp", [("fh * v->sinA * 0.125", "fh * v->cosA * 0.125")],
     "overhangY from the cosine"),
    ("corner0-overhang-sign", R + "frame_placement.cpp",
     [("Add32(Sub32(Add32(a.y, v->halfRunY), acrossY), overhangY)", "Sub32(Sub32(Add32(a.y, v->halfRunY), acrossY), overhangY)")],
     "corner 0's overhangY subtracted"),
    ("reflect-wrong-axis", R + "frame_placement.cpp", [("const std::int32_t twiceY = Mul32(2, anchor.y);", "const std::int32_t twiceY = Mul32(2, anchor.x);")],
     "reflection through the wrong axis"),
    ("box-gap-times-tenth", R + "frame_placement.cpp", [("fh * v->cosA / 10.0", "fh * v->cosA * 0.1")],
     "boxGapCos times 0.1", SAME_TRUNCATION),
    ("box-gap-sign", R + "frame_placement.cpp",
     [("Sub32(Sub32(inner->corner[0].x, boxGapSin), boxGapCos)", "Add32(Sub32(inner->corner[0].x, boxGapSin), boxGapCos)")],
     "outer corner 0 moves inward"),
    ("outer-corner1-y", R + "frame_placement.cpp",
     [("Sub32(Sub32(inner->corner[1].y, boxGapSin), boxGapCos)", "Sub32(Add32(inner->corner[1].y, boxGapSin), boxGapCos)")],
     "outer corner 1's y gap sign"),
    ("edge-tiled-shifts", R + "frame_placement.cpp", [("placement <= kPlacementBottomRight && placement != kPlacementAnchor", "placement <= kPlacementTiled && placement != kPlacementAnchor")],
     "placement 7 shifted"),
    ("edge-anchor-shifts", R + "frame_placement.cpp", [("placement <= kPlacementBottomRight && placement != kPlacementAnchor", "placement <= kPlacementBottomRight")],
     "placement 3 shifted"),
    ("edge-top-bound", R + "frame_placement.cpp", [("if (placement <= kPlacementTopRight) {", "if (placement < kPlacementTopRight) {")], "placement 2 at the bottom"),
    ("edge-margin-11", R + "layout_steps.h", [("edgeMargin = 10;", "edgeMargin = 11;")], "edge margin 11"),
    ("edge-right-row-width", R + "frame_placement.cpp",
     [("const std::int32_t canvasWidth = JobCanvasWidth(job);", "const std::int32_t canvasWidth = (JobCanvasWidth(job) + 3) / 4 * 4;")],
     "right edge at the rounded row width"),
    ("edge-min-y-from-x", R + "frame_placement.cpp", [("minY = std::min<std::int32_t>(minY, corner.y);", "minY = std::min<std::int32_t>(minY, corner.x);")],
     "smallest y taken over x"),
    ("edge-text-wrong-shift", R + "frame_placement.cpp",
     [("Lo16(Add32(JobTextOriginX(job), edgeShiftX))", "Lo16(Add32(JobTextOriginX(job), edgeShiftY))")],
     "text origin x moved by the y shift"),
    ("edge-inner-not-shifted", R + "frame_placement.cpp", [("if (JobFrameStyle(job) == kFrameDoubleBox) ShiftQuad", "if (JobFrameStyle(job) == kFrameBox) ShiftQuad")],
     "inner box not shifted"),
    ("ellipse-corner", R + "frame_placement.cpp",
     [("frameQuad->corner[1].x, frameQuad->corner[1].y);", "frameQuad->corner[2].x, frameQuad->corner[2].y);")],
     "ellipse bounded by corner 2"),
    ("double-box-order", R + "frame_placement.cpp",
     [("      DrawFrameQuad(dc, job, innerQuad);\n      DrawFrameQuad(dc, job, frameQuad);",
       "      DrawFrameQuad(dc, job, frameQuad);\n      DrawFrameQuad(dc, job, innerQuad);")], "outer box first"),
    ("brush-solid", R + "frame_placement.cpp", [("logBrush.lbStyle = BS_HOLLOW;", "logBrush.lbStyle = BS_SOLID;")],
     "a solid brush fills the frame"),
    ("polygon-three", R + "frame_placement.cpp", [("Polygon(dc, quad->corner, 4);", "Polygon(dc, quad->corner, 3);")],
     "box with three corners"),
    # ------------------------------------------------------------ tiled pattern
    ("tile-step-rounds", R + "layout_watermark.cpp",
     [("Div32(Mul32(values->textRunX, 11), 10)", "Div32(Add32(Mul32(values->textRunX, 11), 5), 10)")], "tileStep.x rounded"),
    ("tile-step-y-tenth", R + "layout_watermark.cpp",
     [("Div32(Mul32(values->textRunY, 11), 10)", "Div32(Mul32(values->textRunY, 12), 10)")], "tileStep.y a fifth longer"),
    ("row-step-x-from-cos", R + "layout_watermark.cpp",
     [("SetJobI32(job, kJob_rowStep, TruncToInt32(fh * values->sinA));", "SetJobI32(job, kJob_rowStep, TruncToInt32(fh * values->cosA));")],
     "rowStep.x from the cosine"),
    ("row-step-rounds", R + "layout_watermark.cpp",
     [("SetJobI32(job, kJob_rowStep + 4, TruncToInt32(fh * values->cosA));", "SetJobI32(job, kJob_rowStep + 4, TruncToInt32(fh * values->cosA + 0.5));")],
     "rowStep.y rounded"),
    ("abs-row-y-skipped", R + "tiled_pattern.cpp",
     [("{kJob_tileStep, kJob_tileStep + 4, kJob_rowStep, kJob_rowStep + 4}", "{kJob_tileStep, kJob_tileStep + 4, kJob_rowStep, kJob_rowStep}")],
     "rowStep.y not made absolute"),
    ("abs-tile-x-skipped", R + "tiled_pattern.cpp",
     [("{kJob_tileStep, kJob_tileStep + 4, kJob_rowStep, kJob_rowStep + 4}", "{kJob_tileStep + 4, kJob_tileStep + 4, kJob_rowStep, kJob_rowStep + 4}")],
     "tileStep.x not made absolute"),
    ("pattern-width-unrounded", R + "tiled_pattern.cpp",
     [("Add32(canvasHeader->biWidth, Mul32(Div32(Add32(tx, 3), 4), 4))", "Add32(canvasHeader->biWidth, tx)")], "pattern width not a multiple of 4"),
    ("pattern-height-plus-one", R + "tiled_pattern.cpp",
     [("Add32(canvasHeader->biHeight, ty)", "Add32(canvasHeader->biHeight, Add32(ty, 1))")], "pattern one row higher"),
    ("cover-200", R + "tiled_pattern.cpp", [("static_cast<std::uint32_t>(coverWidth) * scalePercent / 100u", "static_cast<std::uint32_t>(coverWidth) * scalePercent / 200u")],
     "scaled cover width / 200"),
    ("cover-signed", R + "tiled_pattern.cpp",
     [("static_cast<std::uint32_t>(coverHeight) * scalePercent / 100u", "static_cast<std::int32_t>(static_cast<std::uint32_t>(coverHeight) * scalePercent) / 100")],
     "scaled cover height divided as signed"),
    ("cover-scaling-bound", R + "tiled_pattern.cpp", [("if (JobScalingMode(job) > 1) {", "if (JobScalingMode(job) >= 1) {")],
     "scalingMode 1 scales the cover"),
    ("quadrant-90", R + "tile_reach.cpp", [("return angle < 90 ? 1 : 2;", "return angle <= 90 ? 1 : 2;")], "90 in quadrant I"),
    ("quadrant-minus-90", R + "tile_reach.cpp", [("if (angle < -90 || angle == 180) return 3;", "if (angle <= -90 || angle == 180) return 3;")],
     "-90 in quadrant III"),
    ("quadrant-180", R + "tile_reach.cpp", [("if (angle < -90 || angle == 180) return 3;", "if (angle < -90) return 3;")],
     "180 in quadrant IV"),
    ("q1-copy-x-bound", R + "tile_reach.cpp", [(".copyX = {Bound::below, right},\n                .copyY = {Bound::above, 0}},", ".copyX = {Bound::below, Add32(right, 1)},\n                .copyY = {Bound::above, 0}},")],
     "quadrant I first sweep copies up to x = W + tx"),
    ("q1-second-row-bound", R + "tile_reach.cpp", [(".rowMove = {s.rx, s.ry},\n                 .rowX = {Bound::below, W},", ".rowMove = {s.rx, s.ry},\n                 .rowX = {Bound::below, Add32(W, 1)},")],
     "quadrant I second sweep rows up to x = W"),
    ("q2-copy-y-bound", R + "tile_reach.cpp", [(".copyX = {Bound::above, 0},\n                .copyY = {Bound::above, 0}},", ".copyX = {Bound::above, 0},\n                .copyY = {Bound::above, -1}},")],
     "quadrant II first sweep copies down to y = 0"),
    ("q2-second-row-bound", R + "tile_reach.cpp", [(".rowMove = {Neg32(s.rx), s.ry},\n                 .rowX = {Bound::above, 0},", ".rowMove = {Neg32(s.rx), s.ry},\n                 .rowX = {Bound::above, -1},")],
     "quadrant II second sweep rows down to x = 0", EMPTY_ROW),
    ("q3-first-row-bound", R + "tile_reach.cpp", [(".rowY = {Bound::below, bottom},", ".rowY = {Bound::below, Add32(bottom, 1)},")],
     "quadrant III first sweep rows up to y = H + ty", EMPTY_ROW),
    ("q3-copy-x-bound", R + "tile_reach.cpp", [(".copyX = {Bound::above, 0},\n                .copyY = {Bound::below, bottom}},", ".copyX = {Bound::above, -1},\n                .copyY = {Bound::below, bottom}},")],
     "quadrant III first sweep copies down to x = 0"),
    ("q4-first-row-bound", R + "tile_reach.cpp", [(".rowY = {Bound::below, H},", ".rowY = {Bound::below, Add32(H, 1)},")],
     "quadrant IV first sweep rows up to y = H"),
    ("q4-second-copy-bound", R + "tile_reach.cpp", [(".copyX = {Bound::below, right},\n                 .copyY = {Bound::below, bottom}},", ".copyX = {Bound::below, right},\n                 .copyY = {Bound::below, Add32(bottom, 1)}},")],
     "quadrant IV second sweep copies up to y = H + ty"),
    ("q1-second-start", R + "tile_reach.cpp", [(".firstRowStart = {s.rx, Add32(bottom, s.ry)},", ".firstRowStart = {0, Add32(bottom, s.ry)},")],
     "quadrant I second sweep starts on the first row's line"),
    ("cull-below-not-strict", R + "tile_reach.cpp", [("      if (s >= value) return 0;\n      return d <= 0 ? kEveryIndex : (value - s + d - 1) / d;",
                                                         "      if (s > value) return 0;\n      return d <= 0 ? kEveryIndex : (value - s + d) / d;")],
     "the count of copies below a bound includes the bound"),
    ("cull-above-not-strict", R + "tile_reach.cpp", [("      if (s <= value) return 0;\n      return d >= 0 ? kEveryIndex : (s - value - d - 1) / -d;",
                                                         "      if (s < value) return 0;\n      return d >= 0 ? kEveryIndex : (s - value - d) / -d;")],
     "the count of copies above a bound includes the bound"),
    ("cull-reach-small", R + "tiled_pattern.cpp",
     [("std::max(height, magnitude(metrics.tmMaxCharWidth)) + magnitude(metrics.tmOverhang) + 64.0;", "0.0;")],
     "copies culled by their cell alone, with no margin for overhangs"),
    ("cull-slack-none", R + "tile_reach.cpp", [("const double slack = 2.0 + 1e-9", "const double slack = 0.0 * 1e-9")],
     "no slack for rounded row indices", ROUNDING_FAR_OUT),
    ("cull-first-copy-late", R + "tile_reach.cpp", [("const long long first = std::max({0LL, alongX.first, alongY.first});",
                                                       "const long long first = std::max({0LL, alongX.first, alongY.first}) + 1;")],
     "the first copy in reach of a row is skipped"),
    ("blit-source-moved", R + "tiled_pattern.cpp", [("patternDC, tx, top, SRCCOPY);", "patternDC, Add32(tx, 1), top, SRCCOPY);")],
     "window copied from one column right"),
    ("blit-narrow", R + "tiled_pattern.cpp",
     [("BitBlt(memoryDC, 0, bandTop, windowWidth, bandEnd - bandTop,", "BitBlt(memoryDC, 0, bandTop, windowWidth - 1, bandEnd - bandTop,")],
     "window one column narrower"),
    ("pattern-colour-lost", R + "tiled_pattern.cpp", [("SetTextColor(patternDC, JobTextColor(job));", "SetTextColor(patternDC, 0);")],
     "copies drawn in black"),
    ("pattern-align-baseline", R + "tiled_pattern.cpp", [("SetTextAlign(patternDC, 0);", "SetTextAlign(patternDC, TA_BASELINE);")],
     "copies aligned at the baseline"),
    ("pattern-opaque", R + "tiled_pattern.cpp", [("SetBkMode(patternDC, TRANSPARENT);", "SetBkMode(patternDC, OPAQUE);")],
     "copies with an opaque background", OPAQUE_AS_TRANSPARENT),
    # ----------------------------------------------------------------- record
    ("field-page-swapped", J + "watermark_job.h",
     [("X(pageWidth, PageWidth, 1992,", "X(pageWidth, PageWidth, 1994,"), ("X(pageHeight, PageHeight, 1994,", "X(pageHeight, PageHeight, 1992,")], "pageWidth and pageHeight swapped"),
    ("field-canvas-swapped", J + "watermark_job.h",
     [("X(canvasWidth, CanvasWidth, 2000,", "X(canvasWidth, CanvasWidth, 2002,"), ("X(canvasHeight, CanvasHeight, 2002,", "X(canvasHeight, CanvasHeight, 2000,")], "canvas extents swapped"),
    ("field-steps-swapped", J + "watermark_job.h",
     [("X(rowStep, RowStep, 2760,", "X(rowStep, RowStep, 2768,"), ("X(tileStep, TileStep, 2768,", "X(tileStep, TileStep, 2760,")], "rowStep and tileStep swapped"),
    ("field-offsets-swapped", J + "watermark_job.h",
     [("X(offsetX, OffsetX, 2104,", "X(offsetX, OffsetX, 2108,"), ("X(offsetY, OffsetY, 2108,", "X(offsetY, OffsetY, 2104,")], "offsetX and offsetY swapped"),
    ("field-italic-charset-swapped", J + "watermark_job.h",
     [("X(italic, Italic, 2500,", "X(italic, Italic, 2501,"), ("X(charSet, CharSet, 2501,", "X(charSet, CharSet, 2500,")], "italic and charSet swapped"),
    ("field-size-angle-swapped", J + "watermark_job.h",
     [("X(fontSize, FontSize, 2096,", "X(fontSize, FontSize, 2098,"), ("X(angle, StoredAngle, 2098,", "X(angle, StoredAngle, 2096,")], "fontSize and angle swapped"),
    ("field-origin-moved", J + "watermark_job.h", [("X(textOrigin, TextOrigin, 2624,", "X(textOrigin, TextOrigin, 2628,")], "textOrigin 4 bytes on"),
    ("field-resolution-moved", J + "watermark_job.h", [("X(resolution, Resolution, 1480,", "X(resolution, Resolution, 1484,")], "resolution 4 bytes on"),
    ("text-past-nul", J + "watermark_job.cpp",
     [("    if (unit == 0) break;\n    units[length] = static_cast<WCHAR>(unit);", "    units[length] = static_cast<WCHAR>(unit);")],
     "the text goes on past its NUL"),
    ("text-63-units", J + "watermark_job.cpp", [("while (length < static_cast<int>(kJobTextUnits)) {", "while (length < static_cast<int>(kJobTextUnits) - 1) {")],
     "text cut to 63 units"),
    ("face-30-units", J + "watermark_job.h", [("kFaceNameMaxUnits = LF_FACESIZE - 1;", "kFaceNameMaxUnits = LF_FACESIZE - 2;")],
     "face name cut to 30 units"),
    ("angle-reduce-180", J + "watermark_job.cpp", [("while (angle > 180) angle -= 360;", "while (angle >= 180) angle -= 360;")],
     "180 reduced to -180"),
    ("angle-reduce-half-turn", J + "watermark_job.cpp", [("while (angle < -180) angle += 360;", "while (angle < -180) angle += 180;")],
     "angles below -180 turned by half turns"),
    ("swap-last-pair-kept", J + "watermark_job.cpp", [("pair <= kJob_extentPair6; pair += 4", "pair < kJob_extentPair6; pair += 4")],
     "pair 6 not swapped"),
    ("swap-orientation-3-kept", J + "watermark_job.cpp", [("if (orientation != 1 && orientation != 3) return;", "if (orientation != 1) return;")],
     "orientation 3 not swapped"),
    ("le32-byte-order", J + "little_endian.h", [("(static_cast<std::uint32_t>(at[2]) << 16)", "(static_cast<std::uint32_t>(at[2]) << 24)")],
     "32-bit fields' byte order"),
    ("scaling-mode-unsigned", J + "watermark_job.h", [("X(scalingMode, ScalingMode, 1504, I8,", "X(scalingMode, ScalingMode, 1504, U8,")],
     "scalingMode read unsigned"),
    ("page-width-unsigned", R + "layout_watermark.cpp",
     [("Lo16(Div32(Mul32(JobOffsetX(job), resolution), 72)) + Div32(JobPageWidth(job), 2);",
       "Lo16(Div32(Mul32(JobOffsetX(job), resolution), 72)) + Div32(static_cast<std::uint16_t>(JobPageWidth(job)), 2);")],
     "pageWidth taken as unsigned for the anchor"),
    ("offset-x-16-bit", J + "watermark_job.h", [("X(offsetX, OffsetX, 2104, I32,", "X(offsetX, OffsetX, 2104, I16,")],
     "offsetX read as 16 bits"),
    ("font-size-signed", R + "layout_watermark.cpp",
     [("Div32(Mul32(JobFontSize(job), JobResolution(job)), 72); }", "Div32(Mul32(static_cast<std::int16_t>(JobFontSize(job)), JobResolution(job)), 72); }")],
     "fontSize widened as signed"),
    ("text-drawn-short", R + "render_watermark.cpp",
     [("TextOutW(memoryDC, JobTextOriginX(job), JobTextOriginY(job), text, textLength);",
       "TextOutW(memoryDC, JobTextOriginX(job), JobTextOriginY(job), text, textLength > 0 ? textLength - 1 : 0);")],
     "the single text drawn without its last unit"),
    ("copies-drawn-short", R + "tiled_pattern.cpp",
     [("TextOutW(drawing->patternDC, at.x, at.y, drawing->text, drawing->textLength);",
       "TextOutW(drawing->patternDC, at.x, at.y, drawing->text, drawing->textLength > 0 ? drawing->textLength - 1 : 0);")],
     "the copies drawn without their last unit"),
    ("measured-short", R + "render_watermark.cpp",
     [("GetTextExtentPoint32W(memoryDC, text, textLength, &textExtent)", "GetTextExtentPoint32W(memoryDC, text, textLength > 0 ? textLength - 1 : 0, &textExtent)")],
     "the text measured without its last unit"),
    # ------------------------------------------------------------------ launch
    ("tokens-at-least-two", "src/launch/run_job.cpp", [("tokenCount != 2", "tokenCount < 2")], "three tokens accepted"),
    ("path-limit", "src/launch/run_job.cpp", [("lstrlenW(tokens[0]) >= MAX_PATH", "lstrlenW(tokens[0]) > MAX_PATH")],
     "a 260-unit job path accepted"),
    ("short-read-rendered", "src/launch/run_job.cpp", [("if (bytesRead == kWatermarkJobSize)", "if (bytesRead + 1 >= kWatermarkJobSize)")],
     "a 3455-byte job rendered"),
    ("read-one-short", "src/launch/run_job.cpp",
     [("ReadFile(jobFile, job, kWatermarkJobSize, &bytesRead, nullptr);", "ReadFile(jobFile, job, kWatermarkJobSize - 1, &bytesRead, nullptr);")],
     "the job read one byte short"),
    ("window-failure-0", "src/launch/run_job.cpp", [("    ReleaseJobResources(instance, tokens, jobMemory);\n    return 1;", "    ReleaseJobResources(instance, tokens, jobMemory);\n    return 0;")],
     "a window failure ends with 0", WINDOW_ALWAYS_MADE),
    ("job-file-shared", "src/launch/run_job.cpp", [("GENERIC_READ, 0, nullptr,", "GENERIC_READ, 3, nullptr,")],
     "the job file is shared"),
    # ------------------------------------------------------- text blend (platform)
    ("blend-hi-256", FE + "text_raster.cpp", [("(255 - t) * kRamp[static_cast<std::size_t>(16 - level)] / 255", "(255 - t) * kRamp[static_cast<std::size_t>(16 - level)] / 256")],
     "hi divided by 256"),
    ("blend-over-lighter-256", FE + "text_raster.cpp", [("(d - t) * (hi - t) / (255 - t)", "(d - t) * (hi - t) / (256 - t)")],
     "blend over a lighter byte divided by 256 - t"),
    ("blend-lo-256", FE + "text_raster.cpp", [("t * kRamp[static_cast<std::size_t>(level)] / 255", "t * kRamp[static_cast<std::size_t>(level)] / 256")],
     "lo divided by 256"),
    ("blend-over-darker-t-plus-1", FE + "text_raster.cpp", [("(t - d) * (t - lo) / t)", "(t - d) * (t - lo) / (t + 1))")],
     "blend over a darker byte divided by t + 1"),
    ("blend-level-1-drawn", FE + "text_raster.cpp", [("if (level <= 1 || d == t) return dest;", "if (level < 1 || d == t) return dest;")],
     "level 1 drawn"),
    ("blend-ramp-8", FE + "text_raster.cpp", [("178, 189, 199", "178, 188, 199")], "ramp entry 8 one off"),
    ("blend-table-stale", FE + "text_raster.cpp", [("if (table.color == color) return table;", "if (table.color != ~COLORREF{0}) return table;")],
     "the first colour's table kept for every colour"),
    ("coverage-level-16", FE + "font_face.cpp", [("(coverage - 1) / 15;", "(coverage - 1) / 16;")], "coverage levels of 16"),
    ("bold-from-600", FE + "font_families.cpp", [("constexpr LONG kBoldFrom = 551;", "constexpr LONG kBoldFrom = 600;")],
     "the bold face and emboldening from weight 600"),
    ("family-by-fontconfig", FE + "font_mapper.cpp", [("if (!config || family.empty()) return std::nullopt;",
                                                       "if (config) return std::nullopt;")],
     "faces by fontconfig's families, typographic ones included"),
]


def Planted(text, edits):
    """text with every edit made at once, or None when an edit's site is
    missing, not unique, or overlaps another."""
    spans = []
    for old, new in edits:
        if text.count(old) != 1:
            return None
        at = text.index(old)
        spans.append((at, at + len(old), new))
    spans.sort()
    out, end = [], 0
    for begin, stop, new in spans:
        if begin < end:
            return None
        out.append(text[end:begin])
        out.append(new)
        end = stop
    out.append(text[end:])
    return "".join(out)


def BadSites(faults):
    bad = []
    for ident, path, edits, *_ in faults:
        with open(os.path.join(ROOT, path)) as f:
            if Planted(f.read(), edits) is None:
                bad.append("%s (%s)" % (ident, path))
    return bad


def log(*args):
    print(*args, flush=True)


def run(cmd, cwd, timeout=None):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)


def Sync(dest):
    """Makes dest hold the checkout's files as they stand (tracked and new,
    not ignored ones), copying only what differs so that the scratch build
    stays incremental."""
    listed = run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], ROOT)
    listed.check_returncode()
    wanted = set(p for p in listed.stdout.split("\0") if p and os.path.isfile(os.path.join(ROOT, p)))
    for path in wanted:
        source, target = os.path.join(ROOT, path), os.path.join(dest, path)
        with open(source, "rb") as f:
            data = f.read()
        if os.path.exists(target):
            with open(target, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        shutil.copymode(source, target)
    for folder, _, files in os.walk(dest):
        for name in files:
            path = os.path.relpath(os.path.join(folder, name), dest)
            if path not in wanted:
                os.remove(os.path.join(folder, name))


class Tree:
    """One scratch copy of the sources and its build."""

    def __init__(self, work, index):
        self.src = os.path.join(work, "tree-%d" % index, "src-tree")
        self.build = os.path.join(work, "tree-%d" % index, "build")

    def prepare(self):
        os.makedirs(self.src, exist_ok=True)
        # The sources as they stand in the checkout; builds and git stay behind.
        Sync(self.src)
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            r = run(["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                     "-DWMARK_BENCH=OFF", "-DWMARK_WERROR=OFF"], ROOT)
            if r.returncode != 0:
                sys.exit(r.stdout)
        r = self.ninja()
        if r.returncode != 0:
            sys.exit("the unchanged tree does not build:\n" + r.stdout[-4000:])
        failed = self.suite()
        if failed:
            sys.exit("the unchanged tree fails: " + " ".join(failed))

    def ninja(self):
        return run(["ninja", "-C", self.build, "-j", "4", "wmark", "wmark_tests"], ROOT)

    def suite(self):
        """The tests that failed; ['(timeout)'] when the suite ran too long."""
        # The suite leaves its files under tests/tmp; hundreds of runs of it
        # would fill the disk.
        scratch = os.path.join(self.build, "tests", "tmp")
        shutil.rmtree(scratch, ignore_errors=True)
        try:
            return self.failed_tests()
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    def failed_tests(self):
        try:
            r = run([os.path.join(self.build, "tests", "wmark_tests"), "--gtest_brief=1"],
                    os.path.join(self.build, "tests"), timeout=300)
        except subprocess.TimeoutExpired:
            return ["(timeout)"]
        failed = sorted(set(re.findall(r"^\[  FAILED  \] (\S+?)(?:,|\s|$)", r.stdout, re.M)))
        if r.returncode != 0 and not failed:
            # The suite ended early: run it again in full to see which test
            # was running when it did.
            try:
                r = run([os.path.join(self.build, "tests", "wmark_tests")], os.path.join(self.build, "tests"), timeout=300)
            except subprocess.TimeoutExpired:
                return ["(exit %d, then a timeout)" % r.returncode]
            running = re.findall(r"^\[ RUN      \] (\S+)", r.stdout, re.M)
            failed = ["%s (exit %d)" % (running[-1] if running else "the suite", r.returncode)]
        return failed

    def plant(self, fault):
        ident, path, edits, what = fault[:4]
        target = os.path.join(self.src, path)
        with open(target) as f:
            original = f.read()
        planted = Planted(original, edits)
        if planted is None:
            return ("bad-site", ident, path)
        try:
            with open(target, "w") as f:
                f.write(planted)
            built = self.ninja()
            if built.returncode != 0:
                return ("no-build", ident, what)
            failed = self.suite()
        finally:
            with open(target, "w") as f:
                f.write(original)
        if failed:
            return ("killed", ident, " ".join(failed))
        if len(fault) > 4:
            if fault[4].startswith("left: "):
                return ("left", ident, fault[4][len("left: "):])
            return ("equivalent", ident, fault[4])
        return ("survived", ident, what)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", default="/tmp/wmark-faults-" + os.environ.get("USER", "user"))
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--only", default="")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    faults = FAULTS
    if args.only:
        wanted = set(args.only.split(","))
        faults = [f for f in FAULTS if f[0] in wanted]
    idents = [f[0] for f in FAULTS]
    if len(set(idents)) != len(idents):
        sys.exit("fault ids repeat")
    bad = BadSites(faults)
    if bad:
        sys.exit("sites missing or not unique: " + ", ".join(bad))
    if args.list:
        for ident, path, _, what, *_ in faults:
            print("%-32s %-36s %s" % (ident, path, what))
        return
    trees = [Tree(args.work, i) for i in range(max(1, args.jobs))]
    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(len(trees)) as pool:
        list(pool.map(Tree.prepare, trees))
    log("# %d faults, %d scratch tree(s), prepared in %.0f s" % (len(faults), len(trees), time.time() - started))
    free = list(trees)
    lock = threading.Lock()

    def one(fault):
        with lock:
            tree = free.pop()
        try:
            return tree.plant(fault)
        finally:
            with lock:
                free.append(tree)

    counts = {}
    with concurrent.futures.ThreadPoolExecutor(len(trees)) as pool:
        for outcome, ident, detail in pool.map(one, faults):
            counts[outcome] = counts.get(outcome, 0) + 1
            log("%-10s %-32s %s" % (outcome, ident, detail))
    log("# " + ", ".join("%s %d" % kv for kv in sorted(counts.items())) + " in %.0f s" % (time.time() - started))


if __name__ == "__main__":
    main()
