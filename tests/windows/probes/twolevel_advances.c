#include "common.h"
/* Built with -DQUALITY=3 (NONANTIALIASED_QUALITY) it writes
   out/twolevel_advances_q3.tsv: every size in two levels. */
#ifndef QUALITY
#define QUALITY 0
#define OUT_TABLE "out/twolevel_advances.tsv"
#else
#define OUT_TABLE "out/twolevel_advances_q3.tsv"
#endif
/* Two-level text (the sizes where a face's gasp table has no grey bit): the
   advances that GetTextExtentPoint32W, GetCharWidth32W and GGO_METRICS report,
   and where TextOutW puts each glyph, found by drawing the string and each
   prefix of it and taking the first column that the last glyph inks. */
static const wchar_t *faces[] = {L"Liberation Sans", L"Liberation Serif", L"Liberation Mono", L"DejaVu Sans"};
int wmain(void) {
    out_open(OUT_TABLE);
    const wchar_t *txt = L"Fq7 Draft WAVE";
    int n = (int)wcslen(txt);
    P("face\tweight\titalic\tppem\textent\tsumCharWidth\tsumCellInc\tcharWidths\tcellIncs\tinkLeft\n");
    for (int fi = 0; fi < 4; fi++) for (int st = 0; st < 3; st++) for (int ppem = 6; ppem <= 20; ppem++) {
        int weight = st == 1 ? 700 : 400, italic = st == 2;
        HFONT f = mkfont(faces[fi], -ppem, weight, italic, 0, 0, QUALITY);
        Dib d; dib_make(&d, 400, 60, 0xFF);
        HFONT of = SelectObject(d.dc, f);
        SetBkMode(d.dc, TRANSPARENT); SetTextColor(d.dc, 0); SetTextAlign(d.dc, 0);
        SIZE sz; GetTextExtentPoint32W(d.dc, txt, n, &sz);
        char cw[400] = "", ci[400] = "", il[400] = "";
        int sumW = 0, sumI = 0;
        MAT2 m = {{0,1},{0,0},{0,0},{0,1}};
        for (int i = 0; i < n; i++) {
            INT w; GetCharWidth32W(d.dc, txt[i], txt[i], &w);
            GLYPHMETRICS gm; GetGlyphOutlineW(d.dc, txt[i], GGO_METRICS, &gm, 0, NULL, &m);
            sumW += w; sumI += gm.gmCellIncX;
            sprintf(cw + strlen(cw), "%d,", w); sprintf(ci + strlen(ci), "%d,", gm.gmCellIncX);
            /* the leftmost inked column of glyph i alone, drawn after the prefix's advance as TextOutW places it */
            memset(d.bits, 0xFF, (size_t)d.stride * d.h);
            TextOutW(d.dc, 10, 10, txt, i + 1);
            static BYTE prev[400 * 60 * 3];
            int left = -1;
            /* compare with the prefix without glyph i */
            BYTE *now = malloc((size_t)d.stride * d.h); memcpy(now, d.bits, (size_t)d.stride * d.h);
            memset(d.bits, 0xFF, (size_t)d.stride * d.h);
            if (i) TextOutW(d.dc, 10, 10, txt, i);
            for (int x = 0; x < d.w && left < 0; x++) for (int y = 0; y < d.h; y++) {
                size_t o = (size_t)(d.h - 1 - y) * d.stride + x * 3;
                if (now[o] != d.bits[o]) { left = x - 10; break; }
            }
            free(now); (void)prev;
            sprintf(il + strlen(il), "%d,", left);
        }
        char fn[64]; wtoutf8(faces[fi], fn, 64);
        P("%s\t%d\t%d\t%d\t%ld\t%d\t%d\t%s\t%s\t%s\n", fn, weight, italic, ppem, sz.cx, sumW, sumI, cw, ci, il);
        SelectObject(d.dc, of); DeleteObject(f); dib_free(&d);
    }
    fclose(g_out); return 0;
}
