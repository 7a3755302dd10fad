#define PROBE_FONT_FILES
#include "common.h"
/* Which face the platform realises for a face name and a character set.

   For every face name below and every character set (the defined ones and
   a few values no set has), at lfHeight -40, weight 400, upright:
   GetTextFaceW, GetTextCharset, the metrics (ascent, descent, average
   width), the font file (GetFontData's size and the head table's
   checkSumAdjustment, matched against the .ttf/.otf/.ttc files of the font
   folders, read through the Z: drive), the extent of each sample text and a
   hash of it drawn on a white DIB section. The hash of a row against the
   hash of the same name at ANSI_CHARSET tells whether the character set
   changed what is drawn. Writes out/charset_faces.tsv (or the path given
   as the first argument, for runs in other prefixes). */
static const wchar_t *faces[] = {
    L"Arial", L"Times New Roman", L"Courier New", L"Liberation Sans", L"Liberation Serif",
    L"Liberation Mono", L"DejaVu Sans", L"DejaVu Serif", L"DejaVu Sans Mono", L"Droid Sans Fallback",
    L"NanumGothic", L"Loma", L"Lohit Devanagari", L"Nimbus Sans", L"NoSuchFace", L"",
};
static const int charsets[] = {0, 1, 2, 77, 128, 129, 130, 134, 136, 161, 162, 163, 177, 178, 186, 204,
                               222, 238, 255, 3, 100, 200};
static const wchar_t *samples[] = {L"Draft Wq 7", L"\x793E\x5916\x79D8", L"\xB300\xC678\xBE44",
                                   L"\x0E25\x0E31\x0E1A", L"\x0421\x0435\x043A"};
#define NSAMPLES (int)(sizeof samples / sizeof *samples)

static const wchar_t *folders[] = {
    L"Z:\\usr\\share\\fonts\\truetype\\dejavu", L"Z:\\usr\\share\\fonts\\truetype\\liberation2",
    L"Z:\\usr\\share\\fonts\\truetype\\liberation", L"Z:\\usr\\share\\fonts\\truetype\\droid",
    L"Z:\\usr\\share\\fonts\\truetype\\nanum", L"Z:\\usr\\share\\fonts\\truetype\\tlwg",
    L"Z:\\usr\\share\\fonts\\truetype\\lohit-devanagari", L"Z:\\usr\\share\\fonts\\opentype\\urw-base35",
    L"Z:\\usr\\share\\fonts\\opentype\\tlwg",
};

static unsigned long long hash_of(Dib *d) {
    unsigned long long hash = 1469598103934665603ull;
    for (size_t k = 0; k < (size_t)d->stride * d->h; k++) hash = (hash ^ d->bits[k]) * 1099511628211ull;
    return hash;
}

static void row(const wchar_t *name, int charset) {
    HFONT font = mkfont(name, -40, 400, 0, charset, 0, 0);
    Dib d;
    memset(&d, 0, sizeof d);
    dib_make(&d, 400, 80, 0xFF);
    HFONT old = SelectObject(d.dc, font);
    wchar_t got[LF_FACESIZE] = L"";
    GetTextFaceW(d.dc, LF_FACESIZE, got);
    char request[64], facename[64];
    wtoutf8(name, request, 64);
    wtoutf8(got, facename, 64);
    TEXTMETRICW tm;
    GetTextMetricsW(d.dc, &tm);
    int textCharset = GetTextCharset(d.dc);
    DWORD size = GetFontData(d.dc, 0, 0, NULL, 0);
    BYTE head[12];
    DWORD checksum = GetFontData(d.dc, 0x64616568 /* 'head' */, 0, head, 12) == 12 ? be32(head + 8) : 0;
    if (size == GDI_ERROR) {
        /* a collection: the whole file is under the 'ttcf' tag */
        size = GetFontData(d.dc, 0x66637474, 0, NULL, 0);
    }
    P("%s\t%d\t%s\t%d\t%d\t%ld\t%ld\t%ld\t%ld\t%s", request, charset, facename, textCharset, tm.tmCharSet,
      tm.tmAscent, tm.tmDescent, tm.tmAveCharWidth, tm.tmInternalLeading, file_of(size, checksum));
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, 0);
    SetTextAlign(d.dc, 0);
    for (int s = 0; s < NSAMPLES; s++) {
        int n = (int)wcslen(samples[s]);
        SIZE extent = {0, 0};
        GetTextExtentPoint32W(d.dc, samples[s], n, &extent);
        memset(d.bits, 0xFF, (size_t)d.stride * d.h);
        TextOutW(d.dc, 10, 10, samples[s], n);
        GdiFlush();
        P("\t%ld\t%016llx", extent.cx, hash_of(&d));
    }
    P("\n");
    SelectObject(d.dc, old);
    DeleteObject(font);
    dib_free(&d);
}

int wmain(int argc, wchar_t **argv) {
    for (unsigned i = 0; i < sizeof folders / sizeof *folders; i++) scan_folder(folders[i]);
    char path[MAX_PATH] = "out/charset_faces.tsv";
    if (argc > 1) wtoutf8(argv[1], path, MAX_PATH);
    out_open(path);
    P("request\tcharset\tfacename\ttextCharset\ttmCharSet\tascent\tdescent\tave\tintLeading\tfile");
    for (int s = 0; s < NSAMPLES; s++) P("\textent%d\thash%d", s, s);
    P("\n");
    for (unsigned fi = 0; fi < sizeof faces / sizeof *faces; fi++)
        for (unsigned ci = 0; ci < sizeof charsets / sizeof *charsets; ci++) row(faces[fi], charsets[ci]);
    fclose(g_out);
    return 0;
}
