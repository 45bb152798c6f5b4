#include "program/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/writer.h"
#include "platform/fpu.h"
#include "platform/standin/standin.h"

namespace kalvosh {
namespace {

using standin::Call;
using standin::ScreenBuffer;
using standin::System;

constexpr char kPaint = '~';

class StartupTest : public ::testing::Test {
 protected:
  // The log's call kinds in order, without their values.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    for (const auto& c : system_.log()) calls.push_back(c.call);
    return calls;
  }
  int Count(Call call) const {
    const auto calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
  // True while every row of the buffer is still entirely paint.
  static bool Untouched(const ScreenBuffer& b) {
    for (const std::string& row : standin::ScreenText(b)) {
      if (row != std::string(row.size(), kPaint)) return false;
    }
    return true;
  }
  ScreenBuffer& PaintedBuffer() {
    ScreenBuffer& b = system_.AddScreenBuffer(80, 25);
    b.Fill(kPaint, 0x1E);
    return b;
  }

  // The log is switched on before any run, so the fixture's tests can read every call.
  StartupTest() { system_.keep_log = true; }
  System system_;
  // Declared after system_, so it is built from a finished system and torn down before it.
  standin::ScopedSystem scope_{system_};
};

TEST_F(StartupTest, OutputHandleChoice) {
  // Standard output is chosen whenever it is a console; otherwise standard error, whatever it is.
  enum Kind { kConsole, kFile, kInvalid };
  struct Case {
    Kind out, err;
    bool report_on_out, report_on_err;
  };
  // The report lands on standard output only when that is a console, and on standard error only
  // when standard output is not a console and standard error is. With a file on both sides nothing
  // is painted over.
  const Case cases[] = {
      {kConsole, kConsole, true, false}, {kConsole, kFile, true, false},
      {kFile, kConsole, false, true},    {kInvalid, kConsole, false, true},
      {kFile, kFile, false, false},      {kInvalid, kInvalid, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "out " << c.out << " err " << c.err);
    System system;
    standin::ScopedSystem scope(system);
    ScreenBuffer& out_buffer = system.AddScreenBuffer(80, 25);
    ScreenBuffer& err_buffer = system.AddScreenBuffer(80, 25);
    out_buffer.Fill(kPaint, 0x1E);
    err_buffer.Fill(kPaint, 0x1E);
    // Both modes start at 0, so a nonzero mode afterwards shows that SetConsoleMode reached that
    // buffer.
    out_buffer.mode = err_buffer.mode = 0;
    auto handle = [&](Kind k, ScreenBuffer& b) {
      return k == kConsole ? system.HandleTo(b)
             : k == kFile  ? system.FileHandle()
                           : INVALID_HANDLE_VALUE;
    };
    system.SetStdHandle(STD_INPUT_HANDLE, system.ConsoleInputHandle());
    system.SetStdHandle(STD_OUTPUT_HANDLE, handle(c.out, out_buffer));
    system.SetStdHandle(STD_ERROR_HANDLE, handle(c.err, err_buffer));

    EXPECT_EQ(ConsoleRun(), 0u);
    EXPECT_EQ(!Untouched(out_buffer), c.report_on_out);
    EXPECT_EQ(!Untouched(err_buffer), c.report_on_err);
    // The output mode goes to the chosen handle only.
    EXPECT_EQ(out_buffer.mode, c.report_on_out ? 3u : 0u);
    // Standard error gets mode 3 only as the chosen handle and a console: {kFile, kConsole} gives
    // 3, {kConsole, kConsole} gives 0.
    EXPECT_EQ(err_buffer.mode, c.out == kConsole || c.err != kConsole ? 0u : 3u);
  }
}

TEST_F(StartupTest, ModesGoToTheOutputAndStandardInput) {
  ScreenBuffer& b = PaintedBuffer();
  // Nonzero starting modes show that the modes are replaced, not combined with what was there.
  b.mode = 0x1F;
  system_.SetStdHandle(STD_OUTPUT_HANDLE, system_.HandleTo(b));
  system_.SetStdHandle(STD_ERROR_HANDLE, system_.HandleTo(b));
  system_.SetStdHandle(STD_INPUT_HANDLE, system_.ConsoleInputHandle());
  system_.console_input().mode = 0x1F7;
  EXPECT_EQ(ConsoleRun(), 0u);
  EXPECT_EQ(b.mode, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  EXPECT_EQ(system_.console_input().mode, 0u);
}

TEST_F(StartupTest, RedirectedInputChangesNothingElse) {
  ScreenBuffer& b = PaintedBuffer();
  system_.SetStdHandle(STD_OUTPUT_HANDLE, system_.HandleTo(b));
  system_.SetStdHandle(STD_ERROR_HANDLE, system_.HandleTo(b));
  system_.SetStdHandle(STD_INPUT_HANDLE, system_.FileHandle());
  const DWORD before = system_.console_input().mode;
  EXPECT_EQ(ConsoleRun(), 0u);
  EXPECT_EQ(system_.console_input().mode, before);
  EXPECT_FALSE(Untouched(b));
  // The report still ends on row 21 when input is a file.
  EXPECT_EQ(b.cursor().Y, 21);
}

TEST_F(StartupTest, ControlHandler) {
  struct Case {
    DWORD event;
    BOOL handled;
  };
  for (const Case& c :
       {Case{CTRL_C_EVENT, TRUE}, Case{CTRL_BREAK_EVENT, TRUE}, Case{CTRL_CLOSE_EVENT, TRUE},
        Case{CTRL_LOGOFF_EVENT, FALSE}, Case{CTRL_SHUTDOWN_EVENT, FALSE}, Case{3, FALSE}}) {
    EXPECT_EQ(ConsoleCtrlHandler(c.event), c.handled) << c.event;
  }
  system_.MakeConsole(80, 25);
  ConsoleRun();
  // ConsoleRun registers the handler once and does not remove it.
  ASSERT_EQ(system_.ctrl_handlers.size(), 1u);  // stays registered until the process ends
  EXPECT_EQ(system_.ctrl_handlers[0], &ConsoleCtrlHandler);
  EXPECT_TRUE(system_.RaiseCtrlEvent(CTRL_BREAK_EVENT));
  EXPECT_FALSE(system_.RaiseCtrlEvent(CTRL_LOGOFF_EVENT));
}

TEST_F(StartupTest, CursorCheck) {
  // The output handle's cursor, then standard output's; only when neither shows one is the
  // cursor set to size 10, visible, on the output handle.
  struct Case {
    const char* name;
    DWORD out_size;      // cursor size of the buffer behind standard output
    DWORD err_size;      // and behind standard error
    bool stdout_chosen;  // whether the output handle's test finds standard output a console
    int reads;
    bool set;
  };
  // First case: the output handle is standard output with size 25, so one read. Second: standard
  // error is chosen and shows size 0, so standard output (50) is read as well. Third: both reads
  // find size 0, so the cursor is set once.
  const Case cases[] = {
      {"output handle shows a cursor", 25, 0, true, 1, false},
      {"standard output shows one", 50, 0, false, 2, false},
      {"neither shows one", 0, 0, false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    System system;
    standin::ScopedSystem scope(system);
    ScreenBuffer& out = system.AddScreenBuffer(80, 25);
    ScreenBuffer& err = system.AddScreenBuffer(80, 25);
    out.cursor_info = {c.out_size, TRUE};
    err.cursor_info = {c.err_size, FALSE};
    system.SetStdHandle(STD_OUTPUT_HANDLE, system.HandleTo(out));
    system.SetStdHandle(STD_ERROR_HANDLE, system.HandleTo(err));
    // Standard output's mode cannot be read: start-up takes standard error as output handle.
    system.Fail(Call::kGetConsoleMode, !c.stdout_chosen);
    ConsoleRun();
    EXPECT_EQ(system.calls_made(Call::kGetConsoleCursorInfo), c.reads);
    EXPECT_EQ(system.calls_made(Call::kSetConsoleCursorInfo), c.set ? 1 : 0);
    // The fallback cursor is written to whichever buffer became the output handle.
    ScreenBuffer& output = c.stdout_chosen ? out : err;
    if (c.set) {
      EXPECT_EQ(output.cursor_info.dwSize, 10u);
      EXPECT_EQ(output.cursor_info.bVisible, TRUE);
    }
  }
}

TEST_F(StartupTest, CursorCheckFallsBackWhenBothReadsFail) {
  ScreenBuffer& b = PaintedBuffer();
  system_.SetStdHandle(STD_OUTPUT_HANDLE, system_.HandleTo(b));
  system_.Fail(Call::kGetConsoleCursorInfo);
  ConsoleRun();
  // Output and standard output are the same buffer here, and both failed reads still count.
  EXPECT_EQ(Count(Call::kGetConsoleCursorInfo), 2);
  EXPECT_EQ(b.cursor_info.dwSize, 10u);
}

TEST_F(StartupTest, NormalRunOrderAndRelease) {
  system_.MakeConsole(80, 25);
  SYSTEMTIME now{};
  now.wYear = 2024;
  std::uint16_t control_word_during_report = 0;
  // The clock is read only by the report, so this records the control word in force while it runs.
  system_.clock = [&] {
    control_word_during_report = FpuControlWord();
    return now;
  };
  EXPECT_EQ(ConsoleRun(), 0u);

  const std::vector<Call> calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), Call::kCoInitialize);
  EXPECT_EQ(calls.back(), Call::kCoUninitialize);
  // Twelve calls up to GlobalAlloc: one GetConsoleCursorInfo, since the new console shows a
  // cursor; TlsSetValue comes next.
  const std::vector<Call> startup(calls.begin(), calls.begin() + 12);
  EXPECT_EQ(startup, (std::vector<Call>{
                         Call::kCoInitialize, Call::kGetStdHandle, Call::kGetStdHandle,
                         Call::kGetStdHandle, Call::kCreateFileA, Call::kGetConsoleMode,
                         Call::kSetConsoleMode, Call::kSetConsoleMode, Call::kSetConsoleCtrlHandler,
                         Call::kGetConsoleCursorInfo, Call::kTlsAlloc, Call::kGlobalAlloc}));
  // Release mirrors start-up: the input handle, the block, the slot's value, the slot, then COM.
  const std::vector<Call> shutdown(calls.end() - 5, calls.end());
  EXPECT_EQ(shutdown, (std::vector<Call>{Call::kCloseHandle, Call::kGlobalFree, Call::kTlsSetValue,
                                         Call::kTlsFree, Call::kCoUninitialize}));
  // The standard handles are asked for in the order error, input, output.
  EXPECT_EQ(system_.log()[1].value, STD_ERROR_HANDLE);
  EXPECT_EQ(system_.log()[2].value, STD_INPUT_HANDLE);
  EXPECT_EQ(system_.log()[3].value, STD_OUTPUT_HANDLE);
  EXPECT_EQ(system_.open_handles(), 0);
  EXPECT_EQ(system_.live_blocks(), 0);
  EXPECT_EQ(system_.live_tls_slots(), 0);
  EXPECT_EQ(ConsoleWriter().foreground, 7);
  EXPECT_EQ(ConsoleWriter().background, 0);
#if defined(__i386__) || defined(__x86_64__)
  // Bit 6 of the control word is reserved and reads back as 1.
  EXPECT_EQ(control_word_during_report | 0x40, kReportFpuControl | 0x40);
#endif
}

// While the report runs (seen from its clock readings), the per-thread slot holds the block
// reserved for the thread's data; the block freed at the end is that same block.
TEST_F(StartupTest, ThePerThreadSlotHoldsTheThreadDataWhileTheReportRuns) {
  system_.MakeConsole(80, 25);
  int readings = 0;
  LPVOID held = nullptr;
  // Called from inside the report, so these checks see the process state part-way through the run.
  system_.clock = [&] {
    const ConsoleProcess& p = ConsoleProcessState();
    EXPECT_NE(p.tls_slot, TLS_OUT_OF_INDEXES);
    EXPECT_NE(p.thread_data, nullptr);
    EXPECT_EQ(system_.tls_value(p.tls_slot), p.thread_data);
    // The thread data is the only global block alive during the report.
    EXPECT_EQ(system_.live_blocks(), 1);
    held = system_.tls_value(p.tls_slot);
    ++readings;
    return SYSTEMTIME{};
  };
  EXPECT_EQ(ConsoleRun(), 0u);
  EXPECT_GT(readings, 0);
  ASSERT_NE(held, nullptr);
  int freed = 0;
  for (const auto& c : system_.log()) {
    if (c.call == Call::kGlobalFree) {
      // Each logged GlobalFree carries the address it freed.
      EXPECT_EQ(c.value, reinterpret_cast<std::uintptr_t>(held));
      ++freed;
    }
  }
  EXPECT_EQ(freed, 1);
}

TEST_F(StartupTest, NoConsoleInputIsNothingToClose) {
  ScreenBuffer& b = PaintedBuffer();
  system_.SetStdHandle(STD_OUTPUT_HANDLE, system_.HandleTo(b));
  // With CreateFileA failing, console_input stays INVALID_HANDLE_VALUE: nothing is closed, and the
  // report is still written.
  system_.Fail(Call::kCreateFileA);
  EXPECT_EQ(ConsoleRun(), 0u);
  EXPECT_EQ(Count(Call::kCloseHandle), 0);
  EXPECT_FALSE(Untouched(b));
}

TEST_F(StartupTest, PerThreadDataFailureEndsWith255AndWritesNothing) {
  // Both points at which the per-thread data can be refused take the 255 path.
  for (Call failing : {Call::kTlsAlloc, Call::kGlobalAlloc}) {
    SCOPED_TRACE(standin::CallName(failing));
    System system;
    system.keep_log = true;
    standin::ScopedSystem scope(system);
    ScreenBuffer& b = system.MakeConsole(80, 25);
    b.Fill(kPaint, 0x1E);
    system.Fail(failing);
    EXPECT_EQ(ConsoleRun(), 255u);
    EXPECT_TRUE(Untouched(b));
    // COM is uninitialized even on the early return.
    EXPECT_EQ(system.log().back().call, Call::kCoUninitialize);
    for (const auto& c : system.log()) {
      // Neither writing nor reading the clock happens: the report never starts.
      EXPECT_NE(c.call, Call::kWriteConsoleOutputA);
      EXPECT_NE(c.call, Call::kGetLocalTime);
      EXPECT_NE(c.call, Call::kCloseHandle);
    }
  }
}

TEST_F(StartupTest, EveryCallFailingStillEndsWithZero) {
  system_.MakeConsole(80, 25);
  // Everything fails but the two calls whose failure ends start-up, so the run reaches the report
  // and still returns 0.
  system_.FailAll();
  system_.Fail(Call::kTlsAlloc, false);
  system_.Fail(Call::kGlobalAlloc, false);
  EXPECT_EQ(ConsoleRun(), 0u);
}

// EXPECT_EXIT runs each block in a child process, since ConsoleProcessEntry ends the process.
TEST(ProcessEntryTest, ExitCodes) {
  EXPECT_EXIT(
      {
        System system;
        standin::ScopedSystem scope(system);
        system.MakeConsole(80, 25);
        ConsoleProcessEntry();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        System system;
        standin::ScopedSystem scope(system);
        system.MakeConsole(80, 25);
        system.Fail(Call::kTlsAlloc);
        ConsoleProcessEntry();
      },
      ::testing::ExitedWithCode(255), "");
}

// An ExitProcess that comes back (a stand-in's may) does not end the entry: the process still
// ends, with the same code.
TEST(ProcessEntryTest, EndsWithTheCodeWhenExitProcessComesBack) {
  for (bool startup_fails : {false, true}) {
    const int code = startup_fails ? 255 : 0;
    SCOPED_TRACE(code);
    EXPECT_EXIT(
        {
          System system;
          standin::ScopedSystem scope(system);
          system.MakeConsole(80, 25);
          system.Fail(Call::kTlsAlloc, startup_fails);
          system.on_exit = [](UINT exit_code) {
            std::fprintf(stderr, "ExitProcess(%u) came back\n", exit_code);
          };
          ConsoleProcessEntry();
        },
        ::testing::ExitedWithCode(code), "ExitProcess\\(" + std::to_string(code) + "\\) came back");
  }
}

}  // namespace
}  // namespace kalvosh
