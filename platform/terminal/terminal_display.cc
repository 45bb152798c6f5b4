#include "platform/terminal/terminal_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace kalvosh::standin {
namespace {

// Counts the terminals' size changes; each display compares it with the count it last saw.
volatile sig_atomic_t g_resizes = 0;

// Code page 437: the glyph of every byte, as the console shows it. Byte 0 is a blank.
// clang-format off
constexpr char16_t kCodePage437[256] = {
    /* 0_ */ u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    /* 1_ */ u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    /* 2_ */ u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    /* 3_ */ u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    /* 4_ */ u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    /* 5_ */ u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    /* 6_ */ u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    /* 7_ */ u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    /* 8_ */ u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    /* 9_ */ u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    /* A_ */ u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    /* B_ */ u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    /* C_ */ u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    /* D_ */ u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    /* E_ */ u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    /* F_ */ u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};
// clang-format on

struct Glyph {
  char bytes[3];
  unsigned char size;
};

constexpr Glyph Utf8(char16_t c) {
  if (c < 0x80) return {{static_cast<char>(c), 0, 0}, 1};
  if (c < 0x800) {
    return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}, 2};
  }
  return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
           static_cast<char>(0x80 | (c & 0x3F))},
          3};
}

constexpr std::array<Glyph, 256> kUtf8Glyphs = [] {
  std::array<Glyph, 256> glyphs{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = Utf8(kCodePage437[i]);
  return glyphs;
}();

constexpr std::array<char, 256> kAsciiGlyphs = [] {
  std::array<char, 256> glyphs{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    glyphs[i] = i >= 0x20 && i < 0x7F ? static_cast<char>(i) : '?';
  }
  glyphs[0x00] = ' ';
  glyphs[0xFF] = ' ';
  return glyphs;
}();

// Console colour bits are blue, green, red from bit 0; the terminal's colour numbers are red,
// green, blue from bit 0.
int AnsiColour(unsigned console) {
  return static_cast<int>(((console & 1) << 2) | (console & 2) | ((console & 4) >> 2));
}

// "ESC [" and what follows, for a cursor move or a change of colours.
class Sequence {
 public:
  Sequence() { Add("\x1b["); }
  Sequence& Add(std::string_view s) {
    for (char c : s) text_[size_++] = c;
    return *this;
  }
  Sequence& Add(int n) {
    char digits[12];
    int i = 0;
    do {
      digits[i++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (i > 0) text_[size_++] = digits[--i];
    return *this;
  }
  std::string_view text() const { return {text_, size_}; }

 private:
  char text_[32];
  std::size_t size_ = 0;
};

// The SGR sequence for a console attribute: the low nibble is the foreground, the high nibble
// the background (bit 0 blue, bit 1 green, bit 2 red, bit 3 intensity). Attribute 7, grey on
// black, is the console's plain text and becomes the terminal's own plain text (SGR 0).
Sequence Sgr(WORD attribute) {
  const unsigned a = attribute & 0xFFu;
  Sequence sgr;
  if (a == 7) return sgr.Add("0m");
  const unsigned fg = a & 0xFu;
  const unsigned bg = a >> 4;
  return sgr.Add("0;")
      .Add(((fg & 8) != 0 ? 90 : 30) + AnsiColour(fg))
      .Add(";")
      .Add(((bg & 8) != 0 ? 100 : 40) + AnsiColour(bg))
      .Add("m");
}

bool IsPlainBlank(const CHAR_INFO& cell) {
  return (cell.Char.AsciiChar == ' ' || cell.Char.AsciiChar == '\0') && cell.Attributes == 7;
}

// Writes it all, through interrupted and partial writes; a terminal that is gone or fails gets
// nothing more.
void WriteAll(WriteCall write, int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
    } else {
      return;
    }
  }
}

}  // namespace

std::string_view CellGlyph(unsigned char byte, bool utf8) {
  if (!utf8) return {&kAsciiGlyphs[byte], 1};
  const Glyph& g = kUtf8Glyphs[byte];
  return {g.bytes, g.size};
}

void TerminalOutput::Append(std::string_view piece) {
  if (piece.size() > sizeof data_ - size_) Flush();
  if (piece.size() > sizeof data_) {
    WriteAll(write_, fd_, piece.data(), piece.size());
    return;
  }
  std::memcpy(data_ + size_, piece.data(), piece.size());
  size_ += piece.size();
}

void TerminalOutput::Append(std::size_t count, char c) {
  while (count > 0) {
    if (size_ == sizeof data_) Flush();
    const std::size_t n = std::min(count, sizeof data_ - size_);
    std::memset(data_ + size_, c, n);
    size_ += n;
    count -= n;
  }
}

void TerminalOutput::Flush() {
  WriteAll(write_, fd_, data_, size_);
  size_ = 0;
}

void NoteTerminalResized() noexcept { g_resizes = g_resizes + 1; }

int TerminalResizeCount() noexcept { return g_resizes; }

// ---------------------------------------------------------------------------------------
// TerminalDisplay

TerminalDisplay::TerminalDisplay(int fd, bool utf8, int first_row, int terminal_rows,
                                 int resizes_seen)
    : fd_(fd),
      utf8_(utf8),
      first_row_(first_row),
      terminal_rows_(terminal_rows),
      resizes_seen_(resizes_seen),
      out_(fd) {}

