// The terminal face (TerminalSystem) in child processes on pseudo-terminals, with this test as
// the terminal: it sizes the terminal, answers (or not) the cursor position query, and reads
// the terminal's settings once the child is gone.
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace kalvosh::standin {
namespace {

// What the child tells the test, on a pipe of its own: key=value lines.
class Teller {
 public:
  explicit Teller(int fd) : fd_(fd) {}
  void Tell(const std::string& key, const std::string& value) {
    const std::string line = key + "=" + value + "\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(90);
  }
  void Tell(const std::string& key, long value) { Tell(key, std::to_string(value)); }

 private:
  int fd_;
};

struct Terminal {
  unsigned short columns = 80;
  unsigned short rows = 24;
  // Sent for each cursor position query, and for each device attributes request; nullptr: the
  // terminal does not answer it.
  const char* answer = "\x1b[1;1R";
  const char* attributes = "\x1b[?62;22c";
  // The child gets /dev/null instead, on a new session without a controlling terminal.
  bool none = false;
  // The child's TERM; nullptr: none.
  const char* term = "xterm";
};

struct Outcome {
  int status = -1;      // as waitpid gives it
  std::string written;  // what the child wrote to the terminal
  std::string left;     // what it left in the terminal's input for the next reader
  std::map<std::string, std::string> told;
  termios before{};  // the terminal's settings before the child and once it is gone
  termios after{};
};

// Runs `child` in a child process whose standard handles and controlling terminal are a new
// pseudo-terminal; the child ends with code 0 if `child` returns.
Outcome RunOnTerminal(const Terminal& terminal, const std::function<void(Teller&)>& child) {
  Outcome outcome;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const std::string name = ptsname(master);
  // Held open here, so that the settings outlive the child.
  const int slave = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(slave, 0);
  const winsize size{terminal.rows, terminal.columns, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  tcgetattr(slave, &outcome.before);
  int told[2];
  EXPECT_EQ(pipe2(told, O_CLOEXEC), 0);

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // A terminal with cursor addressing unless the case says otherwise, whatever runs the test.
    if (terminal.term != nullptr) {
      setenv("TERM", terminal.term, 1);
    } else {
      unsetenv("TERM");
    }
    const int tty = terminal.none ? open("/dev/null", O_RDWR) : open(name.c_str(), O_RDWR);
    if (tty < 0) _exit(91);
    for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    Teller teller(told[1]);
    child(teller);
    _exit(0);
  }
  close(told[1]);

  bool told_open = true;
  std::string told_text;
  std::size_t asked = 0;  // where the next request is looked for
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{master, POLLIN, 0}, {told[0], POLLIN, 0}};
    const bool exited = outcome.status != -1;
    // Once the child is gone, whatever it wrote is drained without waiting.
    if (poll(fds, told_open ? 2 : 1, exited ? 0 : 20) <= 0 && exited) break;
    char buffer[4096];
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) outcome.written.append(buffer, static_cast<std::size_t>(n));
      // Each request is answered once, in the order asked.
      for (std::size_t at; (at = outcome.written.find("\x1b[", asked)) != std::string::npos;) {
        asked = at + 2;
        const char* reply = outcome.written.compare(at, 4, "\x1b[6n") == 0  ? terminal.answer
                            : outcome.written.compare(at, 3, "\x1b[c") == 0 ? terminal.attributes
                                                                            : nullptr;
        if (reply != nullptr) {
          EXPECT_GT(write(master, reply, std::strlen(reply)), 0);
        }
      }
    }
    if (told_open && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = read(told[0], buffer, sizeof buffer);
      if (n > 0) {
        told_text.append(buffer, static_cast<std::size_t>(n));
      } else {
        told_open = false;
      }
    }
    if (!exited && waitpid(pid, &outcome.status, WNOHANG) != pid) outcome.status = -1;
  }
  if (outcome.status == -1) {
    ADD_FAILURE() << "the child did not end";
    kill(pid, SIGKILL);
    waitpid(pid, &outcome.status, 0);
  }
  for (std::size_t start = 0, end; (end = told_text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = told_text.substr(start, end - start);
    const std::size_t eq = line.find('=');
    outcome.told[line.substr(0, eq)] = line.substr(eq + 1);
  }
  tcgetattr(slave, &outcome.after);
  termios quiet = outcome.after;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &quiet);
  char buffer[4096];
  for (ssize_t n; (n = read(slave, buffer, sizeof buffer)) > 0;) {
    outcome.left.append(buffer, static_cast<std::size_t>(n));
  }
  close(told[0]);
  close(slave);
  close(master);
  return outcome;
}

