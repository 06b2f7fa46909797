// Object streams and a cross-reference stream made from the finished plain
// document.
//
// The plain document is the one truth of what each object says; packing
// only moves bytes. Every object that is not a stream (its text does not
// end in "endstream") loses its "N 0 obj" and "endobj" and joins an object
// stream; streams, and anything whose frame is not the writer's own, stay
// objects of their own, written where they lie in the plain pieces. The
// object streams are compressed side by side when the call may use
// threads; the bytes are the same either way.
//
// What never goes into an object stream: streams (the format forbids it),
// objects of a generation other than 0 and an encryption dictionary (the
// booklet has neither), and the lengths of the object streams themselves,
// which are written directly.
#include "writer/packed_output.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/out_buf.h"
#include "core/work_pool.h"
#include "filters/deflate.h"
#include "writer/file_target.h"

namespace sx {

namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;

std::atomic<u64> g_bytes_per_thread{kPackedBytesPerThread};

// ---------------------------------------------------------------------------
// Reading the plain pieces as one run of bytes

struct piece_reader {
  const out_pieces &p;
  u64 *starts = nullptr;  // starts[i]: position of piece i; starts[count] the end

  explicit piece_reader(const out_pieces &pieces) : p(pieces) {}
  piece_reader(const piece_reader &) = delete;
  piece_reader &operator=(const piece_reader &) = delete;
  ~piece_reader() { mem_free(starts); }

  bool init() noexcept {
    starts = static_cast<u64 *>(mem_alloc(static_cast<std::size_t>(p.count + 1) * sizeof(u64)));
    if (!starts) return false;
    u64 at = 0;
    for (std::int64_t i = 0; i < p.count; ++i) {
      starts[i] = at;
      at += p.items[i].n;
    }
    starts[p.count] = at;
    return true;
  }

  // The piece that holds position pos (pos below the end). hint is where
  // the last search of this kind ended: the objects are read in file
  // order, so the piece is mostly that one or one of the next few.
  std::int64_t find(u64 pos, std::int64_t &hint) const noexcept {
    if (hint < p.count && starts[hint] <= pos) {
      for (int k = 0; k < 8 && hint < p.count; ++k, ++hint)
        if (pos < starts[hint + 1]) return hint;
    }
    std::int64_t lo = 0, hi = p.count - 1;
    while (lo < hi) {
      std::int64_t mid = lo + (hi - lo + 1) / 2;
      if (starts[mid] <= pos)
        lo = mid;
      else
        hi = mid - 1;
    }
    return hint = lo;
  }

  // Calls f(pointer, length) for the bytes [pos, pos + n) piece by piece.
  template <class F>
  void each(u64 pos, u64 n, std::int64_t &hint, F f) const noexcept {
    if (n == 0) return;
    std::int64_t i = find(pos, hint);
    while (n > 0 && i < p.count) {
      const u64 off = pos - starts[i];
      u64 k = p.items[i].n - off;
      if (k > n) k = n;
      f(p.items[i].p + off, k);
      pos += k;
      n -= k;
      ++i;
    }
  }

  void copy(u64 pos, u64 n, std::int64_t &hint, u8 *dst) const noexcept {
    each(pos, n, hint, [&](const u8 *s, u64 k) {
      std::memcpy(dst, s, static_cast<std::size_t>(k));
      dst += k;
    });
  }
};

// ---------------------------------------------------------------------------
// Object streams

struct packed_stream {
  u8 *block = nullptr;  // owns raw
  u8 *raw = nullptr;    // the header of number and offset pairs, then the objects
  u64 raw_len = 0;
  u64 first = 0;  // where the objects begin
  std::int64_t members = 0;
  std::int64_t number = 0;            // its object number
  std::int64_t from = 0, to = 0;      // the objects in file order among which its members are
  u8 *z = nullptr;
  u64 z_len = 0;
  int result = -1;
};

struct stream_list {
  packed_stream *items = nullptr;
  std::int64_t count = 0;
  std::int64_t cap = 0;

  stream_list() = default;
  stream_list(const stream_list &) = delete;
  stream_list &operator=(const stream_list &) = delete;
  ~stream_list() {
    for (std::int64_t i = 0; i < count; ++i) {
      mem_free(items[i].block);
      mem_free(items[i].z);
    }
    mem_free(items);
  }

