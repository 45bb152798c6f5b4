// The Windows calls of kalvosh_win32.h, answered by the current stand-in system.
#include "kalvosh_win32.h"
#include "standin.h"

using kalvosh::standin::CurrentSystem;

HANDLE WINAPI GetStdHandle(DWORD nStdHandle) { return CurrentSystem().GetStdHandle(nStdHandle); }

// Only the name, access, sharing and creation disposition reach the system. The security
// attributes, the flags-and-attributes word and the template handle are unnamed parameters, kept
// only to match the Windows signature, and are dropped.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          SECURITY_ATTRIBUTES*, DWORD dwCreationDisposition, DWORD, HANDLE) {
  return CurrentSystem().CreateFileA(lpFileName, dwDesiredAccess, dwShareMode,
                                     dwCreationDisposition);
}

BOOL WINAPI GetConsoleMode(HANDLE h, DWORD* lpMode) { return CurrentSystem().GetConsoleMode(h, lpMode); }

BOOL WINAPI SetConsoleMode(HANDLE h, DWORD dwMode) { return CurrentSystem().SetConsoleMode(h, dwMode); }

BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  return CurrentSystem().SetConsoleCtrlHandler(HandlerRoutine, Add);
}

BOOL WINAPI GetConsoleCursorInfo(HANDLE h, CONSOLE_CURSOR_INFO* info) {
  return CurrentSystem().GetConsoleCursorInfo(h, info);
}

BOOL WINAPI SetConsoleCursorInfo(HANDLE h, const CONSOLE_CURSOR_INFO* info) {
  return CurrentSystem().SetConsoleCursorInfo(h, info);
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE h, CONSOLE_SCREEN_BUFFER_INFO* info) {
  return CurrentSystem().GetConsoleScreenBufferInfo(h, info);
}

// The buffer, its size, the start coordinate and the region pointer are all handed on as given.
// Any change to *lpWriteRegion is made by the system, not here.
BOOL WINAPI WriteConsoleOutputA(HANDLE h, const CHAR_INFO* lpBuffer, COORD dwBufferSize,
                                COORD dwBufferCoord, SMALL_RECT* lpWriteRegion) {
  return CurrentSystem().WriteConsoleOutputA(h, lpBuffer, dwBufferSize, dwBufferCoord,
                                             lpWriteRegion);
}

BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE h, const SMALL_RECT* lpScrollRectangle,
                                       const SMALL_RECT* lpClipRectangle,
                                       COORD dwDestinationOrigin, const CHAR_INFO* lpFill) {
  return CurrentSystem().ScrollConsoleScreenBufferA(h, lpScrollRectangle, lpClipRectangle,
                                                    dwDestinationOrigin, lpFill);
}

BOOL WINAPI SetConsoleCursorPosition(HANDLE h, COORD dwCursorPosition) {
  return CurrentSystem().SetConsoleCursorPosition(h, dwCursorPosition);
}

// The TLS and global-memory calls reach whatever system is current at each call. An index from
// TlsAlloc or a block from GlobalAlloc should therefore be passed to TlsSetValue, TlsFree or
// GlobalFree while that same system is still current.
DWORD WINAPI TlsAlloc() { return CurrentSystem().TlsAlloc(); }
BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  return CurrentSystem().TlsSetValue(dwTlsIndex, lpTlsValue);
}
BOOL WINAPI TlsFree(DWORD dwTlsIndex) { return CurrentSystem().TlsFree(dwTlsIndex); }
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  return CurrentSystem().GlobalAlloc(uFlags, dwBytes);
}
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return CurrentSystem().GlobalFree(hMem); }
BOOL WINAPI CloseHandle(HANDLE hObject) { return CurrentSystem().CloseHandle(hObject); }
// The void calls have no result to pass on; they only forward their argument.
void WINAPI ExitProcess(UINT uExitCode) { CurrentSystem().ExitProcess(uExitCode); }
void WINAPI GetLocalTime(SYSTEMTIME* lpSystemTime) { CurrentSystem().GetLocalTime(lpSystemTime); }
UINT WINAPI SetErrorMode(UINT uMode) { return CurrentSystem().SetErrorMode(uMode); }
// pvReserved goes to the system unread, and the HRESULT returned is the system's.
HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CurrentSystem().CoInitialize(pvReserved); }
void WINAPI CoUninitialize() { CurrentSystem().CoUninitialize(); }