void ExpectSameSettings(const termios& want, const termios& got) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) EXPECT_EQ(got.c_cc[i], want.c_cc[i]) << "c_cc " << i;
}

// The geometry and cursor that the standard output's screen buffer starts with.
void TellScreen(Teller& t, const char* which, DWORD handle) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(handle), &info) == FALSE) {
    t.Tell(which, "none");
    return;
  }
  t.Tell(which, std::to_string(info.dwSize.X) + "x" + std::to_string(info.dwSize.Y) + " at " +
                    std::to_string(info.dwCursorPosition.X) + "," +
                    std::to_string(info.dwCursorPosition.Y));
}

TEST(TerminalSystem, BufferIsTheScreenWithTheCursorWhereTheTerminalSaysItStands) {
  struct Case {
    const char* name;
    const char* answer;
    const char* attributes;
    const char* screen;
    bool answered;     // both answers came: the terminal is left as it was found
    const char* left;  // in the input for the next reader
  };
  const char* da = "\x1b[?1;2c";
  const Case cases[] = {
      {"answered", "\x1b[5;3R", da, "40x12 at 2,4", true, ""},
      {"answered after typed keys", "ab\x1b[\x1b[7;9Rcd", da, "40x12 at 8,6", true, "ab\x1b[cd"},
      {"answer beyond the screen", "\x1b[99;99R", da, "40x12 at 39,11", true, ""},
      // Without a cursor the bottom row is taken: nothing shown above it gets written over.
      // The report may still come (a multiplexer answers the attributes itself and passes the
      // cursor request on), and a terminal that says nothing may answer late: the terminal
      // stays quiet, so that such an answer is neither shown nor left for the shell, until the
      // process ends.
      {"only the attributes answered", nullptr, da, "40x12 at 0,11", false, ""},
      {"nonsense", "\x1b[;R", da, "40x12 at 0,11", false, "\x1b[;R"},
      {"no answer", nullptr, nullptr, "40x12 at 0,11", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal{40, 12, c.answer, c.attributes};
    const Outcome o = RunOnTerminal(terminal, [](Teller& t) {
      TellScreen(t, "screen", STD_OUTPUT_HANDLE);
      System& s = TerminalSystem();
      t.Tell("shared", s.BufferOf(s.GetStdHandle(STD_OUTPUT_HANDLE)) ==
                           s.BufferOf(s.GetStdHandle(STD_ERROR_HANDLE)));
      termios now{};
      tcgetattr(0, &now);
      t.Tell("canonical", (now.c_lflag & ICANON) != 0);
      t.Tell("echo", (now.c_lflag & ECHO) != 0);
      ExitProcess(0);
    });
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(o.told.at("screen"), c.screen);
    EXPECT_EQ(o.told.at("shared"), "1");
    EXPECT_EQ(o.told.at("canonical"), c.answered ? "1" : "0");
    EXPECT_EQ(o.told.at("echo"), c.answered ? "1" : "0");
    EXPECT_EQ(o.written, "\x1b[6n\x1b[c");  // asked once, for the one terminal
    EXPECT_EQ(o.left, c.left);
    ExpectSameSettings(o.before, o.after);
  }
}

// A screen larger than the buffer can be (at most 2^20 cells, 32767 a side) keeps its bottom
// rows, and the cursor stays on the terminal row the terminal reported.
TEST(TerminalSystem, AScreenBeyondTheCapKeepsItsBottomRows) {
  struct Case {
    unsigned short columns, rows;
    const char* answer;  // nullptr: none
    const char* screen;
  };
  const Case cases[] = {
      // 2000 columns: 524 rows fit, terminal rows 477 to 1000.
      {2000, 1000, "\x1b[1000;1R", "2000x524 at 0,523"},
      {2000, 1000, "\x1b[999;7R", "2000x524 at 6,522"},
      {2000, 1000, "\x1b[478;2000R", "2000x524 at 1999,1"},
      {2000, 1000, "\x1b[477;1R", "2000x524 at 0,0"},
      {2000, 1000, "\x1b[476;1R", "2000x524 at 0,0"},  // above the buffer: its top row
      {2000, 1000, "\x1b[1;1R", "2000x524 at 0,0"},
      {2000, 1000, nullptr, "2000x524 at 0,523"},
      {2000, 1000, "\x1b[1200;2100R", "2000x524 at 1999,523"},  // beyond the screen
      // Rows beyond a console's coordinates: 13107 of 80 columns fit, rows 26894 to 40000.
      {80, 40000, "\x1b[40000;80R", "80x13107 at 79,13106"},
      {80, 40000, "\x1b[33000;1R", "80x13107 at 0,6106"},
      {80, 40000, "\x1b[26895;1R", "80x13107 at 0,1"},
      {80, 40000, "\x1b[26894;1R", "80x13107 at 0,0"},
      // Columns beyond them: the leftmost 32767, as many rows as fit.
      {40000, 40, "\x1b[40;40000R", "32767x32 at 32766,31"},
      {40000, 40, "\x1b[9;1R", "32767x32 at 0,0"},
      {40000, 40, "\x1b[10;32767R", "32767x32 at 32766,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " "
                                    << (c.answer != nullptr ? c.answer + 1 : "no answer"));
    Terminal terminal{c.columns, c.rows, c.answer};
    const Outcome o = RunOnTerminal(terminal, [](Teller& t) {
      TellScreen(t, "screen", STD_OUTPUT_HANDLE);
      ExitProcess(0);
    });
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(o.told.at("screen"), c.screen);
    ExpectSameSettings(o.before, o.after);
  }
}

// Only a TERM that names a terminal other than "dumb" gets the cursor query and escape
// sequences; without one, the buffer starts on the bottom row and its text comes as plain lines.
TEST(TerminalSystem, TermDecidesWhetherTheTerminalIsAskedAndAddressed) {
  struct Case {
    const char* term;
    bool addressed;
  };
  const Case cases[] = {
      {nullptr, false},         {"", false},
      {"dumb", false},          {"xterm", true},
      {"xterm-256color", true}, {"no-such-terminal", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "(unset)");
    Terminal terminal{40, 12, "\x1b[5;3R"};
    terminal.term = c.term;
    const Outcome o = RunOnTerminal(terminal, [](Teller& t) {
      TellScreen(t, "screen", STD_OUTPUT_HANDLE);
      // "hi" at the cursor.
      const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
      CONSOLE_SCREEN_BUFFER_INFO info{};
      GetConsoleScreenBufferInfo(out, &info);
      CHAR_INFO cells[2] = {};
      cells[0].Char.AsciiChar = 'h';
      cells[1].Char.AsciiChar = 'i';
      cells[0].Attributes = cells[1].Attributes = 7;
      const COORD at = info.dwCursorPosition;
      SMALL_RECT region{at.X, at.Y, static_cast<SHORT>(at.X + 1), at.Y};
      WriteConsoleOutputA(out, cells, COORD{2, 1}, COORD{0, 0}, &region);
      ExitProcess(0);
    });
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(o.told.at("screen"), c.addressed ? "40x12 at 2,4" : "40x12 at 0,11");
    if (c.addressed) {
      EXPECT_EQ(o.written.substr(0, 7), "\x1b[6n\x1b[c");
      EXPECT_NE(o.written.find("\x1b[5;3H\x1b[0mhi"), std::string::npos) << o.written;
    } else {
      EXPECT_EQ(o.written, "hi");
    }
    ExpectSameSettings(o.before, o.after);
  }
}

// The terminal resized under a running program (SIGWINCH), as a console window is: the screen
// buffer keeps its size while the terminal can show it, and shrinks to the terminal when it can
// no longer, keeping the cursor's row (rows go from the top first, as the terminal drops them).
TEST(TerminalSystem, ResizesAreFollowedAsAConsoleWindowsAre) {
  const Outcome o = RunOnTerminal({40, 12}, [](Teller& t) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (SHORT y = 0; y < 12; ++y) {
      CHAR_INFO cell{};
      cell.Char.AsciiChar = static_cast<char>('a' + y);
      cell.Attributes = 7;
      SMALL_RECT region{0, y, 0, y};
      WriteConsoleOutputA(out, &cell, COORD{1, 1}, COORD{0, 0}, &region);
    }
    SetConsoleCursorPosition(out, COORD{5, 9});
    auto resize = [&](unsigned short columns, unsigned short rows) {
      const winsize size{rows, columns, 0, 0};
      ioctl(0, TIOCSWINSZ, &size);  // the terminal sends SIGWINCH to its foreground: this process
      TellScreen(t, ("at " + std::to_string(columns) + "x" + std::to_string(rows)).c_str(),
                 STD_OUTPUT_HANDLE);
    };
    resize(60, 20);
    resize(40, 12);
    resize(30, 8);
    std::string rows;
    for (const std::string& row : ScreenText(*TerminalSystem().BufferOf(out))) rows += row[0];
    t.Tell("rows", rows);
    resize(20, 30);
    resize(0, 0);  // no size: nothing changes
    ExitProcess(0);
  });
  ASSERT_TRUE(WIFEXITED(o.status));
  EXPECT_EQ(o.told.at("at 60x20"), "40x12 at 5,9");
  EXPECT_EQ(o.told.at("at 40x12"), "40x12 at 5,9");
  EXPECT_EQ(o.told.at("at 30x8"), "30x8 at 5,7");
  EXPECT_EQ(o.told.at("rows"), "cdefghij");  // a and b went, k and l below the cursor too
  EXPECT_EQ(o.told.at("at 20x30"), "20x8 at 5,7");
  EXPECT_EQ(o.told.at("at 0x0"), "20x8 at 5,7");
  ExpectSameSettings(o.before, o.after);
}

