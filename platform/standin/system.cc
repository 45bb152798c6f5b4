#include <sys/time.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "platform/standin/standin.h"

namespace kalvosh::standin {
namespace {

// The system that CurrentSystem answers with: set and put back by ScopedSystem, and cleared when
// that system is destroyed.
System* g_current = nullptr;

// What a handle stands for: a screen buffer, the console input, or anything else (FileHandle),
// which the console calls reject.
enum Kind { kScreen, kInput, kFile };

// The n-th object, counting from 1, has handle kHandleBase + kHandleStep * n: the first is 0x104,
// the second 0x108, so no handle is null.
constexpr std::uintptr_t kHandleBase = 0x100;
constexpr std::uintptr_t kHandleStep = 4;
// TLS slot indexes run from 0 to 63.
constexpr DWORD kTlsSlots = 64;

// A side of 0 or less still gives one cell, and a side past kMaxSide is cut to it.
int ClampSide(int side) { return std::clamp(side, 1, ScreenBuffer::kMaxSide); }

// Room for width x height cells, not yet filled; null without the memory.
CHAR_INFO* NewCells(int width, int height) {
  // The byte count is figured in size_t, so the product of the sides is never taken in int.
  const std::size_t bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(CHAR_INFO);
  auto* cells = static_cast<CHAR_INFO*>(std::malloc(bytes));
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Every cell is written at once (Fill, Resize): the pages are had in one call rather than by
  // a page fault each. Where the kernel cannot, the faults come as before.
  if (cells != nullptr) {
    constexpr std::uintptr_t kPage = 4096;
    // madvise needs a page-aligned start: the start is rounded down to its 4096-byte page and the
    // length grows by what was cut off; cells at 0x1010 of 8000 bytes give start 0x1000 and length
    // 8016.
    const auto first = reinterpret_cast<std::uintptr_t>(cells) & ~(kPage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(cells) + bytes;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
  }
#endif
  return cells;
}

// The calls that draw on a screen buffer; any other call ends a run of drawing.
bool Draws(Call call) {
  // Log flushes every display on any call not listed here, so drawing calls in a row reach the
  // display together.
  return call == Call::kGetConsoleScreenBufferInfo || call == Call::kWriteConsoleOutputA ||
         call == Call::kScrollConsoleScreenBufferA || call == Call::kSetConsoleCursorPosition;
}

// Only a to z are folded, so other bytes must match exactly, and strings of different lengths
// never match.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

// The host's local wall-clock time to the millisecond; GetLocalTime uses it when no clock is set.
SYSTEMTIME HostLocalTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;  // not a time_t everywhere (Windows: a long)
  localtime_r(&seconds, &local);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(local.tm_year + 1900);
  t.wMonth = static_cast<WORD>(local.tm_mon + 1);
  t.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  t.wDay = static_cast<WORD>(local.tm_mday);
  t.wHour = static_cast<WORD>(local.tm_hour);
  t.wMinute = static_cast<WORD>(local.tm_min);
  // tm_sec can be 60 in a leap second; it is read as 59.
  t.wSecond = static_cast<WORD>(std::min(local.tm_sec, 59));
  // tv_usec is below 1000000, so milliseconds stay 0 to 999.
  t.wMilliseconds = static_cast<WORD>(now.tv_usec / 1000);
  return t;
}

// A rectangle with inclusive edges, as the console calls take them.
struct Rect {
  int left, top, right, bottom;
  // With inclusive edges {2, 0, 2, 0} is one cell; only left past right or top past bottom is
  // empty.
  bool empty() const { return left > right || top > bottom; }
  // Disjoint rectangles give an empty result, which callers test with empty() before using it.
  Rect Intersect(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
  }
};

Rect FromSmall(const SMALL_RECT& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

}  // namespace

// kNames is built from the same list and order that number Call, so kNames[i] names Call i; the
// static_assert keeps the two the same length. `call` must be below kCount.
std::string_view CallName(Call call) {
  static constexpr std::string_view kNames[] = {
#define KALVOSH_WIN32_CALL(result, name, parameters, arguments) #name,
#include "platform/win32_calls.inc"
  };
  static_assert(std::size(kNames) == static_cast<std::size_t>(Call::kCount));
  return kNames[static_cast<unsigned>(call)];
}

// ---------------------------------------------------------------------------------------
// ScreenBuffer

ScreenBuffer::ScreenBuffer(int width, int height) noexcept
    : width_(ClampSide(width)), height_(ClampSide(height)), cells_(NewCells(width_, height_)) {
  // Without cells the buffer stays unfilled and unusable, and NewScreenBuffer drops it; otherwise
  // every cell starts as a space with attribute 7.
  if (usable()) Fill(' ', 7);
}

// The cells come from malloc, so they go back through free.
void ScreenBuffer::FreeCells::operator()(CHAR_INFO* cells) const { std::free(cells); }

void ScreenBuffer::set_cursor(COORD c) {
  cursor_ = c;
  // The cursor is stored before the display is told, so it sees the new place.
  Show([&](Display& d) { d.CursorMoved(*this); });
}

// The new cells are made before anything changes, so without the memory it returns false and the
// buffer stays as it was. New row y takes old row first_row + y, cut or padded with blanks: a
// 10-row buffer made 8 rows with first_row 2 keeps old rows 2 to 9, and with first_row -2 gets two
// blank rows above old rows 0 to 5.
bool ScreenBuffer::Resize(int width, int height, int first_row) {
  width = ClampSide(width);
  height = ClampSide(height);
  std::unique_ptr<CHAR_INFO[], FreeCells> cells(NewCells(width, height));
  if (cells == nullptr) return false;
  CHAR_INFO blank{};
  blank.Char.AsciiChar = ' ';
  blank.Attributes = 7;
  for (int y = 0; y < height; ++y) {
    const int from = first_row + y;
    for (int x = 0; x < width; ++x) {
      const bool kept = from >= 0 && from < height_ && x < width_;
      cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)] = kept ? cell(x, from) : blank;
    }
  }
  // The old cells leave with `cells` at the end of the scope.
  cells_.swap(cells);
  width_ = width;
  height_ = height;
  cursor_.X = static_cast<SHORT>(std::min<int>(cursor_.X, width - 1));
  // The cursor keeps its row: 9 with first_row 2 and a new height of 8 becomes 7, and a row
  // scrolled off is clamped to the nearest edge.
  cursor_.Y = static_cast<SHORT>(std::clamp(cursor_.Y - first_row, 0, height - 1));
  return true;
}

