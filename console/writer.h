// The console text writer behind the console output operations (console_output.h).
//
// It places character cells straight into the screen buffer behind the output handle, does its
// own wrapping at the buffer's right edge and its own scrolling at the buffer's bottom, and keeps
// no position of its own: every operation reads the cursor and the buffer size afresh.
#ifndef KALVOSH_CONSOLE_WRITER_H_
#define KALVOSH_CONSOLE_WRITER_H_

#include <cstdint>

#include "console/console_output.h"
#include "platform/win32.h"

namespace kalvosh {

// Process-wide writer state, set at start-up and kept until the process ends.
struct ConsoleWriterState {
  HANDLE output = nullptr;
  std::int32_t foreground = 7;
  std::int32_t background = 0;
  // Set when text has filled the last row up to its right edge and the scroll that this calls
  // for has not been made yet; the next text or line end makes it.
  bool pending_scroll = false;
};

ConsoleWriterState& ConsoleWriter() noexcept;

// Gives the writer its initial state (colours 7 on 0, no pending scroll) and its output handle.
void ConsoleInitWriter(HANDLE output) noexcept;

// Scrolls the whole screen buffer up one row; the bottom row becomes blanks in the text
// attribute. The cursor does not move.
void ConsoleScrollUp() noexcept;

// Places the cursor at column x, row y (0-based) and clears the pending scroll.
void ConsoleSetCursor(int x, int y) noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_CONSOLE_WRITER_H_
