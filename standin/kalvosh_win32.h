// The Windows API as this program sees it, on hosts without Windows.
//
// The project's code includes "kalvosh_win32.h" and calls the Windows functions by their own
// names. On Windows the build puts win32/ on the include path, whose header of this name brings
// the real kernel32 and ole32 declarations; everywhere else it puts standin/ there, and this
// header declares the same records and calls, answered by the stand-in (standin.h).
#ifndef KALVOSH_STANDIN_KALVOSH_WIN32_H_
#define KALVOSH_STANDIN_KALVOSH_WIN32_H_

#include <cstddef>
#include <cstdint>

#define WINAPI

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using CHAR = char;
using WCHAR = char16_t;
using SIZE_T = std::size_t;
using HRESULT = LONG;
using HANDLE = void*;
using HGLOBAL = void*;
using LPVOID = void*;
using LPCSTR = const char*;

#include "win32_api.inc"

#define FALSE 0
#define TRUE 1

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3u

#define ENABLE_PROCESSED_INPUT 0x0001u
#define ENABLE_LINE_INPUT 0x0002u
#define ENABLE_ECHO_INPUT 0x0004u
#define ENABLE_PROCESSED_OUTPUT 0x0001u
#define ENABLE_WRAP_AT_EOL_OUTPUT 0x0002u

#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define CTRL_CLOSE_EVENT 2u
#define CTRL_LOGOFF_EVENT 5u
#define CTRL_SHUTDOWN_EVENT 6u

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOOPENFILEERRORBOX 0x8000u

#define S_OK 0

#endif  // KALVOSH_STANDIN_KALVOSH_WIN32_H_
