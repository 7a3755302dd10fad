// How messages show what came from outside: a path, a typed value, a name
// from a description, a path a shell takes back. Every one of them stays on
// one line whatever its bytes.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace wmark::job_tool {

// A path as messages show it, on one line: a name holding a control
// character (a newline, a tab, an escape) is put in double quotes with each
// such byte written as \n, \t or \xHH, and a quote or a backslash in it
// escaped; any other name is shown as it is.
[[nodiscard]] std::string ShownPath(const std::string& path);

// A value as typed (an option's), in double quotes and escaped as ShownPath
// escapes.
[[nodiscard]] std::string ShownValue(const std::string& typed);

// The name an input goes by in messages: ShownPath, and "standard input"
// for "-".
[[nodiscard]] std::string DisplayName(const std::string& path);

// A path as a shell takes it back, for the commands that messages suggest:
// as it is when it holds only plain characters, else in single quotes;
// "FILE" for a name with control characters, which no suggestion can carry.
[[nodiscard]] std::string ShellArgument(const std::string& path);

// A name from outside as a JSON string: one line, whatever its bytes
// (invalid UTF-8 replaced).
[[nodiscard]] std::string JsonQuoted(const std::string& name);

// A description's value as the description spells it, shortened past 100
// characters (a string keeps its quotes; the cut falls between UTF-8
// sequences).
[[nodiscard]] std::string ShownJson(const nlohmann::ordered_json& value);

// A member's name in a message: as it is where it is a plain word, else
// quoted and escaped as a value is and shortened the same way.
[[nodiscard]] std::string ShownKey(const std::string& key);

}  // namespace wmark::job_tool
