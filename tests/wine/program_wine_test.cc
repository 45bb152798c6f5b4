// kalvosh.exe as a whole, on a real console (Windows' console, here Wine's).
//
// This test program runs in a console of its own (headless_console.h) and starts the program
// in that same console, so that it can read back what the program left there. Each test gives
// the program a fresh screen buffer of 80 x 25 cells, painted (console_screen.h), as the
// console's active buffer (other sizes where the test says), and the console input as standard
// input; standard output and error are that screen buffer or files, as the test says. A cell the
// program writes shows in attribute 7; a cell it leaves keeps the paint.
//
//   program_wine_test --program=PATH      PATH: the kalvosh.exe under test
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "console/testing/writer_scripts.h"
#include "report/testing/expected_report.h"
#include "tests/wine/console_screen.h"
#include "tests/wine/headless_console.h"

namespace kalvosh {
namespace {

std::string g_program;  // the program under test, a full path

constexpr int kWidth = 80;
constexpr int kHeight = 25;
constexpr DWORD kRunTimeout = 30000;  // ms
// The modes the console has before each run, so that the program's own settings show.
constexpr DWORD kInputModeBefore = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
constexpr DWORD kOutputModeBefore = ENABLE_PROCESSED_OUTPUT;

// Started with this argument, this test program waits for a console control event instead.
constexpr std::string_view kWaitArgument = "--wait-for-a-control-event";
constexpr char kWaiterReady[] = "ready";
constexpr DWORD kWaiterTimeout = 20000;  // ms
constexpr UINT kWaiterTimedOut = 3;

// The title: title text, date MM-DD-YYYY, two blanks, time hh:mm; 74 cells, nothing after.
const std::regex kTitle(R"(KALVOSH%\(2\.0\)  Check Character String for Digital Value  )"
                        R"((\d\d)-(\d\d)-(\d\d\d\d)  (\d\d):(\d\d))");
constexpr std::size_t kTitleLength = 74;

// The lines after the title: the rule, the empty line (nothing written on it) and one per case,
// each ending in one blank after its value.
const std::vector<std::string> kBody = [] {
  std::vector<std::string> body = {std::string(kTitleLength, '-'), ""};
  const auto& cases = kalvosh::testing::ExpectedCaseLines();
  body.insert(body.end(), cases.begin(), cases.end());
  return body;
}();
constexpr int kReportRows = 21;  // on the default screen

// Lines as the writer lays them out from the top row of a screen `width` cells wide, tall enough
// not to scroll: each line from column 0 of a row of its own, continued at column 0 of the next
// row at the right edge. A line that ends exactly at the edge has moved the cursor to the next
// row already, so its line end leaves that row as it was. The cursor ends at column 0 of the
// row after the last.
std::vector<std::string> LaidOut(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    for (std::size_t at = 0; at < line.size(); at += width) rows.push_back(line.substr(at, width));
    if (line.size() % width == 0) rows.push_back("");
  }
  return rows;
}

// A minute of local time as a number that orders as time does.
long long Minute(int year, int month, int day, int hour, int minute) {
  return (((static_cast<long long>(year) * 13 + month) * 32 + day) * 24 + hour) * 60 + minute;
}
long long Minute(const SYSTEMTIME& t) {
  return Minute(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

// The screen holds the whole report from the top row, stamped with a minute between `before`
// and `after`, and the cursor stands at the start of the row after it; every other cell keeps
// the paint.
void ExpectReport(const wine::Screen& screen, const SYSTEMTIME& before, const SYSTEMTIME& after) {
  ASSERT_FALSE(screen.rows.empty());
  const int width = static_cast<int>(screen.rows[0].size());
  const int height = static_cast<int>(screen.rows.size());
  // The title runs on over as many rows as it needs.
  std::string cells;
  for (const std::string& row : screen.rows) cells += row;
  const std::string title = cells.substr(0, kTitleLength);
  std::smatch stamp;
  if (std::regex_match(title, stamp, kTitle)) {
    const long long minute = Minute(std::stoi(stamp[3]), std::stoi(stamp[1]), std::stoi(stamp[2]),
                                    std::stoi(stamp[4]), std::stoi(stamp[5]));
    EXPECT_LE(Minute(before), minute) << "stamped before the run: " << title;
    EXPECT_LE(minute, Minute(after)) << "stamped after the run: " << title;
  } else {
    ADD_FAILURE() << "no title: " << title;
  }
  std::vector<std::string> lines{title};
  lines.insert(lines.end(), kBody.begin(), kBody.end());
  const std::vector<std::string> written = LaidOut(lines, static_cast<std::size_t>(width));
  ASSERT_LT(written.size(), static_cast<std::size_t>(height)) << "the report scrolled";
  std::vector<std::string> rows;
  std::vector<std::string> attributes;
  for (const std::string& row : written) {
    rows.push_back(wine::PaintedRow(row, width));
    attributes.push_back(wine::PaintedAttributes(row, width));
  }
  rows.resize(static_cast<std::size_t>(height), wine::PaintedRow("", width));
  attributes.resize(static_cast<std::size_t>(height), wine::PaintedAttributes("", width));
  EXPECT_EQ(screen.rows, rows);
  EXPECT_EQ(screen.attributes, attributes);
  EXPECT_EQ(screen.cursor_x, 0);
  EXPECT_EQ(screen.cursor_y, static_cast<int>(written.size()));
}

void ExpectUntouched(const wine::Screen& screen) {
  EXPECT_EQ(screen.rows, std::vector<std::string>(kHeight, wine::PaintedRow("", kWidth)));
  EXPECT_EQ(screen.attributes,
            std::vector<std::string>(kHeight, wine::PaintedAttributes("", kWidth)));
  EXPECT_EQ(screen.cursor_x, 0);
  EXPECT_EQ(screen.cursor_y, 0);
}

// A new file in the temporary folder, removed when the last handle to it is closed; its handle
// is inheritable.
class TemporaryFile {
 public:
  TemporaryFile() {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (GetTempPathA(MAX_PATH, folder) != 0 && GetTempFileNameA(folder, "kal", 0, path) != 0) {
      handle_ =
          CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "no temporary file: error " << GetLastError();
  }
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  HANDLE handle() const { return handle_; }
  long long Size() const {
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(handle_, &size));
    return size.QuadPart;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The character of one cell.
char CellAt(HANDLE buffer, int x, int y) {
  char c = 0;
  DWORD read = 0;
  ReadConsoleOutputCharacterA(buffer, &c, 1, {static_cast<SHORT>(x), static_cast<SHORT>(y)}, &read);
  return read == 1 ? c : '\0';
}

class ProgramOnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    input_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input_, INVALID_HANDLE_VALUE) << "no console input: error " << GetLastError();
    ASSERT_TRUE(GetConsoleMode(input_, &saved_input_mode_));
    NewScreen();
  }

  void TearDown() override {
    if (input_ != INVALID_HANDLE_VALUE) {
      SetConsoleMode(input_, saved_input_mode_);
      CloseHandle(input_);
    }
    if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
  }

  // A fresh painted screen buffer becomes the console's active one; both modes are reset.
  void NewScreen(int width = kWidth, int height = kHeight) {
    if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
    screen_ = wine::PaintedScreenBuffer(width, height, 0, 0, /*inheritable=*/true);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetConsoleActiveScreenBuffer(screen_));
    ASSERT_TRUE(SetConsoleMode(screen_, kOutputModeBefore));
    ASSERT_TRUE(SetConsoleMode(input_, kInputModeBefore));
  }

  // Starts the program with the console input as standard input and the given outputs.
  PROCESS_INFORMATION Start(const std::string& arguments, HANDLE output, HANDLE error,
                            DWORD flags = 0) {
    return StartProgram(g_program, arguments, output, error, flags);
  }

  // Starts `program` so, noting the local time just before.
  PROCESS_INFORMATION StartProgram(const std::string& program, const std::string& arguments,
                                   HANDLE output, HANDLE error, DWORD flags = 0) {
    std::string command_line = "\"" + program + "\"";
    if (!arguments.empty()) command_line += " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    GetLocalTime(&started_);
    EXPECT_TRUE(CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                               nullptr, nullptr, &startup, &process))
        << "cannot start " << program << ": error " << GetLastError();
    return process;
  }

