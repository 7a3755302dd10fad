#include "record/job_json.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>

#include "common/quoting.h"
#include "job/job_writer.h"
#include "common/text_units.h"
#include "record/value_names.h"

namespace wmark::job_tool {
namespace {

// The names of the frame styles and placements are the record's own
// (kFrameStyleNames, kPlacementNames, indexed by code).

// Record fields that only `raw` names: the pairs of the record's field table
// (the extent pairs that are only swapped, and the working storage the
// layout pass overwrites).
struct RawPair {
  std::string_view name;
  std::size_t offset;
  bool wide;  // two 32-bit members; otherwise two 16-bit ones
};
constexpr bool IsPair(const JobField& field) {
  return field.type == JobFieldType::PAIR16 || field.type == JobFieldType::PAIR32;
}
constexpr auto kRawPairs = [] {
  std::array<RawPair, std::ranges::count_if(kJobFields, IsPair)> pairs{};
  std::size_t at = 0;
  for (const JobField& field : kJobFields) {
    if (IsPair(field)) pairs[at++] = RawPair{field.name, field.offset, field.type == JobFieldType::PAIR32};
  }
  return pairs;
}();

// --------------------------------------------------------------- the refusals
[[noreturn]] void Refuse(const std::string& message) { throw DescriptionError(message); }

std::string KindOf(const Json& value) {
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "a boolean";
  if (value.is_null()) return "null";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "a number";
}

[[noreturn]] void RefuseKind(const std::string& field, const Json& value, const std::string& expected) {
  Refuse(field + ": " + ShownJson(value) + " is " + KindOf(value) + "; expected " + expected);
}

struct IntRange {
  std::int64_t min;
  std::int64_t max;
  const char* storage;
};
constexpr IntRange kU8{0, 0xFF, "an unsigned 8-bit integer"};
constexpr IntRange kI8{-0x80, 0x7F, "a signed 8-bit integer"};
constexpr IntRange kU16{0, 0xFFFF, "an unsigned 16-bit integer"};
constexpr IntRange kI16{-0x8000, 0x7FFF, "a signed 16-bit integer"};
constexpr IntRange kU32{0, 0xFFFFFFFF, "an unsigned 32-bit integer"};
constexpr IntRange kI32{-0x80000000LL, 0x7FFFFFFF, "a signed 32-bit integer"};

std::string RangeText(const IntRange& range) { return std::to_string(range.min) + ".." + std::to_string(range.max); }

[[noreturn]] void RefuseRange(const std::string& field, const Json& value, const IntRange& range) {
  Refuse(field + ": " + ShownJson(value) + " is outside " + RangeText(range) + " (the record stores it as " +
         range.storage + ")");
}

// A whole number inside the field's storage range. `expected` describes the
// field's other forms for the type message, when it has any.
std::int64_t WholeNumber(const Json& value, const std::string& field, const IntRange& range,
                         const std::string& expected = {}) {
  const std::string wanted = expected.empty() ? "a whole number " + RangeText(range) : expected;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(range.max)) RefuseRange(field, value, range);
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < range.min || number > range.max) RefuseRange(field, value, range);
    return number;
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || number != std::trunc(number)) {
      Refuse(field + ": " + ShownJson(value) + " is not a whole number; expected " + wanted);
    }
    if (number < static_cast<double>(range.min) || number > static_cast<double>(range.max)) {
      RefuseRange(field, value, range);
    }
    return static_cast<std::int64_t>(number);
  }
  RefuseKind(field, value, wanted);
}

template <typename T>
T StoredAs(const Json& value, const std::string& field, const IntRange& range, const std::string& expected = {}) {
  return static_cast<T>(WholeNumber(value, field, range, expected));
}

// ------------------------------------------------------------- typo guessing
std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Insertions, deletions, substitutions and swaps of two neighbours ("angel"
// for "angle") each count one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string JoinNames(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// A member `key` of the object at `where` (empty: the description itself)
// that is none of `known`, with the nearest name when it looks like a typo.
[[noreturn]] void RefuseUnknown(const std::string& key, const std::string& where,
                                std::span<const std::string_view> known) {
  const std::string field = where.empty() ? ShownKey(key) : where + "." + ShownKey(key);
  const std::string nearest = NearestName(key, known);
  if (!nearest.empty()) Refuse(field + ": unknown field (did you mean \"" + nearest + "\"?)");
  Refuse(field + ": unknown field; the fields " + (where.empty() ? "" : "of " + where + " ") + "are " +
         JoinNames(known));
}

// The members an object may hold; the first other one is refused.
void RequireKnownMembers(const Json& object, const std::string& where, std::span<const std::string_view> known) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) RefuseUnknown(key, where, known);
  }
}

const Json& RequireObject(const Json& value, const std::string& field, const std::string& expected) {
  if (!value.is_object()) RefuseKind(field, value, expected);
  return value;
}

