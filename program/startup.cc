/*
 * Sets up the console process, runs the report and gives back what start-up took. ConsoleRun
 * resets the shared g_process and fills it in a fixed order: COM, the standard handles, the output
 * handle, modes, the control handler, the cursor, and a per-thread block kept in a TLS slot. Only
 * when that block is held does it initialize the writer and the FPU control word and call
 * ReportMain; it then closes and frees in reverse. ConsoleProcessState gives a read-only view of
 * g_process, and ConsoleProcessEntry hands ConsoleRun's code to ExitProcess.
 */
#include "program/startup.h"

#include <cstdlib>

#include "console/writer.h"
#include "platform/fpu.h"
#include "report/report.h"

namespace kalvosh {
namespace {

// Shared with ConsoleProcessState; ConsoleRun resets it first, so every run starts from the
// defaults.
ConsoleProcess g_process;

// The main thread's working data. Nothing reads it back; reserving it is what counts.
struct ThreadData {
  std::uint32_t reserved[16];
};

constexpr DWORD kOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr DWORD kInputMode = 0;
constexpr DWORD kFallbackCursorSize = 10;
constexpr UINT kStartupFailed = 255;

// A read that succeeds but reports size 0 counts as no cursor, yet it still overwrites *info.
bool CursorShown(HANDLE handle, CONSOLE_CURSOR_INFO* info) {
  return GetConsoleCursorInfo(handle, info) != FALSE && info->dwSize != 0;
}

}  // namespace

const ConsoleProcess& ConsoleProcessState() noexcept { return g_process; }

BOOL WINAPI ConsoleCtrlHandler(DWORD event) noexcept {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      return TRUE;
    default:
      return FALSE;
  }
}

UINT ConsoleRun() noexcept {
  ConsoleProcess& p = g_process;
  p = ConsoleProcess{};

  CoInitialize(nullptr);

  p.std_error = GetStdHandle(STD_ERROR_HANDLE);
  p.output = p.std_error;
  p.std_input = GetStdHandle(STD_INPUT_HANDLE);
  p.std_output = GetStdHandle(STD_OUTPUT_HANDLE);

  p.console_input =
      CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console, so standard output redirected elsewhere leaves
  // output on standard error.
  if (GetConsoleMode(p.std_output, &mode) != FALSE) p.output = p.std_output;

  SetConsoleMode(p.output, kOutputMode);
  SetConsoleMode(p.std_input, kInputMode);
  SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);

  // Standard output is read only when the output handle shows no cursor; the fallback goes to the
  // output handle.
  if (!CursorShown(p.output, &p.cursor_info) && !CursorShown(p.std_output, &p.cursor_info)) {
    p.cursor_info.dwSize = kFallbackCursorSize;
    p.cursor_info.bVisible = TRUE;
    SetConsoleCursorInfo(p.output, &p.cursor_info);
  }

  p.tls_slot = TlsAlloc();
  if (p.tls_slot != TLS_OUT_OF_INDEXES) p.thread_data = GlobalAlloc(GPTR, sizeof(ThreadData));
  if (p.tls_slot == TLS_OUT_OF_INDEXES || p.thread_data == nullptr) {
    CoUninitialize();
    return kStartupFailed;
  }
  TlsSetValue(p.tls_slot, p.thread_data);

  // The writer must know the chosen handle before ReportMain writes anything.
  ConsoleInitWriter(p.output);
  SetFpuControlWord(kReportFpuControl);

  const auto result = static_cast<UINT>(ReportMain());

  // CreateFileA gives INVALID_HANDLE_VALUE when it fails, and then there is nothing to close.
  if (p.console_input != INVALID_HANDLE_VALUE) CloseHandle(p.console_input);
  GlobalFree(p.thread_data);
  TlsSetValue(p.tls_slot, nullptr);
  TlsFree(p.tls_slot);
  CoUninitialize();
  return result;
}

void ConsoleProcessEntry() noexcept {
  const UINT code = ConsoleRun();
  ExitProcess(code);
  // ExitProcess does not come back; should a stand-in's do so, end here all the same.
  std::_Exit(static_cast<int>(code));
}

}  // namespace kalvosh
