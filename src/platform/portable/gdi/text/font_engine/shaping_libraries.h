// HarfBuzz and FriBiDi, loaded when a text first needs them.
//
// Plain text (the scripts drawn as plain characters, left to right, all in
// the first face: IsPlainText) never calls either library, and most jobs'
// texts are plain. Linked in, the two and what HarfBuzz brings with it
// (glib, pcre2, graphite2) are mapped and relocated at every start, about
// 2.5 ms of a process that otherwise starts in a few. Here they are opened
// at the first text that is shaped, reordered or looked up by script, and
// their functions are taken by name, with the types of their own headers.
//
// A library that cannot be opened, or lacks a function, ends the process
// with the dynamic loader's status for a missing library (127), as a wmark
// linked against it would have ended at its start: no output is written, and
// no text is drawn without the shaping it needs.
#pragma once

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>

namespace wmark::portable {

// The functions of each library that the layer calls, one member each,
// named as the library names them.
#define WMARK_HARFBUZZ_FUNCTIONS(F)                                                                           \
  F(hb_blob_create_from_file_or_fail)                                                                         \
  F(hb_blob_destroy)                                                                                          \
  F(hb_face_create)                                                                                           \
  F(hb_face_destroy)                                                                                          \
  F(hb_font_create)                                                                                           \
  F(hb_font_destroy)                                                                                          \
  F(hb_ot_font_set_funcs)                                                                                     \
  F(hb_font_set_scale)                                                                                        \
  F(hb_font_set_ppem)                                                                                         \
  F(hb_font_get_glyph_h_advance)                                                                              \
  F(hb_buffer_create)                                                                                         \
  F(hb_buffer_destroy)                                                                                        \
  F(hb_buffer_allocation_successful)                                                                          \
  F(hb_buffer_add_utf32)                                                                                      \
  F(hb_buffer_set_direction)                                                                                  \
  F(hb_buffer_set_script)                                                                                     \
  F(hb_buffer_set_language)                                                                                   \
  F(hb_buffer_guess_segment_properties)                                                                       \
  F(hb_buffer_get_glyph_infos)                                                                                \
  F(hb_buffer_get_glyph_positions)                                                                            \
  F(hb_language_from_string)                                                                                  \
  F(hb_shape)                                                                                                 \
  F(hb_unicode_funcs_get_default)                                                                             \
  F(hb_unicode_script)

#define WMARK_FRIBIDI_FUNCTIONS(F) \
  F(fribidi_get_bidi_types)        \
  F(fribidi_get_bracket_types)     \
  F(fribidi_get_par_embedding_levels_ex) \
  F(fribidi_reorder_line)

#define WMARK_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
struct HarfBuzzFunctions {
  WMARK_HARFBUZZ_FUNCTIONS(WMARK_LIBRARY_FUNCTION)
};
struct FriBiDiFunctions {
  WMARK_FRIBIDI_FUNCTIONS(WMARK_LIBRARY_FUNCTION)
};
#undef WMARK_LIBRARY_FUNCTION

// The library, opened at the first call (on whichever thread; once).
[[nodiscard]] const HarfBuzzFunctions& HarfBuzz();
[[nodiscard]] const FriBiDiFunctions& FriBiDi();

}  // namespace wmark::portable
