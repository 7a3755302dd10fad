// wmark-job: job records from JSON descriptions and back, wmark's output
// bitmaps as PNG or BMP, a job drawn to a picture or onto a page image, a
// contact sheet of outputs, and what the renderer computed for a job.
//
// Exit codes: 0 done; 1 an input file cannot be read or is not of the kind
// the command takes, or the output cannot be written; 2 the command line or
// the job description is wrong. On 1 and 2 stderr gets one line (a refused
// description one line for each field refused) and no output file is
// written.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "common/errors.h"
#include "common/tool_files.h"
#include "wmark-job/command_parts.h"
#include "wmark-job/commands.h"
#include "wmark-job/serve_command.h"

namespace {

using namespace wmark::job_tool;

std::string FieldsTable() {
  std::ostringstream out;
  out << "Fields of JOB.json, all optional (the defaults make a 300 dpi A4 page):\n";
  for (const DescriptionField& field : DescriptionFields()) {
    // std::setw holds for one insertion only, which is why it is repeated for the empty string
    // that indents the second line. That puts "default" under the start of the allowed values: 2
    // spaces plus 16 columns. std::left stays in force.
    out << "  " << std::left << std::setw(16) << field.name << field.allowed << "\n  " << std::setw(16) << ""
        << "default " << field.defaultValue << "\n";
  }
  // The figures follow from 72 points to the inch: 80 x 300 / 72 is 333.3, so a 333 px cell, and
  // 298 x 72 / 300 is 71.5 pt for the em.
  out << "font_size_pt is the height of the text cell (ascent + descent), not the em: 80 pt at 300 dpi is a\n"
         "333-px cell and a 298-px em (71.5 pt). The frame pens are 17 px (circle) and 5 px (boxes) at any resolution.\n"
         "Example: {\"text\": \"CONFIDENTIAL\", \"angle\": 30, \"color\": \"firebrick\", \"frame\": \"box\"}";
  return out.str();
}

// Used as the footer of the program's help and, through the `footer` lambda in main, at the end of
// each command's help.
constexpr const char* kExitCodes =
    "Exit codes: 0 done; 1 an input file cannot be read or is not what the command takes, or the output\n"
    "cannot be written; 2 the command line or the job description is wrong. '-' is standard input or output.";

void PrintError(const std::string& message) { std::cerr << "wmark-job: " << message << '\n'; }

// The parser's complaint as one line in this tool's words, and where the
// options are listed.
int UsageFailure(const CLI::App& app, const CLI::ParseError& error) {
  // Starts at the program and moves to the command that was parsed, if there is one. Only the top
  // level is searched, so a mistake after "cups enable" is reported under cups.
  const CLI::App* command = &app;
  for (const CLI::App* sub : app.get_subcommands()) command = sub;
  const std::string name = command == &app ? "wmark-job" : command->get_name();
  std::string line = error.what();
  std::replace(line.begin(), line.end(), '\n', ' ');
  // The parser puts the option's name before a colon. Without a colon, find gives npos and substr
  // returns the whole line.
  const std::string option = line.substr(0, line.find(':'));
  // The branches below go by the parser's exception types and partly by its English wording. A
  // message that matches none of them is printed as the parser gave it, so a change in its wording
  // loses the nicer text but not the error.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !command->remaining().empty()) {
    const std::string extra = command->remaining().front();
    line = extra.starts_with('-') ? ShownPath(extra) + " is not an option of " + name
                                  : ShownPath(extra) + " is one argument more than " + name + " takes";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && line.find("missing") != std::string::npos) {
    line = option + " needs a value";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && line.find("At Most") != std::string::npos) {
    line = option + " is given more than once";
  } else if (command == &app && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    std::string list;
    // With an empty filter, get_subcommands returns all commands; without an argument, as above,
    // only those that were parsed.
    for (const CLI::App* sub : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + sub->get_name();
    line = "no command given; the commands are " + list;
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && line.ends_with(" is required")) {
    // Turns the parser's sentence around: "JOB is required" from show becomes "show needs JOB".
    line = name + " needs " + line.substr(0, line.size() - std::string_view(" is required").size());
  }
  PrintError(line + " (see " + (command == &app ? "wmark-job --help" : "wmark-job " + name + " --help") + ")");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Make, read and explain wmark job records; draw them as pictures or onto a page; turn wmark's "
               "output bitmaps into PNG or BMP.",
               "wmark-job"};
  app.require_subcommand(1);
  app.footer(kExitCodes);
  app.set_version_flag("--version", "wmark-job " WMARK_VERSION);
  Options o;
  auto footer = [](CLI::App* command, const std::string& text = {}) {
    command->footer(text.empty() ? std::string(kExitCodes) : text + "\n\n" + kExitCodes);
  };

