// The start of a wmark process on POSIX (see posix_entry.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>

#include "platform/portable/kernel/memory_headroom.h"
#include "platform/portable/public/posix_entry.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WMARK_SANITIZER_REPORTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WMARK_SANITIZER_REPORTS 1
#endif
#endif
#ifdef WMARK_SANITIZER_REPORTS
#include <sanitizer/common_interface_defs.h>
#endif

namespace wmark::portable {
namespace {

// Standard output and standard error lead nowhere. The libraries the layer
// calls write their complaints there (a missing or unreadable font
// configuration, a cache they cannot write), and wmark prints nothing. The
// two are filled even when the caller closed them, so that no file opened
// later takes their numbers and receives a library's message.
void SilenceStandardStreams() {
#ifdef WMARK_SANITIZER_REPORTS
  // A sanitizer's report is the point of such a build: it keeps the caller's
  // standard error, under a number no library writes to.
  const int reports = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  if (reports >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reports)));
#endif
  int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nowhere < 0) {
    // No descriptor left to open it with: standard output's number is
    // given up for it.
    ::close(STDOUT_FILENO);
    nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  }
  if (nowhere < 0) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    return;
  }
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    if (nowhere != stream) ::dup2(nowhere, stream);
  }
  if (nowhere > STDERR_FILENO) ::close(nowhere);
}

}  // namespace

void PrepareProcess() {
  SilenceStandardStreams();
  // A write past the file-size limit is a failed write (EFBIG), as a full
  // disk is, and not the end of the process; the same for the font
  // configuration's cache writes.
  ::signal(SIGXFSZ, SIG_IGN);
  // Before any helper thread: what the render may allocate is decided here.
  (void)ProcessMemoryPlan();
}

}  // namespace wmark::portable
