/* The platform's ring of a 17-pixel pen around a circle of a huge radius
 * (default 22 million pixels) whose rightmost or topmost point lies on a
 * 640 x 640 bitmap. Same output format as pen_pieces.c.
 *
 * Build: x86_64-w64-mingw32-gcc -municode -O2 huge_circle.c -o huge_circle.exe -lgdi32
 * Run:   wine huge_circle.exe OUT.tsv [RADIUS]
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int wmain(int argc, wchar_t **argv) {
  enum { W = 640, H = 640 };
  FILE *out = _wfopen(argc > 1 ? argv[1] : L"huge_circle.tsv", L"w");
  BITMAPINFO bi;
  memset(&bi, 0, sizeof bi);
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = W;
  bi.bmiHeader.biHeight = H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  HDC dc = CreateCompatibleDC(NULL);
  void *p = NULL;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, NULL, 0);
  BYTE *bits = (BYTE *)p;
  const int stride = (W * 3 + 3) & ~3;
  SelectObject(dc, bmp);
  LOGBRUSH lb = {BS_HOLLOW, 0, 0};
  SelectObject(dc, CreateBrushIndirect(&lb));
  const int r = argc > 2 ? _wtoi(argv[2]) : 22000000;
  const int boxes[][4] = {{-2 * r + 50, 320 - r, 50, 320 + r}, {320 - r, 100, 320 + r, 100 + 2 * r}};
  for (int i = 0; i < 2; i++) {
    memset(bits, 0xFF, (size_t)stride * H);
    HGDIOBJ old = SelectObject(dc, CreatePen(PS_SOLID, 17, 0));
    Ellipse(dc, boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
    DeleteObject(SelectObject(dc, old));
    GdiFlush();
    char tag[96];
    sprintf(tag, "ell 17 %d %d %d %d", boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
    for (int y = 0; y < H; y++) {
      const BYTE *row = bits + (size_t)(H - 1 - y) * stride;
      for (int x = 0; x < W;) {
        if (row[3 * x] == 0xFF && row[3 * x + 1] == 0xFF && row[3 * x + 2] == 0xFF) { x++; continue; }
        int first = x;
        while (x < W && !(row[3 * x] == 0xFF && row[3 * x + 1] == 0xFF && row[3 * x + 2] == 0xFF)) x++;
        fprintf(out, "%s\t%d\t%d\t%d\n", tag, y, first, x - 1);
      }
    }
    fprintf(out, "%s\tend\n", tag);
    fflush(out);
  }
  fclose(out);
  return 0;
}
