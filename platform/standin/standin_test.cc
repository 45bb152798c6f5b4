// The in-memory System: handles, failures, the console calls' semantics, bookkeeping.
#include "platform/standin/standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kalvosh::standin {
namespace {

// Value-initialized first, so the bytes of the character union that AsciiChar does not cover stay
// zero. Attribute 7 is the attribute that ScreenBuffer::Resize gives its new blanks.
CHAR_INFO Cell(char c, WORD attribute = 7) {
  CHAR_INFO cell{};
  cell.Char.AsciiChar = c;
  cell.Attributes = attribute;
  return cell;
}

// One cell per byte of `text`, in order, so that a string can serve as a row-major source of cells
// for the write calls and for Paint.
std::vector<CHAR_INFO> Cells(const std::string& text, WORD attribute = 7) {
  std::vector<CHAR_INFO> cells;
  for (char c : text) cells.push_back(Cell(c, attribute));
  return cells;
}

// Paints rows of text into a buffer as they are, without the calls.
void Paint(ScreenBuffer& b, const std::vector<std::string>& rows) {
  // Row y is copied from &cell(0, y) onward through the buffer's row-major storage. Callers must
  // pass no more rows than the height and no string longer than the width.
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    const auto cells = Cells(rows[static_cast<std::size_t>(y)]);
    std::copy(cells.begin(), cells.end(), &b.cell(0, y));
  }
}