TEST(TerminalSystem, HandlesThatAreNoTerminalAreFiles) {
  struct Case {
    const char* name;
    bool in, out, err;  // redirected to /dev/null
    bool no_terminal;
    const char* output;  // the screen of standard output, then of standard error
    const char* console_input;
  };
  const Case cases[] = {
      {"none redirected", false, false, false, false, "80x24 at 0,0|80x24 at 0,0", "1"},
      {"standard output", false, true, false, false, "none|80x24 at 0,0", "1"},
      {"standard error", false, false, true, false, "80x24 at 0,0|none", "1"},
      {"both outputs", false, true, true, false, "none|none", "1"},
      {"standard input", true, false, false, false, "80x24 at 0,0|80x24 at 0,0", "1"},
      {"no terminal at all", false, false, false, true, "none|none", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal;
    terminal.none = c.no_terminal;
    const Outcome o = RunOnTerminal(terminal, [&](Teller& t) {
      const int null = open("/dev/null", O_RDWR);
      if (c.in) dup2(null, 0);
      if (c.out) dup2(null, 1);
      if (c.err) dup2(null, 2);
      TellScreen(t, "out", STD_OUTPUT_HANDLE);
      TellScreen(t, "err", STD_ERROR_HANDLE);
      DWORD mode = 0;
      t.Tell("input", GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode));
      const HANDLE conin =
          CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      t.Tell("conin", conin != INVALID_HANDLE_VALUE && GetConsoleMode(conin, &mode) != FALSE);
    });
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(o.told.at("out") + "|" + o.told.at("err"), c.output);
    EXPECT_EQ(o.told.at("input"), c.in || c.no_terminal ? "0" : "1");
    EXPECT_EQ(o.told.at("conin"), c.console_input);
    // Without a terminal to show a screen buffer, nothing is asked and nothing written.
    if (c.output == std::string("none|none")) {
      EXPECT_EQ(o.written, "");
    }
  }
}