// ------------------------------------------------------------------ strings
// The units of a string field: a JSON string, or an array of unit numbers
// for units that no UTF-8 string carries (lone surrogates).
std::u16string StringUnits(const Json& value, const std::string& field, std::size_t capacity) {
  const std::string expected =
      "a string of at most " + std::to_string(capacity) + " UTF-16 units, or an array of unit numbers 1..65535";
  std::u16string units;
  if (value.is_string()) {
    std::optional<std::u16string> converted = Utf16FromUtf8(value.get_ref<const std::string&>());
    if (!converted) Refuse(field + ": " + ShownJson(value) + " is not UTF-8");
    units = std::move(*converted);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      units.push_back(StoredAs<char16_t>(value[i], field + "[" + std::to_string(i) + "]", kU16));
    }
  } else {
    RefuseKind(field, value, expected);
  }
  if (const std::size_t nul = units.find(u'\0'); nul != std::u16string::npos) {
    Refuse(field + ": " + ShownJson(value) + " holds U+0000 at unit " + std::to_string(nul) +
           "; the record ends the " + field + " at its first NUL");
  }
  if (units.size() > capacity && value.is_array()) {
    Refuse(field + ": " + ShownJson(value) + " is " + std::to_string(units.size()) + " UTF-16 units long; the record holds " +
           std::to_string(capacity) + " at most");
  }
  if (units.size() > capacity) {
    // A character beyond the Basic Multilingual Plane takes a pair of
    // units, so the count of characters that fit is not the capacity.
    std::size_t characters = 0;
    std::size_t fit = 0;
    for (std::size_t i = 0; i < units.size(); ++characters) {
      const bool pair = i + 1 < units.size() && units[i] >= 0xD800 && units[i] <= 0xDBFF && units[i + 1] >= 0xDC00 &&
                        units[i + 1] <= 0xDFFF;
      i += pair ? 2 : 1;
      if (i <= capacity) fit = characters + 1;
    }
    const std::string size = characters == units.size()
                                 ? std::to_string(characters) + " characters"
                                 : std::to_string(characters) + " characters, " + std::to_string(units.size()) +
                                       " UTF-16 units (a character beyond U+FFFF, an emoji among them, takes two)";
    Refuse(field + ": " + ShownJson(value) + " is " + size + "; the record holds " + std::to_string(capacity) +
           " units: the first " + std::to_string(fit) + " characters fit");
  }
  return units;
}

void StoreUnits(WatermarkJob* job, std::size_t offset, std::size_t capacity, const std::u16string& units) {
  StoreJobString(job, offset, capacity, units.data(), units.size());
}

std::u16string LoadUnits(const WatermarkJob& job, std::size_t offset, std::size_t capacity) {
  std::u16string units;
  for (std::size_t i = 0; i < capacity; ++i) {
    const std::uint16_t unit = JobU16(&job, offset + 2 * i);
    if (unit == 0) break;
    units.push_back(static_cast<char16_t>(unit));
  }
  return units;
}

Json UnitsValue(const std::u16string& units) {
  if (std::optional<std::string> utf8 = Utf8FromUtf16(units)) return *utf8;
  Json array = Json::array();
  for (char16_t unit : units) array.push_back(static_cast<unsigned>(unit));
  return array;
}


// ----------------------------------------------------------- named values
// Other words for a named value: taken as that value, or, when not `taken`,
// only pointed at by the "did you mean" of a refusal, so that a word close
// in meaning finds the name as a word close in spelling does.
struct OtherWord {
  std::string_view word;
  std::string_view name;
  bool taken;
};

// The centre of the page is the anchor placement; "center" is also the
// word the edge placements use, so a spelling guess alone would point at
// "top-center".
constexpr OtherWord kPlacementWords[] = {
    {"center", "anchor", true},          {"centre", "anchor", true},        {"top-centre", "top-center", true},
    {"bottom-centre", "bottom-center", true}, {"middle", "anchor", false},  {"centered", "anchor", false},
    {"centred", "anchor", false},        {"top", "top-center", false},      {"bottom", "bottom-center", false},
    {"tile", "tiled", false},            {"repeat", "tiled", false},        {"repeated", "tiled", false},
};

// A name from `names` (stored as its index), a word of `words` taken for
// one, or a plain number.
std::int16_t NamedOrNumber(const Json& value, const std::string& field, std::span<const std::string_view> names,
                           std::span<const OtherWord> words = {}) {
  const std::string expected = JoinNames(names) + ", or a number " + RangeText(kI16);
  if (value.is_string()) {
    const auto& given = value.get_ref<const std::string&>();
    std::string_view name = given;
    for (const OtherWord& word : words) {
      if (word.taken && word.word == given) name = word.name;
    }
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) return static_cast<std::int16_t>(found - names.begin());
    std::vector<std::string_view> candidates(names.begin(), names.end());
    for (const OtherWord& word : words) candidates.push_back(word.word);
    std::string nearest = NearestName(given, candidates);
    for (const OtherWord& word : words) {
      if (word.word == nearest) nearest = word.name;
    }
    Refuse(field + ": " + ShownJson(value) + " is not a " + field + "; use " + expected +
           (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)"));
  }
  return StoredAs<std::int16_t>(value, field, kI16, expected);
}

Json NameOrNumber(std::int16_t stored, std::span<const std::string_view> names) {
  if (stored >= 0 && static_cast<std::size_t>(stored) < names.size()) return std::string(names[stored]);
  return stored;
}

std::vector<std::string_view> NamesOf(std::span<const NamedValue> names) {
  std::vector<std::string_view> out;
  for (const NamedValue& named : names) out.push_back(named.name);
  return out;
}

