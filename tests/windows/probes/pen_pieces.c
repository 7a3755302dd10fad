/* Wide-pen geometry of the platform, measured piece by piece.
 *
 * Build: x86_64-w64-mingw32-gcc -municode -O2 pen_pieces.c -o pen_pieces.exe -lgdi32
 * Run:   WINEDEBUG=-all WINEPREFIX=<prefix with the null graphics driver> wine pen_pieces.exe OUT.tsv
 *
 * Every case is drawn alone on a white 24-bit DIB section with a hollow brush
 * and written as its ink runs, one line per run: case, row, first and last
 * column (inclusive). The cases:
 *   region   CreateEllipticRgn(l, t, r, b) painted with a black brush: the round piece
 *   thin     Ellipse(l, t, r, b) with a cosmetic pen (width 1)
 *   ell      Ellipse(l, t, r, b) with a wide pen
 *   seg      a two-point Polyline with a wide pen (segment piece and two round pieces)
 *   quad     a four-point Polygon with a wide pen, as the system's boxes
 */
#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { W = 640, H = 640 };
static HDC dc;
static BYTE *bits;
static int stride;
static FILE *out;

static void clear(void) { memset(bits, 0xFF, (size_t)stride * H); }

static void dump(const char *tag) {
  GdiFlush();
  for (int y = 0; y < H; y++) {
    const BYTE *row = bits + (size_t)(H - 1 - y) * stride;
    int x = 0;
    while (x < W) {
      if (row[3 * x] == 0xFF && row[3 * x + 1] == 0xFF && row[3 * x + 2] == 0xFF) { x++; continue; }
      int first = x;
      while (x < W && !(row[3 * x] == 0xFF && row[3 * x + 1] == 0xFF && row[3 * x + 2] == 0xFF)) x++;
      fprintf(out, "%s\t%d\t%d\t%d\n", tag, y, first, x - 1);
    }
  }
  fprintf(out, "%s\tend\n", tag);
}

static HGDIOBJ pen(int width) { return SelectObject(dc, CreatePen(PS_SOLID, width, RGB(0, 0, 0))); }
static void unpen(HGDIOBJ old) { DeleteObject(SelectObject(dc, old)); }

static void region(int l, int t, int r, int b) {
  char tag[96];
  clear();
  HRGN rgn = CreateEllipticRgn(l, t, r, b);
  FillRgn(dc, rgn, (HBRUSH)GetStockObject(BLACK_BRUSH));
  DeleteObject(rgn);
  sprintf(tag, "region %d %d %d %d", l, t, r, b);
  dump(tag);
}

static void ellipse(int width, int l, int t, int r, int b) {
  char tag[96];
  clear();
  HGDIOBJ old = pen(width);
  Ellipse(dc, l, t, r, b);
  unpen(old);
  sprintf(tag, "%s %d %d %d %d %d", width <= 1 ? "thin" : "ell", width, l, t, r, b);
  dump(tag);
}

static void segment(int width, int x0, int y0, int x1, int y1) {
  char tag[96];
  POINT p[2] = {{x0, y0}, {x1, y1}};
  clear();
  HGDIOBJ old = pen(width);
  Polyline(dc, p, 2);
  unpen(old);
  sprintf(tag, "seg %d %d %d %d %d", width, x0, y0, x1, y1);
  dump(tag);
}

static void quad(int width, const POINT p[4]) {
  char tag[128];
  clear();
  HGDIOBJ old = pen(width);
  Polygon(dc, p, 4);
  unpen(old);
  sprintf(tag, "quad %d %ld %ld %ld %ld %ld %ld %ld %ld", width, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y,
          p[3].x, p[3].y);
  dump(tag);
}


static void polyregion(int mode, const POINT *p, int n) {
  char tag[256];
  int len;
  clear();
  HRGN rgn = CreatePolygonRgn(p, n, mode);
  FillRgn(dc, rgn, (HBRUSH)GetStockObject(BLACK_BRUSH));
  DeleteObject(rgn);
  len = sprintf(tag, "polyrgn %d", mode);
  for (int i = 0; i < n; i++) len += sprintf(tag + len, " %ld %ld", p[i].x, p[i].y);
  dump(tag);
}

/* The system's box: a rectangle of half-extents (hw, hh) turned by deg about (cx, cy), corners truncated. */
static void box(int width, double cx, double cy, double hw, double hh, int deg) {
  const double a = deg * 3.14159265358979323846 / 180.0, c = cos(a), s = sin(a);
  const double xs[4] = {-hw, hw, hw, -hw}, ys[4] = {-hh, -hh, hh, hh};
  POINT p[4];
  for (int i = 0; i < 4; i++) {
    p[i].x = (LONG)(cx + xs[i] * c + ys[i] * s);
    p[i].y = (LONG)(cy - xs[i] * s + ys[i] * c);
  }
  quad(width, p);
}

