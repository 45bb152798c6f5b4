// The console text writer on an in-memory console against a model that follows the writer's
// rules one byte at a time: cells, attribute, cursor, pending scroll, and how many pieces (calls
// of WriteConsoleOutputA) a text takes. Console calls fail at random, and someone else moves the
// cursor between operations.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/writer.h"
#include "platform/standin/standin.h"

namespace {

using kalvosh::standin::Call;

constexpr int kWidestBuffer = 600;
constexpr int kTallestBuffer = 12;
constexpr std::size_t kLongestText = 700;
constexpr int kMostOperations = 48;
constexpr int kLongestPiece = 255;

// The calls that the writer makes, each of which can be made to fail.
constexpr std::array<Call, 4> kWriterCalls = {
    Call::kGetConsoleScreenBufferInfo, Call::kWriteConsoleOutputA,
    Call::kScrollConsoleScreenBufferA, Call::kSetConsoleCursorPosition};

struct Cell {
  char ch;
  WORD attribute;
  bool operator==(const Cell&) const = default;
};

// How often each writer call should have been made by one operation.
struct Calls {
  int info = 0;  // at least one when non-zero; the writer may read the geometry more often
  int write = 0;
  int scroll = 0;
  int cursor = 0;
};

// The screen buffer, the cursor and the pending scroll as the writer's rules have them, with the
// failing calls doing nothing.
class Model {
 public:
  Model(int width, int height, int x, int y, Cell paint)
      : width_(width),
        height_(height),
        x_(x),
        y_(y),
        cells_(static_cast<std::size_t>(width * height), paint) {}

  void set_failing(Call call, bool fails) { failing_[Index(call)] = fails; }
  void set_attribute(WORD attribute) { attribute_ = attribute; }
  void MoveCursor(int x, int y) {
    x_ = x;
    y_ = y;
  }

  Calls WriteText(const std::string& text) {
    Calls calls;
    if (text.empty()) return calls;
    calls.info = 1;
    // Without the geometry the text is consumed unseen, the pending scroll left as it was.
    if (Fails(Call::kGetConsoleScreenBufferInfo)) return calls;
    int x = x_;
    int y = y_;
    int piece = 0;  // cells in the piece being written
    for (const char ch : text) {
      if (pending_) {
        pending_ = false;
        ScrollUp(calls);
      }
      if (piece == 0) ++calls.write;
      if (!Fails(Call::kWriteConsoleOutputA)) cell(x, y) = {ch, attribute_};
      ++piece;
      ++x;
      if (x == width_) {
        x = 0;
        piece = 0;
        if (y + 1 == height_) {
          pending_ = true;
        } else {
          ++y;
        }
      } else if (piece == kLongestPiece) {
        piece = 0;
      }
    }
    PlaceCursor(x, y, calls);
    return calls;
  }

  Calls NewLine() {
    Calls calls;
    calls.info = 1;
    if (!Fails(Call::kGetConsoleScreenBufferInfo)) {
      if (y_ + 1 != height_) {
        PlaceCursor(0, y_ + 1, calls);
      } else {
        if (pending_) ScrollUp(calls);
        ScrollUp(calls);
        PlaceCursor(0, height_ - 1, calls);
      }
    }
    pending_ = false;
    return calls;
  }

  Calls SetCursor(int x, int y) {
    Calls calls;
    PlaceCursor(x, y, calls);
    pending_ = false;
    return calls;
  }

  Calls ScrollUpAlone() {
    Calls calls;
    ScrollUp(calls);
    return calls;
  }

  const Cell& cell(int x, int y) const { return cells_[Index(x, y)]; }
  int x() const { return x_; }
  int y() const { return y_; }
  bool pending() const { return pending_; }

 private:
  static std::size_t Index(Call call) { return static_cast<std::size_t>(call); }
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }
  Cell& cell(int x, int y) { return cells_[Index(x, y)]; }
  bool Fails(Call call) const { return failing_[Index(call)]; }

  // Every row moves up by one; the bottom row becomes blanks in the text attribute.
  void ScrollUp(Calls& calls) {
    ++calls.info;  // the size is read afresh
    if (Fails(Call::kGetConsoleScreenBufferInfo)) return;
    ++calls.scroll;
    // A buffer of one row has nothing below its top row to move: the scroll rectangle (rows 1
    // to H - 1) is empty, and the console leaves the buffer as it is.
    if (Fails(Call::kScrollConsoleScreenBufferA) || height_ == 1) return;
    for (int y = 0; y + 1 < height_; ++y) {
      for (int x = 0; x < width_; ++x) cell(x, y) = cell(x, y + 1);
    }
    for (int x = 0; x < width_; ++x) cell(x, height_ - 1) = {' ', attribute_};
  }

  void PlaceCursor(int x, int y, Calls& calls) {
    ++calls.cursor;
    if (!Fails(Call::kSetConsoleCursorPosition)) MoveCursor(x, y);
  }

  int width_;
  int height_;
  int x_;
  int y_;
  bool pending_ = false;
  WORD attribute_ = 7;
  std::vector<Cell> cells_;
  std::array<bool, static_cast<std::size_t>(Call::kCount)> failing_{};
};