  // Waits for the program's end; its exit code, or nothing when it did not end in time (then
  // it is ended).
  std::optional<DWORD> Finish(PROCESS_INFORMATION& process) {
    std::optional<DWORD> code;
    if (WaitForSingleObject(process.hProcess, kRunTimeout) == WAIT_OBJECT_0) {
      DWORD value = 0;
      if (GetExitCodeProcess(process.hProcess, &value)) code = value;
    } else {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, kRunTimeout);
    }
    GetLocalTime(&ended_);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    process = {};
    return code;
  }

  std::optional<DWORD> Run(const std::string& arguments, HANDLE output, HANDLE error) {
    PROCESS_INFORMATION process = Start(arguments, output, error);
    if (process.hProcess == nullptr) return std::nullopt;
    return Finish(process);
  }

  DWORD OutputMode() const {
    DWORD mode = 0xFFFF;
    EXPECT_TRUE(GetConsoleMode(screen_, &mode));
    return mode;
  }
  DWORD InputMode() const {
    DWORD mode = 0xFFFF;
    EXPECT_TRUE(GetConsoleMode(input_, &mode));
    return mode;
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
  DWORD saved_input_mode_ = 0;
  SYSTEMTIME started_{};
  SYSTEMTIME ended_{};
};

TEST_F(ProgramOnConsole, WritesTheReportAndSetsTheConsoleModes) {
  EXPECT_EQ(Run("", screen_, screen_), 0u);
  ExpectReport(wine::ReadScreen(screen_), started_, ended_);
  EXPECT_EQ(OutputMode(), static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT));
  EXPECT_EQ(InputMode(), 0u);
}

