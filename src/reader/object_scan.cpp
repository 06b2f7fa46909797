// The object scan: every "N G obj" header of the file becomes a candidate,
// whatever the cross-reference data say, and the false ones (headers inside
// stream data, streams that are never closed) are filtered out afterwards.
//
// The searches behind each header (the balanced dictionary, the next
// "endobj" or "endstream") would run over the rest of the file for every
// header of a damaged or hostile file. The keyword positions are therefore
// collected once and looked up by halving, and the dictionary scans share
// their work through memo tables; every result is the one the plain search
// would give.
#include "reader/object_scan.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/work_pool.h"
#include "reader/name_index.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

namespace {

// Growable array of positions.
using i64vec = pod_list<i64>;

// Every whole-word occurrence of one keyword, in file order. Because the
// whole-word test of find_kw looks at the bytes around a hit and not at the
// search start, "the first hit at or after x" is the first listed position
// at or after x. Falls back to find_kw when the list cannot be stored.
struct kw_index {
  const u8 *t;
  i64 len;
  const char *kw;
  bool built = false;
  bool ok = false;
  i64vec pos;

  kw_index(const u8 *text, i64 n, const char *k) noexcept : t(text), len(n), kw(k) {}

  void build() noexcept {
    built = true;
    ok = true;
    i64 n = static_cast<i64>(std::strlen(kw));
    for (i64 at = find_kw(t, len, 0, kw); at >= 0; at = find_kw(t, len, at + n, kw)) {
      if (!pos.push(at)) {
        ok = false;
        return;
      }
    }
  }

  i64 next(i64 start) noexcept {
    if (!built) build();
    if (!ok) return find_kw(t, len, start, kw);
    if (start < 0) start = 0;
    // The scan asks in increasing order nearly always: walk on from the
    // last answer while that is short, halve otherwise.
    i64 lo, hi = pos.n;
    if (cursor <= pos.n && (cursor == 0 || pos.p[cursor - 1] < start)) {
      lo = cursor;
      i64 stop = lo + 8 < pos.n ? lo + 8 : pos.n;
      while (lo < stop && pos.p[lo] < start) lo++;
      if (lo < stop || lo == pos.n) hi = lo;
    } else {
      lo = 0;
    }
    while (lo < hi) {
      i64 mid = lo + (hi - lo) / 2;
      if (pos.p[mid] < start)
        lo = mid + 1;
      else
        hi = mid;
    }
    cursor = lo;
    return lo < pos.n ? pos.p[lo] : -1;
  }
  i64 cursor = 0;  // index of the last answer
};

// Open-addressing map from non-negative keys to values.
struct pos_map {
  i64 *keys = nullptr;  // -1 marks a free slot
  i64 *vals = nullptr;
  i64 cap = 0;
  i64 count = 0;

  pos_map() = default;
  pos_map(const pos_map &) = delete;
  pos_map &operator=(const pos_map &) = delete;
  ~pos_map() {
    mem_free(keys);
    mem_free(vals);
  }

  static std::uint64_t slot_of(i64 k, i64 cap) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull;
    return (h >> 17) & static_cast<std::uint64_t>(cap - 1);
  }

  bool get(i64 k, i64 *v) const noexcept {
    if (cap == 0) return false;
    for (std::uint64_t s = slot_of(k, cap);; s = (s + 1) & static_cast<std::uint64_t>(cap - 1)) {
      if (keys[s] == k) {
        *v = vals[s];
        return true;
      }
      if (keys[s] < 0) return false;
    }
  }

  bool grow() noexcept {
    i64 ncap = cap == 0 ? 1024 : cap * 2;
    auto *nk = static_cast<i64 *>(mem_alloc(static_cast<std::size_t>(ncap) * sizeof(i64)));
    auto *nv = static_cast<i64 *>(mem_alloc(static_cast<std::size_t>(ncap) * sizeof(i64)));
    if (!nk || !nv) {
      mem_free(nk);
      mem_free(nv);
      return false;
    }
    for (i64 i = 0; i < ncap; i++) nk[i] = -1;
    for (i64 i = 0; i < cap; i++) {
      if (keys[i] < 0) continue;
      std::uint64_t s = slot_of(keys[i], ncap);
      while (nk[s] >= 0) s = (s + 1) & static_cast<std::uint64_t>(ncap - 1);
      nk[s] = keys[i];
      nv[s] = vals[i];
    }
    mem_free(keys);
    mem_free(vals);
    keys = nk;
    vals = nv;
    cap = ncap;
    return true;
  }

  // A value that cannot be stored is simply not remembered.
  void put(i64 k, i64 v) noexcept {
    if ((count + 1) * 2 > cap && !grow()) return;
    std::uint64_t s = slot_of(k, cap);
    while (keys[s] >= 0 && keys[s] != k) s = (s + 1) & static_cast<std::uint64_t>(cap - 1);
    if (keys[s] < 0) count++;
    keys[s] = k;
    vals[s] = v;
  }
};