int wmain(int argc, wchar_t **argv) {
  out = _wfopen(argc > 1 ? argv[1] : L"pen_pieces.tsv", L"w");
  BITMAPINFO bi;
  memset(&bi, 0, sizeof bi);
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = W;
  bi.bmiHeader.biHeight = H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  dc = CreateCompatibleDC(NULL);
  void *p = NULL;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, NULL, 0);
  bits = (BYTE *)p;
  stride = (W * 3 + 3) & ~3;
  SelectObject(dc, bmp);
  LOGBRUSH lb = {BS_HOLLOW, 0, 0};
  SelectObject(dc, CreateBrushIndirect(&lb));

  /* The round piece of every width from 2 to 40, and a few other boxes. */
  for (int w = 2; w <= 40; w++) region(100 - w / 2, 100 - w / 2, 100 + (w + 1) / 2 + 1, 100 + (w + 1) / 2 + 1);
  for (int i = 1; i <= 30; i++) region(300, 300, 300 + i, 300 + (i * 7) % 23 + 1);

  /* Thin ellipses: small and odd boxes, circles of many sizes, a few large ones. */
  for (int i = 1; i <= 40; i++) ellipse(1, 50, 50, 50 + i, 50 + (i * 13) % 37 + 1);
  for (int d = 1; d <= 60; d++) ellipse(1, 100, 100, 100 + d, 100 + d);
  ellipse(1, 82, 82, 518, 518);
  ellipse(1, 82, 82, 519, 519);
  ellipse(1, 20, 200, 620, 420);
  ellipse(1, 200, 10, 430, 630);
  ellipse(1, -300, -200, 900, 800);

  /* Single segments: pens 2..9, 16, 17, 18, 25 in 24 directions and a few lengths. */
  static const int widths[] = {2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 25};
  for (unsigned k = 0; k < sizeof widths / sizeof *widths; k++) {
    const int w = widths[k];
    for (int deg = 0; deg < 360; deg += 15) {
      const double a = deg * 3.14159265358979323846 / 180.0;
      segment(w, 300, 300, (int)floor(300 + 200 * cos(a) + 0.5), (int)floor(300 - 200 * sin(a) + 0.5));
    }
    static const int steps[][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {-1, 0}, {0, -1},
                                   {2, 1}, {3, 7}, {-5, 2}, {7, -3}, {0, 0}};
    for (unsigned s = 0; s < sizeof steps / sizeof *steps; s++)
      segment(w, 300, 300, 300 + steps[s][0], 300 + steps[s][1]);
    for (int i = 0; i < 20; i++) {
      const int dx = (i * 37) % 41 - 20, dy = (i * 53) % 43 - 21;
      segment(w, 300, 300, 300 + dx * 9, 300 + dy * 9);
    }
  }

  /* Wide ellipses: circles and ellipses, the system's pens and others. */
  static const int ewidths[] = {2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 25};
  for (unsigned k = 0; k < sizeof ewidths / sizeof *ewidths; k++) {
    const int w = ewidths[k];
    ellipse(w, 82, 82, 518, 518);
    ellipse(w, 82, 82, 519, 519);
    ellipse(w, 100, 100, 130, 130);
    ellipse(w, 100, 100, 101, 101);
    ellipse(w, 100, 100, 104, 107);
    ellipse(w, 40, 200, 600, 430);
    ellipse(w, 250, 30, 371, 601);
    for (int d = 2; d <= 40; d += 3) ellipse(w, 200, 200, 200 + d, 200 + d);
    ellipse(w, -300, -200, 900, 800);
  }


  /* Polygon regions: parallelograms of a segment piece and a few triangles. */
  {
    static const int q[][8] = {{302, 301, 443, 160, 440, 157, 299, 298}, {302, 303, 475, 203, 473, 199, 300, 299},
                               {300, 300, 400, 300, 400, 305, 300, 305}, {300, 300, 305, 300, 305, 400, 300, 400},
                               {310, 300, 333, 371, 301, 383, 290, 320}, {300, 300, 350, 301, 351, 330, 299, 329}};
    for (unsigned i = 0; i < sizeof q / sizeof *q; i++) {
      POINT p[4];
      for (int j = 0; j < 4; j++) { p[j].x = q[i][2 * j]; p[j].y = q[i][2 * j + 1]; }
      polyregion(ALTERNATE, p, 4);
      polyregion(WINDING, p, 4);
    }
    POINT t[3] = {{300, 300}, {420, 347}, {333, 390}};
    polyregion(WINDING, t, 3);
    POINT t2[3] = {{300, 300}, {333, 390}, {420, 347}};
    polyregion(WINDING, t2, 3);
  }

  /* Boxes at 15 degree steps, pens 5 and 17 (and 4, 6). */
  static const int bwidths[] = {5, 17, 4, 6};
  for (unsigned k = 0; k < sizeof bwidths / sizeof *bwidths; k++)
    for (int deg = 0; deg < 360; deg += 15) {
      box(bwidths[k], 320, 320, 200, 93, deg);
      box(bwidths[k], 320.5, 319.5, 37, 11, deg);
    }
  fclose(out);
  return 0;
}