// What the last operation was, for the report of a mismatch.
struct Trace {
  int width;
  int height;
  int operation;
  const char* what;
};

[[noreturn]] void Mismatch(const Trace& t, const char* detail) {
  std::fprintf(stderr, "writer differs from the model: %s after operation %d (%s) on %dx%d\n",
               detail, t.operation, t.what, t.width, t.height);
  std::abort();
}

void Compare(const Model& model, const kalvosh::standin::System& system,
             const kalvosh::standin::ScreenBuffer& screen, const std::array<int, 4>& before,
             const Calls& expected, const Trace& trace) {
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      const CHAR_INFO& real = screen.cell(x, y);
      const Cell& want = model.cell(x, y);
      if (real.Char.UnicodeChar != static_cast<unsigned char>(want.ch) ||
          real.Attributes != want.attribute) {
        Mismatch(trace, "a cell");
      }
    }
  }
  if (screen.cursor().X != model.x() || screen.cursor().Y != model.y()) {
    Mismatch(trace, "the cursor");
  }
  if (kalvosh::ConsoleWriter().pending_scroll != model.pending()) {
    Mismatch(trace, "the pending scroll");
  }
  std::array<int, 4> made;
  for (std::size_t i = 0; i < kWriterCalls.size(); ++i) {
    made[i] = system.calls_made(kWriterCalls[i]) - before[i];
  }
  if ((made[0] == 0) != (expected.info == 0)) Mismatch(trace, "reading the geometry or not");
  if (made[1] != expected.write) Mismatch(trace, "the number of pieces");
  if (made[2] != expected.scroll) Mismatch(trace, "the number of scrolls");
  if (made[3] != expected.cursor) Mismatch(trace, "the number of cursor placements");
}

}  // namespace

// Input: the buffer's width and height, the cursor, the colours and paint, then operations:
// texts, line ends, the writer's own cursor placements and scrolls, someone else's cursor moves,
// and changes of which calls fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange(1, kWidestBuffer);
  const int height = in.ConsumeIntegralInRange(1, kTallestBuffer);
  const auto random_x = [&] { return in.ConsumeIntegralInRange(0, width - 1); };
  const auto random_y = [&] { return in.ConsumeIntegralInRange(0, height - 1); };

  kalvosh::standin::System system;
  kalvosh::standin::ScopedSystem scope(system);
  kalvosh::standin::ScreenBuffer& screen = system.MakeConsole(width, height);
  const Cell paint{in.ConsumeIntegral<char>(), in.ConsumeIntegral<std::uint8_t>()};
  screen.Fill(paint.ch, paint.attribute);
  const int x0 = random_x();
  const int y0 = random_y();
  screen.set_cursor({static_cast<SHORT>(x0), static_cast<SHORT>(y0)});
  Model model(width, height, x0, y0, paint);

  kalvosh::ConsoleInitWriter(system.GetStdHandle(STD_OUTPUT_HANDLE));
  if (in.ConsumeBool()) {  // other colours than the program's 7 on 0
    kalvosh::ConsoleWriterState& state = kalvosh::ConsoleWriter();
    state.foreground = in.ConsumeIntegralInRange(0, 15);
    state.background = in.ConsumeIntegralInRange(0, 15);
    model.set_attribute(static_cast<WORD>(state.background << 4 | state.foreground));
  }

  for (int operation = 1; operation <= kMostOperations && in.remaining_bytes() > 0; ++operation) {
    std::array<int, 4> before;
    for (std::size_t i = 0; i < kWriterCalls.size(); ++i) {
      before[i] = system.calls_made(kWriterCalls[i]);
    }
    Trace trace{width, height, operation, ""};
    Calls expected;
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const std::string text =
            in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, kLongestText));
        trace.what = "text";
        expected = model.WriteText(text);
        kalvosh::ConsoleWriteText(text);
        break;
      }
      case 4:
      case 5:
        trace.what = "line end";
        expected = model.NewLine();
        kalvosh::ConsoleNewLine();
        break;
      case 6: {  // someone else moves the cursor
        const int x = random_x();
        const int y = random_y();
        trace.what = "foreign cursor move";
        screen.set_cursor({static_cast<SHORT>(x), static_cast<SHORT>(y)});
        model.MoveCursor(x, y);
        break;
      }
      case 7: {
        const int x = random_x();
        const int y = random_y();
        trace.what = "cursor placement";
        expected = model.SetCursor(x, y);
        kalvosh::ConsoleSetCursor(x, y);
        break;
      }
      case 8:
        trace.what = "scroll";
        expected = model.ScrollUpAlone();
        kalvosh::ConsoleScrollUp();
        break;
      case 9: {  // from now on, each writer call fails or not
        const auto failing = in.ConsumeIntegral<std::uint8_t>();
        trace.what = "failing calls";
        for (std::size_t i = 0; i < kWriterCalls.size(); ++i) {
          const bool fails = (failing >> i & 1) != 0;
          system.Fail(kWriterCalls[i], fails);
          model.set_failing(kWriterCalls[i], fails);
        }
        break;
      }
    }
    Compare(model, system, screen, before, expected, trace);
  }
  return 0;
}
