// The last-error text and the one routine that records a failure.
#pragma once

namespace sx {

// Formats a message into the calling thread's last-error text (printf
// style, cut to 1023 bytes), replacing what was there. Never allocates.
void set_error(const char *fmt, ...) noexcept
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The system's text for the error number e ("No such file or directory"),
// safe on any thread: written into buf (n bytes) or a constant.
const char *errno_text(int e, char *buf, unsigned long n) noexcept;

// Empties the calling thread's text.
void clear_error() noexcept;

// The calling thread's text (never null).
const char *error_text() noexcept;

// Counts messages recorded on this thread; a caller compares two readings
// to learn whether a routine it called recorded a message of its own.
unsigned long error_serial() noexcept;

}  // namespace sx
