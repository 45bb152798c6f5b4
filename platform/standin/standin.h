// The stand-in for the Windows calls on hosts without Windows.
//
// Every Windows call that the program makes (platform/win32_calls.inc) is answered by the
// current `System`: a small model of one process's view of Windows: its standard handles, the
// console screen buffers and console input they reach, thread-local slots, fixed memory blocks, the
// local clock, the error mode, the console control handlers and the end of the process.
//
// Two faces use it:
//  * tests build a `System`, give it in-memory consoles of any geometry, set its clock, make
//    chosen calls fail, install it with `ScopedSystem`, and inspect cells, cursor and modes;
//  * the program on a real terminal uses `TerminalSystem()` (platform/terminal/terminal.h),
//    whose screen buffers show themselves on the terminals behind the standard handles.
//
// Which system answers when no test has installed one is up to the library that the program
// links: kalvosh_standin (this folder) supplies one without a console, kalvosh_terminal the
// terminal face.
#ifndef KALVOSH_PLATFORM_STANDIN_STANDIN_H_
#define KALVOSH_PLATFORM_STANDIN_STANDIN_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace kalvosh::standin {

// The calls of platform/win32_calls.inc, for failure injection and the call log.
enum class Call : unsigned {
#define KALVOSH_WIN32_CALL(result, name, parameters, arguments) k##name,
#include "platform/win32_calls.inc"
  kCount,
};

std::string_view CallName(Call call);

class ScreenBuffer;

// A list of at most N items kept in place: adding to a full list fails rather than allocating,
// so that the stand-in never needs memory for its tables.
template <class T, std::size_t N>
class FixedList {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T* begin() { return items_; }
  T* end() { return items_ + size_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size_; }
  // False, and nothing added, when the list is full.
  bool push_back(T item) {
    if (size_ == N) return false;
    items_[size_++] = std::move(item);
    return true;
  }
  void erase(std::size_t at) {
    for (std::size_t i = at; i + 1 < size_; ++i) items_[i] = std::move(items_[i + 1]);
    items_[--size_] = T();
  }

 private:
  T items_[N]{};
  std::size_t size_ = 0;
};

// Told of every change to a screen buffer's cells or cursor, after the change is made. The
// terminal face implements it to mirror the buffer on a terminal.
class Display {
 public:
  virtual ~Display() = default;
  // Cells [x, x + count) of row y changed.
  virtual void CellsChanged(const ScreenBuffer& buffer, int x, int y, int count) = 0;
  // Rows [top, bottom] moved up by `rows`; the rows uncovered at the bottom hold the fill.
  virtual void ScrolledUp(const ScreenBuffer& buffer, int top, int bottom, int rows) = 0;
  virtual void CursorMoved(const ScreenBuffer& buffer) = 0;
  // Before a call reads or changes the buffer: a display whose screen changed size may resize
  // the buffer here (ScreenBuffer::Resize).
  virtual void BeforeUse(ScreenBuffer& /*buffer*/) {}
  // When the program turns from drawing to anything else: a display that holds back what it has
  // been told shows it now.
  virtual void Flush() {}
};

// A console screen buffer: a row-major grid of cells with a cursor and an output mode. Its
// sides are 1 to kMaxSide cells, as the console's SHORT coordinates allow.
class ScreenBuffer {
 public:
  static constexpr int kMaxSide = 32767;

  // Sizes outside 1..kMaxSide are clamped. Without the memory for its cells the buffer is not
  // `usable()`; a System never hands out such a one.
  ScreenBuffer(int width, int height) noexcept;

