#include "workloads.h"

namespace wmark::bench {

namespace {

// Paper sizes in pixels (the default job's page is A4 at 300 dpi).
constexpr int kA3Width600 = 7016, kA3Height600 = 9920;
constexpr int kLetterWidth300 = 2550, kLetterHeight300 = 3300;

// The 64 units that fill the text field (no NUL inside the record's text).
constexpr char16_t kLongText[] = u"CONFIDENTIAL - INTERNAL USE ONLY - DO NOT COPY OR FORWARD - 2024";
static_assert(sizeof kLongText / sizeof kLongText[0] == kJobTextUnits + 1, "the long text fills the field");

struct Settings {
  int resolution = kDefaultJobResolution;
  int pageWidth = kDefaultJobPageWidth;
  int pageHeight = kDefaultJobPageHeight;
  std::uint8_t orientation = 0;
  int fontSize = kDefaultJobFontSize;
  int angle = 0;
  std::u16string text = u"CONFIDENTIAL";
  std::int16_t placement = kPlacementAnchor;
  std::int16_t frameStyle = kFrameNone;
};

// A job as a printing application would hand it over: the default job (the
// canvas is the page, a mid grey-blue with distinct R, G and B, Liberation
// Sans regular) with the workload's settings.
WatermarkJob MakeJob(const Settings& s) {
  WatermarkJob job = DefaultJob();
  SetJobOrientation(&job, s.orientation);
  SetJobResolution(&job, s.resolution);
  SetPage(&job, s.pageWidth, s.pageHeight);
  SetCanvas(&job, s.pageWidth, s.pageHeight);
  SetJobFontSize(&job, static_cast<std::uint16_t>(s.fontSize));
  SetJobStoredAngle(&job, static_cast<std::int16_t>(s.angle));
  SetText(&job, s.text);
  SetJobPlacement(&job, s.placement);
  SetJobFrameStyle(&job, s.frameStyle);
  return job;
}

}  // namespace

std::vector<Workload> AllWorkloads() {
  std::vector<Workload> all;

  Settings single;
  single.fontSize = 72;
  single.angle = 30;
  all.push_back({"a4_single", "A4 300 dpi, 72 pt at the anchor, 30 deg", MakeJob(single)});

  Settings framed;
  framed.fontSize = 48;
  framed.text = u"DRAFT";
  framed.placement = kPlacementBottomRight;
  framed.frameStyle = kFrameBox;
  all.push_back({"a4_box_edge", "A4 300 dpi, 48 pt boxed, bottom-right edge", MakeJob(framed)});

  Settings letter;
  letter.pageWidth = kLetterWidth300;
  letter.pageHeight = kLetterHeight300;
  letter.orientation = 1;
  letter.fontSize = 60;
  letter.angle = 45;
  letter.frameStyle = kFrameCircle;
  all.push_back({"letter_turned", "Letter 300 dpi quarter-turned, 60 pt circled, 45 deg", MakeJob(letter)});

  Settings tiled30;
  tiled30.placement = kPlacementTiled;
  tiled30.angle = 30;
  all.push_back({"a4_tiled_30", "A4 300 dpi tiled, 36 pt, 30 deg", MakeJob(tiled30)});

  Settings tiledLong;
  tiledLong.placement = kPlacementTiled;
  tiledLong.text = kLongText;
  all.push_back({"a4_tiled_0_long", "A4 300 dpi tiled, 36 pt, 0 deg, 64 characters", MakeJob(tiledLong)});

  Settings a3;
  a3.resolution = 600;
  a3.pageWidth = kA3Width600;
  a3.pageHeight = kA3Height600;
  a3.placement = kPlacementTiled;
  a3.angle = -45;
  all.push_back({"a3_600_tiled_m45", "A3 600 dpi tiled, 36 pt, -45 deg", MakeJob(a3)});

  // The worst case for the number of copies: a 2-point font at 72 dpi is a
  // 2-pixel cell, and at any angle from 1 to 60 degrees the row step is one
  // pixel down.
  Settings tiny;
  tiny.resolution = 72;
  tiny.fontSize = 2;
  tiny.placement = kPlacementTiled;
  tiny.angle = 10;
  tiny.text = u"WATERMARK";
  all.push_back({"a4_tiny_tiled", "A4 page at 72 dpi tiled, 2 pt (2 px cell), 10 deg", MakeJob(tiny)});

  // Tile steps far larger than the canvas: the pattern bitmap's extent is
  // gigabytes, of which only the canvas-sized window is drawn.
  Settings huge;
  huge.pageWidth = 400;
  huge.pageHeight = 300;
  huge.fontSize = 9000;
  huge.placement = kPlacementTiled;
  huge.angle = 45;
  all.push_back({"small_tiled_9000pt", "400 x 300 at 300 dpi tiled, 9000 pt, 45 deg", MakeJob(huge)});

  Settings far;
  far.resolution = 72000;
  far.placement = kPlacementTiled;
  far.angle = 30;
  all.push_back({"a4_tiled_res72000", "A4 canvas tiled at resolution 72000, 36 pt, 30 deg", MakeJob(far)});

  // What a process pays before and around its pixels: one pixel of canvas.
  Settings dot;
  dot.pageWidth = 1;
  dot.pageHeight = 1;
  all.push_back({"one_pixel", "1 x 1 canvas, 36 pt, at the anchor", MakeJob(dot)});

  return all;
}

CanvasGeometry CanvasOf(const WatermarkJob& job) {
  WatermarkJob turned = job;
  SwapQuarterTurnExtents(&turned);
  CanvasGeometry g;
  g.rowWidthPx = (JobCanvasWidth(&turned) + 3) / 4 * 4;
  g.heightPx = JobCanvasHeight(&turned);
  if (g.rowWidthPx > 0 && g.heightPx > 0) {
    g.fileBytes = 40 + static_cast<std::uint64_t>(g.rowWidthPx) * static_cast<std::uint64_t>(g.heightPx) * 3;
  } else {
    g.fileBytes = 40;
  }
  return g;
}

}  // namespace wmark::bench
