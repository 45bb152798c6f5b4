/*
 * Writes text into the console screen buffer cell by cell, wrapping and scrolling itself and
 * keeping only the colours, the output handle and the owed scroll between calls. ConsoleWriteText
 * reads the size and cursor once, writes the text in pieces no wider than the rest of the row, and
 * places the cursor at the end. Filling the last row's final cell sets pending_scroll instead of
 * scrolling; the next text or line end makes that scroll first, and ConsoleNewLine and
 * ConsoleSetCursor clear it. ConsoleScrollUp serves both paths.
 */
#include "console/writer.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace kalvosh {
namespace {

// The one state shared by every operation; ConsoleInitWriter resets it.
ConsoleWriterState g_writer;

// One WriteConsoleOutputA call writes at most this many cells, so a 300-cell row takes pieces of
// 255 and 45.
constexpr int kMaxPiece = 255;

struct Geometry {
  int width;
  int height;
  int x;
  int y;
};

// The buffer size and cursor, read afresh; nothing when the output handle is no screen buffer.
// A buffer that reports a cursor outside itself gets it clamped into range.
std::optional<Geometry> ReadGeometry() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(g_writer.output, &info) == FALSE) return std::nullopt;
  // A floor of 1 keeps width - 1 and height - 1 non-negative as the clamp's upper bounds.
  const int width = std::max<int>(info.dwSize.X, 1);
  const int height = std::max<int>(info.dwSize.Y, 1);
  return Geometry{width, height, std::clamp<int>(info.dwCursorPosition.X, 0, width - 1),
                  std::clamp<int>(info.dwCursorPosition.Y, 0, height - 1)};
}

// The background goes in the high four bits: foreground 0xE on background 0x1 gives 0x1E.
WORD TextAttribute() { return static_cast<WORD>((g_writer.background << 4) | g_writer.foreground); }

COORD Coord(int x, int y) { return {static_cast<SHORT>(x), static_cast<SHORT>(y)}; }

}  // namespace

ConsoleWriterState& ConsoleWriter() noexcept { return g_writer; }

void ConsoleInitWriter(HANDLE output) noexcept {
  g_writer = ConsoleWriterState{};
  g_writer.output = output;
}

void ConsoleWriteText(std::string_view text) noexcept {
  if (text.empty()) return;
  // Without a screen buffer there is nowhere to put the text: it is consumed unseen.
  std::optional<Geometry> geometry = ReadGeometry();
  if (!geometry) return;
  Geometry& g = *geometry;
  const WORD attribute = TextAttribute();
  CHAR_INFO cells[kMaxPiece + 1];
  while (!text.empty()) {
    if (g_writer.pending_scroll) {
      g_writer.pending_scroll = false;
      ConsoleScrollUp();
    }
    // A piece stops at the text's end, the row's right edge or the piece limit: 260 bytes from
    // column 100 of a 300-column row give 200.
    const std::size_t k = std::min({text.size(), static_cast<std::size_t>(g.width - g.x),
                                    static_cast<std::size_t>(kMaxPiece)});
    for (std::size_t i = 0; i < k; ++i) {
      // Zeroing the whole union first leaves the byte above AsciiChar at zero.
      cells[i].Char.UnicodeChar = 0;
      cells[i].Char.AsciiChar = text[i];
      cells[i].Attributes = attribute;
    }
    const int last = g.x + static_cast<int>(k) - 1;
    SMALL_RECT region{static_cast<SHORT>(g.x), static_cast<SHORT>(g.y), static_cast<SHORT>(last),
                      static_cast<SHORT>(g.y)};
    WriteConsoleOutputA(g_writer.output, cells, Coord(static_cast<int>(k), 1), Coord(0, 0),
                        &region);
    text.remove_prefix(k);
    g.x = last + 1;
    // Only the last row defers its scroll: the cursor waits at its column 0 until more output
    // comes.
    if (g.x == g.width) {
      g.x = 0;
      if (g.y + 1 == g.height) {
        g_writer.pending_scroll = true;
      } else {
        ++g.y;
      }
    }
  }
  // Placed directly: ConsoleSetCursor would clear the pending scroll that this text owes.
  SetConsoleCursorPosition(g_writer.output, Coord(g.x, g.y));
}

void ConsoleNewLine() noexcept {
  const std::optional<Geometry> g = ReadGeometry();
  if (!g) {
    g_writer.pending_scroll = false;
    return;
  }
  // On the last row a line end first makes any scroll a filled row still owes, then its own.
  if (g->y + 1 != g->height) {
    ConsoleSetCursor(0, g->y + 1);
  } else {
    if (g_writer.pending_scroll) {
      g_writer.pending_scroll = false;
      ConsoleScrollUp();
    }
    ConsoleScrollUp();
    ConsoleSetCursor(0, g->height - 1);
  }
  g_writer.pending_scroll = false;
}

void ConsoleScrollUp() noexcept {
  const std::optional<Geometry> g = ReadGeometry();
  if (!g) return;
  // Rows 1 to the bottom move to row 0 and the bottom row is filled with blanks; with one row the
  // rectangle is empty and nothing moves.
  const SMALL_RECT scroll{0, 1, static_cast<SHORT>(g->width - 1),
                          static_cast<SHORT>(g->height - 1)};
  CHAR_INFO fill;
  fill.Char.UnicodeChar = 0;
  fill.Char.AsciiChar = ' ';
  fill.Attributes = TextAttribute();
  ScrollConsoleScreenBufferA(g_writer.output, &scroll, nullptr, Coord(0, 0), &fill);
}

void ConsoleSetCursor(int x, int y) noexcept {
  SetConsoleCursorPosition(g_writer.output, Coord(x, y));
  // An explicit placement cancels the owed scroll, so the next text starts where the cursor was
  // put.
  g_writer.pending_scroll = false;
}

}  // namespace kalvosh