  bool usable() const { return cells_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  COORD cursor() const { return cursor_; }
  void set_cursor(COORD c);
  DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  CONSOLE_CURSOR_INFO cursor_info{25, TRUE};
  Display* display = nullptr;

  CHAR_INFO& cell(int x, int y) { return cells_[Index(x, y)]; }
  const CHAR_INFO& cell(int x, int y) const { return cells_[Index(x, y)]; }
  // The characters of row y, every cell's byte as it is.
  std::string Row(int y) const;
  // Every cell gets `ch` with attribute `attributes` (a test paints a screen before a script).
  void Fill(char ch, WORD attributes);

  // The operations behind the Windows calls; coordinates are already checked by the caller.
  void Write(int x, int y, const CHAR_INFO* cells, int count);
  void ScrollUp(int top, int bottom, int rows, CHAR_INFO fill);

  // A new size (clamped as in the constructor), keeping the cells of old row first_row + y in
  // new row y as far as they reach; cells that no old cell covers are blanks with attribute 7.
  // The cursor moves with its row, within the new size. False, and nothing changed, when the
  // memory for the new size cannot be had. The display is not told: it asked for the change.
  bool Resize(int width, int height, int first_row);

 private:
  // Tells the display of a change. The buffer has changed all the same when the display cannot
  // show it (it ran out of memory): the calls never fail for that.
  template <class F>
  void Show(F&& tell) {
    if (display == nullptr) return;
    try {
      tell(*display);
    } catch (const std::bad_alloc&) {
    }
  }

  // Where cell (x, y) lies in the cells, row after row, counted in size_t.
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }

  // Cells come from malloc: running out of memory must not take an exception, which needs
  // memory of its own (operator new, even its nothrow form, goes through one).
  struct FreeCells {
    void operator()(CHAR_INFO* cells) const;
  };

  int width_;
  int height_;
  COORD cursor_{0, 0};
  std::unique_ptr<CHAR_INFO[], FreeCells> cells_;
};

// The console input buffer: only its mode matters to this program.
struct ConsoleInput {
  DWORD mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  // Called after each change of mode (the terminal face switches raw mode with it).
  std::function<void(DWORD)> on_mode_change;
};

// One logged call: which call, on which handle (if any), with which main value (a mode, a
// standard handle number, an exit code, a control event...).
struct LoggedCall {
  Call call;
  HANDLE handle;
  std::uint64_t value;
};

class System {
 public:
  System();
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // --- Building the world -------------------------------------------------------------

  // A new screen buffer owned by this system; nothing when there is no memory for it (or the
  // system has kMaxBuffers already).
  ScreenBuffer* NewScreenBuffer(int width, int height) noexcept;
  // The same for tests, which always get one (std::bad_alloc otherwise).
  ScreenBuffer& AddScreenBuffer(int width, int height);
  // The console input buffer (there is at most one console); created on first use.
  ConsoleInput& console_input();
  bool has_console() const { return has_console_; }

  // Handle values the standard handles can take; INVALID_HANDLE_VALUE once the system has made
  // kMaxHandles handles.
  HANDLE HandleTo(ScreenBuffer& buffer);  // a console output handle
  HANDLE ConsoleInputHandle();            // a console input handle
  HANDLE FileHandle();                    // a handle that is no console (a file or pipe)
  void SetStdHandle(DWORD which, HANDLE handle);

  // A whole console of the given geometry: one screen buffer behind standard output and
  // standard error, the console input behind standard input.
  ScreenBuffer& MakeConsole(int width, int height);

  // --- Steering -----------------------------------------------------------------------

  // Chosen calls return their failure value (FALSE, INVALID_HANDLE_VALUE, TLS_OUT_OF_INDEXES,
  // a null block) and change nothing.
  void Fail(Call call, bool fail = true) { failing_[static_cast<unsigned>(call)] = fail; }
  void FailAll() { failing_.set(); }
  bool Fails(Call call) const { return failing_[static_cast<unsigned>(call)]; }

  // The clock behind GetLocalTime; by default the host's local time.
  std::function<SYSTEMTIME()> clock;

  // Run by ExitProcess. The default ends the host process with the code; tests replace it.
  std::function<void(UINT)> on_exit;