  packed_stream *push() noexcept {
    if (count == cap) {
      std::int64_t ncap = cap ? 2 * cap : 16;
      void *q = mem_realloc(items, static_cast<std::size_t>(ncap) * sizeof(packed_stream));
      if (!q) return nullptr;
      items = static_cast<packed_stream *>(q);
      cap = ncap;
    }
    items[count] = packed_stream{};
    return &items[count++];
  }
};

// The entries of the cross-reference stream, indexed by object number.
struct xref_table {
  u8 *type = nullptr;  // 0 free, 1 at an offset, 2 in an object stream
  u64 *f2 = nullptr;   // offset, or the object stream's number
  std::uint16_t *f3 = nullptr;  // generation, or the index in the object stream
  std::int64_t size = 0;

  xref_table() = default;
  xref_table(const xref_table &) = delete;
  xref_table &operator=(const xref_table &) = delete;
  ~xref_table() {
    mem_free(type);
    mem_free(f2);
    mem_free(f3);
  }

  bool init(std::int64_t n) noexcept {
    type = static_cast<u8 *>(mem_calloc(static_cast<std::size_t>(n), 1));
    f2 = static_cast<u64 *>(mem_calloc(static_cast<std::size_t>(n), sizeof(u64)));
    f3 = static_cast<std::uint16_t *>(mem_calloc(static_cast<std::size_t>(n), sizeof(std::uint16_t)));
    if (!type || !f2 || !f3) return false;
    f3[0] = 65535;
    size = n;
    return true;
  }
};

// The longest header: "number offset " for every member, each number of at
// most 19 digits: what the header's buffer starts with.
constexpr u64 kHeaderRoom = static_cast<u64>(kPackedMembers) * 40;

// How the writer ends a stream object and any other.
constexpr char kEndStream[] = "endstream\nendobj\n";
constexpr char kEndObj[] = "\nendobj\n";
constexpr u64 kEndStreamLen = sizeof kEndStream - 1;
constexpr u64 kEndObjLen = sizeof kEndObj - 1;

// The object stream being filled: the header of number and offset pairs,
// and how many bytes its members' text will take. The text itself is
// copied into the stream's block by the thread that compresses it.
struct open_stream {
  buf header;
  u64 len = 0;  // bytes of members' text
  std::int64_t members = 0;
  std::int64_t number = 0;
  std::int64_t from = 0;  // the first member's place in file order
};

// Ends the open stream (when it has members) ending before the object at
// place to in file order: its block, of the exact length, is allocated
// here, with the header in front; the members follow when it is
// compressed.
bool close_stream(open_stream &os, std::int64_t to, stream_list &list) noexcept {
  if (os.members == 0) return true;
  if (os.header.failed) return false;
  packed_stream *ps = list.push();
  if (!ps) return false;
  ps->raw_len = os.header.len + os.len;
  ps->first = os.header.len;
  ps->members = os.members;
  ps->number = os.number;
  ps->from = os.from;
  ps->to = to;
  ps->block = static_cast<u8 *>(mem_alloc(static_cast<std::size_t>(ps->raw_len)));
  if (!ps->block) return false;
  ps->raw = ps->block;
  std::memcpy(ps->raw, os.header.data, static_cast<std::size_t>(os.header.len));
  os.header.len = 0;
  os.len = 0;
  os.members = 0;
  return true;
}

// The frame of the object at place j in file order: where it begins, where
// the next one does, and the length of its "N 0 obj\n".
struct placed {
  std::int64_t off;
  std::int64_t num;
};

struct object_frame {
  u64 a, b;
  int head;
};

object_frame frame_of(const placed *order, std::int64_t written, std::int64_t j, u64 end) noexcept {
  object_frame f;
  f.a = static_cast<u64>(order[j].off);
  f.b = j + 1 < written ? static_cast<u64>(order[j + 1].off) : end;
  char digits[24];
  f.head = fmt_long(digits, order[j].num) + 7;
  return f;
}

// Compresses every stream, side by side on up to `threads` threads (the
// calling one, with its scratch, included). A thread costs its start and the
// fresh pages of its scratch, so each takes kPackedBytesPerThread of object
// text at least. The output blocks are allocated here, on the calling
// thread.
//
// With early, the pieces of written go into it first, on whichever thread
// takes the first share: writing a file is work of its own, done beside
// the compressing rather than after it.
//
// Each stream's members are copied into its block right before it is
// compressed, by the same thread: their text is read from the plain
// pieces (rd) at the frames that order gives, and x tells which objects
// are the stream's.
bool compress_all(stream_list &list, int threads, deflate_scratch &mine, work_pool *pool, output_file *early,
                  const out_pieces &written, const piece_reader &rd, const placed *order, std::int64_t count,
                  const xref_table &x) noexcept {
  u64 total = 0;
  for (std::int64_t i = 0; i < list.count; ++i) {
    packed_stream &ps = list.items[i];
    total += ps.raw_len;
    ps.z = static_cast<u8 *>(mem_alloc(static_cast<std::size_t>(deflate_bound(ps.raw_len))));
    if (!ps.z) return false;
  }
  auto one = [&](deflate_scratch &scratch, std::int64_t i) noexcept {
    packed_stream &ps = list.items[i];
    u8 *dst = ps.raw + ps.first;
    std::int64_t hint = 0;
    for (std::int64_t j = ps.from; j < ps.to; ++j) {
      const std::int64_t num = order[j].num;
      if (x.type[num] != 2 || x.f2[num] != static_cast<u64>(ps.number)) continue;
      const object_frame f = frame_of(order, count, j, rd.p.len);
      const u64 body = f.b - f.a - static_cast<u64>(f.head) - kEndObjLen;
      rd.copy(f.a + static_cast<u64>(f.head), body, hint, dst);
      dst += body;
      // Each object on a line of its own: a comment at its end stops there.
      *dst++ = '\n';
    }
    ps.result = dst == ps.raw + ps.raw_len
                    ? deflate_compress(scratch, ps.raw, ps.raw_len, ps.z, deflate_bound(ps.raw_len), kPackedLevel,
                                       &ps.z_len)
                    : -1;
  };
  std::int64_t want = threads - 1;
  if (want > list.count - 1) want = list.count - 1;
  u64 per = g_bytes_per_thread.load(std::memory_order_relaxed);
  if (pool && per > kPackedBytesPerPoolThread) per = kPackedBytesPerPoolThread;
  const std::int64_t worth = static_cast<std::int64_t>(total / (per ? per : 1)) - 1;
  if (want > worth) want = worth;
  if (want > kMaxThreads - 1) want = kMaxThreads - 1;
  if (pool && want > 0) {
    // The call's threads, each with a scratch of its own (the calling
    // one's is mine); only as many as the text is worth take part.
    deflate_scratch scratch[kMaxThreads];
    const int workers = static_cast<int>(want + 1);
    std::atomic<std::int64_t> at{0};
    pool->each_on(workers, [&](std::int64_t share, int w) noexcept {
      if (share == 0 && early) output_put(*early, written);
      deflate_scratch &s = w == 0 ? mine : scratch[w];
      for (std::int64_t i = at.fetch_add(1, std::memory_order_relaxed); i < list.count;
           i = at.fetch_add(1, std::memory_order_relaxed))
        one(s, i);
    });
  } else {
    std::atomic<std::int64_t> at{0};
    auto work = [&list, &at, &one](deflate_scratch &scratch) noexcept {
      for (;;) {
        const std::int64_t i = at.fetch_add(1, std::memory_order_relaxed);
        if (i >= list.count) return;
        one(scratch, i);
      }
    };
    std::thread helpers[kMaxThreads];
    std::int64_t started = 0;
    // A thread that cannot be started leaves its share to the others.
    try {
      for (; started < want; ++started)
        helpers[started] = std::thread([&work]() noexcept {
          deflate_scratch scratch;
          work(scratch);
        });
    } catch (...) {
    }
    if (early) output_put(*early, written);
    work(mine);
    for (std::int64_t i = 0; i < started; ++i) {
      try {
        helpers[i].join();
      } catch (...) {
      }
    }
  }
  for (std::int64_t i = 0; i < list.count; ++i) {
    packed_stream &ps = list.items[i];
    if (ps.result != 0) return false;
    mem_free(ps.block);
    ps.block = nullptr;
    ps.raw = nullptr;
    // Most of the bound is slack once the data are compressed.
    if (void *q = mem_realloc(ps.z, static_cast<std::size_t>(ps.z_len ? ps.z_len : 1))) ps.z = static_cast<u8 *>(q);
  }
  return true;
}

// Bytes that hold every value up to v (at least one).
int width_of(u64 v) noexcept {
  int w = 1;
  while (w < 8 && (v >> (8 * w)) != 0) ++w;
  return w;
}

// The cross-reference stream's rows (type, field 2, field 3) under the PNG
// Up predictor: each row is its difference from the one above, which makes
// the columns of a sorted table mostly zeros for the compressor.
u8 *xref_rows(const xref_table &x, int w2, u64 *len) noexcept {
  const u64 cols = 1 + static_cast<u64>(w2) + 2;
  const u64 row = cols + 1;
  const u64 n = static_cast<u64>(x.size) * row;
  u8 *out = static_cast<u8 *>(mem_alloc(static_cast<std::size_t>(n ? n : 1)));
  if (!out) return nullptr;
  u8 prev[1 + 8 + 2] = {};
  u8 cur[1 + 8 + 2];
  for (std::int64_t k = 0; k < x.size; ++k) {
    cur[0] = x.type[k];
    for (int b = 0; b < w2; ++b) cur[1 + b] = static_cast<u8>(x.f2[k] >> (8 * (w2 - 1 - b)));
    cur[1 + w2] = static_cast<u8>(x.f3[k] >> 8);
    cur[2 + w2] = static_cast<u8>(x.f3[k]);
    u8 *r = out + static_cast<u64>(k) * row;
    r[0] = 2;  // Up
    for (u64 c = 0; c < cols; ++c) r[1 + c] = static_cast<u8>(cur[c] - prev[c]);
    std::memcpy(prev, cur, static_cast<std::size_t>(cols));
  }
  *len = n;
  return out;
}

// The digits of v followed by a blank.
void buf_num(buf &b, std::int64_t v) noexcept {
  buf_long(b, v);
  buf_bytes(b, " ", 1);
}

}  // namespace

