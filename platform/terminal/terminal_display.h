// Drawing a screen buffer on a terminal.
#ifndef KALVOSH_PLATFORM_TERMINAL_TERMINAL_DISPLAY_H_
#define KALVOSH_PLATFORM_TERMINAL_TERMINAL_DISPLAY_H_

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

#include "platform/standin/standin.h"

namespace kalvosh::standin {

// What a cell's byte looks like on the terminal: its code page 437 glyph as UTF-8, or, for a
// terminal that is not UTF-8, the byte itself if it is printable ASCII and '?' otherwise. Byte 0
// (and 0xFF, a no-break space) is a blank either way. Control bytes are glyphs like any other:
// nothing moves and nothing sounds.
std::string_view CellGlyph(unsigned char byte, bool utf8);

// Tells the displays that the terminals may have changed size (SIGWINCH). Async-signal-safe.
void NoteTerminalResized() noexcept;
// How many size changes have been noted so far.
int TerminalResizeCount() noexcept;

// The write(2) that text goes to a terminal through.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Text on its way to a terminal, gathered in place (it needs no memory) and written in one go:
// when Flush is called, or when the next piece would not fit. A piece (a glyph, an escape
// sequence) is never split between two writes, short and interrupted ones aside: those go on
// with the rest.
class TerminalOutput {
 public:
  // `write` is ::write but in the tests, which make writes short or interrupted.
  explicit TerminalOutput(int fd, WriteCall write = ::write) : fd_(fd), write_(write) {}
  void Append(std::string_view piece);
  void Append(std::size_t count, char c);
  void Flush();

 private:
  int fd_;
  WriteCall write_;
  std::size_t size_ = 0;
  char data_[16 * 1024];
};

// Mirrors one screen buffer on the terminal at `fd` with cursor addressing: buffer row y is
// terminal row first_row + y. Changes are gathered and written in one go at each Flush, which the
// stand-in calls when the program turns from drawing to anything else.
//
// When the terminal changes size, the buffer keeps its size as long as the terminal can show it,
// as a console's screen buffer keeps its size when its window is resized. Once the terminal is
// narrower or shorter than the buffer, the buffer shrinks to it: columns beyond the new width
// are cut, and rows are dropped from the top as far as needed to keep the cursor's row (then from
// the bottom), as terminals do. The buffer then starts on the terminal's top row.
class TerminalDisplay final : public Display {
 public:
  // `resizes_seen`: the TerminalResizeCount read before the size that the buffer was made for.
  TerminalDisplay(int fd, bool utf8, int first_row, int terminal_rows, int resizes_seen);

  void CellsChanged(const ScreenBuffer& buffer, int x, int y, int count) override;
  void ScrolledUp(const ScreenBuffer& buffer, int top, int bottom, int rows) override;
  void CursorMoved(const ScreenBuffer& buffer) override;
  void BeforeUse(ScreenBuffer& buffer) override;
  void Flush() override;

 private:
  void MoveTo(int x, int y);
  void DrawCells(const ScreenBuffer& buffer, int x, int y, int count);
  void Changed(const ScreenBuffer& buffer);

  int fd_;
  bool utf8_;
  int first_row_;
  int terminal_rows_;
  int resizes_seen_;
  TerminalOutput out_;
  const ScreenBuffer* pending_ = nullptr;  // the buffer whose changes wait in out_
  int attribute_ = -1;  // the terminal's current colours as an attribute; -1: not known
};

// Shows a screen buffer on a terminal without cursor addressing (TERM=dumb) as plain lines of
// text: the cells written on the cursor's row as they come, a line end when the cursor goes down
// a row (or the buffer scrolls under it). What cannot be shown that way (writing above the
// current line or behind what was shown of it) is left out. No escape sequence is ever written.
class PlainDisplay final : public Display {
 public:
  PlainDisplay(int fd, bool utf8, int line);

  void CellsChanged(const ScreenBuffer& buffer, int x, int y, int count) override;
  void ScrolledUp(const ScreenBuffer& buffer, int top, int bottom, int rows) override;
  void CursorMoved(const ScreenBuffer& buffer) override;
  void Flush() override;

 private:
  void GoDownTo(int y);

  bool utf8_;
  int line_;   // the buffer row of the line being written out
  int shown_;  // how many of its cells are out
  TerminalOutput out_;
};

}  // namespace kalvosh::standin

#endif  // KALVOSH_PLATFORM_TERMINAL_TERMINAL_DISPLAY_H_
