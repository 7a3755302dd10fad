/* Linux side of twolevel_advances: predicts where each glyph's first inked
   column lands from FreeType, with the pen stepped by the advances of one
   load mode and the glyph images of another, and counts the rows of the
   Wine table that each choice reproduces.
   usage: twolevel_check out/twolevel_advances.tsv [1: mono through the whole-pixel box]
   (TWOLEVEL_WHY=1 in the environment names the glyphs two-level steps and images miss) */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

/* 0: FT_Render_Glyph; 1: FT_Outline_Get_Bitmap into the box of whole pixels
   around the outline (floor of the minimum, ceiling of the maximum) */
static int g_box_render;
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The returned path lives in one static buffer, so it holds only until the next call; main hands
   it straight to FT_New_Face. */
static const char *file_for(const char *face, int weight, int italic) {
    static char path[256];
    const char *dir = strncmp(face, "DejaVu", 6) == 0 ? "dejavu" : "liberation2";
    if (!strcmp(face, "DejaVu Sans"))
        snprintf(path, sizeof path, "/usr/share/fonts/truetype/%s/DejaVuSans%s.ttf", dir,
                 weight == 700 ? "-Bold" : italic ? "-Oblique" : "");
    else {
        /* A name with neither Sans nor Serif in it falls through to Mono. Weight is tested before
           italic, so 700 with italic would pick the bold file. */
        const char *fam = strstr(face, "Sans") ? "Sans" : strstr(face, "Serif") ? "Serif" : "Mono";
        snprintf(path, sizeof path, "/usr/share/fonts/truetype/%s/Liberation%s-%s.ttf", dir, fam,
                 weight == 700 ? "Bold" : italic ? "Italic" : "Regular");
    }
    return path;
}

