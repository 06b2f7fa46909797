// Expanding compressed object streams: each stream's header pairs and
// member texts, decoded into blocks the document keeps.
#include "reader/object_streams.h"

#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"
#include "filters/inflate.h"
#include "reader/name_index.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

namespace {

// Decodes the stream data of one object stream into a fresh arena block.
// Returns the block (the last one of the arena) and its decoded length, or
// null when the stream cannot be used; a null result leaves the arena as it
// was, so a damaged stream costs no memory beyond the attempt itself.
std::uint8_t *objstm_decode(doc &d, const std::uint8_t *raw, std::int64_t raw_len, bool flate,
                            std::int64_t *out_len) noexcept {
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
  if (d.decode_left <= 0) return nullptr;
  // One byte more than the budget lets the decoder see that output which
  // fills the budget exactly is complete.
  auto most = [&d]() noexcept { return d.decode_left < kObjstmMaxCap ? d.decode_left + 1 : INT64_MAX; };
  std::int64_t cap = 8 * raw_len + 64;
  if (cap > most()) cap = most();
  for (;;) {
    // The decoder refuses buffers above its ceiling without reading a byte;
    // no need to allocate one to hear that.
    if (static_cast<std::uint64_t>(cap) > kInflateMaxCap) return nullptr;
    std::uint8_t *blk = arena_alloc(d.arn, cap);
    if (!blk) return nullptr;
    std::uint64_t n = 0;
    inflate_result r = inflate_decompress_ex(raw, static_cast<std::uint64_t>(raw_len), blk,
                                             static_cast<std::uint64_t>(cap), &n);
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
    if (r != inflate_result::output_full || cap > kObjstmMaxCap || d.decode_left <= 0) return nullptr;
    cap = cap > most() / 4 ? most() : cap * 4;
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

// Adds the members of one object stream; the entry is a copy because
// pushing members may move the candidate array.
void objstm_read(doc &d, objstm_names &names, const obj_entry e) noexcept {
  if (e.in_objstm || !e.has_stream || e.dict_pos < 0) return;
  const std::int64_t limit = e.stream_pos > 0 ? e.stream_pos : d.len;
  if (names.objstm.find(e.dict_pos, limit) < 0) return;
  if (e.data_start < 0 || e.data_end < e.data_start || e.data_end > d.len) return;
  const std::int64_t raw_len = e.data_end - e.data_start;
  if (raw_len > kObjstmMaxRaw) return;

  const bool flate = names.flate.find(e.dict_pos, limit) >= 0;
  std::int64_t dlen = 0;
  std::uint8_t *blk = objstm_decode(d, d.data + e.data_start, raw_len, flate, &dlen);
  if (!blk) return;

  // Only the first positive /N and the first non-negative /First count; a
  // later duplicate key cannot override them.
  std::int64_t n_at = -1, first_at = -1;
  std::int64_t n = names.count.first(e.dict_pos, limit, &n_at);
  n = through_ref(d, n, n_at, 2, limit);
  std::int64_t first = names.first.first(e.dict_pos, limit, &first_at);
  first = through_ref(d, first, first_at, 6, limit);
  const std::int32_t count_before = d.objs.count;
  if (n >= 1 && n <= kObjstmMaxMembers && first >= 0 && first <= dlen) {
    mem_ptr<std::int64_t> nums(static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(n) * 8)));
    mem_ptr<std::int64_t> offs(static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(n) * 8)));
    if (nums && offs) {
      std::int64_t pos = 0;
      bool good = true;
      for (std::int64_t i = 0; i < n && good; i++) {
        nums.get()[i] = read_int_adv(blk, dlen, &pos);
        offs.get()[i] = read_int_adv(blk, dlen, &pos);
        good = nums.get()[i] >= 0 && offs.get()[i] >= 0;
      }
      // Room for member text behind /First; members never reach past it.
      const std::int64_t body = dlen - first;
      for (std::int64_t i = 0; good && i < n; i++) {
        const std::int64_t off = offs.get()[i];
        std::int64_t mlen = i + 1 < n ? offs.get()[i + 1] - off : body - off;
        if (nums.get()[i] <= 0 || mlen < 1 || mlen > kObjstmMaxMemberLen) continue;
        // A member whose next offset points beyond the decoded data is cut
        // at the end of the data: its own start is sound, only the extent
        // is damaged, and the object usually ends well before. A member that
        // starts at or past the end has no text and is passed over.
        if (off >= body) continue;
        if (mlen > body - off) mlen = body - off;
        obj_entry m;
        m.num = nums.get()[i];
        m.in_objstm = 1;
        m.text = blk + first + off;
        m.text_len = mlen;
        // Where this definition was written: the consolidation lets the
        // newest definition of a number win, wherever it stands.
        m.container_pos = e.hdr_pos;
        objvec_push(d.objs, m);
      }
    }
  }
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

}  // namespace

void objstm_expand(doc &d) noexcept {
  // Members appended during the walk are never object streams to expand
  // (they are in_objstm), so the walk stops at the scan's own entries.
  const std::int32_t scanned = d.objs.count;
  objstm_names names(d, 2 * d.len + 65536);
  const bool had_lookup = d.first_of != nullptr;
  for (std::int32_t i = 0; i < scanned; i++) objstm_read(d, names, d.objs.items[i]);
  // A table built for references read through is stale now that members
  // joined the list; the consolidation builds the real one.
  if (!had_lookup && d.first_of) {
    mem_free(d.first_of);
    d.first_of = nullptr;
    d.first_of_len = 0;
  }
}

}  // namespace sx
