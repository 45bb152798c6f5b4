// Screen buffers of the real console for the tests: made painted, read back cell by cell.
#ifndef KALVOSH_TESTS_WINE_CONSOLE_SCREEN_H_
#define KALVOSH_TESTS_WINE_CONSOLE_SCREEN_H_

#include <windows.h>

#include <string>
#include <vector>

namespace kalvosh::wine {

// A screen buffer as read back.
struct Screen {
  std::vector<std::string> rows;  // the character of every cell
  // For every cell: '7' for attribute 7 (the program's text), '.' for the paint
  // (testing::kPaintAttribute), '?' for any other.
  std::vector<std::string> attributes;
  int cursor_x = -1;
  int cursor_y = -1;
};

// A new screen buffer of width x height cells, every cell painted with testing::kPaintChar in
// testing::kPaintAttribute, the cursor at (x, y); its handle is inheritable when asked for.
// Every step is checked as a test expectation; INVALID_HANDLE_VALUE when none can be made.
HANDLE PaintedScreenBuffer(int width, int height, int x, int y, bool inheritable = false);

// All cells and the cursor of a screen buffer (checked as a test expectation).
Screen ReadScreen(HANDLE buffer);

// `text` followed by paint up to `width` cells; its attributes likewise, '7' then '.'.
std::string PaintedRow(const std::string& text, int width);
std::string PaintedAttributes(const std::string& text, int width);

}  // namespace kalvosh::wine

#endif  // KALVOSH_TESTS_WINE_CONSOLE_SCREEN_H_
