#include "common/quoting.h"

#include <algorithm>
#include <cstring>

namespace wmark::job_tool {

using Json = nlohmann::ordered_json;

std::string ShownPath(const std::string& path) {
  const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (plain) return path;
  std::string shown = "\"";
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': shown += "\\n"; break;
      case '\t': shown += "\\t"; break;
      case '\r': shown += "\\r"; break;
      case '"': shown += "\\\""; break;
      case '\\': shown += "\\\\"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          constexpr char kHex[] = "0123456789ABCDEF";
          shown += "\\x";
          shown += kHex[byte >> 4];
          shown += kHex[byte & 0xF];
        } else {
          shown += c;
        }
    }
  }
  return shown + "\"";
}

std::string ShownValue(const std::string& typed) {
  const std::string shown = ShownPath(typed);
  return shown == typed ? "\"" + typed + "\"" : shown;
}

std::string DisplayName(const std::string& path) { return path == "-" ? "standard input" : ShownPath(path); }

std::string ShellArgument(const std::string& path) {
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("._/+-,:=@%", c) != nullptr;
  });
  if (plain) return path;
  const bool printable = std::none_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
  if (!printable) return "FILE";
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string JsonQuoted(const std::string& name) {
  return Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ShownJson(const Json& value) {
  constexpr std::size_t kLongest = 100;
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() <= kLongest) return text;
  if (!value.is_string()) return text.substr(0, kLongest - 3) + "...";
  // A string keeps its quotes; the cut falls between UTF-8 sequences.
  const auto& full = value.get_ref<const std::string&>();
  std::size_t cut = kLongest - 4;
  while (cut > 0 && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80) --cut;
  text = Json(full.substr(0, cut)).dump(-1, ' ', false, Json::error_handler_t::replace);
  text.insert(text.size() - 1, "...");
  return text;
}

std::string ShownKey(const std::string& key) {
  constexpr std::size_t kLongest = 100;
  const bool plain = !key.empty() && key.size() <= kLongest && std::ranges::none_of(key, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '"' || c == '\\';
  });
  return plain ? key : ShownJson(Json(key));
}

}  // namespace wmark::job_tool
