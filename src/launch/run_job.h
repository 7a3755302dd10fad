// The process entry of wmark and the procedure of its hidden window.
#pragma once

#include "platform/platform.h"

// Runs one job from the command line and returns the process's exit code:
// 1 when the command line is not exactly two paths or the hidden window
// cannot be made, 0 on every other path.
int RunJob(HINSTANCE instance);

LRESULT CALLBACK WatermarkWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
