// The POSIX entry: settles the process (silent standard streams, limits that
// fail calls instead of ending it, the memory figures), records argv for the
// command-line services and runs the job. The exit code is RunJob's.
#include "launch/run_job.h"
#include "platform/portable/public/posix_entry.h"

int main(int argc, char** argv) {
  wmark::portable::PrepareProcess();
  wmark::portable::SetProcessArguments(argc, argv);
  return RunJob(nullptr);
}
