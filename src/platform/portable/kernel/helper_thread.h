// A thread of the layer's own, for work that may overlap with the caller's:
// a stack sized to what it does, every signal blocked (signals meant for the
// process reach the thread that runs the system's code), and no exception
// when it cannot be made, since the caller then does the work itself.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace wmark::portable {

class HelperThread {
 public:
  HelperThread() = default;
  ~HelperThread() { Join(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs work(context) on a new thread with a stack of `stackBytes` (at
  // least the system's minimum); false when no thread could be made (a
  // limit on threads or on address space), and then nothing ran.
  [[nodiscard]] bool Start(void (*work)(void*), void* context, std::size_t stackBytes);
  // Waits for the work to end; nothing when no thread runs.
  void Join();

 private:
  pthread_t thread_{};
  bool running_ = false;
  void (*work_)(void*) = nullptr;
  void* context_ = nullptr;
};

}  // namespace wmark::portable