// Screens on which lines end exactly at the right edge: the title and the rule at 74 columns;
// each case line at 32, where the title and the rule take three rows each.
struct ScreenSize {
  int width;
  int height;
};

void PrintTo(const ScreenSize& size, std::ostream* out) {
  *out << size.width << "x" << size.height;
}

class ReportOnScreenOfWidth : public ProgramOnConsole,
                              public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(ReportOnScreenOfWidth, WrapsLinesAtTheRightEdge) {
  NewScreen(GetParam().width, GetParam().height);
  EXPECT_EQ(Run("", screen_, screen_), 0u);
  ExpectReport(wine::ReadScreen(screen_), started_, ended_);
}

std::string SizeName(const ::testing::TestParamInfo<ScreenSize>& size) {
  return std::to_string(size.param.width) + "x" + std::to_string(size.param.height);
}

INSTANTIATE_TEST_SUITE_P(EdgeWidths, ReportOnScreenOfWidth,
                         ::testing::Values(ScreenSize{74, 25}, ScreenSize{32, 50}), SizeName);

TEST_F(ProgramOnConsole, IgnoresItsArguments) {
  EXPECT_EQ(Run(R"(/? --help -x "two words" 12345)", screen_, screen_), 0u);
  ExpectReport(wine::ReadScreen(screen_), started_, ended_);
}

TEST_F(ProgramOnConsole, WritesToStandardErrorsConsoleWhenStandardOutputIsAFile) {
  TemporaryFile output;
  EXPECT_EQ(Run("", output.handle(), screen_), 0u);
  ExpectReport(wine::ReadScreen(screen_), started_, ended_);
  EXPECT_EQ(output.Size(), 0);
  EXPECT_EQ(OutputMode(), static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT));
}

TEST_F(ProgramOnConsole, WritesNothingWhenBothOutputsAreFiles) {
  TemporaryFile output;
  TemporaryFile error;
  EXPECT_EQ(Run("", output.handle(), error.handle()), 0u);
  ExpectUntouched(wine::ReadScreen(screen_));
  EXPECT_EQ(output.Size(), 0);
  EXPECT_EQ(error.Size(), 0);
}

// A console control event that reaches the program while it writes the report. The program
// answers Ctrl+C, Ctrl+Break and close itself, so the event changes nothing. Unanswered, the
// event would end the program at once (ControlEventsOnConsole.EndAProgramThatDoesNotAnswer
// shows that it reaches a program at all).
struct ControlEvent {
  const char* name;
  DWORD event;
  // Sent to the program's own process group (it is started as one); otherwise to the process
  // group of this test program, which the program then shares, and which answers it too.
  bool own_group;
};

void PrintTo(const ControlEvent& e, std::ostream* out) { *out << e.name; }

class ControlEventDuringTheRun : public ProgramOnConsole,
                                 public ::testing::WithParamInterface<ControlEvent> {};

