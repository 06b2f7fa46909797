// Putting a booklet at its path: a temporary file beside it, written piece
// by piece, renamed over the path once whole.
#pragma once

#include <cstdint>

#include "core/out_pieces.h"

namespace sx {

// A booklet on its way to its path. The pieces made so far may be written
// while the rest is still being made (output_put); nothing reaches the path
// itself before output_finish, and one that is never finished leaves no
// file behind. One thread at a time writes it.
struct output_file {
  output_file() = default;
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;
  // A temporary file not yet renamed is closed and removed.
  ~output_file();

  const char *shown = nullptr;  // the path as the caller gave it, for messages
  bool reasons = false;         // messages end with the system's reason
  bool in_place = false;        // a device or a pipe: written whole, at the end
  int fd = -1;
  char *tmp = nullptr;     // the temporary file's name
  char *target = nullptr;  // the file the path names, its links followed
  std::int64_t next = 0;   // the first piece not yet wholly written
  std::uint64_t skip = 0;  // the bytes of that piece already written
  bool failed = false;     // a write failed, with write_errno
  int write_errno = 0;
};

// Makes the temporary file for path (or, for a device or a pipe, only
// notes that it is written in place). 1, or 0 with a message naming the
// path; path must outlive f.
int output_open(const char *path, bool reasons, output_file &f) noexcept;

// Writes the pieces of data that f has not written yet. A failure is kept
// for output_finish to report; nothing is recorded here, so any thread may
// call it while the calling one does other work.
void output_put(output_file &f, const out_pieces &data) noexcept;

// Empties the file for other data, written from its start: a failed write
// before this is forgotten.
void output_restart(output_file &f) noexcept;

// Writes the rest of data, which must begin with every piece already
// written, and renames the finished file over the path. 1, or 0 with a
// message naming the path (the path then keeps what it had).
int output_finish(output_file &f, const out_pieces &data) noexcept;

// Puts a finished document at path: output_open, then output_finish. 1 on
// success, 0 with a message naming the path (and, with reasons, the
// system's reason).
int output_write(const char *path, const out_pieces &data, bool reasons) noexcept;

}  // namespace sx
