#define PROBE_FONT_FILES
#include "common.h"
/* Which face the platform realises for a face name and a weight between the
   four styles, upright and italic, and whether it emboldens or slants it.

   For every face name, weight 0..1000 in steps of 100 and italic 0/1 at
   lfHeight -40: GetTextFaceW, the outline metrics' family, style and full
   name, tmWeight and tmItalic, the font file (GetFontData's whole-file size
   and the head table's checkSumAdjustment, matched against the .ttf files of
   the font folders below, read through the Z: drive), the advance of 'H',
   the black box of 'l' (GGO_METRICS) and a hash of "Hamburgefonstiv" drawn
   on a white DIB section. Rows that realise one file with one advance, black
   box and hash are drawn alike; which of them is the file's own drawing is
   worked out by weight_faces.py. Writes out/weight_faces.tsv, and
   out/weight_faces_more.tsv (below). */
static const wchar_t *faces[] = {
    L"DejaVu Sans", L"DejaVu Serif", L"DejaVu Sans Light", L"DejaVu Sans Condensed",
    L"DejaVu Serif Condensed", L"Noto Sans", L"Noto Sans Light",
};
static const wchar_t *folders[] = {
    L"Z:\\usr\\share\\fonts\\truetype\\dejavu", L"Z:\\usr\\share\\fonts\\truetype\\liberation2",
    L"Z:\\usr\\share\\fonts\\truetype\\noto",
};

static void otm_string(OUTLINETEXTMETRICW *otm, PSTR offset, char *out, int n) {
    wtoutf8((const wchar_t *)((BYTE *)otm + (size_t)offset), out, n);
}

static void row(const wchar_t *name, int weight, int italic) {
    const wchar_t *sample = L"Hamburgefonstiv";
    HFONT font = mkfont(name, -40, weight, italic, 0, 0, 0);
    Dib d;
    memset(&d, 0, sizeof d);
    dib_make(&d, 480, 80, 0xFF);
    HFONT old = SelectObject(d.dc, font);
    wchar_t got[LF_FACESIZE];
    GetTextFaceW(d.dc, LF_FACESIZE, got);
    char request[64], facename[64], family[128] = "", style[128] = "", full[128] = "";
    wtoutf8(name, request, 64);
    wtoutf8(got, facename, 64);
    UINT need = GetOutlineTextMetricsW(d.dc, 0, NULL);
    OUTLINETEXTMETRICW *otm = need ? malloc(need) : NULL;
    int tmWeight = -1, tmItalic = -1;
    if (otm && GetOutlineTextMetricsW(d.dc, need, otm)) {
        otm_string(otm, otm->otmpFamilyName, family, 128);
        otm_string(otm, otm->otmpStyleName, style, 128);
        otm_string(otm, otm->otmpFullName, full, 128);
        tmWeight = otm->otmTextMetrics.tmWeight;
        tmItalic = otm->otmTextMetrics.tmItalic;
    }
    free(otm);
    DWORD size = GetFontData(d.dc, 0, 0, NULL, 0);
    BYTE head[12];
    DWORD checksum = GetFontData(d.dc, 0x64616568 /* 'head' */, 0, head, 12) == 12 ? be32(head + 8) : 0;
    INT advance = 0;
    GetCharWidth32W(d.dc, L'H', L'H', &advance);
    MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm;
    GetGlyphOutlineW(d.dc, L'l', GGO_METRICS, &gm, 0, NULL, &identity);
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, 0);
    SetTextAlign(d.dc, 0);
    TextOutW(d.dc, 10, 10, sample, (int)wcslen(sample));
    GdiFlush();
    unsigned long long hash = 1469598103934665603ull;
    for (size_t k = 0; k < (size_t)d.stride * d.h; k++) hash = (hash ^ d.bits[k]) * 1099511628211ull;
    P("%s\t%d\t%d\t%s\t%s\t%s\t%s\t%d\t%d\t%s\t%d\t%ux%u\t%016llx\n", request, weight, italic, facename,
      family, style, full, tmWeight, tmItalic, file_of(size, checksum), advance, gm.gmBlackBoxX,
      gm.gmBlackBoxY, hash);
    SelectObject(d.dc, old);
    DeleteObject(font);
    dib_free(&d);
}

/* Full names, names of no family, names in other cases, and every weight of
   two families for the edges of the weight ranges: out/weight_faces_more.tsv. */
static const wchar_t *more_names[] = {
    L"DejaVu Sans ExtraLight", L"DejaVu Sans Bold", L"DejaVu Sans Oblique", L"DejaVu Sans Condensed Bold",
    L"DejaVu Serif Bold Italic", L"DejaVu Sans Book", L"DejaVu Sans Mono", L"dejavu sans light", L"DEJAVU SERIF",
    L"dejavu sans bold",
};

int wmain(void) {
    for (unsigned i = 0; i < sizeof folders / sizeof *folders; i++) scan_folder(folders[i]);
    out_open("out/weight_faces.tsv");
    P("request\tweight\titalic\tfacename\totmFamily\totmStyle\totmFull\ttmWeight\ttmItalic\tfile\tadvH\tblackL\thash\n");
    for (unsigned fi = 0; fi < sizeof faces / sizeof *faces; fi++)
        for (int weight = 0; weight <= 1000; weight += 100)
            for (int italic = 0; italic <= 1; italic++) row(faces[fi], weight, italic);
    fclose(g_out);
    out_open("out/weight_faces_more.tsv");
    P("request\tweight\titalic\tfacename\totmFamily\totmStyle\totmFull\ttmWeight\ttmItalic\tfile\tadvH\tblackL\thash\n");
    for (unsigned fi = 0; fi < sizeof more_names / sizeof *more_names; fi++)
        for (int weight = 0; weight <= 1000; weight += 100)
            for (int italic = 0; italic <= 1; italic++) row(more_names[fi], weight, italic);
    for (int weight = -10; weight <= 1010; weight++) {
        row(L"DejaVu Sans", weight, 0);
        row(L"DejaVu Sans Light", weight, 0);
    }
    fclose(g_out);
    return 0;
}
