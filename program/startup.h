// The process's entry and exit: console set-up, the report, and shutdown.
#ifndef KALVOSH_PROGRAM_STARTUP_H_
#define KALVOSH_PROGRAM_STARTUP_H_

#include "platform/win32.h"

namespace kalvosh {

// Process-wide values of start-up, kept until the process ends.
struct ConsoleProcess {
  HANDLE std_error = nullptr;
  HANDLE std_input = nullptr;
  HANDLE std_output = nullptr;
  HANDLE output = nullptr;  // where all output goes: standard output if a console, else error
  HANDLE console_input = nullptr;
  CONSOLE_CURSOR_INFO cursor_info{};
  DWORD tls_slot = TLS_OUT_OF_INDEXES;
  HGLOBAL thread_data = nullptr;
};

const ConsoleProcess& ConsoleProcessState() noexcept;

// Answers console control events: Ctrl+C, Ctrl+Break and close are handled (TRUE); every other
// event goes on to the next handler (FALSE). Runs on a thread of the system's; touches nothing.
BOOL WINAPI ConsoleCtrlHandler(DWORD event) noexcept;

// Start-up, the report and shutdown; returns the exit code: the report's result, or 255 when
// the per-thread data cannot be reserved (then nothing is written). Command-line arguments
// play no part.
UINT ConsoleRun() noexcept;

// The process entry: ConsoleRun, then ExitProcess with its code.
[[noreturn]] void ConsoleProcessEntry() noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_PROGRAM_STARTUP_H_