// What a standard descriptor is when the terminal face first looks at it.
enum class Descriptor {
  kTerminal,    // the terminal, opened for reading and writing
  kReadOnly,    // the terminal, opened for reading only
  kWriteOnly,   // ... for writing only
  kLivePipe,    // a pipe with its other end still open (another program of the job)
  kDeadPipe,    // a pipe whose other end is closed (that program has ended)
  kLiveSocket,  // a connected socket, its peer still there
  kDeadSocket,  // ... its peer gone
  kAbsent,      // closed
};

// Makes standard descriptor `fd` what `what` says; the terminal is `tty`.
void Arrange(int fd, Descriptor what, const char* tty) {
  int ends[2] = {-1, -1};
  switch (what) {
    case Descriptor::kTerminal:
      return;
    case Descriptor::kReadOnly:
    case Descriptor::kWriteOnly:
      ends[0] = open(tty, (what == Descriptor::kReadOnly ? O_RDONLY : O_WRONLY) | O_NOCTTY);
      break;
    case Descriptor::kLivePipe:
    case Descriptor::kDeadPipe:
      if (pipe(ends) != 0) _exit(92);
      // Standard input reads from its pipe, the outputs write into theirs.
      if (fd != 0) std::swap(ends[0], ends[1]);
      break;
    case Descriptor::kLiveSocket:
    case Descriptor::kDeadSocket:
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) _exit(92);
      break;
    case Descriptor::kAbsent:
      close(fd);
      return;
  }
  dup2(ends[0], fd);
  close(ends[0]);
  // A live pipe's or socket's other end stays open in this process, as in another program's.
  if (what == Descriptor::kDeadPipe || what == Descriptor::kDeadSocket) close(ends[1]);
}

