#include "common.h"
/* Where turned text lands for reference points near zero, left of or above
   the bitmap: the string drawn with its reference point at (ref, ref) is
   compared with the same string drawn at (1100, 1100) on a large bitmap,
   and the shift (dx, dy) that makes the visible part of the first equal to
   the second is printed (with the pixels that still differ). 0 0 is where a
   positive reference point puts the text. */
static int g_a_w = 2400;
int wmain(void) {
    out_open("out/origin_truncation.tsv");
    int escs[] = {300, 1500, 2100, 3300, 900, 2700, 1800, 600, 1230, 450};
    int refs[] = {-101, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 63, 64};
    P("esc\tlfHeight\tascent\tref\tdx\tdy\tmismatch\tinked\n");
    for (int e = 0; e < 10; e++) for (int hi = 0; hi < 2; hi++) {
        int lfh = hi ? -150 : -151;
        HFONT f = mkfont(L"Liberation Sans", lfh, 400, 0, 0, escs[e], 0);
        Dib a; dib_make(&a, g_a_w, g_a_w, 0xFF);
        HFONT of = SelectObject(a.dc, f);
        SetBkMode(a.dc, TRANSPARENT); SetTextColor(a.dc, 0); SetTextAlign(a.dc, 0);
        TEXTMETRICW tm; GetTextMetricsW(a.dc, &tm);
        TextOutW(a.dc, 1100, 1100, L"HIH", 3);
        for (int r = 0; r < 14; r++) {
            Dib b; dib_make(&b, 300, 300, 0xFF);
            HFONT ob2 = SelectObject(b.dc, f);
            SetBkMode(b.dc, TRANSPARENT); SetTextColor(b.dc, 0); SetTextAlign(b.dc, 0);
            /* the reference point at (ref + 150, ref + 150) for refs >= 0 keeps
               them positive; refs below 0 are the point of the probe */
            int at = refs[r];
            TextOutW(b.dc, at, at, L"HIH", 3);
            int best = -1, bdx = 0, bdy = 0, inked = 0;
            for (int y = 0; y < b.h; y++) for (int x = 0; x < b.w; x++) if (px(&b, x, y)[0] != 0xFF) inked++;
            for (int sy = -2; sy <= 2; sy++) for (int sx = -2; sx <= 2; sx++) {
                int miss = 0;
                for (int y = 0; y < b.h; y++) for (int x = 0; x < b.w; x++) {
                    int ax = x - at + 1100 - sx, ay = y - at + 1100 - sy;
                    BYTE va = (ax >= 0 && ay >= 0 && ax < a.w && ay < a.h) ? px(&a, ax, ay)[0] : 0xFF;
                    if (va != px(&b, x, y)[0]) miss++;
                }
                if (best < 0 || miss < best) { best = miss; bdx = sx; bdy = sy; }
            }
            P("%d\t%d\t%ld\t%d\t%d\t%d\t%d\t%d\n", escs[e], lfh, tm.tmAscent, refs[r], bdx, bdy, best, inked);
            SelectObject(b.dc, ob2); dib_free(&b);
        }
        SelectObject(a.dc, of); DeleteObject(f); dib_free(&a);
    }
    fclose(g_out); return 0;
}
