#include "support/print_server.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace wmark::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string FoundOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path candidate = fs::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

bool Accepts(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

constexpr std::string_view kRootPrefix = "wmark-print-";

// The folders cupsd reads its programs from: the system's, each entry
// linked, and the wmarkpdf just built beside its filters.
// The backends are the system's and two more: the guard of queues whose
// watermark is mandatory, closed to others as installed (so cupsd runs it
// as root), and a device of the tests' own (wmark-test:PATH) that writes
// what reaches it to PATH and the environment it was given to PATH.env.
void MakeServerBin(const fs::path& bin, const fs::path& filter, const fs::path& guard) {
  for (const char* part : {"cgi-bin", "daemon", "driver", "monitor", "notifier"}) {
    const fs::path system = fs::path("/usr/lib/cups") / part;
    if (fs::exists(system)) fs::create_directory_symlink(system, bin / part);
  }
  fs::create_directories(bin / "backend");
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/cups/backend")) {
    fs::create_symlink(entry.path(), bin / "backend" / entry.path().filename());
  }
  fs::copy_file(guard, bin / "backend" / "wmark-guard");
  ::chmod((bin / "backend" / "wmark-guard").c_str(), 0700);
  WriteAll(bin / "backend" / "wmark-test",
           "#!/bin/sh\n"
           "if [ $# -eq 0 ]; then echo 'direct wmark-test \"wmark test device\" \"wmark test device\"'; exit 0; fi\n"
           "out=${DEVICE_URI#wmark-test:}-$1\n"
           "env > \"$out.env\"\n"
           "if [ $# -ge 6 ]; then cat \"$6\" > \"$out\"; else cat > \"$out\"; fi\n");
  ::chmod((bin / "backend" / "wmark-test").c_str(), 0755);
  fs::create_directories(bin / "filter");
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
    fs::create_symlink(entry.path(), bin / "filter" / entry.path().filename());
  }
  fs::create_symlink(filter, bin / "filter" / "wmarkpdf");
}

}  // namespace

CommandRun RunCommand(const std::vector<std::string>& args) {
  CommandRun run;
  char outName[] = "/tmp/wmark-print-out-XXXXXX";
  char errName[] = "/tmp/wmark-print-err-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int errFd = ::mkstemp(errName);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  ::close(errFd);
  run.out = ReadAll(outName);
  run.err = ReadAll(errName);
  ::unlink(outName);
  ::unlink(errName);
  return run;
}

// A port of the loopback that nothing listens on now: the kernel's pick for
// a socket bound to port 0. cupsd binds it a moment later.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  if (port == 0) throw std::runtime_error("no free port on 127.0.0.1");
  return port;
}

