// Expanding compressed object streams: each stream's header pairs and
// member texts, decoded into blocks the document keeps.
#include "reader/object_streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/work_pool.h"
#include "filters/inflate.h"
#include "reader/name_index.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

namespace {

// One object stream decoded ahead of its turn, on another thread, into a
// buffer of cap bytes: the block, the decoder's result and the length it
// wrote. Its turn takes the block when the buffer it would choose then has
// the same size, which makes the outcome the one it would have had itself.
struct early_decode {
  std::int32_t entry = -1;  // index of the object stream in d.objs
  const std::uint8_t *raw = nullptr;
  std::int64_t raw_len = 0;
  std::int64_t cap = 0;
  std::uint8_t *blk = nullptr;  // from mem_alloc; null when not decoded ahead
  inflate_result r = inflate_result::bad_input;
  std::uint64_t n = 0;
  bool flate = false;
  bool ahead = false;  // to be decoded ahead into a block of cap bytes
};

// The first buffer size tried for raw_len bytes of Flate data: eight times
// the compressed size, capped by the call's decoding budget. One byte more
// than the budget lets the decoder see that output which fills the budget
// exactly is complete.
std::int64_t objstm_budget_cap(const doc &d) noexcept {
  return d.decode_left < kObjstmMaxCap ? d.decode_left + 1 : INT64_MAX;
}
std::int64_t objstm_first_cap(const doc &d, std::int64_t raw_len) noexcept {
  std::int64_t cap = 8 * raw_len + 64;
  const std::int64_t most = objstm_budget_cap(d);
  return cap > most ? most : cap;
}

// Decodes the stream data of one object stream into a fresh arena block.
// Returns the block (the last one of the arena) and its decoded length, or
// null when the stream cannot be used; a null result leaves the arena as it
// was, so a damaged stream costs no memory beyond the attempt itself.
// early, when given, is this stream decoded ahead; its block is taken or
// given back here.
std::uint8_t *objstm_decode(doc &d, const std::uint8_t *raw, std::int64_t raw_len, bool flate,
                            std::int64_t *out_len, early_decode *early) noexcept {
  // A block decoded ahead that this call does not take is given back
  // whichever way it returns.
  struct early_guard {
    early_decode *e;
    ~early_guard() {
      if (e && e->blk) {
        mem_free(e->blk);
        e->blk = nullptr;
      }
    }
  } guard{early};
  *out_len = 0;
  if (!flate) {
    // Unfiltered (or filtered with anything but Flate, which is read as if
    // it were plain): the bytes are used as they stand. A block of exactly
    // the raw size is enough; members point into it, never past it.
    std::uint8_t *blk = arena_alloc(d.arn, raw_len > 0 ? raw_len : 1);
    if (!blk) return nullptr;
    if (raw_len > 0) std::memcpy(blk, raw, static_cast<std::size_t>(raw_len));
    *out_len = raw_len;
    return blk;
  }
  // First guess eight times the compressed size; fourfold growth after that.
  // Only a run that filled its buffer can do better with a larger one: every
  // other failure (bad header, data cut short) repeats itself at any size,
  // so it ends the attempt at once.
  // The call's decoding budget caps the buffer too: a stream that would
  // decode past it is passed over like a damaged one.
  if (d.decode_left <= 0) {
    d.objstm_over_budget = true;
    return nullptr;
  }
  std::int64_t cap = objstm_first_cap(d, raw_len);
  for (;;) {
    // The decoder refuses buffers above its ceiling without reading a byte;
    // no need to allocate one to hear that.
    if (static_cast<std::uint64_t>(cap) > kInflateMaxCap) return nullptr;
    std::uint8_t *blk = nullptr;
    std::uint64_t n = 0;
    inflate_result r;
    if (early && early->blk && early->raw == raw && early->raw_len == raw_len && early->cap == cap &&
        arena_adopt(d.arn, early->blk)) {
      blk = early->blk;
      early->blk = nullptr;
      r = early->r;
      n = early->n;
    } else {
      blk = arena_alloc(d.arn, cap);
      if (!blk) return nullptr;
      r = inflate_decompress_ex(raw, static_cast<std::uint64_t>(raw_len), blk, static_cast<std::uint64_t>(cap), &n);
    }
    if (r == inflate_result::ok && static_cast<std::int64_t>(n) <= d.decode_left) {
      *out_len = static_cast<std::int64_t>(n);
      d.decode_left -= static_cast<std::int64_t>(n);
      // The guess can be far above the data (up to four times after a
      // retry, more for data that end early); the block stays for the
      // document's lifetime, so trim it while nothing points into it yet.
      if (static_cast<std::int64_t>(n) < cap / 2) {
        void *q = mem_realloc(blk, n ? static_cast<std::size_t>(n) : 1);
        if (q) {
          blk = static_cast<std::uint8_t *>(q);
          d.arn.blocks[d.arn.count - 1] = blk;
        }
      }
      return blk;
    }
    arena_drop_last(d.arn, blk);
    // The work of a failed attempt counts as well: a file of many streams
    // that each fill the buffer must run out of budget, not retry forever.
    const std::int64_t spent = r == inflate_result::output_full ? cap : static_cast<std::int64_t>(n);
    d.decode_left = spent < d.decode_left ? d.decode_left - spent : 0;
    if ((r == inflate_result::ok || r == inflate_result::output_full) && d.decode_left <= 0)
      d.objstm_over_budget = true;
    if (r != inflate_result::output_full || cap > kObjstmMaxCap || d.decode_left <= 0) return nullptr;
    cap = cap > objstm_budget_cap(d) / 4 ? objstm_budget_cap(d) : cap * 4;
  }
}

// The name searches of the walk. Dictionaries of stream candidates may
// enclose one another in a damaged file (each one's stretch then runs over
// all those inside it), so every search is shared between the stretches
// instead of run afresh over each: the walk stays linear however deep the
// nesting. Stretches end at a whole-word "stream" keyword or at the end of
// the file, as the shared searches require.
struct objstm_names {
  name_finder objstm;
  name_finder flate;
  name_int_finder count;  // the first positive /N
  name_int_finder first;  // the first non-negative /First
  objstm_names(const doc &d, std::int64_t budget) noexcept
      : objstm(d.data, d.len, "ObjStm", budget),
        flate(d.data, d.len, "FlateDecode", budget),
        count(d.data, d.len, "N", 1, budget),
        first(d.data, d.len, "First", 0, budget) {}
};

// The value of /N or /First found at the slash at (name_len bytes with the
// slash): v itself, unless the key's value is a reference, which is read
// through (the scan's candidates have no number table yet; it is built at
// the first reference met, for this walk alone).
std::int64_t through_ref(doc &d, std::int64_t v, std::int64_t at, std::int64_t name_len,
                         std::int64_t limit) noexcept {
  if (v < 0 || at < 0) return v;
  const value k = value_at(d.data, at + name_len, limit);
  if (!k.is(value_kind::ref)) return v;
  if (!d.first_of) doc_build_lookup(d);
  std::int64_t x = -1;
  return int_at(&d, d.data, k.start, limit, &x) ? x : -1;
}

// Whether entry e is an object stream to expand, and whether its data are
// Flate-encoded.
bool objstm_candidate(const doc &d, objstm_names &names, const obj_entry &e, bool *flate) noexcept {
  if (e.in_objstm || !e.has_stream || e.dict_pos < 0) return false;
  const std::int64_t limit = e.stream_pos > 0 ? e.stream_pos : d.len;
  if (names.objstm.find(e.dict_pos, limit) < 0) return false;
  if (e.data_start < 0 || e.data_end < e.data_start || e.data_end > d.len) return false;
  if (e.data_end - e.data_start > kObjstmMaxRaw) return false;
  *flate = names.flate.find(e.dict_pos, limit) >= 0;
  return true;
}

// read_int_adv for the integers of an object stream's header, nearly all
// a few plain digits after a space: those are read here without the
// checks for signs and overflow, anything else the general way. The
// result and the position are read_int_adv's either way.
inline std::int64_t header_int(const std::uint8_t *t, std::int64_t end, std::int64_t *pos) noexcept {
  const std::int64_t at = *pos;
  if (at >= 0 && at < end) {
    const std::int64_t p = skip_ws(t, at, end);
    std::int64_t q = p;
    std::int64_t v = 0;
    // Eighteen digits never overflow.
    while (q < end && q - p < 18 && is_digit(t[q])) v = v * 10 + (t[q++] - '0');
    if (q > p && !(q < end && is_digit(t[q]))) {
      *pos = q;
      return v;
    }
  }
  return read_int_adv(t, end, pos);
}

// The members that an object stream's decoded block of dlen bytes gives,
// with n and first its /N and /First: f(pair index, number, position of
// the text in the block, its length) for each, in header order. Nothing
// when the values are out of range, the header pairs cannot all be read
// or memory for them runs out.
template <class F>
void each_member(const std::uint8_t *blk, std::int64_t dlen, std::int64_t n, std::int64_t first, F &&f) noexcept {
  if (!(n >= 1 && n <= kObjstmMaxMembers && first >= 0 && first <= dlen)) return;
  mem_ptr<std::int64_t> nums(static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(n) * 8)));
  mem_ptr<std::int64_t> offs(static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(n) * 8)));
  if (!nums || !offs) return;
  std::int64_t pos = 0;
  for (std::int64_t i = 0; i < n; i++) {
    nums.get()[i] = header_int(blk, dlen, &pos);
    offs.get()[i] = header_int(blk, dlen, &pos);
    if (nums.get()[i] < 0 || offs.get()[i] < 0) return;
  }
  // Room for member text behind /First; members never reach past it.
  const std::int64_t body = dlen - first;
  for (std::int64_t i = 0; i < n; i++) {
    const std::int64_t off = offs.get()[i];
    std::int64_t mlen = i + 1 < n ? offs.get()[i + 1] - off : body - off;
    if (nums.get()[i] <= 0 || mlen < 1 || mlen > kObjstmMaxMemberLen) continue;
    // A member whose next offset points beyond the decoded data is cut
    // at the end of the data: its own start is sound, only the extent
    // is damaged, and the object usually ends well before. A member that
    // starts at or past the end has no text and is passed over.
    if (off >= body) continue;
    if (mlen > body - off) mlen = body - off;
    f(i, nums.get()[i], first + off, mlen);
  }
}