void TerminalDisplay::MoveTo(int x, int y) {
  out_.Append(Sequence().Add(first_row_ + y + 1).Add(";").Add(x + 1).Add("H").text());
}

void TerminalDisplay::DrawCells(const ScreenBuffer& buffer, int x, int y, int count) {
  // Plain blanks that reach the right edge are erased rather than drawn: it looks the same and
  // leaves the line as short as the text on it.
  int end = x + count;
  if (end == buffer.width()) {
    while (end > x && IsPlainBlank(buffer.cell(end - 1, y))) --end;
  }
  MoveTo(x, y);
  for (int i = x; i < end; ++i) {
    const CHAR_INFO& cell = buffer.cell(i, y);
    const WORD attribute = cell.Attributes & 0xFFu;
    if (attribute != attribute_) {
      out_.Append(Sgr(attribute).text());
      attribute_ = attribute;
    }
    out_.Append(CellGlyph(static_cast<unsigned char>(cell.Char.AsciiChar), utf8_));
  }
  if (end < x + count) {
    if (attribute_ != 7) {
      out_.Append(Sgr(7).text());
      attribute_ = 7;
    }
    out_.Append("\x1b[K");
  }
  // A glyph in the last column leaves the terminal waiting to wrap; the next move is always
  // absolute, so the wrap never happens and the screen never scrolls by itself.
}

void TerminalDisplay::Flush() {
  if (pending_ == nullptr) return;
  // Plain colours, and the terminal's cursor where the buffer's is.
  if (attribute_ != 7 && attribute_ != -1) out_.Append(Sgr(7).text());
  attribute_ = -1;  // other writers may change the colours before the next change
  MoveTo(pending_->cursor().X, pending_->cursor().Y);
  pending_ = nullptr;
  out_.Flush();
}

void TerminalDisplay::CellsChanged(const ScreenBuffer& buffer, int x, int y, int count) {
  DrawCells(buffer, x, y, count);
  pending_ = &buffer;
}

void TerminalDisplay::ScrolledUp(const ScreenBuffer& buffer, int top, int bottom, int rows) {
  const int height = buffer.height();
  if (top == 0 && bottom == height - 1 && first_row_ + height == terminal_rows_) {
    // The whole screen: the terminal scrolls it (line feeds on the bottom row, which also keep
    // the lines scrolled off in its history); then the uncovered rows are drawn.
    const int lines = rows < height ? rows : height;
    MoveTo(0, height - 1);
    out_.Append(static_cast<std::size_t>(lines), '\n');
    for (int y = height - lines; y < height; ++y) DrawCells(buffer, 0, y, buffer.width());
  } else {
    for (int y = top; y <= bottom; ++y) DrawCells(buffer, 0, y, buffer.width());
  }
  pending_ = &buffer;
}

void TerminalDisplay::CursorMoved(const ScreenBuffer& buffer) { pending_ = &buffer; }

void TerminalDisplay::BeforeUse(ScreenBuffer& buffer) {
  if (resizes_seen_ == g_resizes) return;
  resizes_seen_ = g_resizes;
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  Flush();  // what was drawn for the old size goes out first
  const int columns = size.ws_col;
  terminal_rows_ = size.ws_row;
  const int width = std::min(buffer.width(), columns);
  const int height = std::min(buffer.height(), terminal_rows_);
  if (width != buffer.width() || height != buffer.height()) {
    const int drop = std::clamp(buffer.cursor().Y - (height - 1), 0, buffer.height() - height);
    if (!buffer.Resize(width, height, drop)) return;
  }
  first_row_ = std::clamp(first_row_, 0, terminal_rows_ - buffer.height());
}

// ---------------------------------------------------------------------------------------
// PlainDisplay

PlainDisplay::PlainDisplay(int fd, bool utf8, int line)
    : utf8_(utf8), line_(line), shown_(0), out_(fd) {}

void PlainDisplay::GoDownTo(int y) {
  out_.Append(static_cast<std::size_t>(y - line_), '\n');
  line_ = y;
  shown_ = 0;
}

void PlainDisplay::CellsChanged(const ScreenBuffer& buffer, int x, int y, int count) {
  if (y < line_ || x + count <= shown_) return;
  if (y > line_) GoDownTo(y);
  if (x > shown_) out_.Append(static_cast<std::size_t>(x - shown_), ' ');
  for (int i = std::max(x, shown_); i < x + count; ++i) {
    out_.Append(CellGlyph(static_cast<unsigned char>(buffer.cell(i, y).Char.AsciiChar), utf8_));
  }
  shown_ = x + count;
}

void PlainDisplay::ScrolledUp(const ScreenBuffer&, int top, int bottom, int rows) {
  if (line_ >= top && line_ <= bottom) line_ -= rows;
}

void PlainDisplay::CursorMoved(const ScreenBuffer& buffer) {
  if (buffer.cursor().Y > line_) GoDownTo(buffer.cursor().Y);
}

void PlainDisplay::Flush() { out_.Flush(); }

}  // namespace kalvosh::standin