std::unique_ptr<PrintServer> PrintServer::Start(std::string& whyNot, const PrintServerSettings& settings) {
  if (::geteuid() != 0) {
    whyNot = "the print tests start their own cupsd, which runs as root; this is not root";
    return nullptr;
  }
  const std::string cupsd = FoundOnPath("cupsd");
  if (cupsd.empty() || FoundOnPath("lpadmin").empty() || FoundOnPath("lp").empty() ||
      !fs::exists("/usr/lib/cups/filter/pdftopdf")) {
    whyNot = "cupsd, lpadmin, lp or pdftopdf is missing (make test installs them)";
    return nullptr;
  }

  std::unique_ptr<PrintServer> server(new PrintServer());
  // Under /tmp, not the build tree: the filters run as lp, who must reach
  // every folder on the way, and a socket's path is at most 107 bytes. The
  // folder of a server whose test process died (its cupsd went with it) is
  // removed by the next one.
  for (const fs::directory_entry& entry : fs::directory_iterator("/tmp")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kRootPrefix)) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kRootPrefix.size()));
    std::error_code ignored;
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ignored);
  }
  std::string pattern = "/tmp/" + std::string(kRootPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  server->root_ = pattern;
  const fs::path& root = server->root_;
  // The filters run as lp: they read the configuration and the queues'
  // files, run the programs in tools/ and write in the temporary folder.
  ::chmod(root.c_str(), 0755);
  for (const char* part : {"conf", "spool", "cache", "state", "log", "bin", "tmp", "out", "wmark", "tools"}) {
    fs::create_directories(root / part);
    ::chmod((root / part).c_str(), 0755);
  }
  const struct group* lp = ::getgrnam("lp");
  ::chown((root / "tmp").c_str(), 0, lp ? lp->gr_gid : 0);
  ::chmod((root / "tmp").c_str(), 01770);
  // The programs just built, copied where lp reaches them; wmark-job runs
  // the wmark beside it, and becomes the program of its stamp command.
  const fs::path jobTools = fs::path(WMARK_JOB_BINARY).parent_path();
  for (const auto& [from, name] : {std::pair{fs::path(WMARKPDF_BINARY), "wmarkpdf"},
                                   std::pair{fs::path(WMARK_JOB_BINARY), "wmark-job"},
                                   std::pair{jobTools / "wmark-job-stamp", "wmark-job-stamp"},
                                   std::pair{fs::path(WMARK_BINARY), "wmark"}}) {
    fs::copy_file(from, root / "tools" / name);
    ::chmod((root / "tools" / name).c_str(), 0755);
  }
  MakeServerBin(root / "bin", root / "tools" / "wmarkpdf", WMARK_GUARD_BINARY);
  // The types and conversions of queues whose watermark is mandatory, read
  // from the ServerRoot as from the system's data folder.
  for (const char* name : {"wmark.types", "wmark.convs"}) {
    fs::copy_file(fs::path(WMARK_MIME_DIR) / name, root / "conf" / name);
  }
  // The test device writes as lp.
  ::chown((root / "out").c_str(), 0, lp ? lp->gr_gid : 0);
  ::chmod((root / "out").c_str(), 0775);
  server->socket_ = (root / "cupsd.sock").string();

  WriteAll(root / "conf" / "cups-files.conf",
           "ServerRoot " + (root / "conf").string() + "\nRequestRoot " + (root / "spool").string() +
               "\nCacheDir " + (root / "cache").string() + "\nStateDir " + (root / "state").string() +
               "\nServerBin " + (root / "bin").string() + "\nTempDir " + (root / "tmp").string() +
               "\nErrorLog " + (root / "log" / "error_log").string() + "\nAccessLog " +
               (root / "log" / "access_log").string() + "\nPageLog " + (root / "log" / "page_log").string() +
               "\nFileDevice Yes\nSystemGroup root\nUser lp\nGroup lp\n"
               "SetEnv WMARK_CONFIG_DIR " + server->configDir().string() + "\n"
               "SetEnv WMARK_PROGRAM " + (root / "tools" / "wmark").string() + "\n");
  std::string web = "WebInterface No\n";
  if (settings.web) {
    server->webAddress_ = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    // The web pages' programs run as lp and ask the server as lp: every
    // operation is let through, to anybody on the loopback.
    web = "Listen " + server->webAddress_ + "\nWebInterface Yes\n"
          "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
  }
  if (!settings.errorPolicy.empty()) web += "ErrorPolicy " + settings.errorPolicy + "\n";
  WriteAll(root / "conf" / "cupsd.conf",
           "Listen " + server->socket_ + "\nLogLevel debug\nMaxLogSize 0\nBrowsing No\nDefaultAuthType None\n" + web +
               "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
               "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n");

  const std::string filesConf = (root / "conf" / "cups-files.conf").string();
  const std::string cupsdConf = (root / "conf" / "cupsd.conf").string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // cupsd goes when the test process goes, however it goes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    const int log = ::open((root / "log" / "cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execl(cupsd.c_str(), "cupsd", "-f", "-c", cupsdConf.c_str(), "-s", filesConf.c_str(), nullptr);
    ::_exit(127);
  }
  server->pid_ = pid;
  if (const char* previous = std::getenv("CUPS_SERVER")) {
    server->hadServer_ = true;
    server->previousServer_ = previous;
  }
  ::setenv("CUPS_SERVER", server->socket_.c_str(), 1);
  for (int i = 0; i < 200 && !Accepts(server->socket_); ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      server->pid_ = -1;
      whyNot = "cupsd did not start: " + ReadAll(root / "log" / "cupsd.out") + ReadAll(root / "log" / "error_log");
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!Accepts(server->socket_)) {
    whyNot = "cupsd did not answer on " + server->socket_ + " within 10 s";
    return nullptr;
  }
  return server;
}

PrintServer::~PrintServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (hadServer_) {
    ::setenv("CUPS_SERVER", previousServer_.c_str(), 1);
  } else {
    ::unsetenv("CUPS_SERVER");
  }
  std::error_code ignored;
  if (!root_.empty() && !std::getenv("WMARK_KEEP_PRINT_SERVER")) fs::remove_all(root_, ignored);
}

fs::path PrintServer::Output(const std::string& queue) const { return root_ / "out" / (queue + ".pdf"); }

