#include "common.h"
#include <math.h>
/* Where two glyph images of one string overlap: the string drawn by one
   TextOutW, and the same glyphs drawn one TextOutW each at the pens that
   TextOutW uses (trunc of the advance sum times cos and sin), over a grey
   background. Equal bitmaps mean the platform blends glyph after glyph;
   the pixels that two glyphs ink (the string is of combining marks with
   no advance, drawn over their bases) are counted from a third series of draws
   (each glyph alone on white). */
int wmain(void) {
    out_open("out/overlap_blend.tsv");
    const wchar_t *txt = L"A\x0336B\x0336o\x0336W\x0338";  /* marks with no advance over their bases */
    int n = (int)wcslen(txt);
    int escs[] = {0, 1230, 2530, 450, 3330};
    P("esc\tlfHeight\tdiffering\tinkedByTwo\tinked\n");
    for (int e = 0; e < 5; e++) for (int hi = 0; hi < 2; hi++) {
        int lfh = hi ? -120 : -37;
        HFONT f = mkfont(L"Liberation Sans", lfh, 400, 0, 0, escs[e], 0);
        Dib s, g, one;
        dib_make(&s, 1600, 1600, 0x80); dib_make(&g, 1600, 1600, 0x80); dib_make(&one, 1600, 1600, 0xFF);
        static unsigned char count[1600 * 1600];
        memset(count, 0, sizeof count);
        Dib *all[3] = {&s, &g, &one};
        for (int k = 0; k < 3; k++) {
            SelectObject(all[k]->dc, f); SetBkMode(all[k]->dc, TRANSPARENT);
            SetTextColor(all[k]->dc, 0x2050E0); SetTextAlign(all[k]->dc, 0);
        }
        TextOutW(s.dc, 800, 800, txt, n);
        double t = escs[e] * 3.14159265358979323846 / 1800, c = cos(t), sn = sin(t);
        int sum = 0;
        for (int i = 0; i < n; i++) {
            int x = 800 + (int)trunc(sum * c), y = 800 - (int)trunc(sum * sn);
            TextOutW(g.dc, x, y, txt + i, 1);
            memset(one.bits, 0xFF, (size_t)one.stride * one.h);
            TextOutW(one.dc, x, y, txt + i, 1);
            for (int yy = 0; yy < 1600; yy++) for (int xx = 0; xx < 1600; xx++)
                if (px(&one, xx, yy)[0] != 0xFF) count[yy * 1600 + xx]++;
            INT w; GetCharWidth32W(s.dc, txt[i], txt[i], &w); sum += w;
        }
        int diff = 0, two = 0, ink = 0;
        for (int y = 0; y < 1600; y++) for (int x = 0; x < 1600; x++) {
            diff += memcmp(px(&s, x, y), px(&g, x, y), 3) != 0;
            two += count[y * 1600 + x] > 1; ink += count[y * 1600 + x] > 0;
        }
        P("%d\t%d\t%d\t%d\t%d\n", escs[e], lfh, diff, two, ink);
        dib_free(&s); dib_free(&g); dib_free(&one); DeleteObject(f);
    }
    fclose(g_out); return 0;
}
