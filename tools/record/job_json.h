// Job descriptions: the WatermarkJob record as named JSON fields in the
// record's own terms (points, pixels, whole degrees, a COLORREF as #RRGGBB),
// and the record back as the same JSON.
//
// A description names only what differs from the defaults (a 300 dpi A4
// page); `make` fills the rest in, `show` prints every field, so
// show(make(d)) is d with the defaults filled in. Stored values that no name
// covers (a frameStyle of 9, a placement of -1) travel as plain numbers.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "job/watermark_job.h"

namespace wmark::job_tool {

using Json = nlohmann::ordered_json;

struct MadeJob {
  WatermarkJob job{};
  // Things worth knowing that do not stop the job (a face longer than the
  // renderer reads, say); one line each.
  std::vector<std::string> notes;
};

// The longest description file the tools read: the longest a description
// needs is a few kilobytes (every field, the text at its longest), and the
// parser takes some 20 times a text's size in memory and a second for 25 MB
// of it. A longer file is refused before it is parsed.
inline constexpr std::size_t kDescriptionMostBytes = 1024 * 1024;

// Parses JSON text (UTF-8); refuses text that is not JSON and a key given
// twice in one object.
[[nodiscard]] Json ParseDescription(std::string_view text);
// ParseDescription, then JobFromJson.
[[nodiscard]] MadeJob JobFromDescriptionText(std::string_view text);
// Makes the record, or refuses every field that it cannot hold at once.
[[nodiscard]] MadeJob JobFromJson(const Json& description);

// A description made ready for the pages of a PDF: the page, the canvas and
// the orientation are each page's own, so the description's are left out
// (a note for each says so) and a stand-in page of 1 x 1 takes their place,
// so that no default A4 page is worked out (and perhaps refused) at the
// resolution; `dpi`, when above 0, is the resolution.
void PrepareForPdfPages(Json* description, int dpi, std::vector<std::string>* notes);

// Every named field of the record, in the order of DescriptionFields().
[[nodiscard]] Json DescriptionFromJob(const WatermarkJob& job);

// How many bytes outside every field of the table are not zero. The renderer
// never reads them; a description cannot carry them.
[[nodiscard]] std::size_t OpaqueBytesInUse(const WatermarkJob& job);

// The description's fields, for the help text and the documentation.
struct DescriptionField {
  const char* name;
  // The default as the description writes it (and as `show` prints it), or,
  // when `defaultIsJson` is false, how the default follows other fields.
  const char* defaultValue;
  bool defaultIsJson;
  const char* allowed;
  const char* recordFields;
};
[[nodiscard]] std::span<const DescriptionField> DescriptionFields();

// A JSON Schema (draft 2020-12) of descriptions, from the same table: each
// field's types, ranges and names, its default, and no other fields. It does
// not count UTF-16 units (a string of n characters may take up to 2n) and
// knows nothing of defaults that follow other fields.
[[nodiscard]] Json DescriptionSchema();

// The closest of `known` to `given` when it is close enough to be a typo;
// empty otherwise.
[[nodiscard]] std::string NearestName(std::string_view given, std::span<const std::string_view> known);

}  // namespace wmark::job_tool
