// A private print server for the print tests: cupsd started as root with
// its own ServerRoot, spool, logs, temporary folder and socket in a folder
// of its own under /tmp (no TCP port unless a test asks for the web pages,
// then one of 127.0.0.1; nothing of the machine's /etc/cups),
// whose ServerBin holds the system's filters and backends and a copy of the
// wmarkpdf just built. cupsd's SetEnv points wmarkpdf at a copy of the
// wmark-job just built and at the server's own configuration folder. Queues write each job to a file
// (FileDevice Yes), one file per queue, so jobs on different queues run side
// by side.
//
// cupsd ends with its object, and with the test process if that dies first
// (the parent-death signal); the server's folder goes with the object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wmark::test {

struct CommandRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a program found on PATH with these arguments (no shell).
CommandRun RunCommand(const std::vector<std::string>& args);

// How a job ended, as the server tells it.
struct JobEnd {
  int state = 0;  // IPP job state: 6 stopped (a filter failed), 7 canceled, 8 aborted, 9 completed
  std::string user;
  [[nodiscard]] bool Completed() const { return state == 9; }
};

// What a test may ask of its server beyond the plain one.
struct PrintServerSettings {
  // The print system's web pages on 127.0.0.1, a free port of the server's
  // own (webAddress()), open to anybody who reaches it: no password asked
  // for the administration pages, so that a browser can set a queue's
  // default options.
  bool web = false;
  // The server's ErrorPolicy (a queue made by AddQueue has its own).
  std::string errorPolicy;
};

class PrintServer {
 public:
  // The server, or nullptr with the reason in `whyNot` when cupsd cannot
  // start here (not root, cupsd missing).
  static std::unique_ptr<PrintServer> Start(std::string& whyNot, const PrintServerSettings& settings = {});
  ~PrintServer();
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  // "127.0.0.1:PORT" of the web pages; empty without them.
  [[nodiscard]] const std::string& webAddress() const { return webAddress_; }
  // WMARK_CONFIG_DIR of the filters: jobs/ and queues/ go here.
  [[nodiscard]] std::filesystem::path configDir() const { return root_ / "wmark"; }
  // Where a queue's backend writes its job.
  [[nodiscard]] std::filesystem::path Output(const std::string& queue) const;

  // lpadmin -p QUEUE -E -v file://... -P PPD -o printer-error-policy=abort-job
  // plus `options` (each "name=value").
  void AddQueue(const std::string& queue, const std::string& ppdText, const std::vector<std::string>& options = {});
  // The same on another device: TestDevice(queue) writes to Output(queue)
  // whatever reaches it, a raw job included, through a backend of the
  // tests' own (a file: device writes a raw job as an empty file), one
  // file a job.
  void AddQueueOn(const std::string& queue, const std::string& device, const std::string& ppdText,
                  const std::vector<std::string>& options = {});
  [[nodiscard]] std::string TestDevice(const std::string& queue) const;
  // What reached the test device for one job, and beside it (.env) the
  // environment its backend was given.
  [[nodiscard]] std::filesystem::path TestDeviceOutput(const std::string& queue, int job) const;
  // lp -d QUEUE -t TITLE -o ... FILE; returns the job id.
  int Print(const std::string& queue, const std::filesystem::path& file, const std::vector<std::string>& options = {},
            const std::string& title = "print test");
  // Waits until every job has ended (at most a minute) and tells how.
  std::map<int, JobEnd> WaitFor(const std::vector<int>& jobs);
  // The server's log lines about one job.
  [[nodiscard]] std::string JobLog(int job) const;

 private:
  PrintServer() = default;
  std::filesystem::path root_;
  std::string socket_;
  std::string webAddress_;
  pid_t pid_ = -1;
  std::string previousServer_;
  bool hadServer_ = false;
};

// A PPD for a queue whose printer takes the laid-out PDF as it is (as a
// driverless printer's generated PPD does), with wmarkpdf in the
// pass-through's place when `stamped`. Its default resolution is `dpi`.
std::string PassThroughPpd(int dpi, bool stamped);

}  // namespace wmark::test