// Adds the members of the object stream e (a candidate); the entry is a
// copy because pushing members may move the candidate array.
void objstm_read(doc &d, objstm_names &names, const obj_entry e, bool flate, early_decode *early) noexcept {
  const std::int64_t limit = e.stream_pos > 0 ? e.stream_pos : d.len;
  const std::int64_t raw_len = e.data_end - e.data_start;
  std::int64_t dlen = 0;
  std::uint8_t *blk = objstm_decode(d, d.data + e.data_start, raw_len, flate, &dlen, early);
  if (!blk) return;

  // Only the first positive /N and the first non-negative /First count; a
  // later duplicate key cannot override them.
  std::int64_t n_at = -1, first_at = -1;
  std::int64_t n = names.count.first(e.dict_pos, limit, &n_at);
  n = through_ref(d, n, n_at, 2, limit);
  std::int64_t first = names.first.first(e.dict_pos, limit, &first_at);
  first = through_ref(d, first, first_at, 6, limit);
  const std::int32_t count_before = d.objs.count;
  each_member(blk, dlen, n, first, [&](std::int64_t, std::int64_t num, std::int64_t at, std::int64_t mlen) noexcept {
    obj_entry m;
    m.num = num;
    m.in_objstm = 1;
    m.text = blk + at;
    m.text_len = mlen;
    // Where this definition was written: the consolidation lets the
    // newest definition of a number win, wherever it stands.
    m.container_pos = e.hdr_pos;
    objvec_push(d.objs, m);
  });
  // A block that gave no member is of no use to anyone: give it back now
  // rather than when the document is released.
  if (d.objs.count == count_before) {
    arena_drop_last(d.arn, blk);
    return;
  }
  // Nothing past the end of the last member text is ever read. Data that
  // run far beyond it (a short header and then a flood of zeros, up to the
  // decoder's ceiling) would otherwise stay in memory until the document
  // is released, for every such stream of the file.
  std::int64_t used = 0;
  for (std::int32_t i = count_before; i < d.objs.count; i++) {
    const obj_entry &m = d.objs.items[i];
    const std::int64_t end = (m.text - blk) + m.text_len;
    if (end > used) used = end;
  }
  if (used < dlen / 2) {
    auto *q = static_cast<std::uint8_t *>(mem_realloc(blk, static_cast<std::size_t>(used)));
    if (q) {
      for (std::int32_t i = count_before; i < d.objs.count; i++)
        d.objs.items[i].text = q + (d.objs.items[i].text - blk);
      d.arn.blocks[d.arn.count - 1] = q;
    }
  }
}

