# Cross-compiles wmark.exe (64-bit Windows, GUI subsystem) with mingw-w64 on
# a Linux host. Used by the `windows` preset; a native Windows build with
# MSVC needs no toolchain file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WMARK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WMARK_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${WMARK_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${WMARK_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross sysroot only; programs (the
# build's own helpers) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${WMARK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
