// The Windows API as this program sees it, on Windows: the real kernel32 and ole32 declarations.
// Other hosts get the stand-in's header of the same name (standin/kalvosh_win32.h).
#ifndef KALVOSH_WIN32_KALVOSH_WIN32_H_
#define KALVOSH_WIN32_KALVOSH_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, whose declarations it builds on.
#include <objbase.h>

#endif  // KALVOSH_WIN32_KALVOSH_WIN32_H_
