// The Windows API as this program sees it, declared by the stand-in: the scalar types,
// constants, records and calls of platform/win32_values.inc, win32_records.inc and
// win32_calls.inc. The calls are ordinary C++ functions that the current stand-in system
// answers (standin.h, calls.cc).
#ifndef KALVOSH_PLATFORM_STANDIN_WIN32_API_H_
#define KALVOSH_PLATFORM_STANDIN_WIN32_API_H_

#include <cstddef>
#include <cstdint>

#define WINAPI

// A type in parentheses would be an expression, not a type.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define KALVOSH_WIN32_SCALAR(name, type) using name = type;
#define KALVOSH_WIN32_CONSTANT(type, name, value) inline constexpr type name = value;
#include "platform/win32_values.inc"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

#include "platform/win32_records.inc"

#define KALVOSH_WIN32_CALL(result, name, parameters, arguments) result WINAPI name parameters;
#include "platform/win32_calls.inc"

#endif  // KALVOSH_PLATFORM_STANDIN_WIN32_API_H_