// A name of `names` or a number inside `range`. `what` names the kind of
// name in messages ("weight name").
std::int64_t NamedValueOrNumber(const Json& value, const std::string& field, std::span<const NamedValue> names,
                                const IntRange& range, const std::string& what) {
  const std::vector<std::string_view> known = NamesOf(names);
  const std::string expected = "a " + what + " (" + JoinNames(known) + ") or a number " + RangeText(range);
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (const std::optional<std::int64_t> found = ValueOfName(names, name)) return *found;
    const std::string nearest = NearestName(name, known);
    Refuse(field + ": " + ShownJson(value) + " is not a " + what + "; use " + expected +
           (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)"));
  }
  return WholeNumber(value, field, range, expected);
}

Json NameOrValue(std::span<const NamedValue> names, std::int64_t value) {
  const std::string_view name = NameOfValue(names, value);
  return name.empty() ? Json(value) : Json(std::string(name));
}

COLORREF ColorValue(const Json& value, const std::string& field) {
  const std::string expected =
      "\"#RRGGBB\" (e.g. \"#6080A0\"), a CSS colour name (e.g. \"navy\"), or a COLORREF number 0..4294967295 "
      "(0x00BBGGRR)";
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const bool hex = text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
    std::optional<std::int64_t> rgb = ValueOfName(ColorNames(), text);
    if (hex) rgb = static_cast<std::int64_t>(std::stoul(text.substr(1), nullptr, 16));
    if (!rgb) {
      const std::string nearest = NearestName(text, NamesOf(ColorNames()));
      Refuse(field + ": " + ShownJson(value) + " is not a colour; use " + expected +
             (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)"));
    }
    const auto bits = static_cast<std::uint32_t>(*rgb);
    const std::uint32_t red = bits >> 16, green = (bits >> 8) & 0xFF, blue = bits & 0xFF;
    return red | (green << 8) | (blue << 16);
  }
  return StoredAs<COLORREF>(value, field, kU32, expected);
}

Json ColorJson(COLORREF color) {
  if (color > 0x00FFFFFF) return color;
  const std::uint32_t channels[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
  const std::int64_t rgb = (channels[0] << 16) | (channels[1] << 8) | channels[2];
  if (const std::string_view name = NameOfValue(ColorNames(), rgb); !name.empty()) return std::string(name);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "#";
  for (std::uint32_t channel : channels) {
    text.push_back(kHex[channel >> 4]);
    text.push_back(kHex[channel & 0xF]);
  }
  return text;
}

// ------------------------------------------------------------ pairs of values
struct PairNames {
  std::string_view first;
  std::string_view second;
};
constexpr PairNames kXY{"x", "y"};
constexpr PairNames kExtent{"width", "height"};

// Members of a pair object; a missing member stays nullopt for the caller's
// default.
std::array<std::optional<std::int64_t>, 2> PairValues(const Json& value, const std::string& field, PairNames names,
                                                      const IntRange& range) {
  const std::string_view members[] = {names.first, names.second};
  RequireObject(value, field,
                "an object {\"" + std::string(names.first) + "\": ..., \"" + std::string(names.second) + "\": ...}");
  RequireKnownMembers(value, field, members);
  std::array<std::optional<std::int64_t>, 2> out;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto found = value.find(std::string(members[i]));
    if (found != value.end()) out[i] = WholeNumber(*found, field + "." + std::string(members[i]), range);
  }
  return out;
}

// The default page: A4 (210 x 297 mm) at the job's resolution, rounded to
// whole pixels, so that a description naming only a resolution gets a page
// that fits it.
std::int64_t A4Pixels(std::int64_t millimetres, std::int32_t resolution) {
  return (millimetres * 10 * resolution + 127) / 254;
}

void StoreExtent(WatermarkJob* job, std::size_t widthOffset, std::size_t heightOffset,
                 const std::array<std::optional<std::int64_t>, 2>& given, std::int16_t defaultWidth,
                 std::int16_t defaultHeight) {
  SetJobI16(job, widthOffset, given[0] ? static_cast<std::int16_t>(*given[0]) : defaultWidth);
  SetJobI16(job, heightOffset, given[1] ? static_cast<std::int16_t>(*given[1]) : defaultHeight);
}