TEST_P(ControlEventDuringTheRun, LeavesTheReportWholeAndTheExitCodeZero) {
  const ControlEvent& control = GetParam();
  // The program's handler is in place before its first text. Once the title shows, its thread
  // is held, and the event sent while the report still lacks its last row. A program that has
  // gone on too far by then is run once more.
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    PROCESS_INFORMATION process =
        Start("", screen_, screen_, control.own_group ? CREATE_NEW_PROCESS_GROUP : 0);
    ASSERT_NE(process.hProcess, nullptr);
    const ULONGLONG deadline = GetTickCount64() + kRunTimeout;
    while (CellAt(screen_, 0, 0) == testing::kPaintChar && GetTickCount64() < deadline &&
           WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    }
    const bool held = SuspendThread(process.hThread) != static_cast<DWORD>(-1);
    if (!held || CellAt(screen_, 0, kReportRows - 1) != testing::kPaintChar) {
      if (held) ResumeThread(process.hThread);
      Finish(process);
      ASSERT_LT(attempt, kAttempts) << "the program never stood in the middle of its report";
      NewScreen();
      continue;
    }

    const DWORD group = control.own_group ? process.dwProcessId : 0;
    if (GenerateConsoleCtrlEvent(control.event, group) == FALSE) {
      const DWORD error = GetLastError();
      ResumeThread(process.hThread);
      Finish(process);
      // Wine's console server (server/console.c, Wine 8) delivers Ctrl+C only and refuses every
      // other event, so Ctrl+Break cannot be sent there; the Ctrl+C case goes through the same
      // handler.
      if (RunningUnderWine() && control.event == CTRL_BREAK_EVENT) {
        GTEST_SKIP() << "Wine cannot send Ctrl+Break (GenerateConsoleCtrlEvent: error " << error
                     << ")";
      }
      FAIL() << "GenerateConsoleCtrlEvent: error " << error;
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 1000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the event ended the program";
    ResumeThread(process.hThread);
    EXPECT_EQ(Finish(process), 0u);
    ExpectReport(wine::ReadScreen(screen_), started_, ended_);
    return;
  }
}

std::string EventName(const ::testing::TestParamInfo<ControlEvent>& event) {
  return event.param.name;
}

INSTANTIATE_TEST_SUITE_P(Events, ControlEventDuringTheRun,
                         ::testing::Values(ControlEvent{"CtrlC", CTRL_C_EVENT, false},
                                           ControlEvent{"CtrlBreak", CTRL_BREAK_EVENT, true}),
                         EventName);

// The premise of the test above: a console control event sent as it sends Ctrl+C reaches a
// program in the console, and one without a handler of its own ends at once. The program here
// is this test program, waiting for the event.
TEST_F(ProgramOnConsole, ControlEventEndsAProgramThatDoesNotAnswer) {
  char self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  PROCESS_INFORMATION process = StartProgram(self, std::string(kWaitArgument), screen_, screen_);
  ASSERT_NE(process.hProcess, nullptr);
  const ULONGLONG deadline = GetTickCount64() + kRunTimeout;
  while (CellAt(screen_, 0, 0) != kWaiterReady[0] && GetTickCount64() < deadline) Sleep(1);
  ASSERT_EQ(CellAt(screen_, 0, 0), kWaiterReady[0]) << "the waiting program did not start";
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
  // Windows ends it with STATUS_CONTROL_C_EXIT, Wine with 0: only its timing tells.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 5000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the event did not end a program without a handler";
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_NE(code, kWaiterTimedOut);
  if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// The waiting program: shows that it is ready, then waits for an event to end it.
int WaitForAControlEvent() {
  DWORD written = 0;
  WriteConsoleOutputCharacterA(GetStdHandle(STD_OUTPUT_HANDLE), kWaiterReady,
                               sizeof kWaiterReady - 1, {0, 0}, &written);
  Sleep(kWaiterTimeout);
  return kWaiterTimedOut;
}

// This test program answers every console control event itself: Ctrl+C reaches it too.
BOOL WINAPI AnswerControlEvents(DWORD) { return TRUE; }

}  // namespace
}  // namespace kalvosh

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == kalvosh::kWaitArgument) return kalvosh::WaitForAControlEvent();
  }
  if (!kalvosh::wine::HasConsole()) return kalvosh::wine::RunAgainInHeadlessConsole();
  ::testing::InitGoogleTest(&argc, argv);
  constexpr std::string_view kProgramArgument = "--program=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, kProgramArgument.size()) != kProgramArgument) continue;
    char full[MAX_PATH];
    const std::string path(argument.substr(kProgramArgument.size()));
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (length != 0 && length < MAX_PATH) kalvosh::g_program = full;
  }
  if (kalvosh::g_program.empty() ||
      GetFileAttributesA(kalvosh::g_program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "usage: %s --program=PATH (PATH: the kalvosh.exe under test)\n", argv[0]);
    return 2;
  }
  SetConsoleCtrlHandler(kalvosh::AnswerControlEvents, TRUE);
  return RUN_ALL_TESTS();
}
