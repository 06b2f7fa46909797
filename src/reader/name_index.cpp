// Name searches shared between regions of the file that may overlap.
#include "reader/name_index.h"

#include <cstring>

#include "core/alloc.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

// Answers repeated searches for one name, directly at first and from a sorted list of positions
// later. Each direct search charges its length to budget_; the first region that no longer fits
// sets listed_ for good and triggers the one listing pass. list_ok_ then says whether the arrays
// can be used: when memory ran out, searches go back to scanning, which costs time but changes no
// result. The text and the name are kept as pointers, so both must outlive the finder.
name_finder::name_finder(const u8 *t, i64 len, const char *name, i64 budget) noexcept
    : t_(t), len_(len), name_(name), n_(static_cast<i64>(std::strlen(name))), budget_(budget) {}

name_finder::~name_finder() { mem_free(pos_); }

i64 name_finder::find(i64 start, i64 end) noexcept {
  if (start < 0) return -1;
  if (end > len_) end = len_;
  if (!listed_) {
    if (end - start <= budget_) {
      // An empty or reversed region charges nothing; its negative length would otherwise raise the
      // budget.
      budget_ -= end > start ? end - start : 0;
      return find_name(t_, len_, start, end, name_);
    }
    listed_ = true;
    list_ok_ = true;
    i64 cap = 0;
    for (i64 a = find_name(t_, len_, 0, len_, name_); a >= 0; a = find_name(t_, len_, a + 1, len_, name_)) {
      if (count_ == cap) {
        i64 ncap = cap == 0 ? 64 : cap * 2;
        void *q = mem_realloc(pos_, static_cast<std::size_t>(ncap) * sizeof(i64));
        if (!q) {
          list_ok_ = false;
          break;
        }
        pos_ = static_cast<i64 *>(q);
        cap = ncap;
      }
      pos_[count_++] = a;
    }
  }
  if (!list_ok_) return find_name(t_, len_, start, end, name_);
  i64 lo = 0, hi = count_;
  while (lo < hi) {
    i64 mid = lo + (hi - lo) / 2;
    if (pos_[mid] < start)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The slash and the name must both fit: with a six-letter name at 100, end must be at least 107.
  // Later positions end further right, so only this one needs testing.
  if (lo < count_ && pos_[lo] + 1 + n_ <= end) return pos_[lo];
  return -1;
}

name_int_finder::name_int_finder(const u8 *t, i64 len, const char *name, i64 min_value, i64 budget) noexcept
    : t_(t), len_(len), name_(name), n_(static_cast<i64>(std::strlen(name))), min_(min_value), budget_(budget) {}

name_int_finder::~name_int_finder() {
  mem_free(pos_);
  mem_free(val_);
  mem_free(next_);
}

i64 name_int_finder::plain(i64 start, i64 end, i64 *at) const noexcept {
  for (i64 k = find_name(t_, len_, start, end, name_); k >= 0; k = find_name(t_, len_, k + 1, end, name_)) {
    i64 v = ref_at(t_, k + 1 + n_, end);
    if (v >= min_) {
      *at = k;
      return v;
    }
  }
  return -1;
}

void name_int_finder::list() noexcept {
  listed_ = true;
  i64 cap = 0;
  for (i64 a = find_name(t_, len_, 0, len_, name_); a >= 0; a = find_name(t_, len_, a + 1, len_, name_)) {
    if (count_ == cap) {
      i64 ncap = cap == 0 ? 64 : cap * 2;
      auto bytes = static_cast<std::size_t>(ncap) * sizeof(i64);
      void *p = mem_realloc(pos_, bytes);
      // Stored before val_ is grown, since the old block may already be gone if that second step
      // fails.
      if (p) pos_ = static_cast<i64 *>(p);
      void *v = p ? mem_realloc(val_, bytes) : nullptr;
      if (v) val_ = static_cast<i64 *>(v);
      if (!p || !v) return;
      cap = ncap;
    }
    pos_[count_] = a;
    val_[count_] = ref_at(t_, a + 1 + n_, len_);
    count_++;
  }
  next_ = static_cast<i64 *>(mem_alloc(static_cast<std::size_t>(count_ > 0 ? count_ : 1) * sizeof(i64)));
  if (!next_) return;
  i64 nxt = count_;
  // Filled backwards so that each entry inherits the answer behind it: with min_ 1, the values 5,
  // -1, 7, 0 give 0, 2, 2, 4, where 4 (count_) means none.
  for (i64 i = count_ - 1; i >= 0; i--) {
    if (val_[i] >= min_) nxt = i;
    next_[i] = nxt;
  }
  // Set last, so that each early return above leaves first() on plain().
  list_ok_ = true;
}

i64 name_int_finder::first(i64 start, i64 end, i64 *at) noexcept {
  i64 unused;
  if (!at) at = &unused;
  *at = -1;
  if (start < 0) return -1;
  if (end > len_) end = len_;
  if (!listed_) {
    if (end - start <= budget_) {
      budget_ -= end > start ? end - start : 0;
      return plain(start, end, at);
    }
    list();
  }
  if (!list_ok_) return plain(start, end, at);
  i64 lo = 0, hi = count_;
  while (lo < hi) {
    i64 mid = lo + (hi - lo) / 2;
    if (pos_[mid] < start)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= count_) return -1;
  i64 j = next_[lo];
  if (j < count_ && pos_[j] + 1 + n_ <= end) {
    *at = pos_[j];
    return val_[j];
  }
  return -1;
}

}  // namespace sx
