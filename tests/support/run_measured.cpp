// run_measured PROGRAM ARG...: runs the program as a child of this small
// process and prints its exit code and its peak resident memory.
//
// The peak is measured here and not by the test itself: a child started by
// vfork (posix_spawn) or fork from the test begins in the test's own memory,
// and the kernel counts that toward the child's peak when it starts the
// program. This process is small, so what it hands down is negligible.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return 0;
}