  CLI::App* make = app.add_subcommand("make", "Write a job record from a JSON description.");
  make->add_option("JOB.json", o.input, "the job description ('-' for standard input)")->required();
  make->add_option("-o,--output", o.output, "the job record to write ('-' for standard output)")->required();
  footer(make, FieldsTable());

  CLI::App* show = app.add_subcommand("show", "Print a job record as its JSON description, every field filled in.");
  show->add_option("JOB", o.input, "a job record (or a JSON description, made first; '-' for standard input)")
      ->required();
  show->add_option("-o,--output", o.output, "where to write the JSON (default: standard output)");
  footer(show);

  CLI::App* render = app.add_subcommand("render", "Draw a job as a picture: PNG, BMP or wmark's output bitmap.");
  render->add_option("JOB", o.input, "a job record, or a JSON description ('-' for standard input)")->required();
  render->add_option("-o,--output", o.output, "the picture to write; .png, .bmp or .dib picks its kind ('-': PNG)")
      ->required();
  render->add_option("--format", o.format, "png, bmp or dib, whatever the output's name");
  footer(render);

  CLI::App* stamp =
      app.add_subcommand("stamp", "Draw a job onto a page image (PNG) or onto every page of a PDF, by multiplying.");
  stamp->add_option("PAGE", o.page,
                    "a PNG page image (8 or 16 bits, grey or RGB, with or without alpha) or a PDF ('-' for standard "
                    "input)")
      ->required();
  stamp->add_option("JOB", o.input,
                    "a job record, or a JSON description; on a PNG without page_px and canvas_px they are the "
                    "page's size, on a PDF each page's")
      ->required();
  stamp->add_option("-o,--output", o.output, "the PNG or PDF to write ('-' for standard output)")->required();
  stamp->add_option("--opacity", o.opacity, "0..1: page x (1 - A x (1 - watermark / 255)) per channel")
      ->type_name("A")
      ->capture_default_str();
  stamp->add_option("--dpi", o.dpi,
                    "the resolution the watermark is drawn at (default: a PNG's pHYs, else the job's; on a PDF the "
                    "job's)")
      ->type_name("N");
  stamp->add_flag("--under", o.under, "on a PDF, draw the watermark under the page's content instead of over it");
  stamp->add_option("--pages", o.pages,
                    "on a PDF, the pages to stamp: all, first, last, or numbers and ranges from 1 such as 1-3,7 or 2- "
                    "(default: all); the others are copied as they are")
      ->type_name("PAGES");
  const std::string megapixels = "pages above this many million pixels are refused before they are decoded";
  stamp->add_option("--max-megapixels", o.maxMegapixels, megapixels)->type_name("N")->capture_default_str();
  footer(stamp, "White leaves the page as it was. On a PNG the alpha channel and the bit depth are kept, a grey\n"
                "page becomes RGB. On a PDF each page's visible box (CropBox, else MediaBox) at the resolution\n"
                "is the canvas and its /Rotate the orientation; the content is kept as it is, and the watermark\n"
                "is an image multiplied into it, one image for the pages of one size.");

  CLI::App* png = app.add_subcommand("png", "Convert wmark's output bitmap to a PNG.");
  png->add_option("OUT.dib", o.input, "wmark's output ('-' for standard input)")->required();
  png->add_option("-o,--output", o.output, "the PNG to write ('-' for standard output)")->required();
  footer(png);

  CLI::App* bmp = app.add_subcommand("bmp", "Convert wmark's output bitmap to a .bmp file any viewer opens.");
  bmp->add_option("OUT.dib", o.input, "wmark's output ('-' for standard input)")->required();
  bmp->add_option("-o,--output", o.output, "the .bmp to write ('-' for standard output)")->required();
  footer(bmp);

