// Helper threads (see helper_thread.h).
#include "platform/portable/kernel/helper_thread.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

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

}  // namespace wmark::portable
