#include "print/stamp_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "print/print_job.h"

extern char** environ;

namespace wmark::print {
namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t gTerminated = 0;
volatile pid_t gStampPid = 0;

void OnTerminate(int) {
  gTerminated = 1;
  if (gStampPid > 0) ::kill(gStampPid, SIGTERM);
}

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

void StopStampOnTerminate() {
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  // A closed standard output (the backend gone) is an error to report, not
  // a signal that ends the filter before it cleans up.
  ::signal(SIGPIPE, SIG_IGN);
}

bool Terminated() { return gTerminated != 0; }

fs::path StampProgram() {
  if (const char* program = std::getenv("WMARK_JOB_PROGRAM"); program && *program) return program;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw FilterError("cannot find this filter's own file to find wmark-job beside it");
  return (self.parent_path() / WMARKPDF_STAMP_PROGRAM).lexically_normal();
}

std::string StampDocument(const fs::path& program, const fs::path& in, const fs::path& description,
                          const fs::path& out, int dpi, std::optional<double> opacity, const std::string& pages,
                          bool under) {
  std::vector<std::string> args = {program.string(), "stamp", in.string(), description.string(),
                                   "-o", out.string(), "--dpi", std::to_string(dpi)};
  if (opacity) {
    args.push_back("--opacity");
    args.push_back(Figure(*opacity));
  }
  if (pages != "all") {
    args.push_back("--pages");
    args.push_back(pages);
  }
  if (under) args.push_back("--under");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw FilterError(std::string("cannot make a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw FilterError("cannot start " + program.string() + ": " + std::strerror(spawned));
  }
  gStampPid = pid;
  if (gTerminated) ::kill(pid, SIGTERM);

  std::string messages;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    messages.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  gStampPid = 0;
  if (gTerminated) throw FilterError("the job was cancelled");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (!messages.empty() && messages.back() == '\n') messages.pop_back();
    const std::string how = WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                              : "was ended by signal " + std::to_string(WTERMSIG(status));
    throw FilterError(program.filename().string() + " stamp " + how + (messages.empty() ? "" : ": " + messages));
  }
  return messages;
}

}  // namespace wmark::print