// The rules that decide whether the terminal is asked where its cursor is, and through which
// descriptor it is read and written, for each kind of standard descriptor in each place: a pipe
// or socket with another program at its other end shares the terminal with it, so nothing is
// asked; one whose other end is gone shares nothing; the terminal opened for one way only is
// read or written through a descriptor that does both.
TEST(TerminalSystem, EachStandardDescriptorInEachPlaceAsksOrNot) {
  using D = Descriptor;
  struct Case {
    D in, out, err;
    bool asked;
  };
  const Case cases[] = {
      {D::kTerminal, D::kTerminal, D::kTerminal, true},
      // Pipes and sockets in each place: live ones forbid the question, dead ones do not.
      {D::kLivePipe, D::kTerminal, D::kTerminal, false},
      {D::kTerminal, D::kLivePipe, D::kTerminal, false},
      {D::kTerminal, D::kTerminal, D::kLivePipe, false},
      {D::kDeadPipe, D::kTerminal, D::kTerminal, true},
      {D::kTerminal, D::kDeadPipe, D::kTerminal, true},
      {D::kTerminal, D::kTerminal, D::kDeadPipe, true},
      {D::kLiveSocket, D::kTerminal, D::kTerminal, false},
      {D::kTerminal, D::kLiveSocket, D::kTerminal, false},
      {D::kTerminal, D::kTerminal, D::kLiveSocket, false},
      {D::kDeadSocket, D::kTerminal, D::kTerminal, true},
      {D::kTerminal, D::kDeadSocket, D::kTerminal, true},
      {D::kTerminal, D::kTerminal, D::kDeadSocket, true},
      // Absent descriptors.
      {D::kAbsent, D::kTerminal, D::kTerminal, true},
      {D::kTerminal, D::kAbsent, D::kTerminal, true},
      {D::kTerminal, D::kTerminal, D::kAbsent, true},
      // The terminal opened one way only, in each place.
      {D::kReadOnly, D::kWriteOnly, D::kWriteOnly, true},
      {D::kTerminal, D::kReadOnly, D::kReadOnly, true},
      {D::kReadOnly, D::kReadOnly, D::kReadOnly, true},
      {D::kWriteOnly, D::kTerminal, D::kTerminal, true},
      {D::kWriteOnly, D::kWriteOnly, D::kWriteOnly, true},
  };
  const auto on_terminal = [](D d) {
    return d == D::kTerminal || d == D::kReadOnly || d == D::kWriteOnly;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "descriptors 0, 1, 2: " << static_cast<int>(c.in) << ", "
                                    << static_cast<int>(c.out) << ", " << static_cast<int>(c.err));
    const Outcome o = RunOnTerminal(Terminal{40, 12, "\x1b[5;3R"}, [&](Teller& t) {
      const char* tty = ttyname(1);
      if (tty == nullptr) _exit(93);
      const std::string name = tty;
      Arrange(0, c.in, name.c_str());
      Arrange(1, c.out, name.c_str());
      Arrange(2, c.err, name.c_str());
      const DWORD shown = on_terminal(c.out) ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
      TellScreen(t, "out", shown);
      CHAR_INFO cells[5]{};
      for (int i = 0; i < 5; ++i) {
        cells[i].Char.AsciiChar = "drawn"[i];
        cells[i].Attributes = 7;
      }
      SMALL_RECT region{0, 0, 4, 0};
      WriteConsoleOutputA(GetStdHandle(shown), cells, COORD{5, 1}, COORD{0, 0}, &region);
      ExitProcess(0);
    });
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(o.written.find("\x1b[6n") != std::string::npos, c.asked) << o.written;
    EXPECT_EQ(o.told.at("out"), c.asked ? "40x12 at 2,4" : "40x12 at 0,11");
    EXPECT_NE(o.written.find("drawn"), std::string::npos) << o.written;
    ExpectSameSettings(o.before, o.after);
  }
}