// Bytes that matter to the dictionary scan.
struct special_table {
  bool v[256];
};
constexpr special_table make_special() {
  special_table s{};
  s.v[static_cast<unsigned char>('<')] = true;
  s.v[static_cast<unsigned char>('>')] = true;
  s.v[static_cast<unsigned char>('(')] = true;
  return s;
}
constexpr special_table kSpecial = make_special();

// dict_stream_kw with shared work.
//
// The scan's next step depends only on the position, never on the depth
// counter: from any position the scan follows one fixed chain of "tokens"
// ("<<", ">>", a literal string, any other byte). Depth changes only at the
// pairs, and the scan ends at the first ">>" that brings it back to 0. So
// the scan from pos is: find the first "<<" at which the depth goes from 0
// to 1 (first_open), then the ">>" that matches it (close_of). Both are
// defined through the next pair on the chain (next_pair) and the end of a
// literal string (string_end), and each of the four is remembered per
// position, so that scans meeting the same structure reuse it. Nesting is
// handled with explicit stacks: a hostile file may nest without end.
class dict_scanner {
 public:
  dict_scanner(const u8 *t, i64 len) noexcept : t_(t), len_(len) {}

  // The scan's result, or -2 when memory ran out.
  i64 scan(i64 pos) noexcept {
    if (pos < 0) pos = 0;
    i64 a = first_open(pos);
    if (a == kNoMem) return kNoMem;
    if (a < 0) return -1;
    i64 c = close_of(a);
    if (c == kNoMem) return kNoMem;
    if (c < 0) return -1;
    i64 s = skip_ws(t_, c + 2, len_);
    return kw_at(t_, s, len_, "stream") ? s : -1;
  }

  static constexpr i64 kNoMem = -2;

 private:
  enum kind : i64 { kPair = 0, kClose = 1, kBack = 2, kString = 3 };
  static i64 key(i64 pos, kind k) noexcept { return pos * 4 + k; }

  struct frame {
    i64 origin;  // the pair this frame answers for, -1 for the bottom frame
    i64 cur;     // where its walk stands
  };

  bool push(i64 origin, i64 cur) noexcept {
    if (depth_ == cap_) {
      i64 ncap = cap_ == 0 ? 64 : cap_ * 2;
      void *q = mem_realloc(stack_, static_cast<std::size_t>(ncap) * sizeof(frame));
      if (!q) return false;
      stack_ = static_cast<frame *>(q);
      cap_ = ncap;
    }
    stack_[depth_++] = frame{origin, cur};
    return true;
  }

  // Position just past the literal string opening at s (s + 1 < len), or -1
  // when the scan would give up inside it. A nested "(" whose own end is
  // known is jumped over: the count returns to its level exactly there.
  i64 string_end(i64 s) noexcept {
    i64 v;
    if (memo_.get(key(s, kString), &v)) return v;
    i64 q = s + 1;
    i64 nest = 1;
    i64 r;
    for (;;) {
      u8 c = t_[q];
      if (c == '(' && memo_.get(key(q, kString), &v)) {
        if (v < 0) {
          r = -1;
          break;
        }
        q = v;
        continue;
      }
      q += c == '\\' ? 2 : 1;
      if (q >= len_) {
        r = -1;
        break;
      }
      if (c == '(') {
        nest++;
      } else if (c == ')') {
        if (--nest == 0) {
          r = q;
          break;
        }
      }
    }
    memo_.put(key(s, kString), r);
    return r;
  }

  // The first "<<" or ">>" on the chain from x0, or -1 when the scan ends
  // or gives up first. A walk that lands on the start of an earlier walk
  // takes that walk's answer.
  i64 next_pair(i64 x0) noexcept {
    i64 v;
    if (memo_.get(key(x0, kPair), &v)) return v;
    i64 x = x0;
    i64 r;
    for (;;) {
      while (x < len_ && !kSpecial.v[t_[x]]) x++;
      if (x >= len_) {
        r = -1;
        break;
      }
      u8 c = t_[x];
      if (x + 1 >= len_) {
        r = -1;
        break;
      }
      if (c == '(') {
        i64 e = string_end(x);
        if (e < 0) {
          r = -1;
          break;
        }
        x = e;
        continue;
      }
      if (t_[x + 1] == c) {
        r = x;
        break;
      }
      if (x != x0 && c == '<' && memo_.get(key(x, kPair), &v)) {
        r = v;
        break;
      }
      x++;
    }
    memo_.put(key(x0, kPair), r);
    return r;
  }

  // Marks every pending frame as failed.
  void fail_all(kind k) noexcept {
    for (i64 i = 0; i < depth_; i++)
      if (stack_[i].origin >= 0) memo_.put(key(stack_[i].origin, k), -1);
    depth_ = 0;
  }

