#include "common.h"
/* Whether an escapement and the same angle a turn away draw the same pixels:
   the string drawn with each escapement of a pair at the same reference
   point, and the pixels that differ counted. */
int wmain(void) {
    out_open("out/escapement_equivalence.tsv");
    int pairs[][2] = {{-1200, 2400}, {-300, 3300}, {-1500, 2100}, {-450, 3150}, {-600, 3000}, {-900, 2700},
                      {-3300, 300}, {3900, 300}, {4800, 1200}, {-2400, 1200}, {-3000, 600}, {7200, 0}};
    P("escA\tescB\tlfHeight\tdiffering\tinkedA\n");
    for (int p = 0; p < 12; p++) for (int hi = 0; hi < 2; hi++) {
        int lfh = hi ? -150 : 64;
        Dib d[2];
        for (int k = 0; k < 2; k++) {
            dib_make(&d[k], 1200, 1200, 0xFF);
            HFONT f = mkfont(L"Liberation Sans", lfh, 400, 0, 0, pairs[p][k], 0);
            HFONT of = SelectObject(d[k].dc, f);
            SetBkMode(d[k].dc, TRANSPARENT); SetTextColor(d[k].dc, 0); SetTextAlign(d[k].dc, 0);
            TextOutW(d[k].dc, 600, 600, L"CONFIDENTIAL draft", 18);
            SelectObject(d[k].dc, of); DeleteObject(f);
        }
        int diff = 0, ink = 0;
        for (int y = 0; y < 1200; y++) for (int x = 0; x < 1200; x++) {
            diff += memcmp(px(&d[0], x, y), px(&d[1], x, y), 3) != 0;
            ink += px(&d[0], x, y)[0] != 0xFF;
        }
        P("%d\t%d\t%d\t%d\t%d\n", pairs[p][0], pairs[p][1], lfh, diff, ink);
        dib_free(&d[0]); dib_free(&d[1]);
    }
    fclose(g_out); return 0;
}
