// wmark-job: job records from JSON descriptions and back, wmark's output
// bitmaps as PNG or BMP, a contact sheet of outputs, and what the renderer
// computed for a job.
//
// Exit codes: 0 done; 1 an input file cannot be read or is not of the kind
// the command takes, or the output cannot be written; 2 the command line or
// the job description is wrong. On 1 and 2 one line goes to stderr and no
// output file is written.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "wmark-job/contact_sheet.h"
#include "wmark-job/dib_file.h"
#include "wmark-job/explain_job.h"
#include "wmark-job/job_json.h"
#include "wmark-job/tool_files.h"

namespace {

using namespace wmark::job_tool;

// A command line that makes sense to the parser but not to the command.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void Note(const std::string& message) { std::cerr << "wmark-job: note: " << message << '\n'; }

// Binary output on a terminal is noise and can upset it.
void RequireBinaryDestination(const std::string& output) {
  if (output == "-" && ::isatty(STDOUT_FILENO)) {
    throw UsageError("standard output is a terminal; give -o FILE or redirect the output");
  }
}

bool LooksLikeJson(const std::string& bytes) {
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string::npos && bytes[first] == '{';
}

MadeJob DescriptionJob(const std::string& text, const std::string& path) {
  try {
    return JobFromDescriptionText(text);
  } catch (const DescriptionError& error) {
    throw DescriptionError(DisplayName(path) + ": " + error.what());
  }
}

void NoteAll(const std::string& path, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) Note(DisplayName(path) + ": " + note);
}

// A job record, or a JSON description made into one on the way.
WatermarkJob LoadJob(const std::string& path) {
  const std::string bytes = ReadInput(path);
  if (bytes.size() != kWatermarkJobSize && LooksLikeJson(bytes)) {
    MadeJob made = DescriptionJob(bytes, path);
    NoteAll(path, made.notes);
    return made.job;
  }
  if (bytes.size() < kWatermarkJobSize) {
    throw FileError(DisplayName(path) + " is " + std::to_string(bytes.size()) + " bytes; a job record is " +
                    std::to_string(kWatermarkJobSize) + " (wmark renders nothing from a shorter file)");
  }
  if (bytes.size() > kWatermarkJobSize) {
    Note(DisplayName(path) + " is " + std::to_string(bytes.size()) + " bytes; wmark reads its first " +
         std::to_string(kWatermarkJobSize) + " as the record, and so does this");
  }
  WatermarkJob job{};
  std::memcpy(job.bytes, bytes.data(), kWatermarkJobSize);
  return job;
}

std::string FieldsTable() {
  std::ostringstream out;
  out << "Fields of JOB.json, all optional (the defaults make a 300 dpi A4 page):\n";
  for (const DescriptionField& field : DescriptionFields()) {
    out << "  " << std::left << std::setw(16) << field.name << field.allowed << "\n  " << std::setw(16) << ""
        << "default " << field.defaultValue << "\n";
  }
  out << "Example: {\"text\": \"CONFIDENTIAL\", \"angle\": 30, \"color\": \"#C00000\", \"frame\": \"box\"}";
  return out.str();
}

constexpr const char* kExitCodes =
    "Exit codes: 0 done; 1 an input file cannot be read or is not what the command takes, or the output\n"
    "cannot be written; 2 the command line or the job description is wrong. '-' is standard input or output.";

// ------------------------------------------------------------------ commands
struct Options {
  std::string input;
  std::string output = "-";
  std::vector<std::string> inputs;
  bool json = false;
  std::string dib;
  SheetLayout sheet;
};

void Make(const Options& o) {
  RequireBinaryDestination(o.output);
  MadeJob made = DescriptionJob(ReadInput(o.input), o.input);
  NoteAll(o.input, made.notes);
  WriteOutput(o.output, std::string_view(reinterpret_cast<const char*>(made.job.bytes), kWatermarkJobSize));
}

void Show(const Options& o) {
  const WatermarkJob job = LoadJob(o.input);
  if (const std::size_t opaque = OpaqueBytesInUse(job); opaque > 0) {
    Note(DisplayName(o.input) + ": " + std::to_string(opaque) +
         " bytes outside the record's fields are not zero; wmark never reads them, and make writes them as zero");
  }
  WriteOutput(o.output, DescriptionFromJob(job).dump(2) + "\n");
}

void Convert(const Options& o, bool png) {
  RequireBinaryDestination(o.output);
  const std::string bytes = ReadInput(o.input);
  const DibFile dib = ReadDib(bytes, DisplayName(o.input));
  WriteOutput(o.output, png ? PngFromPixels(dib.pixels) : BmpFromDib(dib));
}

