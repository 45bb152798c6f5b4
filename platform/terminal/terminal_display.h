// Drawing a screen buffer on a terminal.
#ifndef KALVOSH_PLATFORM_TERMINAL_TERMINAL_DISPLAY_H_
#define KALVOSH_PLATFORM_TERMINAL_TERMINAL_DISPLAY_H_

#include <string>
#include <string_view>

#include "platform/standin/standin.h"

namespace kalvosh::standin {

// What a cell's byte looks like on the terminal: its code page 437 glyph as UTF-8, or, for a
// terminal that is not UTF-8, the byte itself if it is printable ASCII and '?' otherwise. Byte 0
// (and 0xFF, a no-break space) is a blank either way. Control bytes are glyphs like any other:
// nothing moves and nothing sounds.
std::string_view CellGlyph(unsigned char byte, bool utf8);

// Appends the SGR sequence for a console attribute: the low nibble is the foreground, the high
// nibble the background (bit 0 blue, bit 1 green, bit 2 red, bit 3 intensity). Attribute 7,
// grey on black, is the console's plain text and becomes the terminal's own plain text (SGR 0).
void AppendSgr(std::string& out, WORD attribute);

// Mirrors one screen buffer on the terminal at `fd`, whose visible screen the buffer is: every
// change is drawn at once, each notification in a single write.
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int fd, bool utf8);

  void CellsChanged(const ScreenBuffer& buffer, int x, int y, int count) override;
  void ScrolledUp(const ScreenBuffer& buffer, int top, int bottom, int rows) override;
  void CursorMoved(const ScreenBuffer& buffer) override;

 private:
  void MoveTo(int x, int y);
  void DrawCells(const ScreenBuffer& buffer, int x, int y, int count);
  // Puts the terminal's cursor where the buffer's is, in plain colours, and writes it all out.
  void Finish(const ScreenBuffer& buffer);

  int fd_;
  bool utf8_;
  std::string out_;
  int attribute_ = -1;  // the terminal's current colours as an attribute; -1: not known
};

}  // namespace kalvosh::standin

#endif  // KALVOSH_PLATFORM_TERMINAL_TERMINAL_DISPLAY_H_
