/*
 * Scans a region directly while the budget covers its length. The first search beyond that lists
 * the name's positions in the whole text, and later searches bisect the list. If the list cannot
 * grow, every later search scans again.
 */
#include "name_index.h"

#include <cstring>

#include "alloc.h"
#include "syntax.h"

namespace sx {

name_finder::name_finder(const u8 *t, i64 len, const char *name, i64 budget) noexcept
    : t_(t), len_(len), name_(name), n_(static_cast<i64>(std::strlen(name))), budget_(budget) {}

name_finder::~name_finder() { mem_free(pos_); }

i64 name_finder::find(i64 start, i64 end) noexcept {
  if (start < 0) return -1;
  if (end > len_) end = len_;
  if (!listed_) {
    if (end - start <= budget_) {
      budget_ -= end > start ? end - start : 0;
      return find_name(t_, len_, start, end, name_);
    }
    listed_ = true;
    list_ok_ = true;
    i64 cap = 0;
    // Restarting at a + 1 keeps the positions ascending, as the bisection needs.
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
  // The slash and the name must end by end: with n_ 6, a match at 10 needs end to be at least 17.
  if (lo < count_ && pos_[lo] + 1 + n_ <= end) return pos_[lo];
  return -1;
}

}  // namespace sx
