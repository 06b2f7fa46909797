// The floating-point conversions of <charconv> that the C++ library of
// Debian's emscripten (libc++ 14) lacks: from_chars for double and to_chars
// with a precision. The web build includes this before every library source
// (-include), so the library compiles as it is.
//
// Both hand the work to emscripten's C library, whose strtod and printf
// convert exactly (correct rounding, round half to even), as the native
// library's <charconv> does, and in the C locale that a WebAssembly module
// always has: the numbers read and written are the same to the bit and to
// the byte.
#pragma once

#include <charconv>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 200000

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

// Only what the standard's from_chars accepts is handed to strtod: an
// optional '-', digits with an optional point (and, unless fixed, an
// exponent), or inf, infinity, nan, nan(...).
inline from_chars_result from_chars(const char *first, const char *last, double &value,
                                    chars_format fmt = chars_format::general) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  auto starts = [&](const char *p, const char *word) {
    for (; *word; ++p, ++word)
      if (p == last || lower(*p) != *word) return false;
    return true;
  };
  const char *p = first;
  if (p != last && *p == '-') ++p;
  const char *end = p;
  if (starts(p, "infinity")) {
    end = p + 8;
  } else if (starts(p, "inf")) {
    end = p + 3;
  } else if (starts(p, "nan")) {
    end = p + 3;
    const char *q = end;
    if (q != last && *q == '(') {
      ++q;
      while (q != last && (is_digit(*q) || (lower(*q) >= 'a' && lower(*q) <= 'z') || *q == '_')) ++q;
      if (q != last && *q == ')') end = q + 1;
    }
  } else {
    bool digits = false;
    while (end != last && is_digit(*end)) ++end, digits = true;
    if (end != last && *end == '.') {
      ++end;
      while (end != last && is_digit(*end)) ++end, digits = true;
    }
    if (!digits) return {first, errc::invalid_argument};
    if (fmt != chars_format::fixed && end != last && lower(*end) == 'e') {
      const char *q = end + 1;
      if (q != last && (*q == '+' || *q == '-')) ++q;
      if (q != last && is_digit(*q)) {
        while (q != last && is_digit(*q)) ++q;
        end = q;
      } else if (fmt == chars_format::scientific) {
        return {first, errc::invalid_argument};
      }
    } else if (fmt == chars_format::scientific) {
      return {first, errc::invalid_argument};
    }
  }
  const string text(first, end);
  errno = 0;
  char *stop = nullptr;
  const double v = strtod(text.c_str(), &stop);
  if (stop != text.c_str() + text.size()) return {first, errc::invalid_argument};
  if (errno == ERANGE) return {end, errc::result_out_of_range};
  value = v;
  return {end, errc{}};
}

inline to_chars_result to_chars(char *first, char *last, double value, chars_format fmt, int precision) {
  const char *spec = fmt == chars_format::fixed ? "%.*f" : fmt == chars_format::scientific ? "%.*e" : "%.*g";
  const int n = snprintf(nullptr, 0, spec, precision, value);
  if (n < 0 || n > last - first) return {last, errc::value_too_large};
  // snprintf writes a terminating NUL, which may not fit in [first, last).
  string text(static_cast<size_t>(n) + 1, '\0');
  snprintf(text.data(), text.size(), spec, precision, value);
  for (int i = 0; i < n; ++i) first[i] = text[static_cast<size_t>(i)];
  return {first + n, errc{}};
}

}  // namespace std

#endif
