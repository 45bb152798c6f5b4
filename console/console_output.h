// The console output operations: all output of the report goes through these two.
#ifndef KALVOSH_CONSOLE_CONSOLE_OUTPUT_H_
#define KALVOSH_CONSOLE_CONSOLE_OUTPUT_H_

#include <string_view>

namespace kalvosh {

// Writes `text` at the console cursor, one cell per byte (every byte shown as a character, none
// interpreted), wrapping to column 0 of the next row at the right edge of the screen buffer and
// scrolling the buffer at its bottom; leaves the cursor after the last cell. An empty text
// makes no console call at all.
void ConsoleWriteText(std::string_view text) noexcept;

// Ends the current line: the cursor goes to column 0 of the next row, scrolling at the bottom.
void ConsoleNewLine() noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_CONSOLE_CONSOLE_OUTPUT_H_