TEST(TerminalSystem, InputModesMapToTerminalSettings) {
  struct Case {
    DWORD mode;
    bool canonical, echo, signals;
  };
  const Case cases[] = {
      {0, false, false, false},
      {ENABLE_PROCESSED_INPUT, false, false, true},
      {ENABLE_LINE_INPUT, true, false, false},
      {ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Outcome o = RunOnTerminal({}, [&](Teller& t) {
      t.Tell("set", SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), c.mode));
      termios now{};
      tcgetattr(0, &now);
      t.Tell("canonical", (now.c_lflag & ICANON) != 0);
      t.Tell("echo", (now.c_lflag & ECHO) != 0);
      t.Tell("signals", (now.c_lflag & ISIG) != 0);
      t.Tell("flow", (now.c_iflag & IXON) != 0);
      t.Tell("output", (now.c_oflag & OPOST) != 0);
      t.Tell("bytes", now.c_cc[VMIN]);
    });
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(o.told.at("set"), "1");
    EXPECT_EQ(o.told.at("canonical"), c.canonical ? "1" : "0");
    EXPECT_EQ(o.told.at("echo"), c.echo ? "1" : "0");
    EXPECT_EQ(o.told.at("signals"), c.signals ? "1" : "0");
    EXPECT_EQ(o.told.at("flow"), c.signals ? "1" : "0");
    EXPECT_EQ(o.told.at("output"), "1");  // output processing is no input matter
    if (!c.canonical) {
      EXPECT_EQ(o.told.at("bytes"), "1");
    }
  }
}

BOOL WINAPI Take(DWORD) { return TRUE; }
BOOL WINAPI Pass(DWORD) { return FALSE; }