  // The ">>" matching the "<<" at y0 (depth back to where it was before
  // y0), or -1.
  i64 close_of(i64 y0) noexcept {
    i64 v;
    if (memo_.get(key(y0, kClose), &v)) return v;
    depth_ = 0;
    if (!push(y0, y0 + 2)) return kNoMem;
    for (;;) {
      frame &f = stack_[depth_ - 1];
      i64 tok = next_pair(f.cur);
      if (tok < 0) {
        fail_all(kClose);
        return -1;
      }
      if (t_[tok] == '>') {
        memo_.put(key(f.origin, kClose), tok);
        if (--depth_ == 0) return tok;
        stack_[depth_ - 1].cur = tok + 2;
      } else if (memo_.get(key(tok, kClose), &v)) {
        if (v < 0) {
          fail_all(kClose);
          return -1;
        }
        f.cur = v + 2;
      } else if (!push(tok, tok + 2)) {
        depth_ = 0;
        return kNoMem;
      }
    }
  }

  // The first "<<" on the chain from x0 at which the depth, counted from
  // 0 at x0, goes from 0 to 1; -1 if none. A ">>" on the way sends the
  // depth below 0; the "<<" that brings it back (remembered per ">>") is
  // found by a frame of its own.
  i64 first_open(i64 x0) noexcept {
    i64 v;
    depth_ = 0;
    if (!push(-1, x0)) return kNoMem;
    for (;;) {
      frame &f = stack_[depth_ - 1];
      i64 tok = next_pair(f.cur);
      if (tok < 0) {
        fail_all(kBack);
        return -1;
      }
      if (t_[tok] == '<') {
        if (f.origin >= 0) memo_.put(key(f.origin, kBack), tok);
        if (--depth_ == 0) return tok;
        stack_[depth_ - 1].cur = tok + 2;
      } else if (memo_.get(key(tok, kBack), &v)) {
        if (v < 0) {
          fail_all(kBack);
          return -1;
        }
        f.cur = v + 2;
      } else if (!push(tok, tok + 2)) {
        depth_ = 0;
        return kNoMem;
      }
    }
  }

 public:
  ~dict_scanner() { mem_free(stack_); }
  dict_scanner(const dict_scanner &) = delete;
  dict_scanner &operator=(const dict_scanner &) = delete;

 private:
  const u8 *t_;
  i64 len_;
  pos_map memo_;
  frame *stack_ = nullptr;
  i64 depth_ = 0;
  i64 cap_ = 0;
};

constexpr i64 kOverBudget = -3;

// dict_stream_kw that gives up (kOverBudget) once it has looked at *budget
// bytes, charging what it looked at to *budget.
i64 budgeted_dict_stream_kw(const u8 *t, i64 len, i64 pos, i64 *budget) noexcept {
  i64 depth = 0;
  i64 p = pos < 0 ? 0 : pos;
  i64 start = p;
  i64 stop = *budget < len - p ? p + *budget : len;  // bytes we may look at
  auto charge = [&](i64 at) { *budget -= at - start + 1; };
  while (p < len) {
    if (p >= stop) {
      charge(p);
      return kOverBudget;
    }
    std::uint8_t b = t[p];
    if (b == '<') {
      if (p + 1 >= len) break;
      if (t[p + 1] == '<') {
        depth++;
        p += 2;
      } else {
        p++;
      }
    } else if (b == '>') {
      if (p + 1 >= len) break;
      if (t[p + 1] == '>') {
        if (--depth == 0) {
          i64 s = skip_ws(t, p + 2, len);
          charge(s);
          return kw_at(t, s, len, "stream") ? s : -1;
        }
        p += 2;
      } else {
        p++;
      }
    } else if (b == '(') {
      if (p + 1 >= len) break;
      i64 nest = 1;
      i64 q = p + 1;
      for (;;) {
        if (q >= stop) {
          charge(q);
          return kOverBudget;
        }
        std::uint8_t c = t[q];
        q += c == '\\' ? 2 : 1;
        if (q >= len) {
          charge(len);
          return -1;
        }
        if (c == '(')
          nest++;
        else if (c == ')')
          nest--;
        if (nest == 0) break;
      }
      p = q;
    } else {
      p++;
    }
  }
  charge(p < len ? p : len);
  return -1;
}

// One accepted header of stage 1.
struct header {
  i64 num;
  i64 h;  // first digit of the object number
  i64 p;  // the keyword "obj"
  i64 b;  // first byte after "obj" and white space
};

struct header_list {
  header *items = nullptr;
  i64 n = 0;
  i64 cap = 0;

  header_list() = default;
  header_list(const header_list &) = delete;
  header_list &operator=(const header_list &) = delete;
  ~header_list() { mem_free(items); }

  bool push(const header &x) noexcept {
    if (n == cap) {
      i64 ncap = cap == 0 ? 256 : cap * 2;
      void *q = mem_realloc(items, static_cast<std::size_t>(ncap) * sizeof(header));
      if (!q) return false;
      items = static_cast<header *>(q);
      cap = ncap;
    }
    items[n++] = x;
    return true;
  }
};

