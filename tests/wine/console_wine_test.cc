// The console text writer on real console screen buffers (Windows' console calls, here Wine's).
//
// Every script of console/testing/writer_scripts.h runs on a screen buffer of its own geometry,
// painted and with the cursor placed as the script says; the characters, attributes and cursor
// read back must be the script's, as they are on the stand-in's in-memory console
// (console/writer_test.cc). A script that both accept shows the stand-in and the real console
// agree on it.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "console/testing/writer_scripts.h"
#include "console/writer.h"
#include "tests/wine/console_screen.h"
#include "tests/wine/headless_console.h"

namespace kalvosh {
namespace testing {

// Failures name the script rather than show its bytes.
void PrintTo(const WriterScript& script, std::ostream* out) { *out << '"' << script.name << '"'; }

}  // namespace testing

namespace {

using testing::WriterScript;

class WriterOnConsole : public ::testing::TestWithParam<WriterScript> {};

TEST_P(WriterOnConsole, LeavesTheScriptsScreen) {
  const WriterScript& script = GetParam();
  HANDLE buffer =
      wine::PaintedScreenBuffer(script.width, script.height, script.start_x, script.start_y);
  ASSERT_NE(buffer, INVALID_HANDLE_VALUE);
  ConsoleInitWriter(buffer);
  for (const auto& step : script.steps) {
    if (step.new_line) {
      ConsoleNewLine();
    } else {
      ConsoleWriteText(step.text);
    }
  }
  const wine::Screen screen = wine::ReadScreen(buffer);
  EXPECT_EQ(screen.rows, script.rows);
  EXPECT_EQ(screen.attributes, script.attributes);
  EXPECT_EQ(screen.cursor_x, script.cursor_x);
  EXPECT_EQ(screen.cursor_y, script.cursor_y);
  CloseHandle(buffer);
}

// "edge of the last row, then a text" becomes EdgeOfTheLastRowThenAText.
std::string TestName(const ::testing::TestParamInfo<WriterScript>& info) {
  std::string name;
  bool word_start = true;
  for (const char c : std::string(info.param.name)) {
    const bool lower = c >= 'a' && c <= 'z';
    if (!lower && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) {
      word_start = true;
      continue;
    }
    name += word_start && lower ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, WriterOnConsole, ::testing::ValuesIn(testing::WriterScripts()),
                         TestName);

}  // namespace
}  // namespace kalvosh

int main(int argc, char** argv) {
  if (!kalvosh::wine::HasConsole()) return kalvosh::wine::RunAgainInHeadlessConsole();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