// Each kind of handle is run through the same five console calls: console output handles answer
// both the mode calls and the screen buffer calls, console input answers only the mode calls, and
// everything else answers neither.
TEST(SystemHandles, KindsAnswerTheConsoleCallsAsTheirObjectsDo) {
  System s;
  ScreenBuffer& screen = s.MakeConsole(10, 4);
  const HANDLE out = s.GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = s.GetStdHandle(STD_ERROR_HANDLE);
  const HANDLE in = s.GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE file = s.FileHandle();
  // Closed at once, so that the handle value exists but answers every call as a value the system
  // never issued.
  const HANDLE closed = s.FileHandle();
  ASSERT_EQ(s.CloseHandle(closed), TRUE);

  EXPECT_EQ(s.BufferOf(out), &screen);
  EXPECT_EQ(s.BufferOf(err), &screen);  // one console: both outputs reach one buffer
  EXPECT_NE(out, err);
  EXPECT_NE(s.InputOf(in), nullptr);

  struct Case {
    const char* name;
    HANDLE handle;
    bool console;        // GetConsoleMode/SetConsoleMode work
    bool screen_buffer;  // the screen buffer calls work
  };
  // 0x105 is a value made up by the test and never returned by the system.
  const Case cases[] = {
      {"output", out, true, true},
      {"input", in, true, false},
      {"file", file, false, false},
      {"closed", closed, false, false},
      {"invalid", INVALID_HANDLE_VALUE, false, false},
      {"null", nullptr, false, false},
      {"not a handle", reinterpret_cast<HANDLE>(std::uintptr_t{0x105}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD mode = 0xDEAD;
    EXPECT_EQ(s.GetConsoleMode(c.handle, &mode), c.console ? TRUE : FALSE);
    EXPECT_EQ(s.SetConsoleMode(c.handle, 0), c.console ? TRUE : FALSE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    EXPECT_EQ(s.GetConsoleScreenBufferInfo(c.handle, &info), c.screen_buffer ? TRUE : FALSE);
    CONSOLE_CURSOR_INFO cursor{};
    EXPECT_EQ(s.GetConsoleCursorInfo(c.handle, &cursor), c.screen_buffer ? TRUE : FALSE);
    EXPECT_EQ(s.SetConsoleCursorPosition(c.handle, {1, 1}), c.screen_buffer ? TRUE : FALSE);
  }
  // 0 is none of the STD_*_HANDLE numbers, so GetStdHandle has nothing to give.
  EXPECT_EQ(s.GetStdHandle(0), INVALID_HANDLE_VALUE);
}

// In a 10x4 buffer the cursor may go to columns 0..9 and rows 0..3. (9, 3) is the last cell, while
// (10, 0) and (0, 4) are one past either edge. The window covers the whole buffer, so its Right is
// 10 - 1 = 9 and its Bottom is 4 - 1 = 3.
TEST(SystemHandles, ScreenBufferInfoAndCursorBounds) {
  System s;
  s.MakeConsole(10, 4);
  const HANDLE out = s.GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_EQ(s.SetConsoleCursorPosition(out, {9, 3}), TRUE);
  for (COORD outside : {COORD{10, 0}, COORD{0, 4}, COORD{-1, 0}, COORD{0, -1}}) {
    EXPECT_EQ(s.SetConsoleCursorPosition(out, outside), FALSE);
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_EQ(s.GetConsoleScreenBufferInfo(out, &info), TRUE);
  EXPECT_EQ(info.dwSize.X, 10);
  EXPECT_EQ(info.dwSize.Y, 4);
  EXPECT_EQ(info.dwCursorPosition.X, 9);
  EXPECT_EQ(info.dwCursorPosition.Y, 3);
  EXPECT_EQ(info.srWindow.Right, 9);
  EXPECT_EQ(info.srWindow.Bottom, 3);

  CONSOLE_CURSOR_INFO cursor{50, FALSE};
  EXPECT_EQ(s.SetConsoleCursorInfo(out, &cursor), TRUE);
  // Cursor sizes are taken within 1..100 only. The refused sizes 0 and 101 leave the earlier {50,
  // FALSE} in place, and the read below checks that.
  for (DWORD size : {0u, 101u}) {
    CONSOLE_CURSOR_INFO bad{size, TRUE};
    EXPECT_EQ(s.SetConsoleCursorInfo(out, &bad), FALSE);
  }
  CONSOLE_CURSOR_INFO read{};
  ASSERT_EQ(s.GetConsoleCursorInfo(out, &read), TRUE);
  EXPECT_EQ(read.dwSize, 50u);
  EXPECT_EQ(read.bVisible, FALSE);
}

// The console's coordinates are SHORTs: no side beyond 32767 (nor below 1) ever reaches them.
TEST(SystemHandles, ScreenBufferSidesStayWithinTheConsolesCoordinates) {
  struct Case {
    int width, height;
    SHORT want_width, want_height;
  };
  // Each side is clamped on its own: 40000 and 32768 become 32767, while 0 and -5 become 1. Right
  // is always the clamped width minus 1.
  for (const Case& c : {Case{40000, 2, 32767, 2}, Case{3, 32768, 3, 32767}, Case{0, -5, 1, 1}}) {
    System s;
    const HANDLE out = s.HandleTo(s.AddScreenBuffer(c.width, c.height));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_EQ(s.GetConsoleScreenBufferInfo(out, &info), TRUE);
    EXPECT_EQ(info.dwSize.X, c.want_width);
    EXPECT_EQ(info.dwSize.Y, c.want_height);
    EXPECT_EQ(info.srWindow.Right, c.want_width - 1);
  }
}

// A resize (the terminal face follows its terminal's) keeps the cells that stay in reach and
// moves the cursor with its row.
TEST(SystemHandles, ResizeKeepsCellsFromTheGivenRow) {
  System s;
  ScreenBuffer& b = s.AddScreenBuffer(4, 3);
  Paint(b, {"abcd", "efgh", "ijkl"});
  b.set_cursor({3, 2});
  // Old rows 1 and 2 become new rows 0 and 1, cut to 3 columns. The cursor at (3, 2) follows old
  // row 2 to new row 1, and its X of 3 falls past the new width of 3, so it ends at column 2.
  ASSERT_TRUE(b.Resize(3, 2, 1));
  EXPECT_EQ(ScreenText(b), (std::vector<std::string>{"efg", "ijk"}));
  EXPECT_EQ(b.cursor().X, 2);
  EXPECT_EQ(b.cursor().Y, 1);
  // With first_row -1, new row 0 maps to the nonexistent old row -1 and turns blank. New rows 1
  // and 2 take old rows 0 and 1, each padded with one blank, and the cursor's row 1 becomes row 2.
  ASSERT_TRUE(b.Resize(4, 3, -1));  // a row of blanks above, one below
  EXPECT_EQ(ScreenText(b), (std::vector<std::string>{"    ", "efg ", "ijk "}));
  EXPECT_EQ(b.cursor().Y, 2);
}

// Handles, screen buffers and control handlers sit in tables of fixed size: a full table makes
// the call fail, and nothing needs memory.
TEST(SystemHandles, FullTablesFailTheCall) {
  System s;
  s.MakeConsole(2, 2);
  HANDLE last = nullptr;
  // The table holds 256 handles and MakeConsole has already used some of them. The cap of 1000
  // only bounds the loop should the table never fill.
  for (int i = 0; i < 1000 && last != INVALID_HANDLE_VALUE; ++i) last = s.FileHandle();
  EXPECT_EQ(last, INVALID_HANDLE_VALUE);
  EXPECT_EQ(
      s.CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
      INVALID_HANDLE_VALUE);
  // FileHandle handles are not counted here: open_handles counts only handles that CreateFileA
  // made, and the refused CreateFileA made none.
  EXPECT_EQ(s.open_handles(), 0);

  ScreenBuffer* buffer = &s.AddScreenBuffer(1, 1);
  // Buffers are limited to kMaxBuffers (8), and the cap of 100 lies well above that.
  // NewScreenBuffer reports the full table with null, where AddScreenBuffer would throw.
  for (int i = 0; i < 100 && buffer != nullptr; ++i) buffer = s.NewScreenBuffer(1, 1);
  EXPECT_EQ(buffer, nullptr);

  BOOL added = TRUE;
  // The handler list holds 32 entries, so an add fails well before the loop's cap of 100.
  for (int i = 0; i < 100 && added != FALSE; ++i) {
    added = s.SetConsoleCtrlHandler([](DWORD) -> BOOL { return FALSE; }, TRUE);
  }
  EXPECT_EQ(added, FALSE);
}

TEST(SystemHandles, ConsoleInputOpensByNameOnlyWithAConsole) {
  System s;
  EXPECT_EQ(
      s.CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
      INVALID_HANDLE_VALUE);  // no console yet
  s.MakeConsole(10, 4);
  std::vector<DWORD> modes;
  s.console_input().on_mode_change = [&](DWORD mode) { modes.push_back(mode); };

  // Names must match CONIN$ whole: a missing character, a trailing blank, the output name, an
  // empty name and null are all refused. The case of the letters does not matter, as "conin$"
  // below shows.
  for (const char* name : {"CONOUT$", "CONIN", "CONIN$ ", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(
        s.CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE)
        << (name != nullptr ? name : "(null)");
  }
  // Only OPEN_EXISTING is accepted as the creation disposition.
  EXPECT_EQ(s.CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, 1, 0, nullptr),
            INVALID_HANDLE_VALUE);

  const HANDLE a =
      s.CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE b =
      s.CreateFileA("conin$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_NE(a, b);
  EXPECT_EQ(s.open_handles(), 2);
  // Every handle to the console input reaches the one input buffer.
  EXPECT_EQ(s.InputOf(a), s.InputOf(s.GetStdHandle(STD_INPUT_HANDLE)));
  // The mode is changed through the opened handle and read back through the standard one, which
  // shows that both reach one input buffer. on_mode_change hears the new mode exactly once.
  EXPECT_EQ(s.SetConsoleMode(a, 0), TRUE);
  DWORD mode = 0xFF;
  EXPECT_EQ(s.GetConsoleMode(s.GetStdHandle(STD_INPUT_HANDLE), &mode), TRUE);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(modes, std::vector<DWORD>{0});

  EXPECT_EQ(s.CloseHandle(a), TRUE);
  // A second close of the same handle fails, and the closed handle stops answering GetConsoleMode.
  EXPECT_EQ(s.CloseHandle(a), FALSE);
  EXPECT_EQ(s.GetConsoleMode(a, &mode), FALSE);
  EXPECT_EQ(s.open_handles(), 1);
  EXPECT_EQ(s.CloseHandle(b), TRUE);
  EXPECT_EQ(s.open_handles(), 0);
}

// Everything a failed call could have changed.
struct Observed {
  // Fields are compared one by one in operator==, because COORD and CONSOLE_CURSOR_INFO define no
  // equality of their own.
  std::vector<std::string> screen;
  COORD cursor;
  DWORD output_mode;
  DWORD input_mode;
  CONSOLE_CURSOR_INFO cursor_info;
  std::size_t ctrl_handlers;
  int open_handles;
  int live_blocks;
  int live_tls_slots;

  bool operator==(const Observed& o) const {
    return screen == o.screen && cursor.X == o.cursor.X && cursor.Y == o.cursor.Y &&
           output_mode == o.output_mode && input_mode == o.input_mode &&
           cursor_info.dwSize == o.cursor_info.dwSize &&
           cursor_info.bVisible == o.cursor_info.bVisible && ctrl_handlers == o.ctrl_handlers &&
           open_handles == o.open_handles && live_blocks == o.live_blocks &&
           live_tls_slots == o.live_tls_slots;
  }
};

// These are plain WINAPI functions because ctrl_handlers stores PHANDLER_ROUTINE pointers, which a
// capturing lambda cannot become.
BOOL WINAPI AnswerTrue(DWORD) { return TRUE; }
BOOL WINAPI AnswerFalse(DWORD) { return FALSE; }

TEST(SystemFailures, AFailingCallReturnsItsFailureAndChangesNothing) {
  // The World gives each failing call something it could change: a painted screen, an opened
  // CONIN$ handle, a thread-local slot, a live block and one registered handler. Members are built
  // in declaration order, so `s` exists before MakeConsole runs, and `out` and `in` are read after
  // it.
  struct World {
    System s;
    ScreenBuffer& screen = s.MakeConsole(6, 3);
    HANDLE out = s.GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE in = s.GetStdHandle(STD_INPUT_HANDLE);
    HANDLE conin = INVALID_HANDLE_VALUE;
    DWORD slot = 0;
    HGLOBAL block = nullptr;

    World() {
      Paint(screen, {"abcdef", "ghijkl", "mnopqr"});
      conin = s.CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
      slot = s.TlsAlloc();
      block = s.GlobalAlloc(GPTR, 16);
      s.SetConsoleCtrlHandler(AnswerTrue, TRUE);
    }
    // The modes are read through the calls themselves, so Observe is only used while no call is
    // set to fail.
    Observed Observe() {
      DWORD output_mode = 0, input_mode = 0;
      s.GetConsoleMode(out, &output_mode);
      s.GetConsoleMode(in, &input_mode);
      return {ScreenText(screen), screen.cursor(),    output_mode,
              input_mode,         screen.cursor_info, s.ctrl_handlers.size(),
              s.open_handles(),   s.live_blocks(),    s.live_tls_slots()};
    }
  };

  struct Case {
    Call call;
    // Makes the call and tells whether it answered with its failure value.
    std::function<bool(World&)> failed;
  };
  const CONSOLE_CURSOR_INFO cursor{40, FALSE};
  const auto cells = Cells("XYZ");
  const CHAR_INFO fill = Cell('.');
  // Each lambda checks that call's own failure value. For SetConsoleCtrlHandler both the add and
  // the remove must fail. GlobalFree fails by handing back the block it was given, and succeeds
  // with null.
  const Case cases[] = {
      {Call::kGetStdHandle,
       [](World& w) { return w.s.GetStdHandle(STD_OUTPUT_HANDLE) == INVALID_HANDLE_VALUE; }},
      {Call::kCreateFileA,
       [](World& w) {
         return w.s.CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr) == INVALID_HANDLE_VALUE;
       }},
      {Call::kGetConsoleMode,
       [](World& w) {
         DWORD mode = 0;
         return w.s.GetConsoleMode(w.out, &mode) == FALSE;
       }},
      {Call::kSetConsoleMode, [](World& w) { return w.s.SetConsoleMode(w.in, 0) == FALSE; }},
      {Call::kSetConsoleCtrlHandler,
       [](World& w) {
         return w.s.SetConsoleCtrlHandler(AnswerFalse, TRUE) == FALSE &&
                w.s.SetConsoleCtrlHandler(AnswerTrue, FALSE) == FALSE;
       }},
      {Call::kGetConsoleCursorInfo,
       [](World& w) {
         CONSOLE_CURSOR_INFO info{};
         return w.s.GetConsoleCursorInfo(w.out, &info) == FALSE;
       }},
      {Call::kSetConsoleCursorInfo,
       [&](World& w) { return w.s.SetConsoleCursorInfo(w.out, &cursor) == FALSE; }},
      {Call::kGetConsoleScreenBufferInfo,
       [](World& w) {
         CONSOLE_SCREEN_BUFFER_INFO info{};
         return w.s.GetConsoleScreenBufferInfo(w.out, &info) == FALSE;
       }},
      {Call::kWriteConsoleOutputA,
       [&](World& w) {
         SMALL_RECT region{0, 0, 2, 0};
         return w.s.WriteConsoleOutputA(w.out, cells.data(), {3, 1}, {0, 0}, &region) == FALSE;
       }},
      {Call::kScrollConsoleScreenBufferA,
       [&](World& w) {
         const SMALL_RECT scroll{0, 1, 5, 2};
         return w.s.ScrollConsoleScreenBufferA(w.out, &scroll, nullptr, {0, 0}, &fill) == FALSE;
       }},
      {Call::kSetConsoleCursorPosition,
       [](World& w) {
         return w.s.SetConsoleCursorPosition(w.out, {2, 2}) == FALSE;
       }},
      {Call::kTlsAlloc, [](World& w) { return w.s.TlsAlloc() == TLS_OUT_OF_INDEXES; }},
      {Call::kTlsSetValue, [](World& w) { return w.s.TlsSetValue(w.slot, &w) == FALSE; }},
      {Call::kTlsFree, [](World& w) { return w.s.TlsFree(w.slot) == FALSE; }},
      {Call::kGlobalAlloc, [](World& w) { return w.s.GlobalAlloc(GPTR, 8) == nullptr; }},
      {Call::kGlobalFree, [](World& w) { return w.s.GlobalFree(w.block) == w.block; }},
      {Call::kCloseHandle, [](World& w) { return w.s.CloseHandle(w.conin) == FALSE; }},
      {Call::kCoInitialize, [](World& w) { return w.s.CoInitialize(nullptr) != S_OK; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CallName(c.call)));
    World w;
    const Observed before = w.Observe();
    // Logging is switched on and cleared after the World is built, so the log begins with the
    // failing call rather than with the World's setup calls.
    w.s.keep_log = true;
    w.s.ClearLog();
    w.s.Fail(c.call);
    EXPECT_TRUE(c.failed(w));
    ASSERT_FALSE(w.s.log().empty());
    EXPECT_EQ(w.s.log().front().call, c.call);  // failed calls are logged all the same
    // Failure is switched off again before Observe, which relies on GetConsoleMode answering.
    w.s.Fail(c.call, false);
    EXPECT_TRUE(w.Observe() == before);
    // The World's block is freed here, since the GlobalFree case had left it live.
    w.s.GlobalFree(w.block);
  }
}

TEST(SystemFailures, FailAllAndBack) {
  System s;
  s.MakeConsole(4, 2);
  s.FailAll();
  EXPECT_EQ(s.GetStdHandle(STD_OUTPUT_HANDLE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(s.TlsAlloc(), TLS_OUT_OF_INDEXES);
  // Nothing undoes FailAll in one step, so every call is switched back on one by one.
  for (unsigned c = 0; c < static_cast<unsigned>(Call::kCount); ++c) {
    s.Fail(static_cast<Call>(c), false);
  }
  EXPECT_NE(s.GetStdHandle(STD_OUTPUT_HANDLE), INVALID_HANDLE_VALUE);
  EXPECT_NE(s.TlsAlloc(), TLS_OUT_OF_INDEXES);
}

TEST(ConsoleCalls, WriteConsoleOutputClipsToTheBufferAndTellsWhatItWrote) {
  struct Case {
    const char* name;
    SMALL_RECT region;
    COORD size;
    COORD from;
    std::vector<std::string> rows;
    SMALL_RECT written;
  };
  // Source: 4x2 cells "ABCD" / "EFGH"; the buffer is 5x3 of dots.
  const Case cases[] = {
      {"inside", {1, 1, 3, 1}, {4, 2}, {0, 0}, {".....", ".ABC.", "....."}, {1, 1, 3, 1}},
      {"from an offset", {0, 0, 1, 1}, {4, 2}, {2, 0}, {"CD...", "GH...", "....."}, {0, 0, 1, 1}},
      {"past the right edge",
       {3, 0, 6, 0},
       {4, 2},
       {0, 0},
       {"...AB", ".....", "....."},
       {3, 0, 4, 0}},
      {"past the bottom", {0, 2, 3, 3}, {4, 2}, {0, 0}, {".....", ".....", "ABCD."}, {0, 2, 3, 2}},
      {"larger than the source",
       {0, 0, 4, 2},
       {4, 2},
       {0, 0},
       {"ABCD.", "EFGH.", "....."},
       {0, 0, 3, 1}},
  };
  const auto source = Cells("ABCDEFGH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    System s;
    ScreenBuffer& b = s.MakeConsole(5, 3);
    b.Fill('.', 7);
    SMALL_RECT region = c.region;
    ASSERT_EQ(s.WriteConsoleOutputA(s.GetStdHandle(STD_OUTPUT_HANDLE), source.data(), c.size,
                                    c.from, &region),
              TRUE);
    EXPECT_EQ(ScreenText(b), c.rows);
    EXPECT_EQ(region.Left, c.written.Left);
    EXPECT_EQ(region.Top, c.written.Top);
    EXPECT_EQ(region.Right, c.written.Right);
    EXPECT_EQ(region.Bottom, c.written.Bottom);
  }

  System s;
  s.MakeConsole(5, 3);
  const HANDLE out = s.GetStdHandle(STD_OUTPUT_HANDLE);
  SMALL_RECT region{0, 0, 1, 0};
  // All three calls are refused: starting at column 4 of a 4-wide source is outside it, a
  // zero-width source has no cells, and the source pointer is null.
  EXPECT_EQ(s.WriteConsoleOutputA(out, source.data(), {4, 2}, {4, 0}, &region), FALSE);
  EXPECT_EQ(s.WriteConsoleOutputA(out, source.data(), {0, 2}, {0, 0}, &region), FALSE);
  EXPECT_EQ(s.WriteConsoleOutputA(out, nullptr, {4, 2}, {0, 0}, &region), FALSE);
}

TEST(ConsoleCalls, ScrollMovesTheSourceAndFillsWhatItLeaves) {
  struct Case {
    const char* name;
    SMALL_RECT scroll;
    bool clipped;
    SMALL_RECT clip;
    COORD dest;
    std::vector<std::string> rows;
  };
  // "clip keeps a column": "abc" moves to columns 2..4, but the clip ends at column 3, so 'e'
  // stays; source columns 0..1, not covered by the destination, take the fill. "clip keeps the
  // source": only row 0 lies in the clip, so rows 1..2 are neither moved into nor filled.
  // "destination partly outside": only "ab" fits at (3, 2) and the rest is dropped. In "one
  // rectangle" every source cell is covered by the destination, so nothing is filled.
  const Case cases[] = {
      {"whole width up one", {0, 1, 4, 2}, false, {}, {0, 0}, {"fghij", "klmno", "....."}},
      {"whole width down one", {0, 0, 4, 1}, false, {}, {0, 1}, {".....", "abcde", "fghij"}},
      {"whole width up past its own height",
       {0, 2, 4, 2},
       false,
       {},
       {0, 0},
       {"klmno", "fghij", "....."}},
      {"right by two", {0, 0, 2, 0}, false, {}, {2, 0}, {"..abc", "fghij", "klmno"}},
      {"left by one, overlapping", {1, 1, 4, 1}, false, {}, {0, 1}, {"abcde", "ghij.", "klmno"}},
      {"clip keeps a column",
       {0, 0, 2, 0},
       true,
       {0, 0, 3, 2},
       {2, 0},
       {"..abe", "fghij", "klmno"}},
      {"clip keeps the source",
       {0, 1, 4, 2},
       true,
       {0, 0, 4, 0},
       {0, 0},
       {"fghij", "fghij", "klmno"}},
      {"destination partly outside", {0, 0, 4, 0}, false, {}, {3, 2}, {".....", "fghij", "klmab"}},
      {"source and destination one rectangle",
       {1, 1, 2, 1},
       false,
       {},
       {1, 1},
       {"abcde", "fghij", "klmno"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    System s;
    ScreenBuffer& b = s.MakeConsole(5, 3);
    Paint(b, {"abcde", "fghij", "klmno"});
    b.set_cursor({3, 2});
    const CHAR_INFO fill = Cell('.', 0x1E);
    ASSERT_EQ(s.ScrollConsoleScreenBufferA(s.GetStdHandle(STD_OUTPUT_HANDLE), &c.scroll,
                                           c.clipped ? &c.clip : nullptr, c.dest, &fill),
              TRUE);
    EXPECT_EQ(ScreenText(b), c.rows);
    EXPECT_EQ(b.cursor().X, 3);  // scrolling moves no cursor
    EXPECT_EQ(b.cursor().Y, 2);
    // This check relies on no painted letter being '.'. A '.' therefore marks a filled cell, which
    // carries 0x1E, while every moved cell keeps its painted 7.
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        // Filled cells take the fill's attribute, moved ones keep their own.
        EXPECT_EQ(b.cell(x, y).Attributes, b.cell(x, y).Char.AsciiChar == '.' ? 0x1E : 7)
            << x << "," << y;
      }
    }
  }

  System s;
  s.MakeConsole(5, 3);
  const CHAR_INFO fill = Cell('.');
  // Column 5 is already past the 5-wide buffer, so the source rectangle lies wholly outside it and
  // the call is refused.
  const SMALL_RECT outside{5, 0, 7, 2};
  EXPECT_EQ(s.ScrollConsoleScreenBufferA(s.GetStdHandle(STD_OUTPUT_HANDLE), &outside, nullptr,
                                         {0, 0}, &fill),
            FALSE);
}

// Records what a Display is told, as text.
class RecordingDisplay : public Display {
 public:
  void CellsChanged(const ScreenBuffer&, int x, int y, int count) override {
    events.push_back("cells " + std::to_string(x) + "," + std::to_string(y) + "+" +
                     std::to_string(count));
  }
  void ScrolledUp(const ScreenBuffer&, int top, int bottom, int rows) override {
    events.push_back("scroll " + std::to_string(top) + ".." + std::to_string(bottom) + " by " +
                     std::to_string(rows));
  }
  void CursorMoved(const ScreenBuffer& b) override {
    events.push_back("cursor " + std::to_string(b.cursor().X) + "," + std::to_string(b.cursor().Y));
  }
  std::vector<std::string> events;
};

TEST(ConsoleCalls, TheDisplayHearsOfEveryChangeAfterItIsMade) {
  System s;
  ScreenBuffer& b = s.MakeConsole(5, 3);
  RecordingDisplay display;
  b.display = &display;
  const HANDLE out = s.GetStdHandle(STD_OUTPUT_HANDLE);

  const auto cells = Cells("ABCDEFGH");
  SMALL_RECT region{1, 0, 4, 1};
  s.WriteConsoleOutputA(out, cells.data(), {4, 2}, {0, 0}, &region);
  const CHAR_INFO fill = Cell(' ');
  const SMALL_RECT whole_up{0, 1, 4, 2};
  s.ScrollConsoleScreenBufferA(out, &whole_up, nullptr, {0, 0}, &fill);
  const SMALL_RECT part{0, 0, 1, 0};
  s.ScrollConsoleScreenBufferA(out, &part, nullptr, {3, 2}, &fill);
  s.SetConsoleCursorPosition(out, {4, 2});
  s.SetConsoleCursorPosition(out, {5, 2});  // refused: nothing to tell

  // The write is reported one row at a time: region columns 1..4 give "+4" on rows 0 and 1. A
  // whole-width scroll comes as one ScrolledUp. The partial scroll reports its fill at (0, 0)
  // before its destination at (3, 2), which gets 2 cells. The refused cursor move adds nothing.
  EXPECT_EQ(display.events,
            (std::vector<std::string>{"cells 1,0+4", "cells 1,1+4", "scroll 0..2 by 1",
                                      "cells 0,0+2", "cells 3,2+2", "cursor 4,2"}));
  // After the write, the rows read " ABCD", " EFGH" and blanks. The scroll up leaves " EFGH" on
  // top with row 2 filled blank. The partial move then copies " E" to (3, 2) and blanks columns
  // 0..1 of row 0, giving "  FGH".
  EXPECT_EQ(ScreenText(b), (std::vector<std::string>{"  FGH", "     ", "    E"}));
}

TEST(Bookkeeping, ThreadLocalSlotsRunOutAndComeBack) {
  System s;
  std::vector<DWORD> slots;
  // Slots are taken until TLS_OUT_OF_INDEXES; each must be new, and the cap of 10000 guards
  // against a table that never runs out.
  for (DWORD slot = s.TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = s.TlsAlloc()) {
    EXPECT_EQ(std::count(slots.begin(), slots.end(), slot), 0);
    slots.push_back(slot);
    ASSERT_LT(slots.size(), 10000u);
  }
  EXPECT_GE(slots.size(), 64u);  // at least the 64 slots Windows always has
  EXPECT_EQ(s.live_tls_slots(), static_cast<int>(slots.size()));

  EXPECT_EQ(s.tls_value(slots[3]), nullptr);
  EXPECT_EQ(s.TlsSetValue(slots[3], &s), TRUE);
  EXPECT_EQ(s.tls_value(slots[3]), &s);
  EXPECT_EQ(s.tls_value(slots[4]), nullptr);
  EXPECT_EQ(s.TlsFree(slots[3]), TRUE);
  // A freed slot cannot be freed again or given a value. The next TlsAlloc hands back that slot,
  // the only free one, cleared of the value it held.
  EXPECT_EQ(s.TlsFree(slots[3]), FALSE);
  EXPECT_EQ(s.TlsSetValue(slots[3], &s), FALSE);
  EXPECT_EQ(s.TlsAlloc(), slots[3]);
  EXPECT_EQ(s.tls_value(slots[3]), nullptr);  // a slot taken again starts empty
  EXPECT_EQ(s.TlsFree(TLS_OUT_OF_INDEXES), FALSE);
}

TEST(Bookkeeping, GlobalBlocksAreCountedAndZeroedOnRequest) {
  System s;
  auto* zeroed = static_cast<unsigned char*>(s.GlobalAlloc(GPTR, 64));
  ASSERT_NE(zeroed, nullptr);
  // GPTR asks for zeroed memory, so every one of the 64 bytes must read 0.
  EXPECT_EQ(std::count(zeroed, zeroed + 64, 0), 64);
  std::memset(zeroed, 0xAB, 64);  // the block is writable throughout
  // A request for 0 bytes still yields a real block, which is counted and has to be freed.
  HGLOBAL empty = s.GlobalAlloc(GMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(s.live_blocks(), 2);
  EXPECT_EQ(s.GlobalFree(zeroed), nullptr);
  EXPECT_EQ(s.GlobalFree(empty), nullptr);
  // Freeing null also answers null and leaves the count alone.
  EXPECT_EQ(s.GlobalFree(nullptr), nullptr);
  EXPECT_EQ(s.live_blocks(), 0);
}

// The handlers are plain function pointers and cannot capture, so they report through this
// pointer. The test sets it and resets it to null at its end.
std::vector<std::string>* g_heard = nullptr;
BOOL WINAPI HearAndPass(DWORD event) {
  g_heard->push_back("pass " + std::to_string(event));
  return FALSE;
}
BOOL WINAPI HearAndTake(DWORD event) {
  g_heard->push_back("take " + std::to_string(event));
  return TRUE;
}

TEST(CtrlHandlers, LastRegisteredAnswersFirstUntilOneTakesTheEvent) {
  std::vector<std::string> heard;
  g_heard = &heard;
  System s;
  std::vector<bool> changes;
  s.on_ctrl_handlers_change = [&](bool changing) { changes.push_back(changing); };

  EXPECT_FALSE(s.RaiseCtrlEvent(CTRL_C_EVENT));  // nobody there: the default happens

  ASSERT_EQ(s.SetConsoleCtrlHandler(HearAndTake, TRUE), TRUE);
  ASSERT_EQ(s.SetConsoleCtrlHandler(HearAndPass, TRUE), TRUE);
  // The same handler may be registered twice, and each registration runs. Raising CTRL_BREAK_EVENT
  // (1) therefore runs the later Pass twice, newest first, then Take, which returns TRUE.
  ASSERT_EQ(s.SetConsoleCtrlHandler(HearAndPass, TRUE), TRUE);
  EXPECT_TRUE(s.RaiseCtrlEvent(CTRL_BREAK_EVENT));
  EXPECT_EQ(heard, (std::vector<std::string>{"pass 1", "pass 1", "take 1"}));

  // Removal takes one registration, the latest.
  heard.clear();
  ASSERT_EQ(s.SetConsoleCtrlHandler(HearAndTake, FALSE), TRUE);
  EXPECT_EQ(s.SetConsoleCtrlHandler(HearAndTake, FALSE), FALSE);
  // With Take gone, both Pass registrations answer FALSE, so no handler takes CTRL_CLOSE_EVENT (2)
  // and RaiseCtrlEvent returns false.
  EXPECT_FALSE(s.RaiseCtrlEvent(CTRL_CLOSE_EVENT));
  EXPECT_EQ(heard, (std::vector<std::string>{"pass 2", "pass 2"}));
  EXPECT_EQ(s.SetConsoleCtrlHandler(nullptr, TRUE), FALSE);

  // Every change, and the failed removal's look, is bracketed; a refused call is not.
  EXPECT_EQ(changes,
            (std::vector<bool>{true, false, true, false, true, false, true, false, true, false}));
  g_heard = nullptr;
}

TEST(Process, ExitProcessEndsThroughOnExitWithTheCode) {
  System s;
  s.keep_log = true;
  std::vector<UINT> codes;
  // ExitProcess goes through on_exit, so the test process keeps running. The exit code is also
  // logged as the call's value.
  s.on_exit = [&](UINT code) { codes.push_back(code); };
  s.ExitProcess(255);
  EXPECT_EQ(codes, std::vector<UINT>{255});
  ASSERT_FALSE(s.log().empty());
  EXPECT_EQ(s.log().back().call, Call::kExitProcess);
  EXPECT_EQ(s.log().back().value, 255u);
}

TEST(Process, ErrorModeReturnsThePreviousOne) {
  System s;
  // The error mode starts at 0, and each call returns the mode it replaces.
  EXPECT_EQ(s.SetErrorMode(SEM_FAILCRITICALERRORS), 0u);
  EXPECT_EQ(s.SetErrorMode(SEM_NOOPENFILEERRORBOX), SEM_FAILCRITICALERRORS);
  EXPECT_EQ(s.error_mode, SEM_NOOPENFILEERRORBOX);
}

TEST(Process, ScopedSystemInstallsAndRestores) {
  System outer, inner;
  ScopedSystem a(outer);
  EXPECT_EQ(&CurrentSystem(), &outer);
  {
    // The inner ScopedSystem's destructor restores outer, the system that was current when it was
    // built. `a` restores whatever was current before the test.
    ScopedSystem b(inner);
    EXPECT_EQ(&CurrentSystem(), &inner);
  }
  EXPECT_EQ(&CurrentSystem(), &outer);
}

}  // namespace
}  // namespace kalvosh::standin
