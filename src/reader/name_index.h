// Searching one name in many regions of the file that may overlap.
#pragma once

#include <cstdint>

namespace sx {

// find_name over regions [start, end) of the file text t (len bytes), for a
// name whose last byte is a word byte and regions whose end is len or the
// position of a whole-word keyword (the keyword's first byte can then never
// follow a name that ends at the region's end, so the region end never cuts
// a match that the whole file would not have). Plain searches are made
// while their total length stays within the budget; beyond it, the file's
// occurrences are listed once and each search is a halving lookup. Damaged
// files with thousands of nested dictionaries thus cost no more than one
// pass.
class name_finder {
 public:
  name_finder(const std::uint8_t *t, std::int64_t len, const char *name, std::int64_t budget) noexcept;
  ~name_finder();
  name_finder(const name_finder &) = delete;
  name_finder &operator=(const name_finder &) = delete;

  // find_name(t, len, start, end, name).
  std::int64_t find(std::int64_t start, std::int64_t end) noexcept;

 private:
  const std::uint8_t *t_;
  std::int64_t len_;
  const char *name_;
  std::int64_t n_;
  std::int64_t budget_;
  bool listed_ = false;
  bool list_ok_ = false;
  std::int64_t *pos_ = nullptr;
  std::int64_t count_ = 0;
};

// For keys whose value is an integer (/N, /First of object streams): the
// value behind the first occurrence of the name in [start, end) that is at
// least min_value, read by ref_at (the number of a reference, which the
// caller reads through) with the region end as limit; -1 when no occurrence has one. Same region rules and budget as
// name_finder. A value never depends on the region end under those rules
// (the keyword at the end is no white space and no digit, and cannot
// follow a digit), so in the listed mode every occurrence's value is read
// once, and the index of the next acceptable occurrence is kept beside it.
class name_int_finder {
 public:
  name_int_finder(const std::uint8_t *t, std::int64_t len, const char *name, std::int64_t min_value,
                  std::int64_t budget) noexcept;
  ~name_int_finder();
  name_int_finder(const name_int_finder &) = delete;
  name_int_finder &operator=(const name_int_finder &) = delete;

  // *at (when given) receives the slash of the occurrence whose value is
  // returned, -1 when there is none.
  std::int64_t first(std::int64_t start, std::int64_t end, std::int64_t *at = nullptr) noexcept;

 private:
  std::int64_t plain(std::int64_t start, std::int64_t end, std::int64_t *at) const noexcept;
  void list() noexcept;

  const std::uint8_t *t_;
  std::int64_t len_;
  const char *name_;
  std::int64_t n_;
  std::int64_t min_;
  std::int64_t budget_;
  bool listed_ = false;
  bool list_ok_ = false;
  std::int64_t *pos_ = nullptr;   // occurrences, in file order
  std::int64_t *val_ = nullptr;   // the value read behind each
  std::int64_t *next_ = nullptr;  // first index at or after i whose value is acceptable
  std::int64_t count_ = 0;
};

}  // namespace sx
