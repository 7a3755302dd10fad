// The Windows entry: a GUI-subsystem program with a Unicode entry point. The
// other arguments are ignored; RunJob fetches the command line afresh.
#include "launch/run_job.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return RunJob(instance); }
