// Job records and files for tests: a small, asymmetric default job and
// helpers to write it, run wmark on it and read the output back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "job/job_writer.h"

namespace wmark::test {

// The job writer's default job (A4 at 300 dpi, 36 pt Liberation Sans "Fq7"
// in a colour with distinct R, G and B, at the anchor, no frame, unrotated)
// and its stores, under the names the suite calls them by.
using ::DefaultJob;
using ::SetCanvas;
using ::SetFaceName;
using ::SetPage;
using ::SetText;

// A fresh directory under the test build tree (tests/tmp), unique per call.
// It is removed when the test that made it passes; a failing test keeps it
// and prints its path.
std::filesystem::path FreshDir(const std::string& name);

void WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
// The same for text: a file's bytes as a string (empty when it cannot be
// read), and a string written as a file's whole content.
std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);
// WriteText with the file's folders made first and its mode set: the print
// tests' configuration files, whose modes the filter checks.
void PutFile(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644);
void WriteJob(const std::filesystem::path& path, const WatermarkJob& job);

// Runs the wmark binary with exactly these arguments (no shell); returns its
// exit code, or -1 when it did not exit normally.
int RunWmark(const std::vector<std::string>& args);

// The same, with the size of any file the process writes limited to
// fileSizeLimit bytes: writes past it fail, as on a full disk.
int RunWmarkWithFileSizeLimit(const std::vector<std::string>& args, unsigned long fileSizeLimit);

// How one wmark process runs: the size of any file it writes (0: no limit;
// set as `ulimit -f` sets it), whether it runs as the unprivileged user nobody
// when the tests run as root (permissions do not hold root back), how long it
// may take before it is killed, and variables added to its environment.
struct RunOptions {
  unsigned long fileSizeLimit = 0;
  bool unprivileged = false;
  int timeoutMs = 10000;
  std::string program;  // the wmark binary to run; empty: the one built here
  std::vector<std::string> environment;  // NAME=VALUE, over the test's own
};
// What the calling program sees of it.
struct RunOutcome {
  int exitCode = -1;  // -1 when it did not exit normally or did not start
  bool timedOut = false;
  std::string printed;  // stdout and stderr together
};
RunOutcome RunWmarkWith(const std::vector<std::string>& args, const RunOptions& options);

// Whether the unprivileged user can reach `path` and run the wmark binary
// (`program`, or the one built here): every directory on the way is
// searchable by others.
bool UnprivilegedCanReach(const std::filesystem::path& path, const std::string& program = {});

// Whether the kernel grants write leases on files in `dir` (it does not on
// some filesystems); without them an open by a process other than wmark
// cannot be seen, and only other wmark processes are kept out.
bool LeasesWork(const std::string& dir);

// A decoded output file.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // bottom-up rows, B, G, R
  [[nodiscard]] const std::uint8_t* At(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) * 3;
  }
  [[nodiscard]] bool IsWhite(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
  }
};
// Decodes a 40-byte header followed by the rows; false when malformed.
bool DecodeOutput(const std::vector<std::uint8_t>& file, Bitmap* bitmap);

// Renders a job in this process through RenderWatermark into a file and
// decodes it.
Bitmap RenderInProcess(WatermarkJob* job);

}  // namespace wmark::test