std::pair<std::int16_t, std::int16_t> DefaultPage(std::int32_t resolution) {
  const std::string give = "; give page_px {\"width\": ..., \"height\": ...}";
  if (resolution <= 0) {
    Refuse("page_px: no default A4 page at resolution_dpi " + std::to_string(resolution) + give);
  }
  const std::int64_t width = A4Pixels(210, resolution);
  const std::int64_t height = A4Pixels(297, resolution);
  if (height > kI16.max) {
    Refuse("page_px: the default A4 page at resolution_dpi " + std::to_string(resolution) + " would be " +
           std::to_string(width) + " x " + std::to_string(height) + " px, outside " + RangeText(kI16) + give);
  }
  return {static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
}

void StoreScaling(WatermarkJob* job, const Json& value) {
  const std::string expected = "\"none\" or {\"percent\": " + RangeText(kU32) + "}";
  std::int8_t mode = 0;
  std::uint32_t percent = 100;
  if (value.is_string()) {
    if (value.get_ref<const std::string&>() != "none") Refuse("scaling: " + ShownJson(value) + " is not \"none\"; expected " + expected);
  } else {
    RequireObject(value, "scaling", expected);
    constexpr std::string_view kMembers[] = {"percent", "mode"};
    RequireKnownMembers(value, "scaling", kMembers);
    const auto found = value.find("percent");
    if (found == value.end()) Refuse("scaling: " + ShownJson(value) + " has no percent; expected " + expected);
    percent = StoredAs<std::uint32_t>(*found, "scaling.percent", kU32);
    const auto foundMode = value.find("mode");
    mode = foundMode == value.end() ? std::int8_t{2} : StoredAs<std::int8_t>(*foundMode, "scaling.mode", kI8);
  }
  job->bytes[kJob_scalingMode] = static_cast<BYTE>(mode);
  SetJobU32(job, kJob_scalePercent, percent);
}

Json ScalingJson(const WatermarkJob& job) {
  const std::int8_t mode = JobScalingMode(&job);
  const std::uint32_t percent = JobScalePercent(&job);
  if (mode == 0 && percent == 100) return "none";
  Json scaling = {{"percent", percent}};
  if (mode != 2) scaling["mode"] = mode;
  return scaling;
}

void StoreRaw(WatermarkJob* job, const Json& value) {
  std::vector<std::string_view> names;
  for (const RawPair& pair : kRawPairs) names.push_back(pair.name);
  RequireObject(value, "raw", "an object of record fields, each {\"x\": ..., \"y\": ...}");
  RequireKnownMembers(value, "raw", names);
  for (const RawPair& pair : kRawPairs) {
    const auto found = value.find(std::string(pair.name));
    if (found == value.end()) continue;
    const auto xy = PairValues(*found, "raw." + std::string(pair.name), kXY, pair.wide ? kI32 : kI16);
    if (pair.wide) {
      SetJobI32(job, pair.offset, static_cast<std::int32_t>(xy[0].value_or(0)));
      SetJobI32(job, pair.offset + 4, static_cast<std::int32_t>(xy[1].value_or(0)));
    } else {
      SetJobI16(job, pair.offset, static_cast<std::int16_t>(xy[0].value_or(0)));
      SetJobI16(job, pair.offset + 2, static_cast<std::int16_t>(xy[1].value_or(0)));
    }
  }
}

Json RawJson(const WatermarkJob& job) {
  Json raw = Json::object();
  for (const RawPair& pair : kRawPairs) {
    const std::int64_t x = pair.wide ? JobI32(&job, pair.offset) : JobI16(&job, pair.offset);
    const std::int64_t y = pair.wide ? JobI32(&job, pair.offset + 4) : JobI16(&job, pair.offset + 2);
    if (x != 0 || y != 0) raw[std::string(pair.name)] = {{"x", x}, {"y", y}};
  }
  return raw;
}

// ---------------------------------------------------- duplicate-key detection
// The parser keeps the last of two equal keys without a word; a description
// that sets a field twice is refused instead.
class DuplicateKeyGuard {
 public:
  static constexpr int kDeepestNesting = 64;
  // No object of a description has more than 17 members. The parser finds
  // each key of an ordered object by a search of those before it, so an
  // object of many thousand is refused when it passes this many, not read
  // in time that grows with the square of its size.
  static constexpr std::size_t kMostMembers = 100;

  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    const auto level = static_cast<std::size_t>(depth);
    // A description is a few levels deep; showing a value nested far deeper
    // would take a stack frame a level.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kDeepestNesting) {
      Refuse("the description is nested more than " + std::to_string(kDeepestNesting) + " levels deep");
    }
    if (keys_.size() <= level + 1) keys_.resize(level + 2);
    if (path_.size() <= level + 1) path_.resize(level + 2);
    if (elements_.size() <= level + 1) elements_.resize(level + 2);
    // An element of an array at depth d comes at depth d + 1, and is named
    // in the path by its place.
    const bool element = event == Json::parse_event_t::object_start ||
                         event == Json::parse_event_t::array_start || event == Json::parse_event_t::value;
    if (element && elements_[level]) path_[level] = "[" + std::to_string((*elements_[level])++) + "]";
    switch (event) {
      case Json::parse_event_t::object_start:
        // The keys of an object that starts at depth d come at depth d + 1.
        keys_[level + 1].clear();
        elements_[level + 1].reset();
        break;
      case Json::parse_event_t::array_start:
        elements_[level + 1] = 0;
        break;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        path_[level] = ShownKey(key);
        if (!keys_[level].insert(key).second) Refuse(PathTo(level) + ": given twice");
        if (keys_[level].size() > kMostMembers) {
          const std::string where = level <= 1 ? "the description" : PathTo(level - 1);
          Refuse(where + " has more than " + std::to_string(kMostMembers) +
                 " members; no object of a description has nearly as many (wmark-job make --help lists the fields)");
        }
        break;
      }
      default:
        break;
    }
    return true;
  }

 private:
  // The top-level object's keys are at depth 1.
  std::string PathTo(std::size_t level) const {
    std::string path;
    for (std::size_t i = 1; i <= level && i < path_.size(); ++i) {
      path += (path.empty() || path_[i].starts_with('[') ? "" : ".") + path_[i];
    }
    return path;
  }
  std::vector<std::set<std::string>> keys_;
  std::vector<std::string> path_;
  // For each depth whose values are an array's elements: the next's place.
  std::vector<std::optional<std::size_t>> elements_;
};

