// The Windows calls of platform/win32_calls.inc, answered by the current stand-in system.
#include "platform/standin/standin.h"
#include "platform/win32.h"

#define KALVOSH_WIN32_CALL(result, name, parameters, arguments) \
  result WINAPI name parameters { return kalvosh::standin::CurrentSystem().name arguments; }
#include "platform/win32_calls.inc"