// Object streams decoded side by side. The candidates are listed first;
// then, batch after batch, the Flate ones are decoded ahead on the threads
// the call may use (d.threads, this one included) into blocks of the sizes
// chosen here, and each stream's turn (in file order, on this thread)
// takes its block or, when the budget has changed the buffer it would
// choose, decodes it itself. Either way every stream's outcome, the
// budget's accounting and the members are those of decoding one after the
// other; only the time differs.
//
// The turns do not wait for the whole batch: a stream is read as soon as
// it is decoded, while the other threads go on with the streams behind
// it, and a turn that comes to a stream nobody has begun decodes it
// itself. Each stream is claimed once (by whoever comes first), and its
// decoder's outcome is published with its state.
constexpr std::int64_t kAheadBatchCap = 64 << 20;   // buffer bytes allocated ahead at once
std::atomic<std::int64_t> g_ahead_min{kDecodeAheadDefault};  // less Flate data is decoded in turn

enum : std::uint8_t { kAheadFree = 0, kAheadClaimed = 1, kAheadDone = 2 };

struct early_batch {
  early_decode *items = nullptr;  // the candidates, in file order
  std::atomic<std::uint8_t> *state = nullptr;  // per candidate: free, claimed or done
  std::int32_t count = 0;
  std::int32_t next = 0;  // first candidate not yet decoded ahead (count: none will be)
  std::int32_t end = 0;   // one past the last candidate of the running batch
  std::atomic<std::int32_t> at{0};  // where the other threads look for work
  work_pool *pool = nullptr;        // the threads that decode ahead
  bool running = false;             // the pool's helpers are on a batch