void Explain(const Options& o) {
  const WatermarkJob job = LoadJob(o.input);
  std::optional<TemporaryFile> scratch;
  std::filesystem::path output = o.dib;
  if (o.dib.empty()) output = scratch.emplace("wmark-job-explain").path();
  const Explanation explanation = ExplainJob(job, output);
  WriteOutput("-", o.json ? ExplanationJson(explanation).dump(2) + "\n" : ExplanationText(explanation));
}

void ContactSheet(const Options& o) {
  RequireBinaryDestination(o.output);
  if (o.sheet.columns < 1 || o.sheet.cellPx < 16 || o.sheet.cellPx > 4096) {
    throw UsageError("--columns must be at least 1 and --cell 16..4096");
  }
  std::vector<std::string> files;
  files.reserve(o.inputs.size());
  std::vector<SheetEntry> entries;
  for (const std::string& path : o.inputs) {
    files.push_back(ReadInput(path));
    const std::string caption = std::filesystem::path(path).stem().string();
    entries.push_back(SheetEntry{caption, ReadDib(files.back(), DisplayName(path)).pixels});
  }
  WriteOutput(o.output, ContactSheetPng(entries, o.sheet));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Make, read and explain wmark job records; turn wmark's output bitmaps into PNG or BMP.",
               "wmark-job"};
  app.require_subcommand(1);
  app.footer(kExitCodes);
  app.set_version_flag("--version", "wmark-job " WMARK_VERSION);
  Options o;

  CLI::App* make = app.add_subcommand("make", "Write a job record from a JSON description.");
  make->add_option("JOB.json", o.input, "the job description ('-' for standard input)")->required();
  make->add_option("-o,--output", o.output, "the job record to write ('-' for standard output)")->required();
  make->footer(FieldsTable());

  CLI::App* show = app.add_subcommand("show", "Print a job record as its JSON description, every field filled in.");
  show->add_option("JOB", o.input, "a job record (or a JSON description, made first; '-' for standard input)")
      ->required();
  show->add_option("-o,--output", o.output, "where to write the JSON (default: standard output)");

  CLI::App* png = app.add_subcommand("png", "Convert wmark's output bitmap to a PNG.");
  png->add_option("OUT.dib", o.input, "wmark's output ('-' for standard input)")->required();
  png->add_option("-o,--output", o.output, "the PNG to write ('-' for standard output)")->required();

  CLI::App* bmp = app.add_subcommand("bmp", "Convert wmark's output bitmap to a .bmp file any viewer opens.");
  bmp->add_option("OUT.dib", o.input, "wmark's output ('-' for standard input)")->required();
  bmp->add_option("-o,--output", o.output, "the .bmp to write ('-' for standard output)")->required();

  CLI::App* explain = app.add_subcommand("explain", "Render a job in-process and print what the renderer computed.");
  explain->add_option("JOB", o.input, "a job record, or a JSON description ('-' for standard input)")->required();
  explain->add_flag("--json", o.json, "print JSON instead of text");
  explain->add_option("--dib", o.dib, "keep the rendered output bitmap in this file");

  CLI::App* sheet = app.add_subcommand("sheet", "Shrink output bitmaps into a captioned PNG contact sheet.");
  sheet->add_option("OUT.dib", o.inputs, "wmark outputs; each caption is its file name")->required();
  sheet->add_option("-o,--output", o.output, "the PNG to write ('-' for standard output)")->required();
  sheet->add_option("--columns", o.sheet.columns, "thumbnails per row")->capture_default_str();
  sheet->add_option("--cell", o.sheet.cellPx, "side of each thumbnail's square, in pixels")->capture_default_str();

  if (argc < 2) {
    std::cerr << app.help();
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : 2;
  }

  try {
    if (make->parsed()) Make(o);
    if (show->parsed()) Show(o);
    if (png->parsed()) Convert(o, true);
    if (bmp->parsed()) Convert(o, false);
    if (explain->parsed()) Explain(o);
    if (sheet->parsed()) ContactSheet(o);
  } catch (const UsageError& error) {
    std::cerr << "wmark-job: " << error.what() << '\n';
    return 2;
  } catch (const DescriptionError& error) {
    std::cerr << "wmark-job: " << error.what() << '\n';
    return 2;
  } catch (const FileError& error) {
    std::cerr << "wmark-job: " << error.what() << '\n';
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "wmark-job: out of memory\n";
    return 1;
  }
  return 0;
}
