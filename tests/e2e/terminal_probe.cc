// terminal_probe: drives the stand-in's terminal face through the console calls, with cells,
// attributes, control handlers and input modes that the report never uses, for the tests on a
// real terminal (terminal_test.py).
//
//   terminal_probe glyphs          every byte 0..255 as a cell, 32 to a row, on 8 rows
//   terminal_probe colours         every attribute 0..255 on an 'X', 16 to a row, on 16 rows
//   terminal_probe wait ANSWER LOG a control handler answering ANSWER (0 or 1) that appends each
//                                  event's number to the file LOG; shows "ready", then, once an
//                                  event has come, "event N" and ends with code 0
//   terminal_probe raw             console input mode 0; shows "ready", reads one byte from
//                                  standard input and shows it as "got XX" (hex)
//
// Each starts writing on the cursor's row and leaves the cursor on the row after its output.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace {

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

SHORT CursorRow() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(Output(), &info);
  return info.dwCursorPosition.Y;
}

// Writes a block of `rows` rows of `width` cells in one call, from column 0 of the cursor's row,
// and puts the cursor on the row below it.
void Block(const std::vector<CHAR_INFO>& cells, SHORT width, SHORT rows) {
  const SHORT top = CursorRow();
  SMALL_RECT region{0, top, static_cast<SHORT>(width - 1), static_cast<SHORT>(top + rows - 1)};
  WriteConsoleOutputA(Output(), cells.data(), COORD{width, rows}, COORD{0, 0}, &region);
  SetConsoleCursorPosition(Output(), COORD{0, static_cast<SHORT>(top + rows)});
}

CHAR_INFO Cell(unsigned char byte, WORD attribute) {
  CHAR_INFO cell{};
  cell.Char.AsciiChar = static_cast<char>(byte);
  cell.Attributes = attribute;
  return cell;
}

void Line(std::string_view text) {
  std::vector<CHAR_INFO> cells;
  for (char c : text) cells.push_back(Cell(static_cast<unsigned char>(c), 7));
  Block(cells, static_cast<SHORT>(cells.size()), 1);
}

volatile sig_atomic_t g_event = -1;
BOOL g_answer = FALSE;
int g_log = -1;

BOOL WINAPI Handler(DWORD event) {
  g_event = static_cast<sig_atomic_t>(event);
  const char digit = static_cast<char>('0' + event);
  if (g_log >= 0 && write(g_log, &digit, 1) != 1) g_event = -2;
  return g_answer;
}

UINT Glyphs() {
  std::vector<CHAR_INFO> cells;
  cells.reserve(256);
  for (int byte = 0; byte < 256; ++byte) cells.push_back(Cell(static_cast<unsigned char>(byte), 7));
  Block(cells, 32, 8);
  return 0;
}

UINT Colours() {
  std::vector<CHAR_INFO> cells;
  cells.reserve(256);
  for (int attribute = 0; attribute < 256; ++attribute) {
    cells.push_back(Cell('X', static_cast<WORD>(attribute)));
  }
  Block(cells, 16, 16);
  return 0;
}

UINT Wait(const char* answer, const char* log) {
  g_answer = std::strcmp(answer, "1") == 0 ? TRUE : FALSE;
  g_log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (g_log < 0 || SetConsoleCtrlHandler(Handler, TRUE) == FALSE) return 2;
  Line("ready");
  const timespec tick{0, 10L * 1000 * 1000};
  for (int i = 0; i < 3000 && g_event == -1; ++i) nanosleep(&tick, nullptr);
  if (g_event < 0) return 1;
  Line("event " + std::to_string(g_event));
  return 0;
}

UINT Raw() {
  if (SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), 0) == FALSE) return 2;
  Line("ready");
  unsigned char byte = 0;
  if (read(0, &byte, 1) != 1) return 1;
  char text[16];
  std::snprintf(text, sizeof text, "got %02X", byte);
  Line(text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  UINT code = 64;
  if (what == "glyphs") code = Glyphs();
  if (what == "colours") code = Colours();
  if (what == "wait" && argc == 4) code = Wait(argv[2], argv[3]);
  if (what == "raw") code = Raw();
  ExitProcess(code);
}
