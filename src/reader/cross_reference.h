// The cross-reference data of a file: its sections from the last
// "startxref" back along /Prev, classic tables and cross-reference streams
// alike, read for a loader that finds a few objects through them instead
// of scanning the whole file. Reading is strict: anything but a sound
// chain is refused, and the caller then scans.
#pragma once

#include <cstdint>

#include "core/bounds.h"
#include "core/doc.h"

namespace sx {

// One entry: type 0 free, 1 in use at offset a (generation b), 2 the
// member at header pair b of the object stream numbered a. Other types
// are kept as they are (they stand for null).
struct xref_entry {
  std::int64_t type = 0;
  std::int64_t a = 0;
  std::int64_t b = 0;
};

// A run of consecutive numbers from first, count entries long; at is the
// position of its first entry line in the file (tables) or its first row
// (streams).
struct xref_run {
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::int64_t at = 0;
};

struct xref_section {
  bool stream = false;
  xref_run *runs = nullptr;  // sorted by first, never overlapping
  std::int32_t nruns = 0;
  // A cross-reference stream's decoded rows and the widths of its fields.
  const std::uint8_t *rows = nullptr;
  std::uint8_t *owned = nullptr;  // the rows' block when decoding made one
  std::int64_t w[3] = {0, 0, 0};
};

// The chain, newest section first.
struct xref_chain {
  xref_section sec[kMaxXrefSections];
  std::int32_t n = 0;

  xref_chain() = default;
  xref_chain(const xref_chain &) = delete;
  xref_chain &operator=(const xref_chain &) = delete;
  ~xref_chain();
};

// The last whole-word "startxref" of the file t (len bytes), or -1.
std::int64_t last_startxref(const std::uint8_t *t, std::int64_t len) noexcept;

// Reads the chain of d's file. False when the file does not end with
// "startxref", its offset, "%%EOF" and white space; when the offset does
// not lead to a table or a cross-reference stream; a section cannot be read
// whole; /Prev loops or the chain is longer than kMaxXrefSections, a
// trailer names /XRefStm (a hybrid file, whose streams hold what its
// tables do not say) or /Encrypt, or memory runs out. A stream's decoding
// is not charged to d.decode_left.
bool xref_read(doc &d, xref_chain &x) noexcept;

// The entry of num in section s: 1 with *out when the section lists it, 0
// when it does not, -1 when its line is no entry.
int xref_lookup(const doc &d, const xref_section &s, std::int64_t num, xref_entry *out) noexcept;

// Entry k of run r of section s (k below the run's count): false when its
// line is no entry.
bool xref_entry_at(const doc &d, const xref_section &s, std::int32_t r, std::int64_t k, xref_entry *out) noexcept;

// A big-endian field of w bytes (at most eight) at p.
inline std::uint64_t xref_field(const std::uint8_t *p, std::int64_t w) noexcept {
  switch (w) {
    case 0:
      return 0;
    case 1:
      return p[0];
    case 2:
      return (std::uint64_t{p[0]} << 8) | p[1];
    case 3:
      return (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[1]} << 8) | p[2];
    default: {
      std::uint64_t v = 0;
      for (std::int64_t j = 0; j < w; j++) v = (v << 8) | p[j];
      return v;
    }
  }
}

// Row k of a cross-reference stream's decoded rows.
inline xref_entry xref_row(const xref_section &s, std::int64_t k) noexcept {
  const std::uint8_t *p = s.rows + k * (s.w[0] + s.w[1] + s.w[2]);
  // Eight bytes may hold more than an offset or a number can be.
  auto clamp = [](std::uint64_t v) noexcept {
    return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
  };
  xref_entry e;
  e.type = s.w[0] == 0 ? 1 : clamp(xref_field(p, s.w[0]));
  e.a = clamp(xref_field(p + s.w[0], s.w[1]));
  e.b = clamp(xref_field(p + s.w[0] + s.w[1], s.w[2]));
  return e;
}

// f(number, entry) for every entry of section s, run after run; false,
// and the walk ends, when an entry line is no entry.
template <class F>
bool xref_each(const doc &d, const xref_section &s, F &&f) noexcept {
  for (std::int32_t r = 0; r < s.nruns; r++) {
    const xref_run &run = s.runs[r];
    for (std::int64_t k = 0; k < run.count; k++) {
      xref_entry e;
      if (s.stream)
        e = xref_row(s, run.at + k);
      else if (!xref_entry_at(d, s, r, k, &e))
        return false;
      f(run.first + k, e);
    }
  }
  return true;
}

}  // namespace sx