  early_batch() = default;
  early_batch(const early_batch &) = delete;
  early_batch &operator=(const early_batch &) = delete;
  ~early_batch() {
    finish();
    for (std::int32_t i = 0; i < count; i++) mem_free(items[i].blk);
    mem_free(items);
    mem_free(state);
  }

  // Lists the candidates among the first scanned entries; false when the
  // list cannot be allocated.
  bool list(const doc &d, objstm_names &names, std::int32_t scanned) noexcept {
    std::int32_t n = 0;
    std::int64_t flate_raw = 0;
    for (std::int32_t pass = 0; pass < 2; pass++) {
      if (pass == 1) {
        if (n == 0) return true;
        items = static_cast<early_decode *>(mem_calloc(static_cast<std::size_t>(n), sizeof(early_decode)));
        state = static_cast<std::atomic<std::uint8_t> *>(
            mem_alloc(static_cast<std::size_t>(n) * sizeof(std::atomic<std::uint8_t>)));
        if (!items || !state) {
          mem_free(items);
          mem_free(state);
          items = nullptr;
          state = nullptr;
          return false;
        }
        for (std::int32_t i = 0; i < n; i++) new (&state[i]) std::atomic<std::uint8_t>(kAheadFree);
      }
      // The second pass reads the names' answers again; the finders give
      // the same answers however often they are asked.
      std::int32_t k = 0;
      for (std::int32_t i = 0; i < scanned; i++) {
        bool flate = false;
        if (!objstm_candidate(d, names, d.objs.items[i], &flate)) continue;
        if (pass == 0) {
          n++;
          if (flate) flate_raw += d.objs.items[i].data_end - d.objs.items[i].data_start;
          continue;
        }
        early_decode &c = items[k++];
        c = early_decode{};
        c.entry = i;
        c.flate = flate;
        c.raw = d.data + d.objs.items[i].data_start;
        c.raw_len = d.objs.items[i].data_end - d.objs.items[i].data_start;
      }
    }
    count = n;
    const std::int64_t least = g_ahead_min.load(std::memory_order_relaxed);
    const bool ahead = least >= 0 && flate_raw >= least;
    next = ahead ? 0 : count;
    return true;
  }

