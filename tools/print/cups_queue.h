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

#include <optional>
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

// The print dialogs' "Watermark" group, kept in the PPD between the
// comments "*%wmark-job: options ..." and "*%wmark-job: end of options":
// the option wmark (None and one choice per description of the
// configuration folder's jobs/, its title shown), wmark-pages (All, First,
// Last) and wmark-layer (Over, Under). Written again, the group keeps the
// defaults that are still choices. The queue's error policy before enable
// is kept in the group too, for disable to put back.
struct WatermarkChoice {
  std::string name;
  std::string title;
};
// Throws FileError for a PPD with a wmark option of its own.
[[nodiscard]] PpdChange WithWatermarkOptions(std::string_view ppd, const std::vector<WatermarkChoice>& choices,
                                             const std::string& errorPolicy);
// `errorPolicyWas`: the policy kept by enable, empty when none was.
[[nodiscard]] PpdChange WithoutWatermarkOptions(std::string_view ppd, std::string& errorPolicyWas);

// A title as a PPD's translation string: at most 80 bytes, in the PPD's
// encoding (UTF-8 or ISOLatin1, whose missing characters become '?'), with
// ':', '<', '>' and every byte outside printable ASCII written as <XX>.
[[nodiscard]] std::string PpdText(const std::string& title, bool utf8);

// The lines of EnableQueue and DisableQueue that are warnings (to standard
// error), after this prefix.
inline constexpr std::string_view kQueueWarning = "warning: ";

// The queue's PPD from the print server (CUPS_SERVER, else the local one),
// changed, and given back with lpadmin -p QUEUE -P. Enable also sets the
// queue's printer-error-policy to abort-job, so that a job whose watermark
// fails ends instead of waiting to be tried again, and disable puts the
// previous policy back. Returns the notes and changes to print; throws
// FileError when the server or lpadmin refuses, or the queue has no PPD.
[[nodiscard]] std::vector<std::string> EnableQueue(const std::string& queue);
[[nodiscard]] std::vector<std::string> DisableQueue(const std::string& queue);
// DisableQueue for every queue of the server that has the filter, each line
// after "QUEUE: "; the package's removal runs it.
[[nodiscard]] std::vector<std::string> DisableAllQueues();

// ---------------------------------------------------------------- mandatory
// A queue whose watermark is mandatory (its queue file, or its class's, in
// the configuration folder when enable runs): every way into its printer
// made to start at a type only wmarkpdf writes, and its device wrapped in
// the guard backend wmark-guard, which refuses what did not come that way.
//
// The types (share/cups/mime/wmark.types, wmark.convs): wmarkpdf turns the
// laid-out PDF (application/vnd.cups-pdf) into application/vnd.wmark-pdf,
// and the print system's own conversions are repeated from it into a
// private copy of each type a driver takes (vnd.wmark-cups-raster,
// vnd.wmark-pwg-raster, vnd.wmark-postscript). Each of the PPD's ways into
// the printer then starts at the copy of its type, so that cupsd finds no
// chain to the printer that does not pass wmarkpdf; a way from a type
// without a copy (a JPEG pass-through, say) is taken out.

// The guard's URI: this scheme followed by the queue's own device URI,
// verbatim.
inline constexpr std::string_view kGuardScheme = "wmark-guard:";

// Whether the PPD routes every job through wmarkpdf already.
[[nodiscard]] bool RoutesThroughTheFilter(std::string_view ppd);

// The PPD with every way into the printer starting at the filter's types,
// with the same comments as EnabledPpd, so that DisabledPpd gives the PPD
// back. A PPD enabled the ordinary way is given back first. Throws
// FileError for a PPD with no way into its printer that can start there.
[[nodiscard]] PpdChange MandatoryPpd(std::string_view ppd);

// The device URI wrapped in the guard, or given back; nullopt when there is
// nothing to change.
[[nodiscard]] std::optional<std::string> GuardedDevice(const std::string& uri);
[[nodiscard]] std::optional<std::string> UnguardedDevice(const std::string& uri);

}  // namespace wmark::job_tool