// Only each cell's ASCII byte is read.
std::string ScreenBuffer::Row(int y) const {
  std::string row(static_cast<std::size_t>(width_), ' ');
  for (int x = 0; x < width_; ++x) row[static_cast<std::size_t>(x)] = cell(x, y).Char.AsciiChar;
  return row;
}

void ScreenBuffer::Fill(char ch, WORD attributes) {
  CHAR_INFO blank;
  // The whole union is zeroed first, so the byte beside the ASCII one is 0 too.
  blank.Char.UnicodeChar = 0;
  blank.Char.AsciiChar = ch;
  blank.Attributes = attributes;
  std::fill(&cells_[0], &cells_[0] + std::ptrdiff_t{width_} * height_, blank);
  // The display hears of each row as a whole-width change.
  for (int y = 0; y < height_; ++y) Show([&](Display& d) { d.CellsChanged(*this, 0, y, width_); });
}

// The cells lie row after row, so a count past the row's end runs into the next row; the callers
// here clip it to the row.
void ScreenBuffer::Write(int x, int y, const CHAR_INFO* cells, int count) {
  std::copy(cells, cells + count, &cell(x, y));
  Show([&](Display& d) { d.CellsChanged(*this, x, y, count); });
}

void ScreenBuffer::ScrollUp(int top, int bottom, int rows, CHAR_INFO fill) {
  // Whole rows lie one after another in the cells: the rows that stay move up in one copy, and
  // the rows uncovered at the bottom get the fill.
  const int kept = std::max(bottom - top + 1 - rows, 0);
  // For example top 0, bottom 9, rows 3: kept is 7, rows 3 to 9 move up to 0 to 6, and rows 7 to 9
  // get the fill; 10 rows or more fill all ten.
  CHAR_INFO* const first = &cell(0, top);
  const std::ptrdiff_t width = width_;
  if (kept > 0) std::copy(first + rows * width, first + (rows + kept) * width, first);
  std::fill(first + kept * width, first + (bottom - top + 1) * width, fill);
  Show([&](Display& d) { d.ScrolledUp(*this, top, bottom, rows); });
}

