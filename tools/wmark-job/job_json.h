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

#include "job/watermark_job.h"

namespace wmark::job_tool {

using Json = nlohmann::ordered_json;

// A description the record cannot hold. The message is one line naming the
// field, the value given and what the field allows.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MadeJob {
  WatermarkJob job{};
  // Things worth knowing that do not stop the job (a face longer than the
  // renderer reads, say); one line each.
  std::vector<std::string> notes;
};

// Parses JSON text (UTF-8) and makes the record; refuses what JobFromJson
// refuses, and also text that is not JSON and a key given twice in one object.
[[nodiscard]] MadeJob JobFromDescriptionText(std::string_view text);
[[nodiscard]] MadeJob JobFromJson(const Json& description);

// Every named field of the record, in the order of DescriptionFields().
[[nodiscard]] Json DescriptionFromJob(const WatermarkJob& job);

// How many bytes outside every field of the table are not zero. The renderer
// never reads them; a description cannot carry them.
[[nodiscard]] std::size_t OpaqueBytesInUse(const WatermarkJob& job);

// The description's fields, for the help text and the documentation.
struct DescriptionField {
  const char* name;
  const char* defaultValue;
  const char* allowed;
  const char* recordFields;
};
[[nodiscard]] std::span<const DescriptionField> DescriptionFields();

// The closest of `known` to `given` when it is close enough to be a typo;
// empty otherwise.
[[nodiscard]] std::string NearestName(std::string_view given, std::span<const std::string_view> known);

}  // namespace wmark::job_tool