  // Decodes candidate i ahead if it is to be and nobody has claimed it yet,
  // into a block allocated by whichever thread claims it (the first touch
  // of its pages then costs that thread, not the calling one). A block
  // that cannot be had leaves the stream to its turn.
  void take(std::int32_t i) noexcept {
    std::uint8_t expected = kAheadFree;
    if (!state[i].compare_exchange_strong(expected, kAheadClaimed, std::memory_order_acquire)) return;
    early_decode &c = items[i];
    if (c.ahead) c.blk = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(c.cap)));
    if (c.blk)
      c.r = inflate_decompress_ex(c.raw, static_cast<std::uint64_t>(c.raw_len), c.blk,
                                  static_cast<std::uint64_t>(c.cap), &c.n);
    state[i].store(kAheadDone, std::memory_order_release);
  }

  // Candidate k's turn: decoded by this thread unless another one has it,
  // whose outcome is then waited for.
  void ready(std::int32_t k) noexcept {
    if (k >= end) return;
    take(k);
    while (state[k].load(std::memory_order_acquire) != kAheadDone) std::this_thread::yield();
  }

  // Sizes the blocks of the Flate candidates from k on, as many as the
  // batch's buffer allowance holds (at least one), moves next past them and
  // starts the other threads on them. The previous batch must be finished.
  void start_from(const doc &d, std::int32_t k) noexcept {
    std::int64_t room = kAheadBatchCap;
    std::int32_t e = k;
    for (; e < count; e++) {
      early_decode &c = items[e];
      if (!c.flate || d.decode_left <= 0) continue;
      c.cap = objstm_first_cap(d, c.raw_len);
      if (static_cast<std::uint64_t>(c.cap) > kInflateMaxCap) continue;
      if (c.cap > room && e > k) break;
      c.ahead = true;
      room -= c.cap;
    }
    next = e;
    end = e;
    at.store(k, std::memory_order_relaxed);
    const std::int32_t helpers_wanted = d.threads - 1 < kMaxThreads ? d.threads - 1 : kMaxThreads - 1;
    // Threads that cannot be had leave their share to the others and to
    // this one.
    running = pool && helpers_wanted > 0 &&
              pool->begin(
                  helpers_wanted,
                  [](void *self, std::int64_t, int) noexcept { static_cast<early_batch *>(self)->work(); },
                  this) > 0;
  }

  // A helper's share: the batch's candidates that nobody has begun.
  void work() noexcept {
    for (;;) {
      const std::int32_t i = at.fetch_add(1, std::memory_order_relaxed);
      if (i >= end) return;
      take(i);
    }
  }

  // Waits for the threads of the running batch.
  void finish() noexcept {
    if (running) pool->end();
    running = false;
  }
};

}  // namespace

void objstm_set_decode_ahead(std::int64_t min_flate_bytes) noexcept {
  g_ahead_min.store(min_flate_bytes, std::memory_order_relaxed);
}

void objstm_expand(doc &d) noexcept {
  // Members appended during the walk are never object streams to expand
  // (they are in_objstm), so the walk stops at the scan's own entries.
  const std::int32_t scanned = d.objs.count;
  objstm_names names(d, 2 * d.len + 65536);
  const bool had_lookup = d.first_of != nullptr;
  // The call's threads, or threads of this expansion's own when the call
  // has none kept.
  work_pool own(d.pool ? 1 : d.threads);
  early_batch ahead;
  ahead.pool = d.pool ? d.pool : &own;
  if (d.threads < 2 || !ahead.list(d, names, scanned)) {
    // One stream after the other, as they come: a call on its own thread,
    // or no room for the list.
    for (std::int32_t i = 0; i < scanned; i++) {
      bool flate = false;
      if (objstm_candidate(d, names, d.objs.items[i], &flate)) objstm_read(d, names, d.objs.items[i], flate, nullptr);
    }
  } else {
    for (std::int32_t k = 0; k < ahead.count; k++) {
      if (k == ahead.next) {
        ahead.finish();
        ahead.start_from(d, k);
      }
      ahead.ready(k);
      early_decode &c = ahead.items[k];
      objstm_read(d, names, d.objs.items[c.entry], c.flate, &c);
    }
    ahead.finish();
  }
  // A table built for references read through is stale now that members
  // joined the list; the consolidation builds the real one.
  if (!had_lookup && d.first_of) {
    mem_free(d.first_of);
    d.first_of = nullptr;
    d.first_of_len = 0;
  }
}