  // Runs the registered control handlers, last registered first, as the system does for a
  // console control event; true when one of them answered TRUE.
  bool RaiseCtrlEvent(DWORD event);

  // Called with true right before and with false right after SetConsoleCtrlHandler changes
  // ctrl_handlers (the terminal face runs the chain from signal handlers and holds its signals
  // back meanwhile).
  std::function<void(bool changing)> on_ctrl_handlers_change;

  // --- Inspecting ---------------------------------------------------------------------

  ScreenBuffer* BufferOf(HANDLE handle);
  ConsoleInput* InputOf(HANDLE handle);
  // Every call is counted; with keep_log set, each is also logged in order.
  int calls_made(Call call) const { return calls_made_[static_cast<unsigned>(call)]; }
  bool keep_log = false;
  const std::vector<LoggedCall>& log() const { return log_; }
  void ClearLog() {
    log_.clear();
    calls_made_ = {};
  }
  FixedList<PHANDLER_ROUTINE, 32> ctrl_handlers;
  UINT error_mode = 0;
  int open_handles() const;  // handles made by CreateFileA and not yet closed
  int live_blocks() const { return live_blocks_; }
  int live_tls_slots() const;
  // What a thread-local slot holds (TlsSetValue); null for a slot not in use.
  LPVOID tls_value(DWORD slot) const;

  // --- The calls ---------------------------------------------------------------------
  // Same meaning as the Windows calls of the same names; the calls forward to these
  // (calls.cc).
#define KALVOSH_WIN32_CALL(result, name, parameters, arguments) result name parameters;
#include "platform/win32_calls.inc"

 private:
  struct Object {
    int kind = 0;
    ScreenBuffer* buffer = nullptr;
    bool opened = false;  // made by CreateFileA, closed by CloseHandle
    bool closed = false;
  };

  void Log(Call call, HANDLE handle, std::uint64_t value);
  Object* Find(HANDLE h);
  HANDLE NewHandle(int kind, ScreenBuffer* buffer);
  // The screen buffer behind a handle, as a console call sees it (its display consulted first).
  ScreenBuffer* Screen(HANDLE h);

  static constexpr std::size_t kMaxBuffers = 8;
  static constexpr std::size_t kMaxHandles = 256;

  struct FreeBuffer {
    void operator()(ScreenBuffer* buffer) const;
  };

  FixedList<std::unique_ptr<ScreenBuffer, FreeBuffer>, kMaxBuffers> buffers_;
  ConsoleInput input_;
  bool has_input_ = false;
  bool has_console_ = false;
  FixedList<Object, kMaxHandles> objects_;
  HANDLE std_input_;
  HANDLE std_output_;
  HANDLE std_error_;
  std::bitset<static_cast<unsigned>(Call::kCount)> failing_;
  std::vector<LoggedCall> log_;
  std::array<int, static_cast<unsigned>(Call::kCount)> calls_made_{};
  std::bitset<64> tls_used_;
  std::array<LPVOID, 64> tls_values_{};
  int live_blocks_ = 0;
};

// The system that answers the calls now: the installed one, or else DefaultSystem().
System& CurrentSystem();

// The host process's own system, made on first use. Defined by the library that the program
// links: a system without a console (kalvosh_standin) or the terminal face (kalvosh_terminal).
System& DefaultSystem();

// Installs a system for the length of a scope (a test), restoring the previous one after.
class ScopedSystem {
 public:
  explicit ScopedSystem(System& system);
  ~ScopedSystem();
  ScopedSystem(const ScopedSystem&) = delete;
  ScopedSystem& operator=(const ScopedSystem&) = delete;

 private:
  System* previous_;
};

// Test helper: the screen as lines of text (trailing blanks kept) and as attributes.
std::vector<std::string> ScreenText(const ScreenBuffer& buffer);

}  // namespace kalvosh::standin

#endif  // KALVOSH_PLATFORM_STANDIN_STANDIN_H_
