// Scripts of writes and line ends for the console text writer, with the screen each must leave.
//
// One list serves two runs: the writer on the stand-in's in-memory console (writer_test.cc) and
// the writer on a real Windows console screen buffer (console_wine_test.cc, under Wine). Both
// must leave exactly the screen, attributes and cursor given here.
#ifndef KALVOSH_CONSOLE_TESTING_WRITER_SCRIPTS_H_
#define KALVOSH_CONSOLE_TESTING_WRITER_SCRIPTS_H_

#include <string>
#include <vector>

namespace kalvosh::testing {

// The screen is painted with this character and attribute before a script runs, so that cells
// the writer touches (attribute 7) stand apart from those it leaves alone.
inline constexpr char kPaintChar = '.';
inline constexpr unsigned short kPaintAttribute = 0x1E;  // yellow on blue

struct WriterStep {
  bool new_line;     // a line end, or else a text
  std::string text;  // the text written
};

struct WriterScript {
  const char* name;
  int width;
  int height;
  int start_x;
  int start_y;
  std::vector<WriterStep> steps;
  // The screen afterwards, a string per row; for every cell, its attribute: '7' for the text
  // attribute, '.' for the paint.
  std::vector<std::string> rows;
  std::vector<std::string> attributes;
  int cursor_x;
  int cursor_y;
};

inline WriterStep Text(std::string text) { return {false, std::move(text)}; }
inline WriterStep NewLine() { return {true, {}}; }

// A row of `width` cells: `text` followed by paint.
inline std::string Painted(const std::string& text, int width) {
  return text + std::string(static_cast<std::size_t>(width) - text.size(), kPaintChar);
}

std::vector<WriterScript> WriterScripts();

}  // namespace kalvosh::testing

#endif  // KALVOSH_CONSOLE_TESTING_WRITER_SCRIPTS_H_