// One string per row, top to bottom.
std::vector<std::string> ScreenText(const ScreenBuffer& buffer) {
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(buffer.height()));
  for (int y = 0; y < buffer.height(); ++y) rows.push_back(buffer.Row(y));
  return rows;
}

// ---------------------------------------------------------------------------------------
// System

System::System() { std_input_ = std_output_ = std_error_ = INVALID_HANDLE_VALUE; }

// A system destroyed while current stops being current.
System::~System() {
  if (g_current == this) g_current = nullptr;
}

// Buffers are built with placement new in malloc'd room, so they are destroyed by hand and then
// freed.
void System::FreeBuffer::operator()(ScreenBuffer* buffer) const {
  buffer->~ScreenBuffer();
  std::free(buffer);
}

// Makes a buffer without throwing: null when malloc, the cells or the push_back fail, and the
// unique_ptr frees a buffer that has no cells. Only success marks the system as having a console.
ScreenBuffer* System::NewScreenBuffer(int width, int height) noexcept {
  void* room = std::malloc(sizeof(ScreenBuffer));
  if (room == nullptr) return nullptr;
  std::unique_ptr<ScreenBuffer, FreeBuffer> buffer(new (room) ScreenBuffer(width, height));
  if (!buffer->usable()) return nullptr;
  ScreenBuffer* made = buffer.get();
  if (!buffers_.push_back(std::move(buffer))) return nullptr;
  has_console_ = true;
  return made;
}

// The throwing form, for callers that can take bad_alloc.
ScreenBuffer& System::AddScreenBuffer(int width, int height) {
  ScreenBuffer* buffer = NewScreenBuffer(width, height);
  if (buffer == nullptr) throw std::bad_alloc();
  return *buffer;
}

// Asking for the console input makes the system have a console and input; InputOf answers only
// once this has happened.
ConsoleInput& System::console_input() {
  has_console_ = true;
  has_input_ = true;
  return input_;
}

// The new handle numbers the object just added: with n objects it is kHandleBase + kHandleStep *
// n. A full table gives INVALID_HANDLE_VALUE.
HANDLE System::NewHandle(int kind, ScreenBuffer* buffer) {
  if (!objects_.push_back(Object{kind, buffer, false, false})) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(kHandleBase + kHandleStep * objects_.size());
}

System::Object* System::Find(HANDLE h) {
  const auto value = reinterpret_cast<std::uintptr_t>(h);
  // Values below the first handle or between steps are no handles: 0x108 gives index 1, while
  // 0x106 and 0x100 give null.
  if (value < kHandleBase + kHandleStep || (value - kHandleBase) % kHandleStep != 0) return nullptr;
  const std::size_t index = (value - kHandleBase) / kHandleStep - 1;
  if (index >= objects_.size() || objects_[index].closed) return nullptr;
  return &objects_[index];
}

HANDLE System::HandleTo(ScreenBuffer& buffer) { return NewHandle(kScreen, &buffer); }

HANDLE System::ConsoleInputHandle() {
  console_input();
  return NewHandle(kInput, nullptr);
}

HANDLE System::FileHandle() { return NewHandle(kFile, nullptr); }

// Any other `which` changes nothing.
void System::SetStdHandle(DWORD which, HANDLE handle) {
  if (which == STD_INPUT_HANDLE) std_input_ = handle;
  if (which == STD_OUTPUT_HANDLE) std_output_ = handle;
  if (which == STD_ERROR_HANDLE) std_error_ = handle;
}

// Output and error get two handles to the same buffer, so closing one leaves the other working.
ScreenBuffer& System::MakeConsole(int width, int height) {
  ScreenBuffer& buffer = AddScreenBuffer(width, height);
  SetStdHandle(STD_INPUT_HANDLE, ConsoleInputHandle());
  SetStdHandle(STD_OUTPUT_HANDLE, HandleTo(buffer));
  SetStdHandle(STD_ERROR_HANDLE, HandleTo(buffer));
  return buffer;
}

ScreenBuffer* System::Screen(HANDLE h) {
  ScreenBuffer* b = BufferOf(h);
  // The drawing calls come through here, so the display can make ready (BeforeUse) before the
  // buffer is read or changed.
  if (b != nullptr && b->display != nullptr) b->display->BeforeUse(*b);
  return b;
}

ScreenBuffer* System::BufferOf(HANDLE handle) {
  Object* o = Find(handle);
  return o != nullptr && o->kind == kScreen ? o->buffer : nullptr;
}

