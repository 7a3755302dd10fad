#include "common.h"
/* Arabic in a face that has it (DejaVu Sans): what GetTextExtentPoint32W
   reports beside what TextOutW draws. For each text, height and weight:
     extent       GetTextExtentPoint32W cx
     charWidths   the sum of GetCharWidth32W over the characters (each one's
                  nominal glyph, unshaped)
     placement    GetCharacterPlacementW with GCP_REORDER | GCP_LIGATE |
                  GCP_GLYPHSHAPE: the width it returns, its glyph count and
                  the sum of its lpDx
     drawnAdvance how far TextOutW moves the current position (TA_UPDATECP)
     inkLeft, inkRight, inkWidth  the inked columns of the text drawn at
                  x = 20 (TA_LEFT | TA_TOP), relative to 20
     shaped       whether the drawing differs from the characters drawn one
                  by one at the advances GetCharWidth32W gives (isolated
                  forms, logical order): 1 when the drawn text is shaped or
                  reordered
   Writes out/arabic_extent.tsv. Hebrew and Latin in the same face are the
   yardstick: there the drawn advance and the extent agree. */
static const wchar_t *texts[] = {
    L"\x0633\x0631\x064A \x0644\x0644\x063A\x0627\x064A\x0629", /* the example's line */
    L"\x0645\x0633\x0648\x062F\x0629",                          /* one word */
    L"\x0633\x0631\x064A",                                      /* a short word */
    L"\x05E1\x05D5\x05D3\x05D9 \x05D1\x05D9\x05D5\x05EA\x05E8", /* Hebrew, right to left */
    L"Draft WAVE",
};
static const char *names[] = {"arabic_line", "arabic_word", "arabic_short", "hebrew_line", "latin"};
static const int heights[] = {40, 30, 150, -40};
static const int weights[] = {400, 700};

static void ink_span(Dib *d, int *left, int *right) {
    *left = -1; *right = -1;
    for (int x = 0; x < d->w; x++) for (int y = 0; y < d->h; y++) {
        BYTE *p = px(d, x, y);
        if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) {
            if (*left < 0) *left = x;
            *right = x;
            break;
        }
    }
}

int wmain(void) {
    out_open("out/arabic_extent.tsv");
    P("text\theight\tweight\tface\textent\tcharWidths\tplacementWidth\tglyphs\tsumDx\tdrawnAdvance\t"
      "inkLeft\tinkRight\tinkWidth\tshaped\n");
    const int nt = (int)(sizeof texts / sizeof texts[0]);
    for (int ti = 0; ti < nt; ti++)
        for (int hi = 0; hi < 4; hi++)
            for (int wi = 0; wi < 2; wi++) {
                const wchar_t *t = texts[ti];
                int n = (int)wcslen(t);
                HFONT f = mkfont(L"DejaVu Sans", heights[hi], weights[wi], 0, 0, 0, 0);
                Dib d;
                if (!dib_make(&d, 1600, 260, 0xFF)) return 1;
                HFONT of = SelectObject(d.dc, f);
                SetBkMode(d.dc, TRANSPARENT); SetTextColor(d.dc, 0);
                wchar_t face[LF_FACESIZE]; GetTextFaceW(d.dc, LF_FACESIZE, face);
                char faceUtf8[100]; wtoutf8(face, faceUtf8, sizeof faceUtf8);

                SIZE sz; GetTextExtentPoint32W(d.dc, t, n, &sz);
                int sumW = 0;
                for (int i = 0; i < n; i++) { INT w = 0; GetCharWidth32W(d.dc, t[i], t[i], &w); sumW += w; }

                GCP_RESULTSW gcp; memset(&gcp, 0, sizeof gcp);
                wchar_t glyphs[128]; int dx[128]; UINT order[128];
                gcp.lStructSize = sizeof gcp;
                gcp.lpGlyphs = glyphs; gcp.lpDx = dx; gcp.lpOrder = order; gcp.nGlyphs = 128;
                DWORD placed = GetCharacterPlacementW(d.dc, t, n, 0, &gcp,
                                                      GCP_REORDER | GCP_LIGATE | GCP_GLYPHSHAPE);
                int sumDx = 0;
                for (UINT i = 0; i < gcp.nGlyphs && i < 128; i++) sumDx += dx[i];

                SetTextAlign(d.dc, TA_UPDATECP | TA_LEFT | TA_TOP);
                MoveToEx(d.dc, 20, 20, NULL);
                TextOutW(d.dc, 0, 0, t, n);
                POINT cp; GetCurrentPositionEx(d.dc, &cp);
                int drawn = cp.x - 20;

                memset(d.bits, 0xFF, (size_t)d.stride * d.h);
                SetTextAlign(d.dc, TA_LEFT | TA_TOP);
                TextOutW(d.dc, 20, 20, t, n);
                int l, r; ink_span(&d, &l, &r);
                size_t bytes = (size_t)d.stride * d.h;
                BYTE *whole = malloc(bytes); memcpy(whole, d.bits, bytes);

                /* the characters one by one, unshaped, in logical order */
                memset(d.bits, 0xFF, bytes);
                int x = 20;
                for (int i = 0; i < n; i++) {
                    INT w = 0; GetCharWidth32W(d.dc, t[i], t[i], &w);
                    TextOutW(d.dc, x, 20, t + i, 1);
                    x += w;
                }
                int shaped = memcmp(whole, d.bits, bytes) != 0;
                free(whole);

                P("%s\t%d\t%d\t%s\t%ld\t%d\t%lu\t%u\t%d\t%d\t%d\t%d\t%d\t%d\n", names[ti], heights[hi],
                  weights[wi], faceUtf8, sz.cx, sumW, (unsigned long)(placed & 0xFFFF), gcp.nGlyphs, sumDx, drawn,
                  l < 0 ? -1 : l - 20, r < 0 ? -1 : r - 20, l < 0 ? 0 : r - l + 1, shaped);
                SelectObject(d.dc, of); DeleteObject(f); dib_free(&d);
            }
    fclose(g_out);
    return 0;
}
