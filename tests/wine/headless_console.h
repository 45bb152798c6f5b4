// A console for test programs that Wine starts without one.
//
// Wine gives a program a console only when one of its standard handles is a terminal; started
// by CTest, whose standard handles are pipes, a test program has none, and AllocConsole does not
// help without a display (its console needs a window). A process created with CREATE_NO_WINDOW,
// however, gets a console of its own without a window, whose screen buffers the console calls
// read and write as on Windows. A test program that needs a console therefore runs itself once
// more that way:
//
//   int main(int argc, char** argv) {
//     if (!kalvosh::wine::HasConsole()) return kalvosh::wine::RunAgainInHeadlessConsole();
//     ...
//   }
#ifndef KALVOSH_TESTS_WINE_HEADLESS_CONSOLE_H_
#define KALVOSH_TESTS_WINE_HEADLESS_CONSOLE_H_

namespace kalvosh::wine {

// Whether this process is attached to a console whose screen buffer can be read.
bool HasConsole();

// Runs this program again, with the same command line, in a new console without a window; its
// standard handles are handed on unchanged, so its output goes where this process's would.
// Returns the exit code of that run, or 125 when it cannot be made or has no console either.
int RunAgainInHeadlessConsole();

}  // namespace kalvosh::wine

#endif  // KALVOSH_TESTS_WINE_HEADLESS_CONSOLE_H_
