// Batches on helper threads (see batched_drawing.h).
#include "platform/portable/gdi/batched_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/portable/public/extensions.h"
#include "platform/portable/kernel/helper_thread.h"
#include "platform/portable/kernel/memory_headroom.h"

namespace wmark::portable {
namespace {

// Filling and blending a band is bound by memory more than by the core:
// beyond a few threads the bands come no sooner.
constexpr unsigned kMostWorkers = 4;
// A worker fills rows and blends spans; it calls nothing deep.
constexpr std::size_t kWorkerStackBytes = std::size_t{256} << 10;

// A batch queued or being drawn: what it draws on.
struct Pending {
  const BitmapObject* destination;
  DeviceRect reach;
  bool operator==(const Pending&) const = default;
};

bool Overlap(const Pending& a, const ImageCopiesBatch& b) {
  return a.destination == b.destination && a.reach.Overlaps(b.reach);
}

// The indices k of a run's points whose copy reaches rows s0 to s1 - 1.
// The image's top row lies where the baseline origin's truncated sum puts
// it, within a pixel of the exact sum and never above it for a lower
// point: the indices within a few pixels are found by division, and those
// at either end that fall short are dropped.
struct IndexRange {
  long long first, last;
};

// A run of at least this many copies at one height finds the image's rows
// on the surface once for all of them; a shorter one, for each copy.
constexpr std::uint32_t kCopiesARow = 8;

long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
long long CeilDiv(long long a, long long b) { return -FloorDiv(-a, b); }

IndexRange PointsNearRows(const TextRun& run, const ImageCopies& copies, const StringImage& image, long long s0,
                          long long s1) {
  const long long last = static_cast<long long>(run.count) - 1;
  auto reaches = [&](long long k) {
    const long long top = copies.placement.OriginOf(run.XAt(static_cast<std::uint32_t>(k)),
                                                    run.YAt(static_cast<std::uint32_t>(k))).y +
                          image.offsetY;
    return top < s1 && top + image.heightPx > s0;
  };
  if (run.dy == 0) return reaches(0) ? IndexRange{0, last} : IndexRange{0, -1};
  const double above = static_cast<double>(copies.placement.backY + image.offsetY) + copies.placement.riseY;
  const long long lo = static_cast<long long>(std::floor(static_cast<double>(s0 - image.heightPx) - above)) - 2;
  const long long hi = static_cast<long long>(std::ceil(static_cast<double>(s1) - above)) + 2;
  const long long y = run.y, dy = run.dy;
  IndexRange near = dy > 0 ? IndexRange{CeilDiv(lo - y, dy), FloorDiv(hi - y, dy)}
                           : IndexRange{CeilDiv(y - hi, -dy), FloorDiv(y - lo, -dy)};
  near.first = std::max(near.first, 0LL);
  near.last = std::min(near.last, last);
  while (near.first <= near.last && !reaches(near.first)) ++near.first;
  while (near.last >= near.first && !reaches(near.last)) --near.last;
  return near;
}

void Draw(const ImageCopiesBatch& batch) {
  FillSurface(batch.fill, batch.fillValue);
  const ImageCopies& copies = *batch.copies;
  const StringImage& image = *batch.image;
  const BaselineShift& placement = copies.placement;
  ImageRows rows;
  for (const ImageCopies::Call& call : copies.calls) {
    const DeviceRect part = Intersection(call.box, batch.rows);
    if (part.Empty()) continue;
    const Surface surface = copies.to.Window(part.Shifted(-copies.shiftX, -copies.shiftY)).MovedTo(part.left, part.top);
    for (std::size_t r = call.firstRun; r < call.endRun; ++r) {
      const TextRun& run = copies.runs[r];
      if (run.dy == 0 && run.count >= kCopiesARow) {
        // A row of copies: one height, the image's rows on the surface found once.
        FindImageRows(surface, image, placement.YOf(run.y) - surface.originY, &rows);
        if (rows.layers.empty()) continue;
        for (std::uint32_t k = 0; k < run.count; ++k) {
          CompositeStringImageAt(surface, image, rows, placement.XOf(run.XAt(k)) - surface.originX, *batch.table);
        }
        continue;
      }
      const IndexRange near = PointsNearRows(run, copies, image, part.top, part.bottom);
      for (long long k = near.first; k <= near.last; ++k) {
        const PenPosition origin =
            placement.OriginOf(run.XAt(static_cast<std::uint32_t>(k)), run.YAt(static_cast<std::uint32_t>(k)));
        CompositeStringImage(surface, image, PenPosition{origin.x - surface.originX, origin.y - surface.originY},
                             *batch.table);
      }
    }
  }
}

// Helper threads a process draws batches with when nobody says otherwise:
// one core fewer than the machine has (the drawing thread keeps one), at
// most kMostWorkers, and none where the address space is limited.
unsigned DefaultWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2 || ProcessMemoryPlan().addressLimited) return 0;
  return std::min(kMostWorkers, cores - 1);
}

