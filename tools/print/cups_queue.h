// wmark-job cups enable / disable: the filter wmarkpdf put into a print
// queue's PPD, and taken out again, with the rest of the PPD kept.
//
// Where it goes (wmarkpdf(8) says why): a queue whose PPD passes the print
// system's laid-out PDF (application/vnd.cups-pdf) to the printer as it is
// gets wmarkpdf in place of that pass-through "-", and every other way into
// the printer is commented out, so that every job is laid out as PDF and
// stamped; a queue whose driver is a program gets wmarkpdf as the PPD's
// pre-filter of application/vnd.cups-pdf, which cupsd runs between the
// laying out and the driver's conversion.
//
// Each line enable changes is kept in the PPD as a comment, "*%wmark-job:
// was: LINE", and each line it adds follows "*%wmark-job: added:"; disable
// puts the first back and takes the second out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wmark::job_tool {

struct PpdChange {
  std::string ppd;
  // What was done, one line each, for the user; empty when nothing changed.
  std::vector<std::string> changes;
  std::vector<std::string> notes;
};

// Throws FileError for a driver's PPD that has a pre-filter of the laid-out
// PDF of its own: the print system would run that one and not wmarkpdf.
[[nodiscard]] PpdChange EnabledPpd(std::string_view ppd);
[[nodiscard]] PpdChange DisabledPpd(std::string_view ppd);

// The queue's PPD from the print server (CUPS_SERVER, else the local one),
// changed, and given back with lpadmin -p QUEUE -P. Returns the notes and
// changes to print; throws FileError when the server or lpadmin refuses, or
// the queue has no PPD.
[[nodiscard]] std::vector<std::string> EnableQueue(const std::string& queue);
[[nodiscard]] std::vector<std::string> DisableQueue(const std::string& queue);

}  // namespace wmark::job_tool
