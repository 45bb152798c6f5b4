/*
 * Builds the shared list of writer scripts, each a buffer size, a starting cursor, a run of texts
 * and line ends, and the rows, attributes and cursor that the run must leave. The helpers make
 * whole rows: painted characters for untouched rows, and attribute rows of '7' or '.' for the
 * attribute table. Most scripts use a 10-column buffer of three rows so that middle-row and
 * last-row behaviour can be told apart.
 */
#include "console/testing/writer_scripts.h"

namespace kalvosh::testing {
namespace {

using namespace std::string_literals;

// Paint gives a character row of untouched cells; AllText and AllPaint give attribute rows, not
// character rows.
std::string Paint(int width) { return std::string(static_cast<std::size_t>(width), kPaintChar); }
std::string AllText(int width) { return std::string(static_cast<std::size_t>(width), '7'); }
std::string AllPaint(int width) { return std::string(static_cast<std::size_t>(width), '.'); }

// A text of `n` letters a..z repeated.
std::string Letters(int n, int offset = 0) {
  std::string s;
  // The offset shifts where the alphabet starts: Letters(10, 10) begins at 'k' and gives
  // "klmnopqrst".
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + (i + offset) % 26);
  return s;
}

}  // namespace

std::vector<WriterScript> WriterScripts() {
  const int w = 10;
  const std::string p = Paint(w);
  const std::string ap = AllPaint(w);
  const std::string at = AllText(w);
  std::vector<WriterScript> s;
  // One script a statement, laid out as a table: name, geometry, start, steps, rows, attributes
  // and the cursor afterwards.
  // clang-format off

  s.push_back({"text ends before the edge", w, 3, 2, 1, {Text("abc")},
               {p, "..abc.....", p}, {ap, "..777.....", ap}, 5, 1});
  // An empty text returns before reading the geometry, so even the cursor stays at (4, 1).
  s.push_back({"empty text touches nothing", w, 3, 4, 1, {Text("")}, {p, p, p}, {ap, ap, ap}, 4, 1});
  s.push_back({"line end in the middle of a row", w, 3, 4, 0, {NewLine()}, {p, p, p}, {ap, ap, ap},
               0, 1});
  // On a middle row, filling the row moves the cursor to the next row at once.
  s.push_back({"text ends at the edge of a middle row", w, 3, 0, 0, {Text("0123456789")},
               {"0123456789", p, p}, {at, ap, ap}, 0, 1});
  s.push_back({"edge of a middle row, then a line end", w, 3, 0, 0,
               {Text("0123456789"), NewLine()}, {"0123456789", p, p}, {at, ap, ap}, 0, 2});
  s.push_back({"edge of a middle row, then a text", w, 3, 0, 0, {Text("0123456789"), Text("ab")},
               {"0123456789", "ab........", p}, {at, "77........", ap}, 2, 1});
  s.push_back({"text wraps at the edge without regard to words", w, 3, 7, 0, {Text("abc def")},
               {".......abc", " def......", p}, {".......777", "7777......", ap}, 4, 1});
  // On the last row the scroll is only owed: the screen is unchanged and the cursor waits at
  // column 0 of row 2.
  s.push_back({"text ends at the edge of the last row", w, 3, 0, 2, {Text("0123456789")},
               {p, p, "0123456789"}, {ap, ap, at}, 0, 2});
  // The owed scroll is made before "ab" is placed, so "ab" lands on the blanked bottom row.
  s.push_back({"edge of the last row, then a text", w, 3, 0, 2, {Text("0123456789"), Text("ab")},
               {p, "0123456789", "ab        "}, {ap, at, at}, 2, 2});
  // The line end makes the owed scroll and then its own, so the written row moves up two rows.
  s.push_back({"edge of the last row, then a line end", w, 3, 0, 2,
               {Text("0123456789"), NewLine()}, {"0123456789", "          ", "          "},
               {at, at, at}, 0, 2});
  // The empty text returns early and leaves the owed scroll to the line end.
  s.push_back({"edge of the last row, then an empty text and a line end", w, 3, 0, 2,
               {Text("0123456789"), Text(""), NewLine()},
               {"0123456789", "          ", "          "}, {at, at, at}, 0, 2});
  s.push_back({"line end on the last row", w, 3, 3, 2, {NewLine()}, {p, p, "          "},
               {ap, ap, at}, 0, 2});
  // Five cells fill row 2 and owe a scroll, which the next piece makes before "fgh" goes to column
  // 0.
  s.push_back({"text runs past the last row", w, 3, 5, 2, {Text("abcdefgh")},
               {p, ".....abcde", "fgh       "}, {ap, ".....77777", at}, 3, 2});
  // Letters 0 to 29 fill all three rows; the owed scroll pushes the first row off before letters
  // 30 to 34 start row 2.
  s.push_back({"text longer than the screen", w, 3, 0, 0, {Text(Letters(35))},
               {Letters(10, 10), Letters(10, 20), Letters(5, 30) + "     "}, {at, at, at}, 5, 2});
  // The s suffix keeps the NUL inside the text, making seven cells in all.
  s.push_back({"control bytes are cells", w, 3, 0, 0, {Text("\r\n\t\b\a\0x"s)},
               {"\r\n\t\b\a\0x..."s, p, p}, {"7777777...", ap, ap}, 7, 0});
  s.push_back({"bytes above 0x7F are written unchanged", w, 3, 1, 1, {Text("\x80\xb0\xdb\xff")},
               {p, ".\x80\xb0\xdb\xff.....", p}, {ap, ".7777.....", ap}, 5, 1});
  // Each byte fills the only cell and owes a scroll; the scroll moves nothing, so 'b' overwrites
  // 'a'.
  s.push_back({"one cell: every byte owes a scroll", 1, 1, 0, 0, {Text("ab")}, {"b"}, {"7"}, 0, 0});
  // With one row the scroll rectangle (rows 1 to 0) is empty: nothing moves, nothing is blanked.
  s.push_back({"one cell: text then line end", 1, 1, 0, 0, {Text("a"), NewLine()}, {"a"}, {"7"},
               0, 0});
  // Each 12-byte line fills its row, so its line end adds an owed scroll to its own and leaves an
  // empty row after it; "title" and the rule scroll off the top, and the final line end leaves the
  // cursor at (0, 3).
  s.push_back({"a report-like sequence", 12, 4, 0, 0,
               {Text("title"), NewLine(), Text("------------"), NewLine(), NewLine(),
                Text("case 1 = -1 "), NewLine(), Text("case 2 = 0"), NewLine()},
               {"case 1 = -1 ", "            ", "case 2 = 0  ", "            "},
               {"777777777777", "777777777777", "777777777777", "777777777777"}, 0, 3});

  // Buffers wider than a piece of 255 cells.
  {
    const int wide = 300;
    const std::string row = Letters(wide);
    s.push_back({"a row wider than 255 cells", wide, 2, 0, 0, {Text(row)},
                 {row, Paint(wide)}, {AllText(wide), AllPaint(wide)}, 0, 1});
    const std::string text = Letters(260);
    // The first piece stops at the right edge after 200 cells; the other 60 start row 1, leaving
    // the cursor at (60, 1).
    s.push_back({"a text across a wide row's edge", wide, 2, 100, 0, {Text(text)},
                 {Paint(100) + text.substr(0, 200), text.substr(200) + Paint(wide - 60)},
                 {AllPaint(100) + AllText(200), AllText(60) + AllPaint(wide - 60)}, 60, 1});
  }
  // clang-format on
  return s;
}

}  // namespace kalvosh::testing
