// Compile-time check that the stand-in (platform/standin/) declares the Windows API as Windows
// does.
//
// Hosts without Windows build the program against the stand-in's declarations; Windows builds
// it against the real ones. This file holds both side by side: the stand-in's records and calls
// (platform/win32_records.inc, platform/win32_calls.inc) are declared once more in namespace
// standin_decl, on top of the real scalar types, and each is compared with its real
// counterpart, as are the scalar types and constants (platform/win32_values.inc). Nothing here
// is ever run. The records' fields are listed below.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/win32.h"

namespace standin_decl {

#define KALVOSH_WIN32_SCALAR(name, type) using ::name;
#define KALVOSH_WIN32_CONSTANT(type, name, value)
#include "platform/win32_values.inc"
// The records, on top of those scalar types.
#include "platform/win32_records.inc"

#define KALVOSH_WIN32_CALL(result, name, parameters, arguments) result WINAPI name parameters;
#include "platform/win32_calls.inc"

using CharUnion = decltype(CHAR_INFO::Char);

}  // namespace standin_decl

namespace real {

using ::CHAR_INFO;
using ::CONSOLE_CURSOR_INFO;
using ::CONSOLE_SCREEN_BUFFER_INFO;
using ::COORD;
using ::SECURITY_ATTRIBUTES;
using ::SMALL_RECT;
using ::SYSTEMTIME;
using CharUnion = decltype(::CHAR_INFO::Char);

}  // namespace real

namespace {

// Mapped<T>: a type written with the stand-in's records, rewritten with the real records.
template <class T>
struct Map {
  using type = T;
};
template <class T>
using Mapped = typename Map<T>::type;
template <class T>
struct Map<T*> {
  using type = Mapped<T>*;
};
template <class T>
struct Map<const T> {
  using type = const Mapped<T>;
};
template <class R, class... A>
struct Map<R(A...)> {
  using type = Mapped<R>(Mapped<A>...);
};
// On 32-bit x86 the calling convention is part of a function's type, and the pattern above
// does not see it: calls are mapped with WINAPI (__stdcall) kept.
#if defined(__i386__)
template <class R, class... A>
struct Map<R WINAPI(A...)> {
  using type = Mapped<R> WINAPI(Mapped<A>...);
};
#endif

#define KALVOSH_RECORD(name)                                            \
  template <>                                                           \
  struct Map<standin_decl::name> {                                      \
    using type = real::name;                                            \
  };                                                                    \
  static_assert(sizeof(standin_decl::name) == sizeof(real::name) &&     \
                    alignof(standin_decl::name) == alignof(real::name), \
                "the stand-in's " #name " differs in size or alignment");

#define KALVOSH_FIELD(record, field)                                                    \
  static_assert(offsetof(standin_decl::record, field) == offsetof(real::record, field), \
                "the stand-in's " #record "::" #field " lies elsewhere");               \
  static_assert(std::is_same_v<Mapped<decltype(standin_decl::record::field)>,           \
                               decltype(real::record::field)>,                          \
                "the stand-in's " #record "::" #field " has another type");

KALVOSH_RECORD(COORD)
KALVOSH_RECORD(SMALL_RECT)
KALVOSH_RECORD(CharUnion)
KALVOSH_RECORD(CHAR_INFO)
KALVOSH_RECORD(CONSOLE_SCREEN_BUFFER_INFO)
KALVOSH_RECORD(CONSOLE_CURSOR_INFO)
KALVOSH_RECORD(SYSTEMTIME)
KALVOSH_RECORD(SECURITY_ATTRIBUTES)

KALVOSH_FIELD(COORD, X)
KALVOSH_FIELD(COORD, Y)
KALVOSH_FIELD(SMALL_RECT, Left)
KALVOSH_FIELD(SMALL_RECT, Top)
KALVOSH_FIELD(SMALL_RECT, Right)
KALVOSH_FIELD(SMALL_RECT, Bottom)
KALVOSH_FIELD(CharUnion, UnicodeChar)
KALVOSH_FIELD(CharUnion, AsciiChar)
KALVOSH_FIELD(CHAR_INFO, Char)
KALVOSH_FIELD(CHAR_INFO, Attributes)
KALVOSH_FIELD(CONSOLE_SCREEN_BUFFER_INFO, dwSize)
KALVOSH_FIELD(CONSOLE_SCREEN_BUFFER_INFO, dwCursorPosition)
KALVOSH_FIELD(CONSOLE_SCREEN_BUFFER_INFO, wAttributes)
KALVOSH_FIELD(CONSOLE_SCREEN_BUFFER_INFO, srWindow)
KALVOSH_FIELD(CONSOLE_SCREEN_BUFFER_INFO, dwMaximumWindowSize)
KALVOSH_FIELD(CONSOLE_CURSOR_INFO, dwSize)
KALVOSH_FIELD(CONSOLE_CURSOR_INFO, bVisible)
KALVOSH_FIELD(SYSTEMTIME, wYear)
KALVOSH_FIELD(SYSTEMTIME, wMonth)
KALVOSH_FIELD(SYSTEMTIME, wDayOfWeek)
KALVOSH_FIELD(SYSTEMTIME, wDay)
KALVOSH_FIELD(SYSTEMTIME, wHour)
KALVOSH_FIELD(SYSTEMTIME, wMinute)
KALVOSH_FIELD(SYSTEMTIME, wSecond)
KALVOSH_FIELD(SYSTEMTIME, wMilliseconds)
KALVOSH_FIELD(SECURITY_ATTRIBUTES, nLength)
KALVOSH_FIELD(SECURITY_ATTRIBUTES, lpSecurityDescriptor)
KALVOSH_FIELD(SECURITY_ATTRIBUTES, bInheritHandle)

static_assert(std::is_same_v<Mapped<standin_decl::PHANDLER_ROUTINE>, ::PHANDLER_ROUTINE>,
              "the stand-in's PHANDLER_ROUTINE differs");

// A scalar type of the stand-in (its native definition) behaves as the real one in the places
// the program uses it: same size, alignment, signedness, and pointer or not.
template <class Real, class Standin>
constexpr bool SameScalar() {
  return sizeof(Real) == sizeof(Standin) && alignof(Real) == alignof(Standin) &&
         std::is_signed_v<Real> == std::is_signed_v<Standin> &&
         std::is_pointer_v<Real> == std::is_pointer_v<Standin>;
}

template <class Real, class Standin>
constexpr bool SameValue(Real real, Standin standin) {
  return std::cmp_equal(real, standin);
}

#define KALVOSH_WIN32_CALL(result, name, parameters, arguments)                         \
  static_assert(std::is_same_v<Mapped<decltype(standin_decl::name)>, decltype(::name)>, \
                "the stand-in's " #name " is not declared as the real one");
#include "platform/win32_calls.inc"

// (INVALID_HANDLE_VALUE, a pointer, is in no list: no constant expression can compare it. Both
// spell it as the handle whose bits are all set.)
#define KALVOSH_WIN32_SCALAR(name, type) \
  static_assert(SameScalar<::name, type>(), "the stand-in's " #name " is another scalar type");
#define KALVOSH_WIN32_CONSTANT(type, name, value) \
  static_assert(SameValue(name, (value)),         \
                "the stand-in's " #name " has another value than the real one");
#include "platform/win32_values.inc"

}  // namespace