// The header test for an "obj" keyword at p (p + 3 < len). Fills *num
// with the object number (saturated when absurdly long) and *h with the
// position of its first digit.
bool header_at(const u8 *t, i64 p, i64 *num, i64 *h_out) noexcept {
  if (p < 2) return false;
  i64 q = p - 1;
  while (q > 0 && is_space_c(t[q])) q--;
  if (q == 0) return false;  // only white space down to position 1
  if (!is_digit(t[q])) return false;
  i64 g = q;
  while (g > 0 && is_digit(t[g - 1])) g--;
  if (g == 0) return false;
  i64 k = g - 1;
  if (k == 0) return false;
  i64 r = k;
  while (r >= 1 && is_space_c(t[r])) r--;
  i64 h;
  if (r == 0) {
    if (!is_digit(t[0])) return false;
    h = 0;
  } else {
    if (!is_digit(t[r])) return false;
    h = r;
    while (h > 0 && is_digit(t[h - 1])) h--;
    if (h > 0 && is_word(t[h - 1])) return false;
  }
  i64 v = 0;
  for (i64 i = h; i <= r; i++) {
    i64 dgt = t[i] - '0';
    v = v > (INT64_MAX - dgt) / 10 ? INT64_MAX : v * 10 + dgt;
  }
  if (v < 1) return false;
  *num = v;
  *h_out = h;
  return true;
}

// Calls on_header(header) for every accepted header and on_end(position)
// for every keyword "endobj" whose "j" lies in [from, to) (from at least
// 2), in file order: both keywords end in "obj", so one search for their
// rarest byte finds them all. The tests may read bytes outside the range.
template <class OnHeader, class OnEnd>
void each_hit(const u8 *t, i64 len, i64 from, i64 to, OnHeader &&on_header, OnEnd &&on_end) noexcept {
  for (i64 x = from; x < to;) {
    const void *hit = std::memchr(t + x, 'j', static_cast<std::size_t>(to - x));
    if (!hit) break;
    x = static_cast<const u8 *>(hit) - t;
    i64 p = x - 2;
    x++;
    if (t[p] != 'o' || t[p + 1] != 'b') continue;
    bool end_ok = p + 3 == len || !is_word(t[p + 3]);
    if (!end_ok) continue;
    if (p == 0 || !is_word(t[p - 1])) {
      // The keyword "obj"; a header needs a byte after it.
      if (p > len - 4) continue;
      header h;
      if (!header_at(t, p, &h.num, &h.h)) continue;
      h.p = p;
      h.b = skip_ws(t, p + 3, len);
      on_header(h);
    } else if (p >= 3 && t[p - 3] == 'e' && t[p - 2] == 'n' && t[p - 1] == 'd') {
      i64 e = p - 3;
      if (e == 0 || !is_word(t[e - 1])) on_end(e);
    }
  }
}

// Calls f(header) for every accepted header, in file order. The same pass
// lists the keyword "endobj" into endobj when that index is not built yet.
template <class F>
void each_header(const u8 *t, i64 len, kw_index &endobj, F &&f) noexcept {
  if (len < 3) return;
  bool list_endobj = !endobj.built;
  if (list_endobj) {
    endobj.built = true;
    endobj.ok = true;
  }
  each_hit(t, len, 2, len, f, [&](i64 e) {
    if (list_endobj && endobj.ok && !endobj.pos.push(e)) endobj.ok = false;
  });
}

// First byte of the stream data behind the keyword "stream" at s.
i64 data_start_of(const u8 *t, i64 len, i64 s) noexcept {
  if (s + 6 >= len) return s + 6;
  i64 q = s + 6;
  while (q < len && (t[q] == ' ' || t[q] == '\t')) q++;
  if (q < len && t[q] == '\n') return q + 1;
  if (q < len && t[q] == '\r') return (q + 1 < len && t[q + 1] == '\n') ? q + 2 : q + 1;
  return s + 7;
}

struct keywords {
  kw_index endobj, endstream, xref, trailer;
  keywords(const u8 *t, i64 len) noexcept
      : endobj(t, len, "endobj"), endstream(t, len, "endstream"), xref(t, len, "xref"), trailer(t, len, "trailer") {}
};