// ------------------------------------------------------------- the schema
Json IntSchema(const IntRange& range) { return {{"type", "integer"}, {"minimum", range.min}, {"maximum", range.max}}; }

Json AnyOf(Json first, Json second) { return {{"anyOf", Json::array({std::move(first), std::move(second)})}}; }

Json EnumSchema(std::span<const std::string_view> names, std::span<const OtherWord> words = {}) {
  Json values = Json::array();
  for (std::string_view name : names) values.push_back(std::string(name));
  for (const OtherWord& word : words) {
    if (word.taken) values.push_back(std::string(word.word));
  }
  return {{"enum", values}};
}

Json UnitsSchema(std::size_t capacity) {
  Json units = {{"type", "array"}, {"items", IntSchema({1, 0xFFFF, ""})}, {"maxItems", capacity}};
  return AnyOf({{"type", "string"}, {"maxLength", capacity}}, std::move(units));
}

Json PairSchema(PairNames names, const IntRange& range) {
  Json properties = Json::object();
  properties[std::string(names.first)] = IntSchema(range);
  properties[std::string(names.second)] = IntSchema(range);
  return {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
}

Json ColorSchema() {
  return {{"anyOf", Json::array({Json{{"type", "string"}, {"pattern", "^#[0-9A-Fa-f]{6}$"}},
                                  EnumSchema(NamesOf(ColorNames())), IntSchema(kU32)})}};
}

Json ScalingSchema() {
  Json percent = {{"type", "object"},
                  {"properties", {{"percent", IntSchema(kU32)}, {"mode", IntSchema(kI8)}}},
                  {"required", Json::array({"percent"})},
                  {"additionalProperties", false}};
  return AnyOf({{"const", "none"}}, std::move(percent));
}

Json RawSchema() {
  Json properties = Json::object();
  for (const RawPair& pair : kRawPairs) properties[std::string(pair.name)] = PairSchema(kXY, pair.wide ? kI32 : kI16);
  return {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
}

// ------------------------------------------------------------ the fields
// What a description becomes while it is made: the record, and the extents
// that are only stored once every other field is known.
struct Draft {
  WatermarkJob* job;
  std::vector<std::string>* notes;
  std::array<std::optional<std::int64_t>, 2> page{};
  std::array<std::optional<std::int64_t>, 2> canvas{};
};

struct FieldRule {
  DescriptionField doc;
  void (*store)(Draft& draft, const Json& value, const std::string& field);
  Json (*show)(const WatermarkJob& job);
  Json (*schema)();
  bool hiddenWhenEmpty = false;  // `show` leaves it out while it holds nothing
};

// The defaults make a 300 dpi A4 page; each is stored through its field's
// own store before the fields given replace them.
constexpr FieldRule kRules[] = {
    {{"text", "\"DRAFT\"", true,
      "a string of at most 64 UTF-16 units (a character beyond U+FFFF, an emoji among them, counts as two), or an "
      "array of unit numbers 1..65535",
      "text"},
     [](Draft& d, const Json& v, const std::string& f) {
       StoreUnits(d.job, kJob_text, kJobTextUnits, StringUnits(v, f, kJobTextUnits));
     },
     [](const WatermarkJob& job) { return UnitsValue(LoadUnits(job, kJob_text, kJobTextUnits)); },
     [] { return UnitsSchema(kJobTextUnits); }},
    {{"face", "\"Liberation Sans\"", true,
      "a string of at most 128 UTF-16 units (the renderer reads the first 31; a character beyond U+FFFF counts as "
      "two)",
      "faceName"},
     [](Draft& d, const Json& v, const std::string& f) {
       const std::u16string face = StringUnits(v, f, kJobFaceNameUnits);
       StoreUnits(d.job, kJob_faceName, kJobFaceNameUnits, face);
       if (face.size() > static_cast<std::size_t>(kFaceNameMaxUnits)) {
         d.notes->push_back(f + ": " + ShownJson(v) + " is " + std::to_string(face.size()) +
                            " UTF-16 units; the renderer asks for its first " + std::to_string(kFaceNameMaxUnits) +
                            " only");
       }
     },
     [](const WatermarkJob& job) { return UnitsValue(LoadUnits(job, kJob_faceName, kJobFaceNameUnits)); },
     [] { return UnitsSchema(kJobFaceNameUnits); }},
    {{"font_size_pt", "36", true, "{u16} points: the height of the text cell (ascent + descent), not the em",
      "fontSize"},
     [](Draft& d, const Json& v, const std::string& f) { SetJobU16(d.job, kJob_fontSize, StoredAs<std::uint16_t>(v, f, kU16)); },
     [](const WatermarkJob& job) { return Json(JobFontSize(&job)); }, [] { return IntSchema(kU16); }},
    {{"weight", "\"normal\"", true,
      "a weight name (thin 100, extralight 200, light 300, normal 400, medium 500, semibold 600, bold 700, "
      "extrabold 800, heavy 900, and their other names), or {i32}",
      "fontWeight"},
     [](Draft& d, const Json& v, const std::string& f) {
       SetJobI32(d.job, kJob_fontWeight, static_cast<std::int32_t>(NamedValueOrNumber(v, f, WeightNames(), kI32, "weight name")));
     },
     [](const WatermarkJob& job) { return NameOrValue(WeightNames(), JobFontWeight(&job)); },
     [] { return AnyOf(EnumSchema(NamesOf(WeightNames())), IntSchema(kI32)); }},
    {{"italic", "false", true, "true, false or {u8}", "italic"},
     [](Draft& d, const Json& v, const std::string& f) {
       d.job->bytes[kJob_italic] = v.is_boolean() ? BYTE{v.get<bool>()} : StoredAs<BYTE>(v, f, kU8, "true, false or " + RangeText(kU8));
     },
     [](const WatermarkJob& job) {
       const std::uint8_t italic = JobItalic(&job);
       return italic <= 1 ? Json(italic == 1) : Json(italic);
     },
     [] { return AnyOf({{"type", "boolean"}}, IntSchema(kU8)); }},
    {{"charset", "\"ANSI\"", true,
      "a charset name (ANSI, DEFAULT, SYMBOL, MAC, SHIFTJIS, HANGUL, JOHAB, GB2312, CHINESEBIG5, GREEK, TURKISH, "
      "VIETNAMESE, HEBREW, ARABIC, BALTIC, RUSSIAN, THAI, EASTEUROPE, OEM), or {u8}",
      "charSet"},
     [](Draft& d, const Json& v, const std::string& f) {
       d.job->bytes[kJob_charSet] = static_cast<BYTE>(NamedValueOrNumber(v, f, CharsetNames(), kU8, "charset name"));
     },
     [](const WatermarkJob& job) { return NameOrValue(CharsetNames(), JobCharSet(&job)); },
     [] { return AnyOf(EnumSchema(NamesOf(CharsetNames())), IntSchema(kU8)); }},
    // #6080A0: a grey-blue that shows on white.
    {{"color", "\"#6080A0\"", true,
      "\"#RRGGBB\", a CSS colour name, or a COLORREF number {u32} (0x00BBGGRR)", "textColor"},
     [](Draft& d, const Json& v, const std::string& f) { SetJobU32(d.job, kJob_textColor, ColorValue(v, f)); },
     [](const WatermarkJob& job) { return ColorJson(JobTextColor(&job)); }, ColorSchema},
    {{"angle", "45", true, "{i16} whole degrees, counter-clockwise", "angle"},
     [](Draft& d, const Json& v, const std::string& f) { SetJobI16(d.job, kJob_angle, StoredAs<std::int16_t>(v, f, kI16)); },
     [](const WatermarkJob& job) { return Json(JobStoredAngle(&job)); }, [] { return IntSchema(kI16); }},
    {{"offset_pt", "{\"x\": 0, \"y\": 0}", true,
      "points from the page centre, x right, y down; each {i32}", "offsetX, offsetY"},
     [](Draft& d, const Json& v, const std::string& f) {
       const auto xy = PairValues(v, f, kXY, kI32);
       SetJobI32(d.job, kJob_offsetX, static_cast<std::int32_t>(xy[0].value_or(0)));
       SetJobI32(d.job, kJob_offsetY, static_cast<std::int32_t>(xy[1].value_or(0)));
     },
     [](const WatermarkJob& job) { return Json{{"x", JobOffsetX(&job)}, {"y", JobOffsetY(&job)}}; },
     [] { return PairSchema(kXY, kI32); }},
    {{"frame", "\"none\"", true,
      "none, circle, box, double-box, or a number {i16}; the pens are pixels wide whatever the "
      "resolution: 17 for the circle, 5 for the boxes",
      "frameStyle"},
     [](Draft& d, const Json& v, const std::string& f) { SetJobI16(d.job, kJob_frameStyle, NamedOrNumber(v, f, kFrameStyleNames)); },
     [](const WatermarkJob& job) { return NameOrNumber(JobFrameStyle(&job), kFrameStyleNames); },
     [] { return AnyOf(EnumSchema(kFrameStyleNames), IntSchema(kI16)); }},
    {{"placement", "\"anchor\"", true,
      "top-left, top-center, top-right, anchor (or center: the page's centre), bottom-left, bottom-center, "
      "bottom-right, tiled, or a number {i16}; center may be spelt centre",
      "placement"},
     [](Draft& d, const Json& v, const std::string& f) {
       SetJobI16(d.job, kJob_placement, NamedOrNumber(v, f, kPlacementNames, kPlacementWords));
     },
     [](const WatermarkJob& job) { return NameOrNumber(JobPlacement(&job), kPlacementNames); },
     [] { return AnyOf(EnumSchema(kPlacementNames, kPlacementWords), IntSchema(kI16)); }},
    {{"resolution_dpi", "300", true, "{i32} pixels per inch", "resolution"},
     [](Draft& d, const Json& v, const std::string& f) { SetJobI32(d.job, kJob_resolution, StoredAs<std::int32_t>(v, f, kI32)); },
     [](const WatermarkJob& job) { return Json(JobResolution(&job)); }, [] { return IntSchema(kI32); }},
    {{"page_px", "A4 at resolution_dpi: {\"width\": 2480, \"height\": 3508} at 300 dpi", false,
      "width and height, each {i16}", "pageWidth, pageHeight"},
     [](Draft& d, const Json& v, const std::string& f) { d.page = PairValues(v, f, kExtent, kI16); },
     [](const WatermarkJob& job) { return Json{{"width", JobPageWidth(&job)}, {"height", JobPageHeight(&job)}}; },
     [] { return PairSchema(kExtent, kI16); }},
    {{"canvas_px", "page_px", false, "width and height, each {i16}", "canvasWidth, canvasHeight"},
     [](Draft& d, const Json& v, const std::string& f) { d.canvas = PairValues(v, f, kExtent, kI16); },
     [](const WatermarkJob& job) { return Json{{"width", JobCanvasWidth(&job)}, {"height", JobCanvasHeight(&job)}}; },
     [] { return PairSchema(kExtent, kI16); }},
    {{"scaling", "\"none\"", true,
      "\"none\", or {\"percent\": {u32}} (optionally \"mode\": {i8}, default 2)",
      "scalingMode, scalePercent"},
     [](Draft& d, const Json& v, const std::string&) { StoreScaling(d.job, v); }, ScalingJson, ScalingSchema},
    {{"orientation", "0", true, "{u8}; 1 and 3 quarter-turn the page (its extents are swapped while it renders)",
      "orientation"},
     [](Draft& d, const Json& v, const std::string& f) { d.job->bytes[kJob_orientation] = StoredAs<BYTE>(v, f, kU8); },
     [](const WatermarkJob& job) { return Json(JobOrientation(&job)); }, [] { return IntSchema(kU8); }},
    {{"raw", "{}", true, "record fields no name covers, by their record name, each {\"x\", \"y\"}",
      "extentPair1, extentPair3, extentPair5, extentPair6, textOrigin, rowStep, tileStep"},
     [](Draft& d, const Json& v, const std::string&) { StoreRaw(d.job, v); }, RawJson, RawSchema, true},
    // A description's name for people (the choice a print dialog shows);
    // the record has no such field and nothing draws it.
    {{"title", "the description's file name", false,
      "a string: what a print dialog calls the description (its first 80 bytes); not drawn", "none"},
     [](Draft&, const Json& v, const std::string& f) {
       if (!v.is_string()) RefuseKind(f, v, "a string");
     },
     [](const WatermarkJob&) { return Json(); }, [] { return Json{{"type", "string"}}; }, true},
};

// The defaults as JSON, parsed once; null where the default is computed.
const std::vector<Json>& Defaults() {
  static const std::vector<Json> defaults = [] {
    std::vector<Json> parsed;
    for (const FieldRule& rule : kRules) parsed.push_back(rule.doc.defaultIsJson ? Json::parse(rule.doc.defaultValue) : Json());
    return parsed;
  }();
  return defaults;
}

std::vector<std::string_view> FieldNames() {
  std::vector<std::string_view> names;
  for (const FieldRule& rule : kRules) names.push_back(rule.doc.name);
  return names;
}

}  // namespace

// ------------------------------------------------------------------- public
std::span<const DescriptionField> DescriptionFields() {
  // The ranges in the texts are the ranges the record's fields are stored
  // in, written once: {i16} is RangeText(kI16), and so on.
  static const std::vector<std::string> allowed = [] {
    constexpr std::pair<std::string_view, const IntRange*> kRanges[] = {
        {"{u8}", &kU8}, {"{i8}", &kI8}, {"{u16}", &kU16}, {"{i16}", &kI16}, {"{u32}", &kU32}, {"{i32}", &kI32}};
    std::vector<std::string> texts;
    for (const FieldRule& rule : kRules) {
      std::string text = rule.doc.allowed;
      for (const auto& [token, range] : kRanges) {
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
          text.replace(at, token.size(), RangeText(*range));
        }
      }
      texts.push_back(std::move(text));
    }
    return texts;
  }();
  static const std::vector<DescriptionField> fields = [] {
    std::vector<DescriptionField> docs;
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
      docs.push_back(kRules[i].doc);
      docs.back().allowed = allowed[i].c_str();
    }
    return docs;
  }();
  return fields;
}

