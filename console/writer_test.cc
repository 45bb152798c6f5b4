#include "console/writer.h"

#include <gtest/gtest.h>

#include "console/testing/writer_scripts.h"
#include "standin.h"

namespace kalvosh {
namespace {

using standin::Call;
using standin::ScreenBuffer;
using standin::System;
using testing::WriterScript;

std::vector<std::string> Attributes(const ScreenBuffer& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.height(); ++y) {
    std::string row;
    for (int x = 0; x < b.width(); ++x) {
      const WORD a = b.cell(x, y).Attributes;
      row += a == 7 ? '7' : a == testing::kPaintAttribute ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

class WriterTest : public ::testing::Test {
 protected:
  ScreenBuffer& Console(int width, int height, int x, int y) {
    ScreenBuffer& b = system_.MakeConsole(width, height);
    b.Fill(testing::kPaintChar, testing::kPaintAttribute);
    b.set_cursor({static_cast<SHORT>(x), static_cast<SHORT>(y)});
    ConsoleInitWriter(system_.GetStdHandle(STD_OUTPUT_HANDLE));
    system_.ClearLog();
    return b;
  }

  int Count(Call call) const {
    return static_cast<int>(std::count_if(system_.log().begin(), system_.log().end(),
                                          [&](const auto& c) { return c.call == call; }));
  }

  System system_;
  standin::ScopedSystem scope_{system_};
};

TEST_F(WriterTest, Scripts) {
  for (const WriterScript& script : testing::WriterScripts()) {
    SCOPED_TRACE(script.name);
    System system;
    standin::ScopedSystem scope(system);
    ScreenBuffer& b = system.MakeConsole(script.width, script.height);
    b.Fill(testing::kPaintChar, testing::kPaintAttribute);
    b.set_cursor({static_cast<SHORT>(script.start_x), static_cast<SHORT>(script.start_y)});
    ConsoleInitWriter(system.GetStdHandle(STD_OUTPUT_HANDLE));
    for (const auto& step : script.steps) {
      if (step.new_line) {
        ConsoleNewLine();
      } else {
        ConsoleWriteText(step.text);
      }
    }
    EXPECT_EQ(standin::ScreenText(b), script.rows);
    EXPECT_EQ(Attributes(b), script.attributes);
    EXPECT_EQ(b.cursor().X, script.cursor_x);
    EXPECT_EQ(b.cursor().Y, script.cursor_y);
  }
}

TEST_F(WriterTest, EmptyTextMakesNoCall) {
  Console(10, 3, 1, 1);
  ConsoleWriteText("");
  EXPECT_TRUE(system_.log().empty());
}

TEST_F(WriterTest, OneWriteCallPerPiece) {
  Console(300, 3, 0, 0);
  ConsoleWriteText(std::string(300, 'x'));  // one row: pieces of 255 and 45
  EXPECT_EQ(Count(Call::kWriteConsoleOutputA), 2);
  system_.ClearLog();
  ConsoleWriteText("short");
  EXPECT_EQ(Count(Call::kWriteConsoleOutputA), 1);
  EXPECT_EQ(Count(Call::kGetConsoleScreenBufferInfo), 1);
  EXPECT_EQ(Count(Call::kSetConsoleCursorPosition), 1);
}

TEST_F(WriterTest, GeometryIsReadAfresh) {
  ScreenBuffer& b = Console(10, 3, 0, 0);
  ConsoleWriteText("ab");
  b.set_cursor({5, 2});  // someone else moved the cursor
  ConsoleWriteText("cd");
  EXPECT_EQ(b.Row(2), ".....cd...");
  EXPECT_EQ(b.cursor().X, 7);
}

TEST_F(WriterTest, FailedGeometryStillConsumesTheTextAndReturns) {
  ScreenBuffer& b = Console(4, 2, 0, 1);
  ConsoleWriteText("abcd");  // owes a scroll
  system_.Fail(Call::kGetConsoleScreenBufferInfo);
  ConsoleWriteText(std::string(1000, 'x'));
  ConsoleNewLine();
  EXPECT_FALSE(ConsoleWriter().pending_scroll);
  EXPECT_EQ(standin::ScreenText(b), (std::vector<std::string>{"....", "abcd"}));
  EXPECT_EQ(b.cursor().Y, 1);
}

TEST_F(WriterTest, NothingWorksWithoutAConsole) {
  System none;  // no console at all: every handle is invalid
  standin::ScopedSystem scope(none);
  ConsoleInitWriter(none.GetStdHandle(STD_OUTPUT_HANDLE));
  ConsoleWriteText("text");
  ConsoleNewLine();
  SUCCEED();
}

TEST_F(WriterTest, PendingScrollClearedByCursorPlacement) {
  Console(4, 2, 0, 1);
  ConsoleWriteText("abcd");
  EXPECT_TRUE(ConsoleWriter().pending_scroll);
  ConsoleSetCursor(0, 0);
  EXPECT_FALSE(ConsoleWriter().pending_scroll);
}

TEST_F(WriterTest, TextAttributeComesFromTheColours) {
  ScreenBuffer& b = Console(4, 2, 0, 0);
  ConsoleWriter().foreground = 0xE;
  ConsoleWriter().background = 0x1;
  ConsoleWriteText("ab");
  EXPECT_EQ(b.cell(0, 0).Attributes, 0x1E);
  EXPECT_EQ(b.cell(0, 0).Char.UnicodeChar & 0xFF00, 0);
}

}  // namespace
}  // namespace kalvosh