// Stage 1 for one header. dict_kw is the dict_stream_kw result at x.b
// (only read when the body opens with '<').
void add_candidate(doc &d, keywords &kw, const header &x, i64 dict_kw) noexcept {
  const u8 *t = d.data;
  i64 len = d.len;
  obj_entry e;
  e.num = x.num;
  e.hdr_pos = x.h;
  bool has_dict = x.b < len && t[x.b] == '<';
  i64 eo;
  if (has_dict) {
    e.dict_pos = x.b;
    if (dict_kw >= 0) {
      e.has_stream = 1;
      e.stream_pos = dict_kw;
      e.data_start = data_start_of(t, len, dict_kw);
      objvec_push(d.objs, e);
      return;
    }
    eo = kw.endobj.next(x.b);
  } else {
    eo = kw.endobj.next(x.p + 3);
  }
  if (eo < 0) {
    if (!has_dict) return;
    i64 xr = kw.xref.next(x.p + 3);
    i64 tr = kw.trailer.next(x.p + 3);
    eo = xr < 0 ? tr : (tr < 0 || xr < tr ? xr : tr);
    if (eo < 0) return;
  }
  e.endobj_pos = eo;
  objvec_push(d.objs, e);
}

// The least bytes of a part of the search below, when a test has set it
// (0: kScanPartBytes).
std::atomic<i64> g_part_bytes{0};

// The headers and the "endobj" list of stage 1 found on the pool's threads:
// the file is cut into parts, each part's finds are counted, and then
// written where the search in file order would put them, into lists
// allocated here at their exact length. Every allocation is made on the
// calling thread. False, with hl and endobj untouched, when the file is
// too small to be worth it or memory ran out, and when a part finds other
// than it counted (the file changed under its mapping): the caller then
// searches alone.
bool headers_side_by_side(const u8 *t, i64 len, work_pool &pool, kw_index &endobj, header_list &hl) noexcept {
  constexpr i64 kMaxParts = 2 * kMaxPoolThreads;
  const i64 given = g_part_bytes.load(std::memory_order_relaxed);
  const i64 least = given > 0 ? given : kScanPartBytes;
  i64 parts = 2 * static_cast<i64>(pool.threads());
  if (parts > (len - 2) / least) parts = (len - 2) / least;
  if (parts > kMaxParts) parts = kMaxParts;
  if (parts < 2 || endobj.built) return false;
  i64 from[kMaxParts + 1];
  for (i64 i = 0; i <= parts; ++i) from[i] = 2 + (len - 2) * i / parts;
  i64 n_head[kMaxParts] = {}, n_end[kMaxParts] = {};
  pool.each(parts, [&](i64 i) noexcept {
    each_hit(t, len, from[i], from[i + 1], [&](const header &) noexcept { ++n_head[i]; },
             [&](i64) noexcept { ++n_end[i]; });
  });
  i64 at_head[kMaxParts + 1] = {}, at_end[kMaxParts + 1] = {};
  for (i64 i = 0; i < parts; ++i) {
    at_head[i + 1] = at_head[i] + n_head[i];
    at_end[i + 1] = at_end[i] + n_end[i];
  }
  const i64 heads = at_head[parts], ends = at_end[parts];
  mem_ptr<header> hs(static_cast<header *>(mem_alloc(static_cast<std::size_t>(heads > 0 ? heads : 1) * sizeof(header))));
  mem_ptr<i64> es(static_cast<i64 *>(mem_alloc(static_cast<std::size_t>(ends > 0 ? ends : 1) * sizeof(i64))));
  if (!hs || !es) return false;
  std::atomic<bool> same{true};
  pool.each(parts, [&](i64 i) noexcept {
    i64 h = at_head[i], e = at_end[i];
    each_hit(
        t, len, from[i], from[i + 1],
        [&](const header &x) noexcept {
          if (h < at_head[i + 1]) hs.get()[h] = x;
          ++h;
        },
        [&](i64 pos) noexcept {
          if (e < at_end[i + 1]) es.get()[e] = pos;
          ++e;
        });
    if (h != at_head[i + 1] || e != at_end[i + 1]) same.store(false, std::memory_order_relaxed);
  });
  if (!same.load(std::memory_order_relaxed)) return false;
  hl.items = hs.release();
  hl.n = heads;
  hl.cap = heads > 0 ? heads : 1;
  endobj.built = true;
  endobj.ok = true;
  endobj.pos.p = es.release();
  endobj.pos.n = ends;
  endobj.pos.cap = ends > 0 ? ends : 1;
  return true;
}

