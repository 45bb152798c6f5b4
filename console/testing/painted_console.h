// Test support: a console screen buffer in an in-memory stand-in system, installed for the
// fixture's lifetime, painted with a character and attribute that the writer never uses (so
// untouched cells stand apart), with the writer set up on it and every call counted.
#ifndef KALVOSH_CONSOLE_TESTING_PAINTED_CONSOLE_H_
#define KALVOSH_CONSOLE_TESTING_PAINTED_CONSOLE_H_

#include <string>
#include <vector>

#include "console/testing/writer_scripts.h"
#include "console/writer.h"
#include "platform/standin/standin.h"

namespace kalvosh::testing {

class PaintedConsole {
 public:
  PaintedConsole(int width, int height, int x = 0, int y = 0, char paint = kPaintChar)
      : screen_(system_.MakeConsole(width, height)), paint_(paint) {
    Repaint(x, y);
  }

  // Paints the screen afresh, puts the cursor at (x, y), sets the writer up anew and forgets
  // the calls made so far.
  void Repaint(int x = 0, int y = 0) {
    screen_.Fill(paint_, kPaintAttribute);
    screen_.set_cursor({static_cast<SHORT>(x), static_cast<SHORT>(y)});
    ConsoleInitWriter(system_.GetStdHandle(STD_OUTPUT_HANDLE));
    system_.ClearLog();
  }

  standin::System& system() { return system_; }
  standin::ScreenBuffer& screen() { return screen_; }
  int calls(standin::Call call) const { return system_.calls_made(call); }

  // Row y up to the first painted cell: what was written there, trailing blanks included.
  std::string Written(int y) const {
    const std::string row = screen_.Row(y);
    return row.substr(0, row.find(paint_));
  }
  std::vector<std::string> WrittenRows() const {
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(screen_.height()));
    for (int y = 0; y < screen_.height(); ++y) rows.push_back(Written(y));
    return rows;
  }

 private:
  standin::System system_;
  standin::ScopedSystem scope_{system_};
  standin::ScreenBuffer& screen_;
  char paint_;
};

}  // namespace kalvosh::testing

#endif  // KALVOSH_CONSOLE_TESTING_PAINTED_CONSOLE_H_
