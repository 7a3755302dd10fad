// Batches on helper threads (see batched_drawing.h).
#include "platform/portable/gdi/batched_drawing.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/portable/kernel/helper_thread.h"
#include "platform/portable/kernel/memory_headroom.h"

namespace wmark::portable {
namespace {

// Filling and blending a band is bound by memory more than by the core:
// beyond a few threads the bands come no sooner.
constexpr unsigned kMostWorkers = 4;
// A worker fills rows and blends spans; it calls nothing deep.
constexpr std::size_t kWorkerStackBytes = std::size_t{256} << 10;

struct Pending {
  const BitmapObject* destination;
  long long left, top, right, bottom;
};

bool Overlap(const Pending& a, const ImageCopiesBatch& b) {
  return a.destination == b.destination && a.left < b.right && b.left < a.right && a.top < b.bottom &&
         b.top < a.bottom;
}

void Draw(const ImageCopiesBatch& batch) {
  FillSurface(batch.fill, batch.fillValue);
  for (const ImageCopiesBatch::Copy& copy : batch.copies) {
    CompositeStringImage(copy.surface, *batch.image, copy.origin, *batch.table);
  }
}

// The workers and their queue. Made once and never destroyed: bitmaps
// deleted at exit still ask it whether they are drawn on.
class Workers {
 public:
  Workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2 || ProcessMemoryPlan().addressLimited) return;
    const unsigned wanted = std::min(kMostWorkers, cores - 1);
    for (unsigned i = 0; i < wanted; ++i) {
      if (!threads_[started_].Start(Work, this, kWorkerStackBytes)) break;
      ++started_;
    }
  }

  [[nodiscard]] bool Running() const { return started_ > 0; }

  void Queue(ImageCopiesBatch batch) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] {
      return std::none_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return Overlap(p, batch); });
    });
    pending_.push_back(Pending{batch.destination, batch.left, batch.top, batch.right, batch.bottom});
    queue_.push_back(std::move(batch));
    ready_.notify_one();
  }

  void Finish(const BitmapObject* destination) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] {
      return std::none_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return destination == nullptr || p.destination == destination;
      });
    });
  }

 private:
  static void Work(void* self) { static_cast<Workers*>(self)->Loop(); }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty(); });
      ImageCopiesBatch batch = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      Draw(batch);
      lock.lock();
      const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.destination == batch.destination && p.left == batch.left && p.top == batch.top &&
               p.right == batch.right && p.bottom == batch.bottom;
      });
      if (it != pending_.end()) pending_.erase(it);
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  std::deque<ImageCopiesBatch> queue_;
  std::vector<Pending> pending_;
  std::array<HelperThread, kMostWorkers> threads_;
  unsigned started_ = 0;
};

// Made at the first batch, by the thread that draws (the layer's calls all
// come from one thread); a process that never batches starts no worker.
Workers* gWorkers = nullptr;

Workers& TheWorkers() {
  if (!gWorkers) gWorkers = new Workers;
  return *gWorkers;
}

}  // namespace

bool BatchesDrawing() { return TheWorkers().Running(); }

void QueueBatch(ImageCopiesBatch batch) {
  Workers& workers = TheWorkers();
  if (!workers.Running()) {
    Draw(batch);
    return;
  }
  workers.Queue(std::move(batch));
}

void FinishBatches(const BitmapObject* destination) {
  if (gWorkers) gWorkers->Finish(destination);
}

}  // namespace wmark::portable