// Stage 1. Also builds the "endobj" list on the way.
void stage_headers(doc &d, keywords &kw, work_pool *pool) noexcept {
  const u8 *t = d.data;
  i64 len = d.len;
  header_list hl;
  bool listed = true;
  if (!pool || len < 3 || !headers_side_by_side(t, len, *pool, kw.endobj, hl)) {
    each_header(t, len, kw.endobj, [&](const header &x) {
      if (listed && !hl.push(x)) listed = false;
    });
  }
  if (listed) {
    // The dictionary scans of all headers at once, sharing their work.
    i64 m = 0;
    for (i64 i = 0; i < hl.n; i++)
      if (hl.items[i].b < len && t[hl.items[i].b] == '<') m++;
    mem_ptr<i64> starts(static_cast<i64 *>(mem_alloc(static_cast<std::size_t>(m > 0 ? m : 1) * sizeof(i64))));
    mem_ptr<i64> res(static_cast<i64 *>(mem_alloc(static_cast<std::size_t>(m > 0 ? m : 1) * sizeof(i64))));
    if (starts && res) {
      i64 j = 0;
      for (i64 i = 0; i < hl.n; i++)
        if (hl.items[i].b < len && t[hl.items[i].b] == '<') starts.get()[j++] = hl.items[i].b;
      // Sound files have disjoint dictionaries: plain scans cost about the
      // file's size once; more than twice that means overlapping scans.
      if (dict_stream_kw_many(t, len, starts.get(), m, res.get(), 2 * len + 65536)) {
        j = 0;
        for (i64 i = 0; i < hl.n; i++) {
          const header &x = hl.items[i];
          bool has_dict = x.b < len && t[x.b] == '<';
          add_candidate(d, kw, x, has_dict ? res.get()[j++] : -1);
        }
        return;
      }
    }
  }
  // Short of memory: one plain dictionary scan per header.
  each_header(t, len, kw.endobj, [&](const header &x) {
    bool has_dict = x.b < len && t[x.b] == '<';
    add_candidate(d, kw, x, has_dict ? dict_stream_kw(t, len, x.b) : -1);
  });
}

// Finding the first candidate with a number, in list order, for indirect
// stream lengths: a table of (number, position) pairs sorted once.
struct num_pos {
  i64 num;
  i64 pos;
};

int num_pos_cmp(const void *a, const void *b) noexcept {
  const auto *x = static_cast<const num_pos *>(a);
  const auto *y = static_cast<const num_pos *>(b);
  if (x->num != y->num) return x->num < y->num ? -1 : 1;
  if (x->pos != y->pos) return x->pos < y->pos ? -1 : 1;
  return 0;
}

struct first_finder {
  const objvec &v;
  bool built = false;
  mem_ptr<num_pos> table;

  explicit first_finder(const objvec &objs) noexcept : v(objs) {}

  const obj_entry *find(i64 num) noexcept {
    if (!built) {
      built = true;
      if (v.count > 0) {
        table.reset(static_cast<num_pos *>(mem_alloc(static_cast<std::size_t>(v.count) * sizeof(num_pos))));
        if (table) {
          for (std::int32_t i = 0; i < v.count; i++) table.get()[i] = num_pos{v.items[i].num, i};
          std::qsort(table.get(), static_cast<std::size_t>(v.count), sizeof(num_pos), num_pos_cmp);
        }
      }
    }
    if (!table) return objvec_find(v, num);
    i64 lo = 0, hi = v.count;
    while (lo < hi) {
      i64 mid = lo + (hi - lo) / 2;
      if (table.get()[mid].num < num)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < v.count && table.get()[lo].num == num) return &v.items[table.get()[lo].pos];
    return nullptr;
  }
};

// The integer held by a plain object: "N G obj value", or -1.
i64 plain_value(const u8 *t, i64 len, const obj_entry &c) noexcept {
  i64 v = -1;
  return header_int(t, len, c.hdr_pos, &v) ? v : -1;
}

// End of the run of isspace bytes at q. Remembers the last run, so streams
// whose lengths all point into one long run do not walk it again each.
struct space_runs {
  i64 from = -1, to = -1;  // [from, to) known to be white, to at a non-white byte or len
  i64 end_of(const u8 *t, i64 len, i64 q) noexcept {
    if (q >= from && q < to) return to;
    i64 r = q;
    while (r < len && is_space_c(t[r])) {
      if (r == from) {
        r = to;
        break;
      }
      r++;
    }
    if (r > q) {
      from = q;
      to = r;
    }
    return r;
  }
};

// The /Length of the stream e as the dictionary writes it: *direct, or
// *ref for a length given by reference (both -1 when there is none).
template <class Lengths>
void stream_length(const u8 *t, const obj_entry &e, Lengths &&find, i64 *direct, i64 *ref) noexcept {
  i64 dead = -1;
  *direct = -1;
  *ref = -1;
  for (i64 b = find(e.dict_pos, e.stream_pos); b >= 0; b = find(b + 1, e.stream_pos))
    if (length_entry(t, e.stream_pos, b, &dead, direct, ref) != 0) break;
}

// Stage 2 for one stream: where its data end, given its length L (-1 when
// unknown), and the "endobj" after them. space_end(q) is the end of the
// run of isspace bytes at q; next_endstream and next_endobj are the first
// whole-word keyword at or after a position, or -1.
template <class SpaceEnd, class NextEndstream, class NextEndobj>
void stream_extent(const u8 *t, i64 len, obj_entry &e, i64 L, SpaceEnd &&space_end, NextEndstream &&next_endstream,
                   NextEndobj &&next_endobj) noexcept {
  i64 ds = e.data_start;
  i64 end = -1;
  if (L >= 0 && L <= len - ds) {
    i64 q = space_end(ds + L);
    if (q + 8 < len && std::memcmp(t + q, "endstream", 9) == 0) end = ds + L;
  }
  if (end < 0) {
    i64 es = next_endstream(ds + 1);
    if (es < 0) {
      end = len;
    } else if (t[es - 1] == '\n') {
      end = (es - 1 > ds && t[es - 2] == '\r') ? es - 2 : es - 1;
    } else if (t[es - 1] == '\r') {
      end = es - 1;
    } else {
      end = es;
    }
  }
  if (end < ds) end = ds;
  e.data_end = end;
  e.endobj_pos = next_endobj(end + 1);
}

