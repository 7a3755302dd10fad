// The one header through which wmark's own code reaches the operating system.
//
// On Windows it is the platform's own <windows.h> (with shell32 for
// CommandLineToArgvW). Everywhere else it is the portable layer's declarations
// of the same subset, with the same names, constants, signatures and
// structure layouts, implemented in src/platform/portable over POSIX,
// fontconfig and FreeType.
//
// WSTR("...") spells a UTF-16 literal in either build (WCHAR is 16 bits in both).
#pragma once

#if defined(_WIN32)
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#define WSTR(s) L##s
#else
#include "portable/win32_subset.h"
#define WSTR(s) u##s
#endif
