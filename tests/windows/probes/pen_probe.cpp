// wmark_pen_probe: the figures of wide and thin pens, for comparing the
// Windows build's drawing with the portable one figure by figure.
//
//   wmark_pen_probe > FIGURES.tsv
//
// Draws each figure alone on a white 640 x 640 24-bit DIB section with a
// hollow brush and prints its ink as runs, one line per run: figure, row,
// first and last column (inclusive), and a line "figure<TAB>end" after each.
// The figures: thin and wide ellipses and circles (up to 40,601 pixels
// across, crossing the bitmap), single segments (a
// two-point Polygon), and the frame boxes turned in 15 degree steps with the
// pens of 5 and 17 pixels and a few others.
//
// Built into both trees from the same source; the windows tests run the
// .exe under Wine and the native one directly, and compare the lines.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr int kSize = 640;

class Canvas {
 public:
  Canvas() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSize;
    info.bmiHeader.biHeight = kSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<unsigned char*>(bits);
    oldBitmap_ = SelectObject(dc_, bitmap_);
    const LOGBRUSH hollow{BS_HOLLOW, 0, 0};
    brush_ = CreateBrushIndirect(&hollow);
    oldBrush_ = SelectObject(dc_, brush_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas() {
    SelectObject(dc_, oldBrush_);
    DeleteObject(brush_);
    SelectObject(dc_, oldBitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  [[nodiscard]] bool Ready() const { return bits_ != nullptr; }

  template <class Shape>
  void Draw(const std::string& name, int penWidthPx, Shape shape) {
    std::memset(bits_, 0xFF, static_cast<std::size_t>(Stride()) * kSize);
    HPEN pen = CreatePen(PS_SOLID, penWidthPx, 0);
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    shape(dc_);
    SelectObject(dc_, oldPen);
    DeleteObject(pen);
    GdiFlush();
    for (int y = 0; y < kSize; ++y) {
      const unsigned char* row = bits_ + static_cast<std::ptrdiff_t>(kSize - 1 - y) * Stride();
      const auto ink = [row](int x) { return row[3 * x] != 0xFF || row[3 * x + 1] != 0xFF || row[3 * x + 2] != 0xFF; };
      for (int x = 0; x < kSize;) {
        if (!ink(x)) {
          ++x;
          continue;
        }
        const int first = x;
        while (x < kSize && ink(x)) ++x;
        std::printf("%s\t%d\t%d\t%d\n", name.c_str(), y, first, x - 1);
      }
    }
    std::printf("%s\tend\n", name.c_str());
  }

 private:
  static int Stride() { return (kSize * 3 + 3) & ~3; }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HBRUSH brush_ = nullptr;
  HGDIOBJ oldBrush_ = nullptr;
  unsigned char* bits_ = nullptr;
};

std::string Name(const char* kind, std::initializer_list<long> values) {
  std::string name = kind;
  for (const long v : values) {
    name += ' ';
    name += std::to_string(v);
  }
  return name;
}

void DrawEllipse(Canvas& canvas, int w, int l, int t, int r, int b) {
  canvas.Draw(Name(w <= 1 ? "thin" : "ell", {w, l, t, r, b}), w, [&](HDC dc) { Ellipse(dc, l, t, r, b); });
}

void DrawPolygon(Canvas& canvas, const char* kind, int w, const std::vector<POINT>& points) {
  std::string name = Name(kind, {w});
  for (const POINT& p : points) {
    name += ' ';
    name += std::to_string(p.x);
    name += ' ';
    name += std::to_string(p.y);
  }
  canvas.Draw(name, w, [&](HDC dc) { Polygon(dc, points.data(), static_cast<int>(points.size())); });
}

// A box as the frame draws it: half-extents (hw, hh) turned by deg about
// (cx, cy), each corner truncated toward zero.
std::vector<POINT> TurnedBox(double cx, double cy, double hw, double hh, int deg) {
  const double a = deg * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
  const double xs[4] = {-hw, hw, hw, -hw}, ys[4] = {-hh, -hh, hh, hh};
  std::vector<POINT> points(4);
  for (int i = 0; i < 4; ++i) {
    points[i].x = static_cast<LONG>(cx + xs[i] * c + ys[i] * s);
    points[i].y = static_cast<LONG>(cy - xs[i] * s + ys[i] * c);
  }
  return points;
}

}  // namespace

int main() {
  Canvas canvas;
  if (!canvas.Ready()) return 1;

  // Thin ellipses: small and odd boxes, circles of many sizes, large ones.
  for (int i = 1; i <= 40; ++i) DrawEllipse(canvas, 1, 50, 50, 50 + i, 50 + (i * 13) % 37 + 1);
  for (int d = 1; d <= 60; ++d) DrawEllipse(canvas, 1, 100, 100, 100 + d, 100 + d);
  DrawEllipse(canvas, 1, 82, 82, 518, 518);
  DrawEllipse(canvas, 1, 82, 82, 519, 519);
  DrawEllipse(canvas, 1, 20, 200, 620, 420);
  DrawEllipse(canvas, 1, 200, 10, 430, 630);

  // Single segments in 24 directions, unit steps and a few other lengths.
  for (const int w : {2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 25}) {
    for (int deg = 0; deg < 360; deg += 15) {
      const double a = deg * std::numbers::pi / 180.0;
      DrawPolygon(canvas, "seg", w,
                  {{300, 300},
                   {static_cast<LONG>(std::floor(300 + 200 * std::cos(a) + 0.5)),
                    static_cast<LONG>(std::floor(300 - 200 * std::sin(a) + 0.5))}});
    }
    const int steps[][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {-1, 0},
                            {0, -1}, {2, 1}, {3, 7}, {-5, 2}, {7, -3}, {0, 0}};
    for (const auto& step : steps) DrawPolygon(canvas, "seg", w, {{300, 300}, {300 + step[0], 300 + step[1]}});
    for (int i = 0; i < 20; ++i) {
      const int dx = (i * 37) % 41 - 20, dy = (i * 53) % 43 - 21;
      DrawPolygon(canvas, "seg", w, {{300, 300}, {300 + dx * 9, 300 + dy * 9}});
    }
  }

  // Wide ellipses and circles.
  for (const int w : {2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 25}) {
    DrawEllipse(canvas, w, 82, 82, 518, 518);
    DrawEllipse(canvas, w, 82, 82, 519, 519);
    DrawEllipse(canvas, w, 100, 100, 130, 130);
    DrawEllipse(canvas, w, 100, 100, 101, 101);
    DrawEllipse(canvas, w, 100, 100, 104, 107);
    DrawEllipse(canvas, w, 40, 200, 600, 430);
    DrawEllipse(canvas, w, 250, 30, 371, 601);
    for (int d = 2; d <= 40; d += 3) DrawEllipse(canvas, w, 200, 200, 200 + d, 200 + d);
    DrawEllipse(canvas, w, -300, -200, 900, 800);
    DrawEllipse(canvas, w, -100, 150, 700, 950);
  }
  // Boxes one to three pixels wide or high, and narrow ones whose outline
  // stops short of their ends.
  for (const int w : {1, 5, 17}) {
    for (const auto& box : {std::array{100, 100, 101, 109}, std::array{100, 100, 109, 101},
                            std::array{100, 100, 102, 109}, std::array{100, 100, 109, 102},
                            std::array{100, 100, 102, 102}, std::array{100, 100, 103, 115},
                            std::array{100, 100, 130, 103}, std::array{100, 100, 105, 140}}) {
      DrawEllipse(canvas, w, box[0], box[1], box[2], box[3]);
    }
  }
  // Large circles across the bitmap, with the system's pens.
  for (const int w : {5, 17}) {
    DrawEllipse(canvas, w, -700, -700, 1300, 1300);
    DrawEllipse(canvas, w, -1500, 100, 620, 2220);
    DrawEllipse(canvas, w, 300, -5000, 10300, 5000);
    DrawEllipse(canvas, w, -39000, -19700, 601, 20901);
  }

  // The frame boxes in 15 degree steps.
  for (const int w : {5, 17, 4, 6}) {
    for (int deg = 0; deg < 360; deg += 15) {
      DrawPolygon(canvas, "quad", w, TurnedBox(320, 320, 200, 93, deg));
      DrawPolygon(canvas, "quad", w, TurnedBox(320.5, 319.5, 37, 11, deg));
    }
  }
  return 0;
}