void PrintServer::AddQueue(const std::string& queue, const std::string& ppdText,
                           const std::vector<std::string>& options) {
  AddQueueOn(queue, "file://" + Output(queue).string(), ppdText, options);
}

std::string PrintServer::TestDevice(const std::string& queue) const {
  return "wmark-test:" + Output(queue).string();
}

fs::path PrintServer::TestDeviceOutput(const std::string& queue, int job) const {
  return Output(queue).string() + "-" + std::to_string(job);
}

void PrintServer::AddQueueOn(const std::string& queue, const std::string& device, const std::string& ppdText,
                             const std::vector<std::string>& options) {
  const fs::path ppd = root_ / (queue + ".ppd");
  WriteAll(ppd, ppdText);
  std::vector<std::string> args = {"lpadmin", "-p", queue, "-E", "-v", device,
                                   "-P", ppd.string(), "-o", "printer-error-policy=abort-job"};
  for (const std::string& option : options) {
    args.push_back("-o");
    args.push_back(option);
  }
  const CommandRun run = RunCommand(args);
  if (run.code != 0) throw std::runtime_error("lpadmin for " + queue + " failed: " + run.err);
}

int PrintServer::Print(const std::string& queue, const fs::path& file, const std::vector<std::string>& options,
                       const std::string& title) {
  std::vector<std::string> args = {"lp", "-d", queue, "-t", title};
  for (const std::string& option : options) {
    args.push_back("-o");
    args.push_back(option);
  }
  args.push_back(file.string());
  const CommandRun run = RunCommand(args);
  // "request id is QUEUE-N (1 file(s))"
  constexpr std::string_view kSaid = "request id is ";
  const auto said = run.out.find(kSaid);
  const auto end = said == std::string::npos ? said : run.out.find(' ', said + kSaid.size());
  const auto dash = end == std::string::npos ? end : run.out.rfind('-', end);
  if (run.code != 0 || dash == std::string::npos || dash < said) {
    throw std::runtime_error("lp -d " + queue + " failed: " + run.out + run.err);
  }
  return std::stoi(run.out.substr(dash + 1, end - dash - 1));
}

std::map<int, JobEnd> PrintServer::WaitFor(const std::vector<int>& jobs) {
  std::map<int, JobEnd> ends;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    cups_job_t* list = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
    ends.clear();
    for (int i = 0; i < count; ++i) {
      // A job whose filter failed is stopped, and stays so.
      if (list[i].state >= IPP_JSTATE_STOPPED) ends[list[i].id] = JobEnd{list[i].state, list[i].user};
    }
    cupsFreeJobs(count, list);
    bool all = true;
    for (int job : jobs) all = all && ends.count(job) > 0;
    if (all) return ends;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ends;
}

std::string PrintServer::JobLog(int job) const {
  std::istringstream log(ReadAll(root_ / "log" / "error_log"));
  const std::string tag = "[Job " + std::to_string(job) + "] ";
  std::string line;
  std::string lines;
  while (std::getline(log, line)) {
    if (line.find(tag) != std::string::npos) lines += line + "\n";
  }
  return lines;
}

std::string PassThroughPpd(int dpi, bool stamped) {
  const std::string res = std::to_string(dpi) + "dpi";
  return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n*PCFileName: \"WMTEST.PPD\"\n*Manufacturer: \"Test\"\n"
         "*Product: \"(Test)\"\n*ModelName: \"Test PDF printer\"\n*ShortNickName: \"Test PDF printer\"\n"
         "*NickName: \"Test PDF printer\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
         "*ColorDevice: True\n*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n"
         "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n*cupsVersion: 2.4\n"
         "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 " + std::string(stamped ? "wmarkpdf" : "-") +
         "\"\n*cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n"
         "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4/A4: \"\"\n*PageSize Letter/Letter: \"\"\n"
         "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: A4\n*PageRegion A4/A4: \"\"\n"
         "*PageRegion Letter/Letter: \"\"\n*CloseUI: *PageRegion\n*DefaultImageableArea: A4\n"
         "*ImageableArea A4: \"0 0 595 842\"\n*ImageableArea Letter: \"0 0 612 792\"\n"
         "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n*PaperDimension Letter: \"612 792\"\n"
         "*OpenUI *Resolution: PickOne\n*DefaultResolution: " + res + "\n*Resolution " + res + ": \"\"\n"
         "*CloseUI: *Resolution\n";
}

}  // namespace wmark::test
