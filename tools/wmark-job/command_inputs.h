// What the commands of wmark-job share: the command line's values, the
// job a command is given (a record, or a description made into one on the
// way), the notes that do not stop a command, and the checks of its
// inputs and outputs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/file_kinds.h"
#include "pictures/contact_sheet.h"
#include "pictures/page_image.h"
#include "record/job_json.h"

namespace wmark::job_tool {

// The values of the command line. The numbers are kept as typed, so that a
// refusal shows what was typed.
struct Options {
  std::string input;
  std::string output = "-";
  std::string page;
  std::vector<std::string> inputs;
  bool json = false;
  std::string dib;
  std::string format;
  std::string opacity = "1";
  std::string columns = std::to_string(SheetLayout{}.columns);
  std::string cell = std::to_string(SheetLayout{}.cellPx);
  std::string maxMegapixels = std::to_string(static_cast<int>(kDefaultMaxMegapixels));
  std::string dpi;  // empty: the page's or the job's
  bool under = false;
  std::string pages;  // empty: every page
};

// A note on standard error that does not stop the command.
void Note(const std::string& message);
void NoteAll(const std::string& path, const std::vector<std::string>& notes);

// Binary output on a terminal is noise and can upset it.
void RequireBinaryDestination(const std::string& output);

// Standard input can be read once.
void RequireOneStandardInput(const std::vector<std::string>& inputs);

// A description made into a job, each refused line with the file it came
// from in front; `adjust` may fill the description in first.
[[nodiscard]] MadeJob DescriptionJob(const std::string& text, const std::string& path,
                                     const std::function<void(Json&)>& adjust = {});

// What wmark-job does with a file of each kind other than a description,
// for the message that refuses it as one.
[[nodiscard]] std::string WhatTakes(FileKind kind, const std::string& path);

// A job record, or a JSON description made into one on the way (`adjust`
// may fill it in first). The other kinds of file a user may reach for are
// named as what they are. `bytes` are the file's, read once: standard input
// and a pipe give them only once.
[[nodiscard]] WatermarkJob JobFromBytes(const std::string& bytes, const std::string& path,
                                        const std::function<void(Json&)>& adjust = {});
// A job input longer than a description can be is refused (a FileError),
// before it is parsed; LoadJob reads no more of it than that.
void RequireJobSize(const std::string& bytes, const std::string& path);
[[nodiscard]] WatermarkJob LoadJob(const std::string& path, const std::function<void(Json&)>& adjust = {});

// The option values, each refused in one line that names the option, the
// value as typed and what the option takes.
[[nodiscard]] double NumberOption(const char* option, const std::string& typed, double least, double most,
                                  bool leastIncluded, const std::string& takes);
[[nodiscard]] int WholeOption(const char* option, const std::string& typed, int least, int most,
                              const std::string& takes);
[[nodiscard]] double Opacity(const Options& o);
[[nodiscard]] double MaxMegapixels(const Options& o);
[[nodiscard]] int Dpi(const Options& o);  // 0 when --dpi is not given
[[nodiscard]] SheetLayout Layout(const Options& o);

}  // namespace wmark::job_tool