std::string NearestName(std::string_view given, std::span<const std::string_view> known) {
  const std::string lowered = Lowered(given);
  // One or two letters say too little to guess from.
  const std::size_t allowed = lowered.size() <= 2 ? 0 : std::max<std::size_t>(1, lowered.size() / 3);
  std::string best;
  std::size_t bestScore = 0;
  std::size_t bestDistance = 0;
  for (std::string_view name : known) {
    const std::string candidate = Lowered(name);
    // A part of a name ("size", "dpi") or a name cut short ("font_size")
    // points at that name; between equal scores the fewer edits win.
    const bool contains = lowered.size() >= 3 && (candidate.find(lowered) != std::string::npos ||
                                                   lowered.find(candidate) != std::string::npos);
    // Where one holds the other the edits are the letters between their
    // lengths; where the lengths alone differ by more than a guess allows,
    // the name cannot be meant. Either way a long word costs no table of
    // its length times the name's.
    const std::size_t apart = lowered.size() > candidate.size() ? lowered.size() - candidate.size()
                                                                : candidate.size() - lowered.size();
    if (!contains && apart > allowed) continue;
    const std::size_t distance = contains ? apart : EditDistance(lowered, candidate);
    const std::size_t score = contains ? std::min<std::size_t>(distance, 1) : distance;
    if (best.empty() || score < bestScore || (score == bestScore && distance < bestDistance)) {
      best = std::string(name);
      bestScore = score;
      bestDistance = distance;
    }
  }
  return !best.empty() && bestScore <= allowed ? best : std::string();
}