ConsoleInput* System::InputOf(HANDLE handle) {
  Object* o = Find(handle);
  // An input handle answers only while has_input_ is set.
  return o != nullptr && o->kind == kInput && has_input_ ? &input_ : nullptr;
}

// Counts only handles opened through CreateFileA that are not yet closed.
int System::open_handles() const {
  return static_cast<int>(std::count_if(objects_.begin(), objects_.end(),
                                        [](const Object& o) { return o.opened && !o.closed; }));
}

int System::live_tls_slots() const { return static_cast<int>(tls_used_.count()); }

// A slot out of range or not allocated reads as null.
LPVOID System::tls_value(DWORD slot) const {
  return slot < kTlsSlots && tls_used_[slot] ? tls_values_[slot] : nullptr;
}

// Handlers run newest first; the first that returns non-FALSE takes the event and no later one is
// asked. False when none takes it, also when there are none.
bool System::RaiseCtrlEvent(DWORD event) {
  for (std::size_t i = ctrl_handlers.size(); i-- > 0;) {
    if (ctrl_handlers[i](event) != FALSE) return true;
  }
  return false;
}

void System::Log(Call call, HANDLE handle, std::uint64_t value) {
  // Every call is counted, even with keep_log off.
  ++calls_made_[static_cast<unsigned>(call)];
  if (!Draws(call)) {
    for (const auto& b : buffers_) {
      if (b->display != nullptr) b->display->Flush();
    }
  }
  if (!keep_log) return;
  // The calls never fail for want of memory: an entry that cannot be kept is dropped.
  try {
    log_.push_back(LoggedCall{call, handle, value});
  } catch (const std::bad_alloc&) {
  }
}

// In each call that checks Fails, Log comes first, so a call made to fail is still counted and
// logged.
HANDLE System::GetStdHandle(DWORD which) {
  Log(Call::kGetStdHandle, nullptr, which);
  if (Fails(Call::kGetStdHandle)) return INVALID_HANDLE_VALUE;
  if (which == STD_INPUT_HANDLE) return std_input_;
  if (which == STD_OUTPUT_HANDLE) return std_output_;
  if (which == STD_ERROR_HANDLE) return std_error_;
  return INVALID_HANDLE_VALUE;
}

// Only the console input opens by name: "CONIN$" in any case, with OPEN_EXISTING, once the system
// has a console. Each open adds a new handle to the same input.
HANDLE System::CreateFileA(LPCSTR name, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD creation,
                           DWORD, HANDLE) {
  Log(Call::kCreateFileA, nullptr, access);
  if (Fails(Call::kCreateFileA) || name == nullptr || !has_console_ ||
      !SameNameIgnoringCase(name, "CONIN$") || creation != OPEN_EXISTING) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = ConsoleInputHandle();
  if (Object* o = Find(h)) o->opened = true;  // with the handle table full, the open fails
  return h;
}

BOOL System::GetConsoleMode(HANDLE h, DWORD* mode) {
  Log(Call::kGetConsoleMode, h, 0);
  if (Fails(Call::kGetConsoleMode) || mode == nullptr) return FALSE;
  // A screen buffer is tried before the input; a file or closed handle fails.
  if (ScreenBuffer* b = BufferOf(h)) {
    *mode = b->mode;
    return TRUE;
  }
  if (ConsoleInput* in = InputOf(h)) {
    *mode = in->mode;
    return TRUE;
  }
  return FALSE;
}

BOOL System::SetConsoleMode(HANDLE h, DWORD mode) {
  Log(Call::kSetConsoleMode, h, mode);
  if (Fails(Call::kSetConsoleMode)) return FALSE;
  if (ScreenBuffer* b = BufferOf(h)) {
    b->mode = mode;
    return TRUE;
  }
  if (ConsoleInput* in = InputOf(h)) {
    in->mode = mode;
    // Only the input's mode has a hook; a screen buffer's mode is only stored.
    if (in->on_mode_change) in->on_mode_change(mode);
    return TRUE;
  }
  return FALSE;
}

