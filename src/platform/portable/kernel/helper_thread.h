// A thread of the layer's own, for work that may overlap with the caller's:
// a stack sized to what it does, every signal blocked (signals meant for the
// process reach the thread that runs the system's code), and no exception
// when it cannot be made, since the caller then does the work itself.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <string_view>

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

// Of `cores`, how many no runnable thread holds, the reader's own excluded,
// from a text of the form of /proc/loadavg ("0.50 0.40 0.30 R/T LAST", R the
// threads runnable now, the reader among them); `cores` when the text is not
// of that form. Work that
// is only spread over cores to end sooner costs the other processes' time
// when every core is taken.
[[nodiscard]] unsigned SpareCoresIn(std::string_view loadavg, unsigned cores);
// The same from the system's /proc/loadavg now.
[[nodiscard]] unsigned SpareCores(unsigned cores);

}  // namespace wmark::portable
