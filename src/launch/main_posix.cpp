// The POSIX entry: records argv for the command-line services and runs the
// job. The exit code is RunJob's.
#include "launch/run_job.h"
#include "platform/portable/posix_entry.h"

int main(int argc, char** argv) {
  wmark::portable::SetProcessArguments(argc, argv);
  return RunJob(nullptr);
}
