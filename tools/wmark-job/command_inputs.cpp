#include "wmark-job/command_inputs.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>

#include "common/tool_files.h"

namespace wmark::job_tool {
namespace {

// Each refused line, with the file it came from in front.
template <typename Step>
auto NamingTheFile(const std::string& path, Step&& step) {
  try {
    return step();
  } catch (const DescriptionError& error) {
    std::vector<std::string> lines;
    for (const std::string& line : error.lines()) lines.push_back(DisplayName(path) + ": " + line);
    throw DescriptionError(std::move(lines));
  }
}

}  // namespace

void Note(const std::string& message) { std::cerr << "wmark-job: note: " << message << '\n'; }

// Binary output on a terminal is noise and can upset it.
void RequireBinaryDestination(const std::string& output) {
  if (output == "-" && ::isatty(STDOUT_FILENO)) {
    throw UsageError("standard output is a terminal; give -o FILE or redirect the output");
  }
}

// Standard input can be read once.
void RequireOneStandardInput(const std::vector<std::string>& inputs) {
  if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
    throw UsageError("'-' (standard input) is given more than once; it can be read once");
  }
}

MadeJob DescriptionJob(const std::string& text, const std::string& path, const std::function<void(Json&)>& adjust) {
  return NamingTheFile(path, [&] {
    Json description = ParseDescription(text);
    if (adjust && description.is_object()) adjust(description);
    return JobFromJson(description);
  });
}

void NoteAll(const std::string& path, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) Note(DisplayName(path) + ": " + note);
}

// What wmark-job does with a file of each kind other than a description,
// for the message that refuses it as one.
std::string WhatTakes(FileKind kind, const std::string& path) {
  const std::string file = path == "-" ? "FILE" : ShellArgument(path);
  switch (kind) {
    case FileKind::kJobRecord: return "wmark-job show " + file + " prints it as JSON";
    case FileKind::kPng: return "wmark-job stamp " + file + " JOB -o OUT.png draws a job onto it";
    case FileKind::kPdf: return "wmark-job stamp " + file + " JOB -o OUT.pdf draws a job onto its pages";
    case FileKind::kOutputBitmap: return "it is what wmark draws from one; wmark-job png " + file + " -o OUT.png turns it into a PNG";
    case FileKind::kBmp: return "wmark-job reads pages and pictures as PNG";
    case FileKind::kJsonDescription:
    case FileKind::kOther: break;
  }
  return {};
}

// A job record, or a JSON description made into one on the way (`adjust`
// may fill it in first). The other kinds of file a user may reach for are
// named as what they are.
// `bytes` are the file's, read once: standard input and a pipe give them
// only once.
WatermarkJob JobFromBytes(const std::string& bytes, const std::string& path, const std::function<void(Json&)>& adjust) {
  RequireJobSize(bytes, path);
  const std::string name = DisplayName(path);
  const FileKind kind = KindOfFile(bytes);
  switch (kind) {
    case FileKind::kJsonDescription: {
      MadeJob made = DescriptionJob(bytes, path, adjust);
      NoteAll(path, made.notes);
      return made.job;
    }
    case FileKind::kPng:
    case FileKind::kPdf:
    case FileKind::kBmp:
    case FileKind::kOutputBitmap:
      throw FileError(name + " is " + KindText(kind, bytes) + ", not a job record or a JSON description (" +
                      WhatTakes(kind, path) + ")");
    case FileKind::kJobRecord:
    case FileKind::kOther:
      break;
  }
  if (bytes.size() < kWatermarkJobSize) {
    throw FileError(name + " is " + std::to_string(bytes.size()) + " bytes; a job record is " +
                    std::to_string(kWatermarkJobSize) + " (wmark renders nothing from a shorter file)");
  }
  if (bytes.size() > kWatermarkJobSize) {
    Note(name + " is " + std::to_string(bytes.size()) + " bytes; wmark reads its first " +
         std::to_string(kWatermarkJobSize) + " as the record, and so does this");
  }
  WatermarkJob job{};
  std::memcpy(job.bytes, bytes.data(), kWatermarkJobSize);
  return job;
}

void RequireJobSize(const std::string& bytes, const std::string& path) {
  if (bytes.size() <= kDescriptionMostBytes) return;
  throw FileError(DisplayName(path) + " is more than " + std::to_string(kDescriptionMostBytes / 1024) +
                  " KiB; a JSON description is " + std::to_string(kDescriptionMostBytes / 1024) +
                  " KiB at most and a job record " + std::to_string(kWatermarkJobSize) + " bytes");
}

WatermarkJob LoadJob(const std::string& path, const std::function<void(Json&)>& adjust) {
  return JobFromBytes(ReadInput(path, kDescriptionMostBytes), path, adjust);
}

// A number option's value, refused in one line that names the option, the
// value as typed and what the option takes, whatever is wrong with it.
double NumberOption(const char* option, const std::string& typed, double least, double most, bool leastIncluded,
                    const std::string& takes) {
  double value = 0;
  const char* end = typed.data() + typed.size();
  const auto [stop, error] = std::from_chars(typed.data(), end, value);
  const bool inRange = leastIncluded ? value >= least : value > least;
  if (typed.empty() || error != std::errc() || stop != end || !std::isfinite(value) || !inRange || value > most) {
    throw UsageError(std::string(option) + ": " + ShownValue(typed) + " is not " + takes);
  }
  return value;
}

int WholeOption(const char* option, const std::string& typed, int least, int most, const std::string& takes) {
  int value = 0;
  const char* end = typed.data() + typed.size();
  const auto [stop, error] = std::from_chars(typed.data(), end, value);
  if (typed.empty() || error != std::errc() || stop != end || value < least || value > most) {
    throw UsageError(std::string(option) + ": " + ShownValue(typed) + " is not " + takes);
  }
  return value;
}

double Opacity(const Options& o) { return NumberOption("--opacity", o.opacity, 0, 1, true, "a number between 0 and 1"); }

double MaxMegapixels(const Options& o) {
  return NumberOption("--max-megapixels", o.maxMegapixels, 0, 1e9, false, "a number of megapixels above 0");
}

// 0 when --dpi is not given.
int Dpi(const Options& o) {
  if (o.dpi.empty()) return 0;
  return WholeOption("--dpi", o.dpi, 1, 100000, "a whole number of pixels per inch 1..100000");
}

SheetLayout Layout(const Options& o) {
  SheetLayout layout;
  layout.columns = WholeOption("--columns", o.columns, 1, 10000, "a whole number 1..10000");
  layout.cellPx = WholeOption("--cell", o.cell, 16, 4096, "a whole number of pixels 16..4096");
  return layout;
}
}  // namespace wmark::job_tool