Json ParseDescription(std::string_view text) {
  // The parser takes a NUL for the end of the text and reads no further: what
  // follows one would be dropped unread.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    Refuse("not JSON: UTF-16 text (it starts with a UTF-16 byte-order mark); a description is UTF-8");
  }
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = text.substr(0, nul);
    const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t column = nul - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    Refuse("not JSON: a NUL byte at line " + std::to_string(line) + ", column " + std::to_string(column) +
           "; a description is UTF-8 text");
  }
  try {
    return Json::parse(text.begin(), text.end(), DuplicateKeyGuard{});
  } catch (const Json::exception& error) {
    // A syntax error, or a number beyond a double ("1e400"). The library's
    // message after its "[json.exception...] " tag.
    std::string message = error.what();
    if (const std::size_t tag = message.find("] "); tag != std::string::npos) message.erase(0, tag + 2);
    Refuse("not JSON: " + message);
  }
}

MadeJob JobFromDescriptionText(std::string_view text) { return JobFromJson(ParseDescription(text)); }

MadeJob JobFromJson(const Json& description) {
  if (!description.is_object()) {
    Refuse("the job description is " + KindOf(description) + "; expected a JSON object of fields, e.g. {\"text\": \"DRAFT\"}");
  }
  MadeJob made;
  Draft draft{&made.job, &made.notes};
  const std::vector<Json>& defaults = Defaults();
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    if (kRules[i].doc.defaultIsJson) kRules[i].store(draft, defaults[i], kRules[i].doc.name);
  }

  // Every field is looked at, so that one run names everything to fix.
  std::vector<std::string> refusals;
  auto attempt = [&refusals](auto&& step) {
    try {
      step();
    } catch (const DescriptionError& error) {
      refusals.insert(refusals.end(), error.lines().begin(), error.lines().end());
    }
  };
  const std::vector<std::string_view> names = FieldNames();
  for (const auto& [key, value] : description.items()) {
    attempt([&, &key = key, &value = value] {
      const auto rule = std::find_if(std::begin(kRules), std::end(kRules),
                                     [&](const FieldRule& r) { return key == r.doc.name; });
      if (rule == std::end(kRules)) RefuseUnknown(key, "", names);
      rule->store(draft, value, key);
    });
  }

  // The page defaults to A4 at the job's resolution, the canvas to the page.
  attempt([&] {
    WatermarkJob* job = draft.job;
    std::pair<std::int16_t, std::int16_t> defaultPage{0, 0};
    if (!draft.page[0] || !draft.page[1]) defaultPage = DefaultPage(JobResolution(job));
    StoreExtent(job, kJob_pageWidth, kJob_pageHeight, draft.page, defaultPage.first, defaultPage.second);
    StoreExtent(job, kJob_canvasWidth, kJob_canvasHeight, draft.canvas, JobPageWidth(job), JobPageHeight(job));
  });
  if (!refusals.empty()) throw DescriptionError(std::move(refusals));
  return made;
}

