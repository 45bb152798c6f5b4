#include "console/writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "console/testing/painted_console.h"
#include "console/testing/writer_scripts.h"
#include "platform/standin/standin.h"

namespace kalvosh {
namespace testing {

// A script as GoogleTest shows it beside the test's name (which is the script's name): its
// screen and where the cursor starts, not its bytes, which hold pointers.
void PrintTo(const WriterScript& script, std::ostream* out) {
  *out << script.width << 'x' << script.height << ", cursor (" << script.start_x << ','
       << script.start_y << ')';
}

}  // namespace testing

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

// Each writer script, run on the in-memory console; the same scripts run on real Windows
// console screen buffers under Wine (tests/wine/console_wine_test.cc).
class WriterScriptTest : public ::testing::TestWithParam<WriterScript> {};

TEST_P(WriterScriptTest, LeavesTheScriptsScreen) {
  const WriterScript& script = GetParam();
  testing::PaintedConsole console(script.width, script.height, script.start_x, script.start_y);
  for (const auto& step : script.steps) {
    if (step.new_line) {
      ConsoleNewLine();
    } else {
      ConsoleWriteText(step.text);
    }
  }
  const ScreenBuffer& b = console.screen();
  EXPECT_EQ(standin::ScreenText(b), script.rows);
  EXPECT_EQ(Attributes(b), script.attributes);
  EXPECT_EQ(b.cursor().X, script.cursor_x);
  EXPECT_EQ(b.cursor().Y, script.cursor_y);
}

// A script's name as a test name, as the Wine test makes it: "edge of the last row, then a text"
// becomes EdgeOfTheLastRowThenAText.
std::string ScriptName(const ::testing::TestParamInfo<WriterScript>& script) {
  std::string name;
  bool word_start = true;
  for (const char c : std::string(script.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, WriterScriptTest, ::testing::ValuesIn(testing::WriterScripts()),
                         ScriptName);

TEST(WriterTest, EmptyTextMakesNoCall) {
  testing::PaintedConsole console(10, 3, 1, 1);
  ConsoleWriteText("");
  for (unsigned c = 0; c < static_cast<unsigned>(Call::kCount); ++c) {
    EXPECT_EQ(console.calls(static_cast<Call>(c)), 0) << standin::CallName(static_cast<Call>(c));
  }
}

TEST(WriterTest, OneWriteCallPerPiece) {
  testing::PaintedConsole console(300, 3);
  ConsoleWriteText(std::string(300, 'x'));  // one row: pieces of 255 and 45
  EXPECT_EQ(console.calls(Call::kWriteConsoleOutputA), 2);
  console.system().ClearLog();
  ConsoleWriteText("short");
  EXPECT_EQ(console.calls(Call::kWriteConsoleOutputA), 1);
  EXPECT_EQ(console.calls(Call::kGetConsoleScreenBufferInfo), 1);
  EXPECT_EQ(console.calls(Call::kSetConsoleCursorPosition), 1);
}

TEST(WriterTest, GeometryIsReadAfresh) {
  testing::PaintedConsole console(10, 3);
  ScreenBuffer& b = console.screen();
  ConsoleWriteText("ab");
  b.set_cursor({5, 2});  // someone else moved the cursor
  ConsoleWriteText("cd");
  EXPECT_EQ(b.Row(2), ".....cd...");
  EXPECT_EQ(b.cursor().X, 7);
}

TEST(WriterTest, FailedGeometryStillConsumesTheTextAndReturns) {
  testing::PaintedConsole console(4, 2, 0, 1);
  ScreenBuffer& b = console.screen();
  ConsoleWriteText("abcd");  // owes a scroll
  console.system().Fail(Call::kGetConsoleScreenBufferInfo);
  ConsoleWriteText(std::string(1000, 'x'));
  ConsoleNewLine();
  EXPECT_FALSE(ConsoleWriter().pending_scroll);
  EXPECT_EQ(standin::ScreenText(b), (std::vector<std::string>{"....", "abcd"}));
  EXPECT_EQ(b.cursor().Y, 1);
}

TEST(WriterTest, NothingWorksWithoutAConsole) {
  System none;  // no console at all: every handle is invalid
  standin::ScopedSystem scope(none);
  ConsoleInitWriter(none.GetStdHandle(STD_OUTPUT_HANDLE));
  none.ClearLog();
  ConsoleWriteText("text");
  ConsoleNewLine();
  // Each operation asks for the geometry, is refused, and gives up: nothing is written, no
  // scroll is made and the cursor is not placed.
  EXPECT_EQ(none.calls_made(Call::kGetConsoleScreenBufferInfo), 2);
  EXPECT_EQ(none.calls_made(Call::kWriteConsoleOutputA), 0);
  EXPECT_EQ(none.calls_made(Call::kScrollConsoleScreenBufferA), 0);
  EXPECT_EQ(none.calls_made(Call::kSetConsoleCursorPosition), 0);
  EXPECT_FALSE(ConsoleWriter().pending_scroll);
}

TEST(WriterTest, PendingScrollClearedByCursorPlacement) {
  testing::PaintedConsole console(4, 2, 0, 1);
  ConsoleWriteText("abcd");
  EXPECT_TRUE(ConsoleWriter().pending_scroll);
  ConsoleSetCursor(0, 0);
  EXPECT_FALSE(ConsoleWriter().pending_scroll);
}

TEST(WriterTest, TextAttributeComesFromTheColours) {
  testing::PaintedConsole console(4, 2);
  ScreenBuffer& b = console.screen();
  ConsoleWriter().foreground = 0xE;
  ConsoleWriter().background = 0x1;
  ConsoleWriteText("ab");
  EXPECT_EQ(b.cell(0, 0).Attributes, 0x1E);
  EXPECT_EQ(b.cell(0, 0).Char.UnicodeChar & 0xFF00, 0);
}

}  // namespace
}  // namespace kalvosh