// The hook hears true before the list changes and false after, whether the change worked or not; a
// null handler fails before the hook is called.
BOOL System::SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  Log(Call::kSetConsoleCtrlHandler, nullptr, static_cast<std::uint64_t>(add));
  if (Fails(Call::kSetConsoleCtrlHandler) || handler == nullptr) return FALSE;
  if (on_ctrl_handlers_change) on_ctrl_handlers_change(true);
  BOOL done = TRUE;
  if (add != FALSE) {
    done = ctrl_handlers.push_back(handler) ? TRUE : FALSE;
  } else {
    done = FALSE;
    // Only the newest entry of the handler goes, so one added twice must be removed twice;
    // removing one never added returns FALSE.
    for (std::size_t i = ctrl_handlers.size(); i-- > 0 && done == FALSE;) {
      if (ctrl_handlers[i] == handler) {
        ctrl_handlers.erase(i);
        done = TRUE;
      }
    }
  }
  if (on_ctrl_handlers_change) on_ctrl_handlers_change(false);
  return done;
}

BOOL System::GetConsoleCursorInfo(HANDLE h, CONSOLE_CURSOR_INFO* info) {
  Log(Call::kGetConsoleCursorInfo, h, 0);
  ScreenBuffer* b = BufferOf(h);
  if (Fails(Call::kGetConsoleCursorInfo) || b == nullptr || info == nullptr) return FALSE;
  *info = b->cursor_info;
  return TRUE;
}

BOOL System::SetConsoleCursorInfo(HANDLE h, const CONSOLE_CURSOR_INFO* info) {
  Log(Call::kSetConsoleCursorInfo, h, info != nullptr ? info->dwSize : 0);
  ScreenBuffer* b = BufferOf(h);
  if (Fails(Call::kSetConsoleCursorInfo) || b == nullptr || info == nullptr) return FALSE;
  // The cursor size is a percentage of the cell, 1 to 100; anything else is refused and the old
  // info kept.
  if (info->dwSize < 1 || info->dwSize > 100) return FALSE;
  b->cursor_info = *info;
  return TRUE;
}

BOOL System::GetConsoleScreenBufferInfo(HANDLE h, CONSOLE_SCREEN_BUFFER_INFO* info) {
  Log(Call::kGetConsoleScreenBufferInfo, h, 0);
  ScreenBuffer* b = Screen(h);
  if (Fails(Call::kGetConsoleScreenBufferInfo) || b == nullptr || info == nullptr) return FALSE;
  const auto w = static_cast<SHORT>(b->width());
  const auto hgt = static_cast<SHORT>(b->height());
  info->dwSize = {w, hgt};
  info->dwCursorPosition = b->cursor();
  // The attributes always read 7 and the window is the whole buffer, whatever was written.
  info->wAttributes = 7;
  info->srWindow = {0, 0, static_cast<SHORT>(w - 1), static_cast<SHORT>(hgt - 1)};
  info->dwMaximumWindowSize = {w, hgt};
  return TRUE;
}

BOOL System::WriteConsoleOutputA(HANDLE h, const CHAR_INFO* cells, COORD size, COORD from,
                                 SMALL_RECT* region) {
  Log(Call::kWriteConsoleOutputA, h,
      region != nullptr ? static_cast<std::uint64_t>(region->Right - region->Left + 1) : 0);
  ScreenBuffer* b = Screen(h);
  if (Fails(Call::kWriteConsoleOutputA) || b == nullptr || cells == nullptr || region == nullptr ||
      size.X <= 0 || size.Y <= 0 || from.X < 0 || from.Y < 0 || from.X >= size.X ||
      from.Y >= size.Y) {
    return FALSE;
  }
  const Rect asked = FromSmall(*region);
  // What the source can give from `from`, placed at the region's corner, within the buffer.
  const Rect source{asked.left, asked.top, asked.left + (size.X - from.X) - 1,
                    asked.top + (size.Y - from.Y) - 1};
  // For example size 10x5, from (2, 1), region (70, 20)-(79, 24) on an 80x25 buffer: the source
  // offers 8x4 cells, so source and done are both (70, 20)-(77, 23).
  const Rect done = asked.Intersect(source).Intersect({0, 0, b->width() - 1, b->height() - 1});
  if (!done.empty()) {
    for (int y = done.top; y <= done.bottom; ++y) {
      // Clipping on the left or top moves the source start by as much: a region that starts at
      // column -3 reads from from.X + 3.
      const int sx = from.X + (done.left - asked.left);
      const int sy = from.Y + (y - asked.top);
      b->Write(done.left, y, cells + std::ptrdiff_t{sy} * size.X + sx, done.right - done.left + 1);
    }
  }
  *region = {static_cast<SHORT>(done.left), static_cast<SHORT>(done.top),
             static_cast<SHORT>(done.right), static_cast<SHORT>(done.bottom)};
  // Succeeds even when nothing was written; `region` then holds the empty rectangle.
  return TRUE;
}

