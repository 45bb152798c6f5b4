// The Windows API as this program sees it, on Windows: the real kernel32 and ole32 declarations.
// Included through platform/win32.h.
#ifndef KALVOSH_PLATFORM_WIN32_WINDOWS_API_H_
#define KALVOSH_PLATFORM_WIN32_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, whose declarations it builds on.
#include <objbase.h>

#endif  // KALVOSH_PLATFORM_WIN32_WINDOWS_API_H_