void stage_stream_extents(doc &d, keywords &kw) noexcept {
  const u8 *t = d.data;
  i64 len = d.len;
  first_finder finder(d.objs);
  space_runs runs;
  // parse_length, with the /Length search shared between dictionaries that
  // enclose one another (the stream keyword ends each region).
  name_finder lengths(t, len, "Length", 2 * len + 65536);
  for (std::int32_t i = 0; i < d.objs.count; i++) {
    obj_entry &e = d.objs.items[i];
    if (!e.has_stream) continue;
    i64 L = -1, R = -1;
    stream_length(t, e, [&](i64 from, i64 to) noexcept { return lengths.find(from, to); }, &L, &R);
    if (L == -1 && R >= 0) {
      const obj_entry *c = finder.find(R);
      if (c && !c->has_stream) L = plain_value(t, len, *c);
    }
    stream_extent(
        t, len, e, L, [&](i64 q) noexcept { return runs.end_of(t, len, q); },
        [&](i64 q) noexcept { return kw.endstream.next(q); }, [&](i64 q) noexcept { return kw.endobj.next(q); });
  }
}

// Removes the candidate at i: the last entry moves into its place.
void remove_at(objvec &v, std::int32_t i) noexcept {
  v.items[i] = v.items[v.count - 1];
  v.count--;
}

// Marks the filter leaves in container_pos (-1 for every candidate of the
// scan) until it removes what it marked.
constexpr i64 kInsideData = -2;  // the header lies in the data of a stream that counts
constexpr i64 kCounts = -3;      // a stream whose data hide the headers they hold

bool has_data(const obj_entry &e) noexcept { return e.has_stream && e.data_start >= 0 && e.data_start < e.data_end; }

// The stream data that hide headers are those of streams that are objects
// themselves: a header inside them is no object, and neither is the stream
// it may seem to open, whose data (measured by a /Length or an endstream
// that belong to nobody) may well reach past the stream that holds it. In
// file order (the order of stage 1), each candidate is marked inside or not
// by the counting streams before it.
//
// active is the furthest end of the data of counting streams that have
// begun at the header; pending, the counting streams whose data begin
// later (their dictionaries still run), a min-heap by start.
bool mark_inside_heap(objvec &v) noexcept {
  i64 m = 0;
  for (std::int32_t i = 0; i < v.count; i++)
    if (has_data(v.items[i])) m++;
  mem_ptr<sx_rng> heap(static_cast<sx_rng *>(mem_alloc(static_cast<std::size_t>(m > 0 ? m : 1) * sizeof(sx_rng))));
  if (!heap) return false;
  sx_rng *h = heap.get();
  i64 n = 0;
  i64 active = INT64_MIN;
  auto down = [h, &n](i64 k) noexcept {
    for (;;) {
      i64 c = 2 * k + 1;
      if (c >= n) return;
      if (c + 1 < n && h[c + 1].start < h[c].start) c++;
      if (h[k].start <= h[c].start) return;
      const sx_rng t = h[k];
      h[k] = h[c];
      h[c] = t;
      k = c;
    }
  };
  for (std::int32_t i = 0; i < v.count; i++) {
    obj_entry &e = v.items[i];
    while (n > 0 && h[0].start <= e.hdr_pos) {
      if (h[0].end > active) active = h[0].end;
      h[0] = h[--n];
      down(0);
    }
    if (e.hdr_pos < active) {
      e.container_pos = kInsideData;
    } else if (has_data(e)) {
      i64 k = n++;
      h[k] = sx_rng{e.data_start, e.data_end};
      while (k > 0 && h[(k - 1) / 2].start > h[k].start) {
        const sx_rng t = h[k];
        h[k] = h[(k - 1) / 2];
        h[(k - 1) / 2] = t;
        k = (k - 1) / 2;
      }
    }
  }
  return true;
}

// The same marks without memory: each header against every counting
// stream before it.
void mark_inside_plain(objvec &v) noexcept {
  for (std::int32_t i = 0; i < v.count; i++) {
    obj_entry &e = v.items[i];
    bool inside = false;
    for (std::int32_t j = 0; j < i && !inside; j++) {
      const obj_entry &o = v.items[j];
      inside = o.container_pos == kCounts && o.data_start <= e.hdr_pos && e.hdr_pos < o.data_end;
    }
    if (inside)
      e.container_pos = kInsideData;
    else if (has_data(e))
      e.container_pos = kCounts;
  }
}