// The workers and their queue.
class Workers {
 public:
  explicit Workers(unsigned wanted) {
    wanted = std::min(wanted, kMostWorkers);
    for (unsigned i = 0; i < wanted; ++i) {
      if (!threads_[started_].Start(Work, this, kWorkerStackBytes)) break;
      ++started_;
    }
  }
  // Only once nothing is pending (SetDrawingHelperThreads finishes first).
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (HelperThread& thread : threads_) thread.Join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  [[nodiscard]] bool Running() const { return started_ > 0; }

  void Queue(ImageCopiesBatch batch) {
    std::unique_lock lock(mutex_);
    WaitUntil(lock, [&] {
      return std::none_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return Overlap(p, batch); });
    });
    pending_.push_back(Pending{batch.destination, batch.reach});
    queue_.push_back(std::move(batch));
    ready_.notify_one();
  }

  void Finish(const BitmapObject* destination) {
    std::unique_lock lock(mutex_);
    WaitUntil(lock, [&] {
      return std::none_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return destination == nullptr || p.destination == destination;
      });
    });
  }

  void Hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    ready_.notify_all();
  }

  [[nodiscard]] unsigned CallersWaiting() {
    std::lock_guard lock(mutex_);
    return callersWaiting_;
  }

 private:
  static void Work(void* self) { static_cast<Workers*>(self)->Loop(); }

  // Waits, with the queue's lock held, until `settled`; counted while it
  // waits, for the tests that hold batches back.
  template <class Settled>
  void WaitUntil(std::unique_lock<std::mutex>& lock, Settled settled) {
    if (settled()) return;
    ++callersWaiting_;
    done_.wait(lock, settled);
    --callersWaiting_;
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || (!held_ && !queue_.empty()); });
      if (stopping_) return;
      ImageCopiesBatch batch = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      Draw(batch);
      lock.lock();
      const auto it = std::find(pending_.begin(), pending_.end(), Pending{batch.destination, batch.reach});
      if (it != pending_.end()) pending_.erase(it);
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  std::deque<ImageCopiesBatch> queue_;
  std::vector<Pending> pending_;
  bool held_ = false;
  bool stopping_ = false;
  unsigned callersWaiting_ = 0;
  std::array<HelperThread, kMostWorkers> threads_;
  unsigned started_ = 0;
};

// Made at the first batch, by the thread that draws (the layer's calls all
// come from one thread); a process that never batches starts no worker.
// Never destroyed at exit: bitmaps deleted then still ask it whether they
// are drawn on. Replaced only by SetDrawingHelperThreads.
Workers* gWorkers = nullptr;
// The count SetDrawingHelperThreads set; none: DefaultWorkerCount.
std::optional<unsigned> gWorkerCount;

Workers& TheWorkers() {
  if (!gWorkers) gWorkers = new Workers(gWorkerCount.value_or(DefaultWorkerCount()));
  return *gWorkers;
}

void ReplaceWorkers(std::optional<unsigned> count) {
  FinishBatches(nullptr);
  delete std::exchange(gWorkers, nullptr);
  gWorkerCount = count;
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

void SetDrawingHelperThreads(unsigned count) { ReplaceWorkers(count); }
void SetDefaultDrawingHelperThreads() { ReplaceWorkers(std::nullopt); }

void HoldBatches() { TheWorkers().Hold(true); }
void ReleaseBatches() {
  if (gWorkers) gWorkers->Hold(false);
}
unsigned CallersWaitingForBatches() { return gWorkers ? gWorkers->CallersWaiting() : 0; }

}  // namespace wmark::portable