BOOL System::ScrollConsoleScreenBufferA(HANDLE h, const SMALL_RECT* scroll, const SMALL_RECT* clip,
                                        COORD dest, const CHAR_INFO* fill) {
  Log(Call::kScrollConsoleScreenBufferA, h, 0);
  ScreenBuffer* b = Screen(h);
  if (Fails(Call::kScrollConsoleScreenBufferA) || b == nullptr || scroll == nullptr ||
      fill == nullptr) {
    return FALSE;
  }
  const Rect whole{0, 0, b->width() - 1, b->height() - 1};
  const Rect src = FromSmall(*scroll).Intersect(whole);
  // A scroll rectangle wholly outside the buffer fails.
  if (src.empty()) return FALSE;
  const Rect bounds = clip != nullptr ? FromSmall(*clip).Intersect(whole) : whole;
  const int dx = dest.X - src.left;
  const int dy = dest.Y - src.top;

  // The common case, a whole-width shift upwards without a clip onto rows that meet or overlap
  // the source, is one scroll of rows. (A shift further up leaves the rows between alone.)
  if (clip == nullptr && src.left == 0 && src.right == whole.right && dx == 0 && dy < 0 &&
      dest.Y >= 0 && -dy <= src.bottom - src.top + 1) {
    // For example source rows 5 to 24 of a 25-row buffer, dest.Y 2: dy is -3, rows 5 to 24 land on
    // 2 to 21 and rows 22 to 24 get the fill, as the general path below would leave them.
    b->ScrollUp(dest.Y, src.bottom, -dy, *fill);
    return TRUE;
  }

  // Otherwise: copy out the source, blank it, and put the copy down at the destination. Without
  // the memory for the copy, the call fails and changes nothing.
  const int w = src.right - src.left + 1;
  // Only the part of the source inside the clip is blanked; the saved copy and one row of fill
  // share one malloc block.
  const Rect blank = src.Intersect(bounds);
  const std::size_t saved_cells =
      static_cast<std::size_t>(w) * static_cast<std::size_t>(src.bottom - src.top + 1);
  const std::size_t row_cells = blank.empty() ? 0 : blank.right - blank.left + 1;
  std::unique_ptr<CHAR_INFO, void (*)(void*)> room(
      static_cast<CHAR_INFO*>(std::malloc((saved_cells + row_cells) * sizeof(CHAR_INFO))),
      std::free);
  if (room == nullptr) return FALSE;
  CHAR_INFO* const saved = room.get();
  CHAR_INFO* const row = saved + saved_cells;
  std::fill(row, row + row_cells, *fill);
  // The source is saved before it is blanked, since the destination may overlap it.
  for (int y = src.top; y <= src.bottom; ++y) {
    for (int x = src.left; x <= src.right; ++x) {
      saved[static_cast<std::size_t>((y - src.top) * w + (x - src.left))] = b->cell(x, y);
    }
  }
  for (int y = blank.top; y <= blank.bottom && !blank.empty(); ++y) {
    b->Write(blank.left, y, row, static_cast<int>(row_cells));
  }
  const Rect target =
      Rect{src.left + dx, src.top + dy, src.right + dx, src.bottom + dy}.Intersect(bounds);
  for (int y = target.top; y <= target.bottom && !target.empty(); ++y) {
    // sx and sy find the saved cell for the target's corner: dx 5, src.left 0 and a clip from
    // column 8 give target.left 8 and sx 3.
    const int sy = y - dy - src.top;
    const int sx = target.left - dx - src.left;
    b->Write(target.left, y, saved + std::ptrdiff_t{sy} * w + sx, target.right - target.left + 1);
  }
  return TRUE;
}

BOOL System::SetConsoleCursorPosition(HANDLE h, COORD pos) {
  // X goes in the upper 16 bits and Y in the lower, each as its 16-bit pattern: (3, 7) logs
  // 0x30007.
  Log(Call::kSetConsoleCursorPosition, h,
      static_cast<std::uint64_t>(static_cast<std::uint16_t>(pos.X)) << 16 |
          static_cast<std::uint16_t>(pos.Y));
  ScreenBuffer* b = Screen(h);
  // Outside the buffer the call fails and the cursor stays where it was.
  if (Fails(Call::kSetConsoleCursorPosition) || b == nullptr || pos.X < 0 || pos.Y < 0 ||
      pos.X >= b->width() || pos.Y >= b->height()) {
    return FALSE;
  }
  b->set_cursor(pos);
  return TRUE;
}

