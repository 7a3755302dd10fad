// The layout pass: the font height, the cosine and sine of the angle, the
// run of the text, the tile step, the anchor and the text origin; then the
// frame steps (or, for the tiled placement, the row step).
#include "render/exact_arithmetic.h"
#include "render/layout_steps.h"
#include "render/layout_trace.h"

namespace {

// A tenth longer than the run: an integer product by 11, then a division by
// 10 that truncates toward zero.
void StoreTileStep(WatermarkJob* job, const LayoutValues* values) {
  SetJobI32(job, kJob_tileStep, Div32(Mul32(values->textRunX, 11), 10));
  SetJobI32(job, kJob_tileStep + 4, Div32(Mul32(values->textRunY, 11), 10));
}

// One font height at right angles to the text: x from the sine, y from the
// cosine.
void StoreRowStep(WatermarkJob* job, const LayoutValues* values) {
  const double fh = static_cast<double>(values->fontHeightPx);
  SetJobI32(job, kJob_rowStep, TruncToInt32(fh * values->sinA));
  SetJobI32(job, kJob_rowStep + 4, TruncToInt32(fh * values->cosA));
}

// The page centre moved by the job's offsets, in canvas pixels. Only the
// offset term is cut to 16 bits; the page term is added in 32 bits.
POINT WatermarkAnchor(const WatermarkJob* job) {
  const std::int32_t resolution = JobResolution(job);
  POINT anchor{};
  if (JobScalingMode(job) <= 1) {
    anchor.x = Lo16(Div32(Mul32(JobOffsetX(job), resolution), 72)) + Div32(JobPageWidth(job), 2);
    anchor.y = Lo16(Div32(Mul32(JobOffsetY(job), resolution), 72)) + Div32(JobPageHeight(job), 2);
  } else {
    const std::uint32_t scalePercent = JobScalePercent(job);
    const auto percent = static_cast<std::int32_t>(scalePercent);
    // The page product is read as unsigned and halved again after the
    // percent: U(page x percent) / 200.
    const std::uint32_t pageX = static_cast<std::uint32_t>(static_cast<std::int32_t>(JobPageWidth(job))) * scalePercent;
    const std::uint32_t pageY = static_cast<std::uint32_t>(static_cast<std::int32_t>(JobPageHeight(job))) * scalePercent;
    anchor.x = Lo16(Div32(Mul32(Mul32(JobOffsetX(job), percent), resolution), 7200)) +
               static_cast<std::int32_t>(pageX / 200u);
    anchor.y = Lo16(Div32(Mul32(Mul32(JobOffsetY(job), percent), resolution), 7200)) +
               static_cast<std::int32_t>(pageY / 200u);
  }
  return anchor;
}

}  // namespace

std::int32_t FontHeightPx(const WatermarkJob* job) { return Div32(Mul32(JobFontSize(job), JobResolution(job)), 72); }

void LayoutWatermark(WatermarkJob* job, HDC dc, int textWidth) {
  LayoutValues values{};
  values.textWidth = textWidth;

  // 1. The font height in pixels, as the font was asked for.
  values.fontHeightPx = FontHeightPx(job);

  // 2. Cosine and sine from the table; the sine is the cosine of 90 - angle.
  const int angle = JobAngle(job);
  values.cosA = DegreeCosine(angle);
  values.sinA = DegreeCosine(90 - angle);

  // 3. The run of the text along its line, and from it the tile step.
  values.textRunX = TruncToInt32(static_cast<double>(textWidth) * values.cosA);
  values.textRunY = TruncToInt32(static_cast<double>(textWidth) * values.sinA);
  StoreTileStep(job, &values);

  // 4. The anchor.
  values.anchor = WatermarkAnchor(job);

  // 5. The text origin: the point halfway along the text and two thirds of
  //    the font height below the top of its cell falls on the anchor. The
  //    divisor is 1.5 exactly, applied after the product.
  values.halfRunX = Div32(values.textRunX, 2);
  values.halfRunY = Div32(values.textRunY, 2);
  const double fh = static_cast<double>(values.fontHeightPx);
  const std::int32_t heightAcross = TruncToInt32(fh * values.sinA / 1.5);
  const std::int32_t heightDown = TruncToInt32(fh * values.cosA / 1.5);
  SetJobTextOrigin(job, Lo16(Sub32(Sub32(values.anchor.x, values.halfRunX), heightAcross)),
                   Lo16(Sub32(Add32(values.anchor.y, values.halfRunY), heightDown)));

  if (LayoutTrace* trace = CurrentLayoutTrace()) {
    trace->textWidth = textWidth;
    trace->fontHeightPx = values.fontHeightPx;
    trace->angle = angle;
    trace->cosA = values.cosA;
    trace->sinA = values.sinA;
    trace->textRunX = values.textRunX;
    trace->textRunY = values.textRunY;
    trace->anchor = values.anchor;
    trace->textOriginBeforeShift = POINT{JobTextOriginX(job), JobTextOriginY(job)};
  }

  // 6. A brush that paints nothing: frames are outlined, never filled.
  HBRUSH hollowBrush = nullptr;
  HGDIOBJ previousBrush = SelectHollowBrush(dc, &hollowBrush);

  // 7. The frame quads, built for every job whether a frame is drawn or not.
  Quad frameQuad{};
  Quad innerQuad{};
  BuildFrameQuads(job, &values, &frameQuad, &innerQuad);

  // 8. Edge placement moves the frame quads and the text origin together.
  PlaceAtEdge(job, &frameQuad, &innerQuad);

  // 9. The tiled placement computes its row step where the others draw.
  if (JobPlacement(job) == kPlacementTiled) {
    StoreRowStep(job, &values);
  } else {
    DrawFrame(dc, job, &frameQuad, &innerQuad);
  }

  // 10. The hollow brush goes.
  ReleaseHollowBrush(dc, previousBrush, hollowBrush);
}
