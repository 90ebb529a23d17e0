// Propagating the error of a std::expected in one line, in standard C++.
//
//   TARNWICK_TRY(write_all(fd, bytes));              // returns its error, if any
//   TARNWICK_TRY_ASSIGN(auto text, read_all(fd));    // and binds its value
//
// The enclosing function returns a std::expected whose error type can be
// made from the expression's error. The expression is evaluated once.
#pragma once

#include <expected>
#include <utility>

#define TARNWICK_TRY(...)                                               \
  do {                                                                  \
    if (auto tarnwick_try_result = (__VA_ARGS__); !tarnwick_try_result) \
      return std::unexpected(std::move(tarnwick_try_result).error());   \
  } while (false)

#define TARNWICK_TRY_ASSIGN(declaration, ...) \
  TARNWICK_TRY_ASSIGN_IMPL_(TARNWICK_TRY_NAME_(__LINE__), declaration, __VA_ARGS__)

// Implementation: a result variable named after the line, so that several
// assignments may follow one another in one scope.
#define TARNWICK_TRY_JOIN_(a, b) a##b
#define TARNWICK_TRY_NAME_(line) TARNWICK_TRY_JOIN_(tarnwick_try_result_, line)
#define TARNWICK_TRY_ASSIGN_IMPL_(result, declaration, ...) \
  auto result = (__VA_ARGS__);                              \
  if (!result)                                              \
    return std::unexpected(std::move(result).error());      \
  declaration = *std::move(result)