  CLI::App* explain = app.add_subcommand("explain", "Render a job in-process and print what the renderer computed.");
  explain->add_option("JOB", o.input, "a job record, or a JSON description ('-' for standard input)")->required();
  explain->add_flag("--json", o.json, "print JSON instead of text");
  explain->add_option("--dib", o.dib,
                      "keep the rendered output bitmap in this file ('-': standard output, the report then goes to "
                      "standard error)");
  footer(explain);

  CLI::App* sheet = app.add_subcommand("sheet", "Shrink pictures and jobs into a captioned PNG contact sheet.");
  sheet->add_option("FILE", o.inputs,
                    "wmark outputs, PNGs, job records or JSON descriptions (rendered); each caption is its file name")
      ->required();
  sheet->add_option("-o,--output", o.output, "the PNG to write ('-' for standard output)")->required();
  sheet->add_option("--columns", o.columns, "thumbnails per row")->type_name("N")->capture_default_str();
  sheet->add_option("--cell", o.cell, "side of each thumbnail's square, in pixels")->type_name("PX")->capture_default_str();
  sheet->add_option("--max-megapixels", o.maxMegapixels, megapixels)->type_name("N")->capture_default_str();
  footer(sheet);

  CLI::App* schema = app.add_subcommand("schema", "Print the JSON Schema of job descriptions, for editors.");
  schema->add_option("-o,--output", o.output, "where to write it (default: standard output)");
  footer(schema);

  CLI::App* cups = app.add_subcommand("cups", "Put the print filter wmarkpdf into a print queue, or take it out.");
  cups->require_subcommand(1);
  std::string queue;
  CLI::App* enable = cups->add_subcommand("enable", "Watermark the queue's jobs: wmarkpdf goes into its PPD.");
  enable->add_option("QUEUE", queue, "the print queue (the server is CUPS_SERVER's, else the local one)")->required();
  CLI::App* disable = cups->add_subcommand("disable", "Take wmarkpdf out of the queue's PPD again.");
  bool allQueues = false;
  CLI::Option* disableAll = disable->add_flag("--all", allQueues, "every queue of the server that has wmarkpdf");
  disable->add_option("QUEUE", queue, "the print queue")->excludes(disableAll);
  footer(cups, "wmarkpdf(8) tells where the filter goes and which descriptions it draws.");

  ServeOptions serveOptions;
  CLI::App* serve = AddServeCommand(app, serveOptions, kExitCodes);

  if (argc < 2) {
    std::cerr << app.help();
    return 2;
  }
  // A first word that is no command is named, with the nearest command.
  if (const std::string first = argv[1]; !first.starts_with('-')) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    if (std::find(names.begin(), names.end(), first) == names.end()) {
      const std::vector<std::string_view> known(names.begin(), names.end());
      const std::string nearest = NearestName(first, known);
      std::string list;
      for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
      PrintError("unknown command \"" + first + "\"" + (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)") +
                 "; the commands are " + list);
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    return UsageFailure(app, error);
  }

  // stamp, explain and cups run in the program that holds them (the build
  // compiles this file once for each; command_parts.h).
  return RunReportingErrors("wmark-job", [&] {
    if (make->parsed()) RunMake(o);
    if (show->parsed()) RunShow(o);
    if (render->parsed()) RunRender(o);
    if (png->parsed()) RunConvert(o, true);
    if (bmp->parsed()) RunConvert(o, false);
    if (sheet->parsed()) RunSheet(o);
    if (schema->parsed()) RunSchema(o);
    if (stamp->parsed()) {
#ifdef WMARK_JOB_HOLDS_STAMP
      RunStamp(o);
#else
      BecomePart("wmark-job-stamp", argv);
#endif
    }
    if (explain->parsed()) {
#ifdef WMARK_JOB_HOLDS_EXPLAIN
      RunExplain(o);
#else
      BecomePart("wmark-job-explain", argv);
#endif
    }
    if (disable->parsed() && !allQueues && queue.empty()) throw UsageError("disable needs QUEUE or --all");
    if (enable->parsed() || disable->parsed()) {
#ifdef WMARK_JOB_HOLDS_CUPS
      RunCups(queue, enable->parsed(), allQueues);
#else
      BecomePart("wmark-job-cups", argv);
#endif
    }
    if (serve->parsed()) {
#ifdef WMARK_JOB_HOLDS_SERVE
      RunServe(serveOptions);
#else
      BecomePart("wmark-job-serve", argv);
#endif
    }
  });
}
