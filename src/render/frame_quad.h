// A quad: four corners, each a pair of signed 32-bit canvas pixel
// coordinates, in a fixed order (see frame_placement.cpp).
#pragma once

#include "platform/platform.h"

struct Quad {
  POINT corner[4];
};
