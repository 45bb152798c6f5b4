/*
 * Creates console screen buffers in which every cell holds a known paint character and attribute
 * and the cursor stands at a chosen cell, and reads a buffer back as rows of characters, rows of
 * attribute classes and the cursor. Tests build the rows they expect with PaintedRow and
 * PaintedAttributes and compare them with ReadScreen's. Each failing console call is recorded as a
 * GoogleTest expectation, so the test goes on and reports every failure rather than stopping at
 * the first.
 */
#include "tests/wine/console_screen.h"

#include <gtest/gtest.h>

#include "console/testing/writer_scripts.h"

namespace kalvosh::wine {

HANDLE PaintedScreenBuffer(int width, int height, int x, int y, bool inheritable) {
  // Passed only when inheritable is asked for, so that a child process created with handle
  // inheritance can write to this buffer.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE buffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                inheritable ? &inherit : nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  EXPECT_NE(buffer, INVALID_HANDLE_VALUE) << "CreateConsoleScreenBuffer: error " << GetLastError();
  // The invalid handle goes back to the caller, which is expected to assert on it; none of the
  // following steps are tried.
  if (buffer == INVALID_HANDLE_VALUE) return buffer;
  // The window must fit in the buffer at every step: shrink it to one cell, then size the buffer.
  const SMALL_RECT one_cell{0, 0, 0, 0};
  EXPECT_TRUE(SetConsoleWindowInfo(buffer, TRUE, &one_cell))
      << "SetConsoleWindowInfo: error " << GetLastError();
  EXPECT_TRUE(
      SetConsoleScreenBufferSize(buffer, {static_cast<SHORT>(width), static_cast<SHORT>(height)}))
      << "SetConsoleScreenBufferSize: error " << GetLastError();
  // One fill from (0, 0) runs on row after row, so width times height cells (80 x 25 gives 2000)
  // covers the whole buffer; done must come back as that count.
  const DWORD cells = static_cast<DWORD>(width * height);
  DWORD done = 0;
  EXPECT_TRUE(FillConsoleOutputCharacterA(buffer, testing::kPaintChar, cells, {0, 0}, &done));
  EXPECT_EQ(done, cells);
  EXPECT_TRUE(FillConsoleOutputAttribute(buffer, testing::kPaintAttribute, cells, {0, 0}, &done));
  EXPECT_EQ(done, cells);
  EXPECT_TRUE(SetConsoleCursorPosition(buffer, {static_cast<SHORT>(x), static_cast<SHORT>(y)}));
  return buffer;
}

Screen ReadScreen(HANDLE buffer) {
  Screen screen;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  EXPECT_TRUE(GetConsoleScreenBufferInfo(buffer, &info))
      << "GetConsoleScreenBufferInfo: error " << GetLastError();
  // The size is read from the buffer itself rather than passed in, so any buffer can be read
  // whole, whatever its geometry.
  const int width = info.dwSize.X;
  const int height = info.dwSize.Y;
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(width * height));
  SMALL_RECT region{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
  EXPECT_TRUE(ReadConsoleOutputA(buffer, cells.data(), info.dwSize, {0, 0}, &region))
      << "ReadConsoleOutputA: error " << GetLastError();
  for (int y = 0; y < height; ++y) {
    std::string row;
    std::string attributes;
    for (int x = 0; x < width; ++x) {
      // Cells are row-major: on a buffer 80 wide, cell (3, 2) is at index 163.
      const CHAR_INFO& cell = cells[static_cast<std::size_t>(y * width + x)];
      row += cell.Char.AsciiChar;
      attributes += cell.Attributes == 7                          ? '7'
                    : cell.Attributes == testing::kPaintAttribute ? '.'
                                                                  : '?';
    }
    screen.rows.push_back(row);
    screen.attributes.push_back(attributes);
  }
  screen.cursor_x = info.dwCursorPosition.X;
  screen.cursor_y = info.dwCursorPosition.Y;
  return screen;
}

std::string PaintedRow(const std::string& text, int width) {
  // text must be no longer than width; for example, "ab" with width 5 gives "ab" plus three paint
  // characters, and PaintedAttributes gives "77...".
  return text + std::string(static_cast<std::size_t>(width) - text.size(), testing::kPaintChar);
}

std::string PaintedAttributes(const std::string& text, int width) {
  return std::string(text.size(), '7') +
         std::string(static_cast<std::size_t>(width) - text.size(), '.');
}

}  // namespace kalvosh::wine