namespace {

// One stream of objstm_pick_members at work: what the calling thread
// settled before the decoding, and what the decoding gave.
struct pick_job {
  const objstm_pick *pick = nullptr;
  const std::uint8_t *raw = nullptr;
  std::int64_t raw_len = 0;
  bool flate = false;
  std::int64_t n = 0, first = 0;
  // Results: the wanted members' texts one after the other in blk (from
  // mem_alloc), where each begins and how long it is, and the length the
  // stream decoded to.
  std::uint8_t *blk = nullptr;
  std::int64_t *at = nullptr;  // 2 per wanted number: start in blk, length
  std::int64_t decoded = 0;
  bool ok = false;
};

// The largest object stream a pick decodes: real ones hold a few hundred
// KiB at most; a larger one is left to the whole expansion, whose budget
// and retries settle it.
constexpr std::int64_t kPickMaxCap = std::int64_t{64} << 20;

// A thread's decoding buffer, kept from one stream to the next.
struct pick_scratch {
  std::uint8_t *p = nullptr;
  std::int64_t cap = 0;
  pick_scratch() = default;
  pick_scratch(const pick_scratch &) = delete;
  pick_scratch &operator=(const pick_scratch &) = delete;
  ~pick_scratch() { mem_free(p); }
  bool room(std::int64_t n) noexcept {
    if (n <= cap) return true;
    mem_free(p);
    p = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(n)));
    cap = p ? n : 0;
    return p != nullptr;
  }
};

// A wanted number and its place among the stream's wanted ones, sorted by
// number for the search behind every header pair.
struct wanted_num {
  std::int64_t num;
  std::int32_t k;
};

void pick_run(pick_job &j, pick_scratch &s) noexcept {
  const objstm_pick &p = *j.pick;
  const std::uint8_t *data = j.raw;
  std::int64_t dlen = j.raw_len;
  if (j.flate) {
    // Decoded whole: a stream that is cut or damaged anywhere gives no
    // member to the whole expansion either.
    std::int64_t cap = 8 * j.raw_len + 64;
    if (cap < s.cap) cap = s.cap;
    for (;;) {
      if (cap > kPickMaxCap || !s.room(cap)) return;
      std::uint64_t got = 0;
      const inflate_result r = inflate_decompress_ex(j.raw, static_cast<std::uint64_t>(j.raw_len), s.p,
                                                     static_cast<std::uint64_t>(cap), &got);
      if (r == inflate_result::ok) {
        dlen = static_cast<std::int64_t>(got);
        break;
      }
      if (r != inflate_result::output_full) return;
      cap *= 4;
    }
    data = s.p;
  }
  j.decoded = j.flate ? dlen : 0;
  mem_ptr<wanted_num> by_num(static_cast<wanted_num *>(mem_alloc(static_cast<std::size_t>(p.count) * sizeof(wanted_num))));
  mem_ptr<std::int64_t> at(static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(p.count) * 2 * sizeof(std::int64_t))));
  if (!by_num || !at) return;
  for (std::int32_t k = 0; k < p.count; k++) {
    by_num.get()[k] = wanted_num{p.nums[k], k};
    at.get()[2 * k] = -1;
  }
  std::sort(by_num.get(), by_num.get() + p.count,
            [](const wanted_num &a, const wanted_num &b) noexcept { return a.num < b.num; });
  bool sound = true;
  std::int64_t total = 0;
  each_member(data, dlen, j.n, j.first, [&](std::int64_t i, std::int64_t num, std::int64_t pos, std::int64_t mlen) noexcept {
    const wanted_num *w = std::lower_bound(by_num.get(), by_num.get() + p.count, num,
                                           [](const wanted_num &a, std::int64_t v) noexcept { return a.num < v; });
    for (; w < by_num.get() + p.count && w->num == num; ++w) {
      // The pair the cross-reference data name is the one kept, unless
      // the number stands again behind it: the later pair would win.
      if (i == p.index[w->k]) {
        at.get()[2 * w->k] = pos;
        at.get()[2 * w->k + 1] = mlen;
        total += mlen;
      } else if (i > p.index[w->k]) {
        sound = false;
      }
    }
  });
  if (!sound) return;
  for (std::int32_t k = 0; k < p.count; k++)
    if (at.get()[2 * k] < 0) return;
  j.blk = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(total > 0 ? total : 1)));
  if (!j.blk) return;
  std::int64_t put = 0;
  for (std::int32_t k = 0; k < p.count; k++) {
    const std::int64_t len = at.get()[2 * k + 1];
    std::memcpy(j.blk + put, data + at.get()[2 * k], static_cast<std::size_t>(len));
    at.get()[2 * k] = put;
    put += len;
  }
  j.at = at.release();
  j.ok = true;
}

}  // namespace

