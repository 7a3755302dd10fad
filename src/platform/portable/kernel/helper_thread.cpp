// Helper threads (see helper_thread.h).
#include "platform/portable/kernel/helper_thread.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace wmark::portable {

// Runs one function at a time on a pthread that reads work_ and context_ through the object
// itself, so Start joins any earlier run before it changes them.
bool HelperThread::Start(void (*work)(void*), void* context, std::size_t stackBytes) {
  Join();
  work_ = work;
  context_ = context;
  const long least = ::sysconf(_SC_THREAD_STACK_MIN);
  const std::size_t pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t size = std::max(stackBytes, least > 0 ? static_cast<std::size_t>(least) : std::size_t{16384});
  // Rounds up to whole pages: with 4096-byte pages, 16385 becomes 20480.
  size = (size + pageBytes - 1) / pageBytes * pageBytes;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool made = pthread_attr_setstacksize(&attributes, size) == 0;
  if (made) {
    // The new thread starts with the mask of the thread that makes it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    auto run = [](void* self) -> void* {
      auto* thread = static_cast<HelperThread*>(self);
      thread->work_(thread->context_);
      return nullptr;
    };
    made = pthread_create(&thread_, &attributes, run, this) == 0;
    // Restored even when creation failed, or the caller would stay deaf to signals.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  pthread_attr_destroy(&attributes);
  // After a failure this stays false, so Join never waits on a thread_ that pthread_create left
  // undefined.
  running_ = made;
  return made;
}

void HelperThread::Join() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

unsigned SpareCoresIn(std::string_view loadavg, unsigned cores) {
  // Past the three averages, each a word followed by blanks.
  std::size_t at = 0;
  for (int word = 0; word < 3; ++word) {
    const std::size_t blank = loadavg.find(' ', at);
    if (blank == std::string_view::npos || blank == at) return cores;
    at = blank + 1;
  }
  std::uint64_t runnable = 0;
  std::size_t digits = 0;
  for (; at < loadavg.size() && loadavg[at] >= '0' && loadavg[at] <= '9' && digits < 19; ++at, ++digits) {
    runnable = runnable * 10 + static_cast<std::uint64_t>(loadavg[at] - '0');
  }
  if (digits == 0 || digits == 19 || at >= loadavg.size() || loadavg[at] != '/') return cores;
  // The reader is among the runnable threads, on a core of its own.
  return runnable >= cores ? 0 : cores - static_cast<unsigned>(runnable);
}

unsigned SpareCores(unsigned cores) {
  char text[128];
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cores;
  ssize_t got = -1;
  do {
    got = ::read(fd, text, sizeof text);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return cores;
  return SpareCoresIn(std::string_view(text, static_cast<std::size_t>(got)), cores);
}

}  // namespace wmark::portable