void stage_filter(doc &d) noexcept {
  objvec &v = d.objs;
  if (!mark_inside_heap(v)) mark_inside_plain(v);
  std::int32_t i = 0;
  while (i < v.count) {
    obj_entry &e = v.items[i];
    bool drop = false;
    if (e.has_stream && e.endobj_pos == -1) {
      drop = true;
      d.cut_off = true;
    } else if (e.container_pos == kInsideData) {
      drop = true;
    }
    e.container_pos = -1;
    if (drop)
      remove_at(v, i);
    else
      i++;
  }
}

}  // namespace

bool object_extent(const u8 *t, i64 len, obj_entry &e, i64 length) noexcept {
  stream_extent(
      t, len, e, length,
      [&](i64 at) noexcept {
        while (at < len && is_space_c(t[at])) at++;
        return at;
      },
      [&](i64 from) noexcept { return find_kw(t, len, from, "endstream"); },
      [&](i64 from) noexcept { return find_kw(t, len, from, "endobj"); });
  // A stream never closed is dropped by the scan.
  return e.endobj_pos >= 0;
}

bool object_at(const u8 *t, i64 len, i64 hdr, i64 num, bool extent, obj_entry *out, i64 *length_ref) noexcept {
  *length_ref = -1;
  if (hdr < 0 || hdr >= len || !is_digit(t[hdr]) || (hdr > 0 && is_word(t[hdr - 1]))) return false;
  // Forward to the keyword: the number, white space, the generation, white
  // space, "obj"; the scan's own test then decides from the keyword back.
  i64 p = hdr;
  while (p < len && is_digit(t[p])) p++;
  i64 q = p;
  while (q < len && is_space_c(t[q])) q++;
  if (q == p || q >= len || !is_digit(t[q])) return false;
  while (q < len && is_digit(t[q])) q++;
  p = q;
  while (p < len && is_space_c(t[p])) p++;
  if (p == q || p > len - 4 || t[p] != 'o' || t[p + 1] != 'b' || t[p + 2] != 'j' || is_word(t[p + 3])) return false;
  header x;
  if (!header_at(t, p, &x.num, &x.h) || x.h != hdr || x.num != num) return false;
  x.p = p;
  x.b = skip_ws(t, p + 3, len);
  obj_entry e;
  e.num = x.num;
  e.hdr_pos = x.h;
  const bool has_dict = x.b < len && t[x.b] == '<';
  auto endobj_at = [&](i64 from) noexcept { return find_kw(t, len, from, "endobj"); };
  if (has_dict) {
    e.dict_pos = x.b;
    const i64 s = dict_stream_kw(t, len, x.b);
    if (s >= 0) {
      e.has_stream = 1;
      e.stream_pos = s;
      e.data_start = data_start_of(t, len, s);
      if (extent) {
        i64 L = -1;
        stream_length(t, e, [&](i64 from, i64 to) noexcept { return find_name(t, len, from, to, "Length"); }, &L,
                      length_ref);
        *out = e;
        return *length_ref >= 0 || object_extent(t, len, *out, L);
      }
      *out = e;
      return true;
    }
  }
  i64 eo = endobj_at(has_dict ? x.b : x.p + 3);
  if (eo < 0) {
    if (!has_dict) return false;
    i64 xr = find_kw(t, len, x.p + 3, "xref");
    i64 tr = find_kw(t, len, x.p + 3, "trailer");
    eo = xr < 0 ? tr : (tr < 0 || xr < tr ? xr : tr);
    if (eo < 0) return false;
  }
  e.endobj_pos = eo;
  *out = e;
  return true;
}

bool dict_stream_kw_many(const u8 *t, i64 len, const i64 *starts, i64 n, i64 *out, i64 plain_budget) noexcept {
  dict_scanner sc(t, len);
  i64 budget = plain_budget;
  // Later scans first: an earlier scan that runs into a later header's
  // dictionary then finds its work done.
  for (i64 i = n - 1; i >= 0; i--) {
    i64 r = kOverBudget;
    if (budget > 0) r = budgeted_dict_stream_kw(t, len, starts[i], &budget);
    if (r == kOverBudget) {
      budget = 0;
      r = sc.scan(starts[i]);
      if (r == dict_scanner::kNoMem) return false;
    }
    out[i] = r;
  }
  return true;
}

void object_scan_set_part_bytes(std::int64_t n) noexcept { g_part_bytes.store(n > 0 ? n : 0, std::memory_order_relaxed); }

void object_scan(doc &d, work_pool *pool) noexcept {
  if (!d.data || d.len <= 0) return;
  keywords kw(d.data, d.len);
  stage_headers(d, kw, pool);
  stage_stream_extents(d, kw);
  stage_filter(d);
}

}  // namespace sx