void PrepareForPdfPages(Json* description, int dpi, std::vector<std::string>* notes) {
  if (!description->is_object()) return;
  for (const char* field : {"page_px", "canvas_px", "orientation"}) {
    if (!description->contains(field)) continue;
    notes->push_back(std::string(field) + " is each page's own on a PDF; the description's is not used");
    description->erase(field);
  }
  (*description)["page_px"] = {{"width", 1}, {"height", 1}};
  if (dpi > 0) (*description)["resolution_dpi"] = dpi;
}

Json DescriptionFromJob(const WatermarkJob& job) {
  Json description = Json::object();
  for (const FieldRule& rule : kRules) {
    Json value = rule.show(job);
    if (rule.hiddenWhenEmpty && value.empty()) continue;
    description[rule.doc.name] = std::move(value);
  }
  return description;
}

Json DescriptionSchema() {
  Json properties = Json::object();
  const std::vector<Json>& defaults = Defaults();
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    const DescriptionField& doc = DescriptionFields()[i];
    Json property = kRules[i].schema();
    property["description"] =
        std::string(doc.allowed) + (doc.defaultIsJson ? "" : "; default " + std::string(doc.defaultValue));
    if (doc.defaultIsJson) property["default"] = defaults[i];
    properties[doc.name] = std::move(property);
  }
  return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
          {"title", "wmark job description"},
          {"description", "A wmark job record as named fields (wmark-job make); every field is optional."},
          {"type", "object"},
          {"properties", properties},
          {"additionalProperties", false}};
}

std::size_t OpaqueBytesInUse(const WatermarkJob& job) {
  std::array<bool, kWatermarkJobSize> inField{};
  for (const JobField& field : kJobFields) {
    const std::size_t end = field.offset + JobFieldBytes(field.type, field.count);
    for (std::size_t i = field.offset; i < end; ++i) inField[i] = true;
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < kWatermarkJobSize; ++i) count += !inField[i] && job.bytes[i] != 0;
  return count;
}

}  // namespace wmark::job_tool