bool objstm_pick_members(doc &d, const objstm_pick *picks, std::int32_t n, objvec &out) noexcept {
  if (n <= 0) return true;
  mem_ptr<pick_job> store(static_cast<pick_job *>(mem_alloc(static_cast<std::size_t>(n) * sizeof(pick_job))));
  if (!store) return false;
  pick_job *jobs = store.get();
  for (std::int32_t i = 0; i < n; i++) new (&jobs[i]) pick_job();
  struct release {
    pick_job *j;
    std::int32_t n;
    ~release() {
      for (std::int32_t i = 0; i < n; i++) {
        mem_free(j[i].blk);
        mem_free(j[i].at);
      }
    }
  } guard{jobs, n};
  // What the dictionaries say is read here, on this thread: the finders
  // are not shared between threads.
  objstm_names names(d, 2 * d.len + 65536);
  std::int64_t flate_raw = 0;
  for (std::int32_t i = 0; i < n; i++) {
    const obj_entry &e = picks[i].stream;
    pick_job &j = jobs[i];
    j.pick = &picks[i];
    if (picks[i].count <= 0 || !objstm_candidate(d, names, e, &j.flate)) return false;
    const std::int64_t limit = e.stream_pos > 0 ? e.stream_pos : d.len;
    std::int64_t n_at = -1, first_at = -1;
    j.n = names.count.first(e.dict_pos, limit, &n_at);
    j.first = names.first.first(e.dict_pos, limit, &first_at);
    // A value given by reference is read through the whole candidate
    // list, which is not there.
    if (n_at < 0 || first_at < 0 || value_at(d.data, n_at + 2, limit).is(value_kind::ref) ||
        value_at(d.data, first_at + 6, limit).is(value_kind::ref))
      return false;
    j.raw = d.data + e.data_start;
    j.raw_len = e.data_end - e.data_start;
    if (j.flate) flate_raw += j.raw_len;
  }
  std::atomic<std::int32_t> next{0};
  auto work = [&]() noexcept {
    pick_scratch s;
    for (;;) {
      const std::int32_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      pick_run(jobs[i], s);
    }
  };
  const std::int64_t least = g_ahead_min.load(std::memory_order_relaxed);
  std::int32_t helpers_wanted = 0;
  if (d.threads > 1 && n > 1 && least >= 0 && flate_raw >= least) {
    helpers_wanted = d.threads - 1 < n - 1 ? d.threads - 1 : n - 1;
    if (helpers_wanted > kMaxThreads - 1) helpers_wanted = kMaxThreads - 1;
  }
  std::thread helpers[kMaxThreads];
  std::int32_t started = 0;
  try {
    for (; started < helpers_wanted; started++) helpers[started] = std::thread(work);
  } catch (...) {
  }
  work();
  for (std::int32_t i = 0; i < started; i++) {
    try {
      helpers[i].join();
    } catch (...) {
    }
  }
  std::int64_t spent = 0;
  for (std::int32_t i = 0; i < n; i++) {
    if (!jobs[i].ok) return false;
    spent += jobs[i].decoded;
  }
  if (spent > d.decode_left) return false;
  d.decode_left -= spent;
  for (std::int32_t i = 0; i < n; i++) {
    pick_job &j = jobs[i];
    if (!arena_adopt(d.arn, j.blk)) return false;
    std::uint8_t *blk = j.blk;
    j.blk = nullptr;
    const std::int32_t before = out.count;
    for (std::int32_t k = 0; k < j.pick->count; k++) {
      obj_entry m;
      m.num = j.pick->nums[k];
      m.in_objstm = 1;
      m.text = blk + j.at[2 * k];
      m.text_len = j.at[2 * k + 1];
      m.container_pos = j.pick->stream.hdr_pos;
      objvec_push(out, m);
    }
    if (out.count != before + j.pick->count) return false;
  }
  return true;
}

}  // namespace sx
