#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/terminal/terminal_display.h"

namespace kalvosh::standin {
namespace {

// A terminal device the process reaches, with the settings it had before this process changed
// any. Kept in fixed storage: the signal handlers read it.
struct Terminal {
  dev_t device = 0;
  int fd = -1;  // the device opened for reading and writing
  termios saved{};
  volatile sig_atomic_t changed = 0;  // its settings may differ from `saved`
};

constexpr int kMaxTerminals = 4;
Terminal g_terminals[kMaxTerminals];
int g_terminal_count = 0;

System* g_system = nullptr;

constexpr int kCtrlSignals[] = {SIGINT, SIGQUIT, SIGHUP};

// How long the terminal gets to report its cursor position.
constexpr int kCursorReportMillis = 500;

constexpr int kFallbackWidth = 80;
constexpr int kFallbackHeight = 24;

// Puts every terminal back as it was. Async-signal-safe.
void RestoreTerminals() {
  for (int i = 0; i < g_terminal_count; ++i) {
    Terminal& t = g_terminals[i];
    if (t.changed != 0) {
      tcsetattr(t.fd, TCSANOW, &t.saved);
      t.changed = 0;
    }
  }
}

void RestoreTerminalsAtExit() { RestoreTerminals(); }

sigset_t CtrlSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCtrlSignals) sigaddset(&set, sig);
  return set;
}

// Ctrl+C, Ctrl+\ and a hang-up become the console's control events. The handler chain decides;
// if no handler takes the event, the process ends as the signal would have ended it, with the
// terminal put back first.
void OnCtrlSignal(int sig) {
  const int saved_errno = errno;
  const DWORD event = sig == SIGINT    ? CTRL_C_EVENT
                      : sig == SIGQUIT ? CTRL_BREAK_EVENT
                                       : CTRL_CLOSE_EVENT;
  if (g_system != nullptr && g_system->RaiseCtrlEvent(event)) {
    errno = saved_errno;
    return;
  }
  RestoreTerminals();
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the default action happens here
  _exit(128 + sig);
}

void InstallCtrlSignals() {
  struct sigaction action {};
  action.sa_handler = OnCtrlSignal;
  action.sa_mask = CtrlSignalSet();
  action.sa_flags = SA_RESTART;
  for (int sig : kCtrlSignals) {
    struct sigaction previous {};
    sigaction(sig, nullptr, &previous);
    // A signal the parent ignored (a background job, nohup) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

// While SetConsoleCtrlHandler changes the chain, the signals that run it wait.
void HoldCtrlSignals(bool changing) {
  static sigset_t previous;
  if (changing) {
    const sigset_t set = CtrlSignalSet();
    sigprocmask(SIG_BLOCK, &set, &previous);
  } else {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
  }
}

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group != -1 && group == getpgrp();
}

bool NameSaysUtf8(const char* name) {
  if (name == nullptr) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return true;
  }
  return false;
}

// Whether the terminal's locale is UTF-8, going by the character type of the environment's
// locale (without making it the process's locale).
bool LocaleIsUtf8() {
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{}); locale != locale_t{}) {
    const char* codeset = nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset != nullptr && NameSaysUtf8(codeset);
    freelocale(locale);
    return utf8;
  }
  // The locale named is not installed here; its name still tells what the terminal expects.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return NameSaysUtf8(value);
  }
  return false;
}

// The terminal behind `fd` (a terminal), opened anew and with its settings saved; one record per
// device. Nothing if it cannot be opened or read.
Terminal* TerminalOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return nullptr;
  for (int i = 0; i < g_terminal_count; ++i) {
    if (g_terminals[i].device == st.st_rdev) return &g_terminals[i];
  }
  if (g_terminal_count == kMaxTerminals) return nullptr;
  int own = -1;
  if (const char* name = ttyname(fd); name != nullptr) {
    own = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  if (own < 0) own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return nullptr;
  Terminal& t = g_terminals[g_terminal_count];
  if (tcgetattr(own, &t.saved) != 0) {
    close(own);
    return nullptr;
  }
  t.device = st.st_rdev;
  t.fd = own;
  ++g_terminal_count;
  return &t;
}

long MillisSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Finds "ESC [ row ; column R" in what the terminal sent.
std::optional<COORD> ParseCursorReport(std::string_view in) {
  for (std::size_t at = in.find("\x1b["); at != std::string_view::npos;
       at = in.find("\x1b[", at + 1)) {
    long numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (std::size_t i = at + 2; i < in.size(); ++i) {
      const char c = in[i];
      if (c >= '0' && c <= '9' && numbers[which] < 10000) {
        numbers[which] = numbers[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else if (c == 'R' && which == 1 && digits) {
        return COORD{static_cast<SHORT>(numbers[1] - 1), static_cast<SHORT>(numbers[0] - 1)};
      } else {
        break;
      }
    }
  }
  return std::nullopt;
}

// Asks the terminal where its cursor stands (ESC [ 6 n) and waits briefly for the answer, with
// the terminal quiet meanwhile (no line editing, no echo of the answer). Keys typed during the
// wait are taken with the answer. Nothing if the terminal does not answer in time, or if this
// process may not read it (not in its foreground).
std::optional<COORD> AskCursor(Terminal& t) {
  if (!InForeground(t.fd)) return std::nullopt;
  termios quiet = t.saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  t.changed = 1;
  if (tcsetattr(t.fd, TCSANOW, &quiet) != 0) {
    t.changed = 0;
    return std::nullopt;
  }
  std::optional<COORD> cursor;
  constexpr std::string_view kAsk = "\x1b[6n";
  if (write(t.fd, kAsk.data(), kAsk.size()) == static_cast<ssize_t>(kAsk.size())) {
    char in[256];
    std::size_t got = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long left = kCursorReportMillis; !cursor && left > 0;
         left = kCursorReportMillis - MillisSince(start)) {
      pollfd p{t.fd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if (got == sizeof in) got = 0;  // a flood of typing: keep looking in what comes next
      const ssize_t n = read(t.fd, in + got, sizeof in - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      cursor = ParseCursorReport({in, got});
    }
  }
  tcsetattr(t.fd, TCSANOW, &t.saved);
  t.changed = 0;
  return cursor;
}

// The console input's mode as terminal settings: no line input is non-canonical input, no echo
// is no echo, no processed input passes Ctrl+C and the other control keys through as bytes.
// Mode 0 is thus the terminal's raw mode, output processing aside (it is no input matter).
void ApplyInputMode(Terminal& t, DWORD mode) {
  if (!InForeground(t.fd)) return;  // a background job may not change the terminal
  termios tio = t.saved;
  if ((mode & ENABLE_LINE_INPUT) == 0) {
    tio.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
  }
  if ((mode & ENABLE_ECHO_INPUT) == 0) {
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  }
  if ((mode & ENABLE_PROCESSED_INPUT) == 0) {
    tio.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
    tio.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  }
  t.changed = 1;
  tcsetattr(t.fd, TCSANOW, &tio);
}

System* MakeTerminalSystem() {
  auto* s = new System;

  // Every terminal's settings are saved before anything changes them.
  Terminal* out_terminals[2] = {nullptr, nullptr};
  for (int fd : {1, 2}) {
    if (isatty(fd) != 0) out_terminals[fd - 1] = TerminalOf(fd);
  }
  Terminal* input_terminal = nullptr;
  if (const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); tty >= 0) {
    input_terminal = TerminalOf(tty);
    close(tty);
  } else if (isatty(0) != 0) {
    input_terminal = TerminalOf(0);
  }
  const bool console =
      out_terminals[0] != nullptr || out_terminals[1] != nullptr || input_terminal != nullptr;

  g_system = s;
  if (console) {
    s->on_ctrl_handlers_change = HoldCtrlSignals;
    std::atexit(RestoreTerminalsAtExit);
    InstallCtrlSignals();
  }
  s->on_exit = [](UINT code) {
    RestoreTerminals();
    std::exit(static_cast<int>(code));
  };

  // A screen buffer per terminal, shared by the standard handles that reach it.
  ScreenBuffer* buffers[2] = {nullptr, nullptr};
  // Only a terminal that shows a buffer needs its character set, and reading the locale loads
  // files: a program whose outputs both go elsewhere does without.
  const bool utf8 = (out_terminals[0] != nullptr || out_terminals[1] != nullptr) && LocaleIsUtf8();
  for (int fd : {1, 2}) {
    Terminal* t = out_terminals[fd - 1];
    if (t == nullptr) {
      s->SetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, s->FileHandle());
      continue;
    }
    ScreenBuffer* buffer = fd == 2 && out_terminals[0] == t ? buffers[0] : nullptr;
    if (buffer == nullptr) {
      winsize size{};
      const bool sized = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
      buffer = &s->AddScreenBuffer(sized ? size.ws_col : kFallbackWidth,
                                   sized ? size.ws_row : kFallbackHeight);
      // Without an answer, the report starts on the bottom row: whatever the terminal shows
      // above stays, and scrolls up as the report goes on, rather than being written over.
      COORD cursor{0, static_cast<SHORT>(buffer->height() - 1)};
      if (const std::optional<COORD> reported = AskCursor(*t)) {
        cursor.X = static_cast<SHORT>(std::clamp<int>(reported->X, 0, buffer->width() - 1));
        cursor.Y = static_cast<SHORT>(std::clamp<int>(reported->Y, 0, buffer->height() - 1));
      }
      buffer->set_cursor(cursor);
      buffer->display = new TerminalDisplay(fd, utf8);
    }
    buffers[fd - 1] = buffer;
    s->SetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, s->HandleTo(*buffer));
  }

  if (input_terminal != nullptr) {
    s->console_input().on_mode_change = [input_terminal](DWORD mode) {
      ApplyInputMode(*input_terminal, mode);
    };
  }
  s->SetStdHandle(STD_INPUT_HANDLE, input_terminal != nullptr && isatty(0) != 0
                                        ? s->ConsoleInputHandle()
                                        : s->FileHandle());
  return s;
}

}  // namespace

System& TerminalSystem() {
  static System* const system = MakeTerminalSystem();
  return *system;
}

}  // namespace kalvosh::standin

namespace kalvosh::standin {

// The program on a terminal: its own system is the terminal face.
System& DefaultSystem() { return TerminalSystem(); }

}  // namespace kalvosh::standin