/* first inked column of the glyph relative to its pen, or -1 */
static int ink_left(FT_Face f, int ch, int mono) {
    /* FT_LOAD_NO_BITMAP keeps embedded strikes out, so an outline is there for both ways of
       rendering. */
    if (FT_Load_Char(f, ch, (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT) | FT_LOAD_NO_BITMAP)) return -1;
    FT_Bitmap own, *b = &f->glyph->bitmap;
    int bitmap_left;
    if (g_box_render && mono) {
        FT_BBox box; FT_Outline_Get_CBox(&f->glyph->outline, &box);
        /* Outline units are 1/64 pixel: xMin -10 and xMax 130 give x0 = -1 and x1 = 193 >> 6 = 3,
           a box four pixels wide. */
        long x0 = box.xMin >> 6, x1 = (box.xMax + 63) >> 6, y0 = box.yMin >> 6, y1 = (box.yMax + 63) >> 6;
        memset(&own, 0, sizeof own);
        own.width = (unsigned)(x1 - x0); own.rows = (unsigned)(y1 - y0); own.pitch = (int)((own.width + 7) / 8);
        own.num_grays = 2; own.pixel_mode = FT_PIXEL_MODE_MONO;
        /* The extra byte keeps the request above zero when a blank glyph has an empty box. */
        own.buffer = calloc((size_t)own.pitch * own.rows + 1, 1);
        /* The bitmap's corner is the outline's origin, so the box is moved there first; x0 is kept
           as bitmap_left to undo the shift. */
        FT_Outline_Translate(&f->glyph->outline, -x0 * 64, -y0 * 64);
        FT_Outline_Get_Bitmap(f->glyph->library, &f->glyph->outline, &own);
        b = &own; bitmap_left = (int)x0;
    } else {
        FT_Render_Glyph(f->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
        bitmap_left = f->glyph->bitmap_left;
    }
    /* Columns form the outer loop, so the first hit is the leftmost ink in any row. */
    for (unsigned x = 0; x < b->width; x++)
        for (unsigned y = 0; y < b->rows; y++) {
            /* Mono pixels are packed with the high bit first: x = 10 is bit 5 of byte 1. Grey
               pixels count as ink only above coverage 30. */
            int v = mono ? (b->buffer[y * b->pitch + x / 8] >> (7 - x % 8)) & 1 : b->buffer[y * b->pitch + x] > 30;
            if (v) return bitmap_left + (int)x;
        }
    /* A glyph can start left of its pen, so a blank one needs a value far outside real bearings. */
    return -1000;
}
/* Rounds 1/64 pixels to the nearest whole pixel: 480 (7.5) gives 8, 479 gives 7. It reloads the
   face's glyph slot, replacing what ink_left loaded. */
static int advance(FT_Face f, int ch, int mono) {
    FT_Load_Char(f, ch, (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT) | FT_LOAD_NO_BITMAP);
    return (int)((f->glyph->advance.x + 32) >> 6);
}

int main(int argc, char **argv) {
    FILE *in = fopen(argv[1], "r");
    g_box_render = argc > 2 && atoi(argv[2]);
    char line[4096];
    const char *txt = "Fq7 Draft WAVE";
    FT_Library lib; FT_Init_FreeType(&lib);
    int rows = 0, hits[2][2] = {{0}};
    fgets(line, sizeof line, in);
    while (fgets(line, sizeof line, in)) {
        char face[64], cw[512], ci[512], il[512]; int weight, italic, ppem, ext, sw, si;
        if (sscanf(line, "%63[^\t]\t%d\t%d\t%d\t%d\t%d\t%d\t%511[^\t]\t%511[^\t]\t%511[^\t\n]", face, &weight, &italic,
                   &ppem, &ext, &sw, &si, cw, ci, il) != 10) continue;
        FT_Face f; if (FT_New_Face(lib, file_for(face, weight, italic), 0, &f)) { printf("no file %s\n", face); continue; }
        FT_Set_Pixel_Sizes(f, 0, ppem);
        /* strtok cuts il in place, and the trailing comma adds no entry. */
        int want[32], n = 0; for (char *p = strtok(il, ","); p; p = strtok(NULL, ",")) want[n++] = atoi(p);
        rows++;
        int extDefault = 0; for (const char *c = txt; *c; c++) extDefault += advance(f, *c, 0);
        int mask = 0;
        /* Advance mode and image mode vary separately, so a row may match several of the four
           combinations. */
        for (int advMono = 0; advMono < 2; advMono++) for (int imgMono = 0; imgMono < 2; imgMono++) {
            int pen = 0, ok = 1;
            for (int i = 0; txt[i]; i++) {
                int l = ink_left(f, txt[i], imgMono);
                int got = l == -1000 ? -1 : pen + l;
                /* Spaces leave no ink to compare; they count only through the advance added to the
                   pen. */
                if (txt[i] != ' ' && got != want[i]) {
                    ok = 0;
                    if (getenv("TWOLEVEL_WHY") && advMono && imgMono)
                        printf("  %s %d ppem: '%c' inks from %d, the platform from %d\n", face, ppem, txt[i], got, want[i]);
                }
                pen += advance(f, txt[i], advMono);
            }
            /* Bit 2 * advMono + imgMono records the match: mono advances with grey images set bit
               2, value 4, tested below. */
            if (ok) { hits[advMono][imgMono]++; mask |= 1 << (2 * advMono + imgMono); }
        }
        printf("%s\t%d\t%d\t%d\textent %s\tmatches:%s%s%s%s\n", face, weight, italic, ppem,
               ext == extDefault ? "=default" : "!=default", mask & 1 ? " grey" : "", mask & 2 ? " greyadv+monoimg" : "",
               mask & 4 ? " monoadv+greyimg" : "", mask & 8 ? " mono" : "");
        FT_Done_Face(f);
    }
    printf("rows %d; pens by default/mono advances x images default/mono:\n", rows);
    printf("  default adv: grey img %d, mono img %d\n  mono adv:    grey img %d, mono img %d\n", hits[0][0], hits[0][1],
           hits[1][0], hits[1][1]);
    return 0;
}
