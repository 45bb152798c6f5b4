/*
 * Lets a test program that has no readable console run itself once more as a child created without
 * a window, where it gets a console of its own. An environment variable marks the second run, so a
 * child that still has no console stops with code 125 rather than starting a third run. HasConsole
 * is checked first; RunAgainInHeadlessConsole is called only when it fails.
 */
#include "tests/wine/headless_console.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace kalvosh::wine {
namespace {

// Set for the second run, which must not try a third.
constexpr char kAgainVariable[] = "KALVOSH_HEADLESS_CONSOLE_RUN";
constexpr int kNoConsole = 125;

// With inheritance on, CreateProcess passes on only inheritable handles, hence the duplicate; a
// missing or failing handle gives null.
HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS) == FALSE) {
    return nullptr;
  }
  return copy;
}

}  // namespace

bool HasConsole() {
  // Opening CONOUT$ fails without a console; reading its buffer information confirms the buffer is
  // usable.
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  const bool readable = GetConsoleScreenBufferInfo(out, &info) != FALSE;
  CloseHandle(out);
  return readable;
}

int RunAgainInHeadlessConsole() {
  // With a zero-sized buffer the call returns nonzero only when the variable exists.
  if (GetEnvironmentVariableA(kAgainVariable, nullptr, 0) != 0) {
    std::fprintf(stderr, "no console, even in a process created without a window\n");
    return kNoConsole;
  }
  // The child gets this process's environment, and with it this marker.
  SetEnvironmentVariableA(kAgainVariable, "1");

  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  // A length of MAX_PATH means the path was cut short.
  if (length == 0 || length == MAX_PATH) return kNoConsole;
  std::string command_line = GetCommandLineA();

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  // Buffered output is flushed so it lands before the child writes to the same handles.
  std::fflush(nullptr);
  PROCESS_INFORMATION process{};
  if (CreateProcessA(program, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                     nullptr, nullptr, &startup, &process) == FALSE) {
    std::fprintf(stderr, "cannot run %s again: error %lu\n", program, GetLastError());
    return kNoConsole;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  // 125 stands if the exit code cannot be read.
  DWORD code = kNoConsole;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace kalvosh::wine