void pack_set_bytes_per_thread(std::uint64_t bytes) noexcept {
  g_bytes_per_thread.store(bytes, std::memory_order_relaxed);
}

bool source_has_object_streams(const doc &d) noexcept {
  for (std::int32_t i = 0; i < d.objs.count; ++i)
    if (d.objs.items[i].in_objstm) return true;
  return false;
}

bool pack_objects(const out_pieces &plain, const std::int64_t *offsets, std::int64_t m, out_pieces &out,
                  int threads, work_pool *pool, output_file *early) noexcept {
  piece_reader rd(plain);
  if (plain.failed || !rd.init()) return false;

  // The objects in file order, each with where it begins.
  std::int64_t written = 0;
  for (std::int64_t k = 1; k <= m; ++k) written += offsets[k] >= 0;
  mem_ptr<placed> order(static_cast<placed *>(mem_alloc(static_cast<std::size_t>(written + 1) * sizeof(placed))));
  xref_table x;
  // Object streams hold one object at least, so there are at most m of
  // them, and the cross-reference stream comes after them.
  if (!order || !x.init(2 * m + 2)) return false;
  {
    std::int64_t j = 0;
    bool sorted = true;
    for (std::int64_t k = 1; k <= m; ++k) {
      if (offsets[k] < 0) continue;
      order.get()[j] = {offsets[k], k};
      if (j > 0 && order.get()[j - 1].off > offsets[k]) sorted = false;
      ++j;
    }
    if (!sorted) {
      // Pages and their forms are written in sheet order, copies after
      // them: already nearly sorted, an insertion sort is enough.
      placed *a = order.get();
      for (std::int64_t i = 1; i < j; ++i) {
        placed v = a[i];
        std::int64_t h = i;
        while (h > 0 && a[h - 1].off > v.off) {
          a[h] = a[h - 1];
          --h;
        }
        a[h] = v;
      }
    }
  }

  static const u8 kHeader[] = {'%', 'P', 'D', 'F', '-', '1', '.', '5', '\n', 0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A};
  pieces_text(out, kHeader, sizeof kHeader);

  open_stream os;
  buf_first(os.header, kHeaderRoom);
  stream_list list;
  std::int64_t next_stream = m + 1;

  std::int64_t at = 0, ahead = 0;  // where the reads of the objects and of their ends got to
  for (std::int64_t j = 0; j < written; ++j) {
    const placed &o = order.get()[j];
    const u64 a = static_cast<u64>(o.off);
    const u64 b = j + 1 < written ? static_cast<u64>(order.get()[j + 1].off) : plain.len;
    const u64 n = b - a;
    char head[32];
    int hn = fmt_long(head, o.num);
    std::memcpy(head + hn, " 0 obj\n", 7);
    hn += 7;
    u8 probe[32];
    u8 tail[kEndStreamLen];
    bool packable = false;
    if (n >= static_cast<u64>(hn) + kEndStreamLen) {
      rd.copy(a, static_cast<u64>(hn), at, probe);
      rd.copy(b - kEndStreamLen, kEndStreamLen, ahead, tail);
      packable = std::memcmp(probe, head, static_cast<std::size_t>(hn)) == 0 &&
                 std::memcmp(tail, kEndStream, kEndStreamLen) != 0 &&
                 std::memcmp(tail + kEndStreamLen - kEndObjLen, kEndObj, kEndObjLen) == 0;
    }
    if (!packable) {
      // A stream, or a frame that is not ours: as it stands.
      x.type[o.num] = 1;
      x.f2[o.num] = out.len;
      rd.each(a, n, at, [&](const u8 *s, u64 k) { pieces_borrow(out, s, static_cast<std::int64_t>(k)); });
      continue;
    }
    if (os.members == 0) {
      os.number = next_stream++;
      os.from = j;
    }
    x.type[o.num] = 2;
    x.f2[o.num] = static_cast<u64>(os.number);
    x.f3[o.num] = static_cast<std::uint16_t>(os.members);
    buf_num(os.header, o.num);
    buf_num(os.header, static_cast<std::int64_t>(os.len));
    // The body and the end of its line (frame_of, as the copy will see it).
    os.len += n - static_cast<u64>(hn) - kEndObjLen + 1;
    ++os.members;
    if ((os.members >= kPackedMembers || os.len >= kPackedStreamBytes) && !close_stream(os, j + 1, list)) return false;
  }
  // One scratch for this thread's object streams and the cross-reference
  // stream: its pages are touched once.
  deflate_scratch scratch;
  if (!close_stream(os, written, list) ||
      !compress_all(list, threads, scratch, pool, early, out, rd, order.get(), written, x))
    return false;

  for (std::int64_t i = 0; i < list.count; ++i) {
    packed_stream &ps = list.items[i];
    const std::int64_t num = m + 1 + i;
    x.type[num] = 1;
    x.f2[num] = out.len;
    pieces_long(out, num);
    pieces_str(out, " 0 obj\n<< /Type /ObjStm /N ");
    pieces_long(out, ps.members);
    pieces_str(out, " /First ");
    pieces_long(out, static_cast<std::int64_t>(ps.first));
    pieces_str(out, " /Filter /FlateDecode /Length ");
    pieces_long(out, static_cast<std::int64_t>(ps.z_len));
    pieces_str(out, " >>\nstream\n");
    pieces_block(out, ps.z, static_cast<std::int64_t>(ps.z_len));
    ps.z = nullptr;
    pieces_str(out, "\nendstream\nendobj\n");
  }

  // The cross-reference stream, itself among its entries.
  const std::int64_t xnum = m + 1 + list.count;
  const std::int64_t size = xnum + 1;
  const u64 xoff = out.len;
  x.type[xnum] = 1;
  x.f2[xnum] = xoff;
  x.size = size;
  const int w2 = width_of(xoff > static_cast<u64>(xnum) ? xoff : static_cast<u64>(xnum));
  u64 rows_len = 0;
  mem_ptr<u8> rows(xref_rows(x, w2, &rows_len));
  if (!rows) return false;
  u8 *z = static_cast<u8 *>(mem_alloc(static_cast<std::size_t>(deflate_bound(rows_len))));
  if (!z) return false;
  u64 zlen = 0;
  if (deflate_compress(scratch, rows.get(), rows_len, z, deflate_bound(rows_len), kPackedLevel, &zlen) != 0) {
    mem_free(z);
    return false;
  }
  pieces_long(out, xnum);
  pieces_str(out, " 0 obj\n<< /Type /XRef /Size ");
  pieces_long(out, size);
  pieces_str(out, " /W [1 ");
  pieces_long(out, w2);
  pieces_str(out, " 2] /Root 1 0 R /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns ");
  pieces_long(out, 1 + w2 + 2);
  pieces_str(out, " >> /Length ");
  pieces_long(out, static_cast<std::int64_t>(zlen));
  pieces_str(out, " >>\nstream\n");
  pieces_block(out, z, static_cast<std::int64_t>(zlen));
  pieces_str(out, "\nendstream\nendobj\nstartxref\n");
  pieces_long(out, static_cast<std::int64_t>(xoff));
  pieces_str(out, "\n%%EOF\n");
  return !out.failed;
}

}  // namespace sx