volatile sig_atomic_t g_event = -1;
BOOL WINAPI Record(DWORD event) {
  g_event = static_cast<sig_atomic_t>(event);
  return TRUE;
}

// In raw input mode, then ended one way or another: the terminal's own settings come back.
TEST(TerminalSystem, TerminalSettingsComeBackOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void()> end;
    bool exited;  // or else killed by the signal
    int code_or_signal;
  };
  const Case cases[] = {
      {"ExitProcess", [] { ExitProcess(3); }, true, 3},
      {"std::exit", [] { std::exit(4); }, true, 4},
      {"Ctrl+C, no handler", [] { raise(SIGINT); }, false, SIGINT},
      {"Ctrl+C, handler passes",
       [] {
         SetConsoleCtrlHandler(Pass, TRUE);
         raise(SIGINT);
       },
       false, SIGINT},
      {"Ctrl+Break, handler passes",
       [] {
         SetConsoleCtrlHandler(Pass, TRUE);
         raise(SIGQUIT);
       },
       false, SIGQUIT},
      {"hang-up, handler passes",
       [] {
         SetConsoleCtrlHandler(Pass, TRUE);
         raise(SIGHUP);
       },
       false, SIGHUP},
      {"handler removed again",
       [] {
         SetConsoleCtrlHandler(Take, TRUE);
         SetConsoleCtrlHandler(Take, FALSE);
         raise(SIGINT);
       },
       false, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunOnTerminal({}, [&](Teller& t) {
      SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), 0);
      termios now{};
      tcgetattr(0, &now);
      t.Tell("raw", (now.c_lflag & (ICANON | ECHO | ISIG)) == 0);
      c.end();
      t.Tell("went on", 1);
    });
    EXPECT_EQ(o.told.at("raw"), "1");
    EXPECT_EQ(o.told.count("went on"), 0u);
    if (c.exited) {
      ASSERT_TRUE(WIFEXITED(o.status));
      EXPECT_EQ(WEXITSTATUS(o.status), c.code_or_signal);
    } else {
      ASSERT_TRUE(WIFSIGNALED(o.status));
      EXPECT_EQ(WTERMSIG(o.status), c.code_or_signal);
    }
    ExpectSameSettings(o.before, o.after);
  }
}

TEST(TerminalSystem, ControlSignalsReachTheHandlersAsEvents) {
  struct Case {
    int signal;
    DWORD event;
  };
  for (const Case& c : {Case{SIGINT, CTRL_C_EVENT}, Case{SIGQUIT, CTRL_BREAK_EVENT},
                        Case{SIGHUP, CTRL_CLOSE_EVENT}}) {
    SCOPED_TRACE(c.signal);
    const Outcome o = RunOnTerminal({}, [&](Teller& t) {
      SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), 0);
      SetConsoleCtrlHandler(Pass, TRUE);
      SetConsoleCtrlHandler(Record, TRUE);  // answers first, and takes the event
      raise(c.signal);
      t.Tell("event", g_event);
      termios now{};
      tcgetattr(0, &now);
      t.Tell("still raw", (now.c_lflag & ICANON) == 0);
      ExitProcess(0);
    });
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(WEXITSTATUS(o.status), 0);
    EXPECT_EQ(o.told.at("event"), std::to_string(c.event));
    EXPECT_EQ(o.told.at("still raw"), "1");  // the process goes on as it was
    ExpectSameSettings(o.before, o.after);   // and still puts the terminal back at its end
  }
}

TEST(TerminalSystem, AnIgnoredSignalStaysIgnored) {
  const Outcome o = RunOnTerminal({}, [](Teller& t) {
    signal(SIGINT, SIG_IGN);  // as for a background job of a shell without job control
    SetConsoleCtrlHandler(Record, TRUE);
    raise(SIGINT);
    t.Tell("event", g_event);
  });
  ASSERT_TRUE(WIFEXITED(o.status));
  EXPECT_EQ(o.told.at("event"), "-1");
}

}  // namespace
}  // namespace kalvosh::standin
