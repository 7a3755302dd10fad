// The trace and the controls of the renders in progress.
#include "render/layout_trace.h"

namespace {
LayoutTrace* gTrace = nullptr;
const LayoutControls* gControls = nullptr;
}  // namespace

ScopedLayoutTrace::ScopedLayoutTrace(LayoutTrace* trace, const LayoutControls* controls)
    : previousTrace_(gTrace), previousControls_(gControls) {
  gTrace = trace;
  gControls = controls;
}

ScopedLayoutTrace::~ScopedLayoutTrace() {
  gTrace = previousTrace_;
  gControls = previousControls_;
}

LayoutTrace* CurrentLayoutTrace() { return gTrace; }
const LayoutControls* CurrentLayoutControls() { return gControls; }