// The lowest free slot is handed out, so a freed slot comes back first.
DWORD System::TlsAlloc() {
  Log(Call::kTlsAlloc, nullptr, 0);
  if (Fails(Call::kTlsAlloc)) return TLS_OUT_OF_INDEXES;
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (!tls_used_[i]) {
      tls_used_[i] = true;
      tls_values_[i] = nullptr;  // a new slot holds nothing
      return i;
    }
  }
  return TLS_OUT_OF_INDEXES;
}

BOOL System::TlsSetValue(DWORD slot, LPVOID value) {
  Log(Call::kTlsSetValue, nullptr, reinterpret_cast<std::uintptr_t>(value));
  if (Fails(Call::kTlsSetValue) || slot >= kTlsSlots || !tls_used_[slot]) return FALSE;
  tls_values_[slot] = value;
  return TRUE;
}

BOOL System::TlsFree(DWORD slot) {
  Log(Call::kTlsFree, nullptr, slot);
  if (Fails(Call::kTlsFree) || slot >= kTlsSlots || !tls_used_[slot]) return FALSE;
  // The value stays in tls_values_, but tls_value reads null for a free slot and TlsAlloc clears
  // it on reuse.
  tls_used_[slot] = false;
  return TRUE;
}

HGLOBAL System::GlobalAlloc(UINT flags, SIZE_T bytes) {
  Log(Call::kGlobalAlloc, nullptr, flags);
  if (Fails(Call::kGlobalAlloc)) return nullptr;
  // A request for 0 bytes still gets a one-byte block; live_blocks_ counts blocks not yet freed.
  void* block = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(std::max<SIZE_T>(bytes, 1), 1)
                                             : std::malloc(std::max<SIZE_T>(bytes, 1));
  if (block != nullptr) ++live_blocks_;
  return block;
}

HGLOBAL System::GlobalFree(HGLOBAL block) {
  Log(Call::kGlobalFree, nullptr, reinterpret_cast<std::uintptr_t>(block));
  // A call made to fail gives back the block and frees nothing.
  if (Fails(Call::kGlobalFree)) return block;
  if (block != nullptr) {
    std::free(block);
    --live_blocks_;
  }
  return nullptr;
}

BOOL System::CloseHandle(HANDLE h) {
  Log(Call::kCloseHandle, h, 0);
  Object* o = Find(h);
  if (Fails(Call::kCloseHandle) || o == nullptr) return FALSE;
  // The entry is only marked: its index is never reused, so the handle stays invalid for good.
  o->closed = true;
  return TRUE;
}

void System::ExitProcess(UINT code) {
  Log(Call::kExitProcess, nullptr, code);
  // If on_exit returns, ExitProcess returns too and the caller goes on.
  if (on_exit) {
    on_exit(code);
    return;
  }
  std::exit(static_cast<int>(code));
}

void System::GetLocalTime(SYSTEMTIME* time) {
  Log(Call::kGetLocalTime, nullptr, 0);
  // GetLocalTime has no failure case: a null pointer is ignored.
  if (time == nullptr) return;
  *time = clock ? clock() : HostLocalTime();
}

UINT System::SetErrorMode(UINT mode) {
  Log(Call::kSetErrorMode, nullptr, mode);
  // Returns the mode it replaces and never fails.
  const UINT previous = error_mode;
  error_mode = mode;
  return previous;
}

HRESULT System::CoInitialize(LPVOID) {
  Log(Call::kCoInitialize, nullptr, 0);
  return Fails(Call::kCoInitialize) ? static_cast<HRESULT>(0x8000FFFF) : S_OK;
}

void System::CoUninitialize() { Log(Call::kCoUninitialize, nullptr, 0); }

// ---------------------------------------------------------------------------------------

System& CurrentSystem() { return g_current != nullptr ? *g_current : DefaultSystem(); }

// Makes `system` current for the object's life and puts back the one before, so scopes nest; they
// must end in the reverse order of their start.
ScopedSystem::ScopedSystem(System& system) : previous_(g_current) { g_current = &system; }
ScopedSystem::~ScopedSystem() { g_current = previous_; }

}  // namespace kalvosh::standin
