// The one rectangle of device pixels in the graphics layer: columns left to
// right - 1 and rows top to bottom - 1, in device coordinates (pixels, y
// down). The edges are 64-bit, so that an edge of a 32-bit call's arguments
// shifted by another, or a bitmap's extent, never wraps.
#pragma once

#include <algorithm>

#include "platform/portable/win32_subset.h"

namespace wmark::portable {

struct DeviceRect {
  long long left = 0, top = 0, right = 0, bottom = 0;

  [[nodiscard]] static DeviceRect Of(const RECT& r) { return DeviceRect{r.left, r.top, r.right, r.bottom}; }
  [[nodiscard]] long long Width() const { return right - left; }
  [[nodiscard]] long long Height() const { return bottom - top; }
  [[nodiscard]] bool Empty() const { return left >= right || top >= bottom; }
  [[nodiscard]] bool Holds(const DeviceRect& other) const {
    return left <= other.left && top <= other.top && right >= other.right && bottom >= other.bottom;
  }
  [[nodiscard]] bool Overlaps(const DeviceRect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  [[nodiscard]] DeviceRect Shifted(long long dx, long long dy) const {
    return DeviceRect{left + dx, top + dy, right + dx, bottom + dy};
  }
  bool operator==(const DeviceRect&) const = default;
};

[[nodiscard]] inline DeviceRect Intersection(const DeviceRect& a, const DeviceRect& b) {
  return DeviceRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

// The smallest rectangle that holds both (empty ones included as they are).
[[nodiscard]] inline DeviceRect Union(const DeviceRect& a, const DeviceRect& b) {
  return DeviceRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}

}  // namespace wmark::portable
