// The Windows API as this program sees it.
//
// The project's code includes this header and calls the Windows functions by their own names.
// A Windows build gets the real kernel32 and ole32 declarations (win32/windows_api.h). Where
// the build asks for the stand-in (KALVOSH_STANDIN, set by the kalvosh_platform targets in
// platform/CMakeLists.txt: on every host without Windows, and for the Windows unit tests) the
// stand-in declares the same records and calls (standin/win32_api.h), and whichever stand-in
// library the program links answers them.
#ifndef KALVOSH_PLATFORM_WIN32_H_
#define KALVOSH_PLATFORM_WIN32_H_

#ifdef KALVOSH_STANDIN
#include "platform/standin/win32_api.h"
#else
#include "platform/win32/windows_api.h"
#endif

#endif  // KALVOSH_PLATFORM_WIN32_H_
