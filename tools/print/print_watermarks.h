// The watermarks a print job gets: the one it asks for (a named description
// from the configuration folder, the single-field options laid over it) and
// the one its queue demands, each a JSON description wmark-job validates.
//
// Configuration folder (WMARK_CONFIG_DIR, else the build's):
//   jobs/NAME.json      chosen by the option wmark=NAME (a queue's default
//                       through its PPD's Watermark choice, lpadmin -o
//                       wmark=NAME, or lpadmin -o wmark-default=NAME);
//                       wmark=None, or wmark= with no value, names none
//   queues/QUEUE.json   drawn on every job of QUEUE (a printer, or the
//                       class a job was sent to), over the job's own;
//                       root's, and neither it nor its folders writable by
//                       anybody else
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/job_json.h"
#include "print/print_job.h"

namespace wmark::print {

struct PrintWatermark {
  std::string origin;  // for messages: "description NAME", "queue QUEUE", "job options"
  job_tool::Json description;
  std::optional<double> opacity;  // stamp's --opacity; its default when empty
  // A queue's watermark, which must be drawn on every page, whole.
  bool mandatory = false;
  // The description's text before the job's facts went in, to put them in
  // again shorter (ExpandedText's factCap); nullopt without a text.
  std::optional<std::string> textTemplate;
  // The job's own watermark only (options wmark-pages, wmark-layer); the
  // queue's goes on every page, over the content.
  std::string pages = "all";  // stamp's --pages
  bool under = false;         // stamp's --under
};

// A description's name: [A-Za-z0-9._-]+, and neither "." nor "..".
[[nodiscard]] bool IsDescriptionName(std::string_view name);

// The job's own watermark first (when it asks for one), then the printer's
// queue's, then the class's.
// Throws FilterError for a watermark that cannot be drawn as asked: a name
// that is no name, a description missing or refused, an option unknown or
// holding a value its field refuses, a folder or file others could change.
[[nodiscard]] std::vector<PrintWatermark> WatermarksForJob(const PrintJob& job,
                                                           const std::filesystem::path& configDir,
                                                           std::time_t now);

// queues/QUEUE.json found as the print system names queues, without regard
// to case: a queue Office has queues/office.json. nullopt when there is no
// such file; FilterError when two files differ only in case (which one is
// meant cannot be told) or the folder cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> FindQueueFile(const std::filesystem::path& folder,
                                                                 std::string_view queue);
// The descriptions of configDir/jobs a print dialog offers, by name: each
// with its title (the description's "title", else its name), or with
// `problem` when the filter would refuse it. Throws FilterError for a jobs
// folder that others could change.
struct OfferedDescription {
  std::string name;
  std::string title;
  std::string problem;
};
[[nodiscard]] std::vector<OfferedDescription> OfferedDescriptions(const std::filesystem::path& configDir);

// The text with the job's facts put in: %u the user, %t the title, %j the
// job id, %d the date (YYYY-MM-DD, local time), %% a percent sign; every
// other character, a lone % and %x included, is kept as it is. Bytes that are
// not UTF-8 become U+FFFD.
//
// A fact is data: it cannot move, hide or turn the text's own words. Its
// control and format characters (Unicode Cc and Cf: bidi overrides,
// embeddings, isolates and marks, zero-width characters) are taken out, each
// run of white space becomes one space, with none at its ends, and it is
// cut to the record's 64 UTF-16 units. A fact longer than `factCap`
// characters keeps that many and ends in "…"; so do the facts, with the
// largest cap that fits, when the text would not fit the record's 64 units;
// only words too long for the record by themselves are cut at the end.
// `cut` tells whether anything was shortened.
inline constexpr std::size_t kWholeFacts = static_cast<std::size_t>(-1);
[[nodiscard]] std::string ExpandedText(std::string_view text, const PrintJob& job, std::time_t now, bool& cut,
                                       std::size_t factCap = kWholeFacts);

// The longest fact of the text, in characters, as ExpandedText puts it in:
// caps from this one up change nothing.
[[nodiscard]] std::size_t LongestFact(std::string_view text, const PrintJob& job, std::time_t now);

}  // namespace wmark::print
