// The page list read through the cross-reference data.
//
// The objects are read on demand: the catalog first, then whatever the
// page-tree walk asks for. The walk is the loader's own (page_tree_root,
// resolve_pages and the value layer), run over an index that holds only
// the objects read so far; what it asks for and does not find is listed
// (doc::misses), read, and the walk runs again, until it finds everything
// it asks for. The kids of every node read are read with it, so that a
// tree comes in a few rounds rather than one kid at a time.
//
// Every object read is the entry that the whole load would give its
// number: a direct object is made by the scan's own rules at the offset
// the chain gives, after its header is found there with the right number;
// an object-stream member is the one the expansion would add, from the
// object stream the chain names, at the pair the chain names. The whole
// load lets the newest written definition of a number win; a number that
// the chain defines more than once must have its newest section's
// definition written last, and stand at no later pair of its object
// stream. What the chain cannot vouch for (a number it does not list, or
// lists as free, which a scan may still find in the file) makes the
// loader decline.
#include "reader/page_list_load.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "core/alloc.h"
#include "core/bounds.h"
#include "reader/cross_reference.h"
#include "reader/load.h"
#include "reader/object_scan.h"
#include "reader/object_streams.h"
#include "reader/page_tree.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

namespace {

// The walk runs at most this many times; real trees need two or three.
constexpr int kMaxRounds = 32;

using i64_list = pod_list<std::int64_t>;

// A member wanted from an object stream: the stream's number, the pair it
// stands at, its own number.
struct member_want {
  std::int64_t stream, index, num;
};

// The newest entry of num in the chain, and its section: 1 found, 0 not
// listed, -1 a broken entry line on the way.
int chain_newest(const doc &d, const xref_chain &x, std::int64_t num, xref_entry *e, std::int32_t *sec) noexcept {
  for (std::int32_t s = 0; s < x.n; s++) {
    const int r = xref_lookup(d, x.sec[s], num, e);
    if (r != 0) {
      *sec = s;
      return r;
    }
  }
  return 0;
}

// What the whole load learns from every direct object of its index, asked
// of every direct object of the chain: whether one reads as an encryption
// dictionary (asked only with encrypt), and a member of an object stream
// that the whole index would hold (the first one the chain lists as a
// number's newest definition; 0 when there is none). ok false: an entry
// line is broken or an object is not where its entry says.
struct body_answer {
  bool ok = false;
  bool encrypt_dict = false;
  std::int64_t a_member = 0;
};

void body_check(const doc &d, const xref_chain &x, bool encrypt, body_answer *out) noexcept {
  body_answer a;
  bool sound = true;
  for (std::int32_t s = 0; s < x.n && sound && !a.encrypt_dict; s++) {
    sound = xref_each(d, x.sec[s], [&](std::int64_t num, const xref_entry &e) noexcept {
      if (!sound || a.encrypt_dict) return;
      if (e.type == 2 && a.a_member == 0) {
        xref_entry n;
        std::int32_t ns;
        if (chain_newest(d, x, num, &n, &ns) == 1 && ns == s && n.type == 2) a.a_member = num;
      }
      if (e.type != 1 || !encrypt) return;
      obj_entry oe;
      std::int64_t none;
      if (!object_at(d.data, d.len, e.a, num, false, &oe, &none))
        sound = false;
      else if (body_encrypt_entry(d, oe))
        a.encrypt_dict = true;
    }) && sound;
  }
  a.ok = sound;
  *out = a;
}

struct loader {
  doc &d;
  const xref_chain &x;
  // Numbers asked for (read, or about to be), one bit each.
  std::uint8_t *asked = nullptr;
  std::int64_t top = 0;  // numbers below top may be asked for
  i64_list want;         // asked for, not yet read

  loader(doc &dd, const xref_chain &xx) noexcept : d(dd), x(xx) {}
  loader(const loader &) = delete;
  loader &operator=(const loader &) = delete;
  ~loader() { mem_free(asked); }

  bool was_asked(std::int64_t n) const noexcept { return n >= 0 && n < top && (asked[n >> 3] >> (n & 7)) & 1; }

  // Asks for n; false when the chain cannot list it (the loader declines)
  // or memory runs out.
  bool ask(std::int64_t n) noexcept {
    if (n <= 0 || n >= top) return false;
    if (was_asked(n)) return true;
    asked[n >> 3] |= static_cast<std::uint8_t>(1u << (n & 7));
    return want.push(n);
  }

  int newest(std::int64_t num, xref_entry *e, std::int32_t *sec) const noexcept {
    return chain_newest(d, x, num, e, sec);
  }

  // Where the definition e was written: its offset, or its object stream's.
  bool written_at(const xref_entry &e, std::int64_t *pos) const noexcept {
    if (e.type == 1) {
      *pos = e.a;
      return true;
    }
    xref_entry s;
    std::int32_t sec;
    if (e.type != 2 || newest(e.a, &s, &sec) != 1 || s.type != 1) return false;
    *pos = s.a;
    return true;
  }

  // The definition of num that the whole load would take, as the chain
  // gives it: its newest, when no older one of the chain was written after
  // it.
  bool definition(std::int64_t num, xref_entry *out) const noexcept {
    std::int32_t s0;
    if (newest(num, out, &s0) != 1 || (out->type != 1 && out->type != 2)) return false;
    std::int64_t p0;
    if (!written_at(*out, &p0)) return false;
    for (std::int32_t s = s0 + 1; s < x.n; s++) {
      xref_entry e;
      const int r = xref_lookup(d, x.sec[s], num, &e);
      if (r < 0) return false;
      if (r == 0 || (e.type != 1 && e.type != 2) || (e.type == out->type && e.a == out->a && e.b == out->b)) continue;
      std::int64_t p;
      if (!written_at(e, &p) || p >= p0) return false;
    }
    return true;
  }

  // The direct object num at offset off, measured as the scan measures it.
  // The scan reads an indirect /Length from the first direct definition
  // of its number in the file; the chain stands for that only when all its
  // direct definitions are one.
  bool direct(std::int64_t num, std::int64_t off, obj_entry *e) const noexcept {
    std::int64_t lref = -1;
    if (!object_at(d.data, d.len, off, num, true, e, &lref)) return false;
    if (lref < 0) return true;
    std::int64_t at = -1;
    for (std::int32_t s = 0; s < x.n; s++) {
      xref_entry le;
      const int r = xref_lookup(d, x.sec[s], lref, &le);
      if (r < 0) return false;
      if (r == 1 && le.type == 1) {
        if (at >= 0 && le.a != at) return false;
        at = le.a;
      }
    }
    std::int64_t length = -1;
    if (at >= 0) {
      obj_entry le;
      std::int64_t none;
      if (!object_at(d.data, d.len, at, lref, false, &le, &none)) return false;
      if (!le.has_stream && !header_int(d.data, d.len, le.hdr_pos, &length)) length = -1;
    }
    return object_extent(d.data, d.len, *e, length);
  }

  // The numbers that a page-tree node's /Kids or the catalog's /Pages name:
  // asked for with it, since the walk will ask for them next.
  bool ask_below(const obj_entry &e) noexcept {
    const value dict = obj_dict(d, e);
    if (!dict.is(value_kind::dict)) return true;
    if (e.num == d.root_num) {
      const value p = dict_get(dict, "Pages");
      if (p.is(value_kind::ref) && p.ref_num < top && !ask(p.ref_num)) return false;
    }
    // Most objects read are pages: the quick search spares them the walk
    // over their keys.
    if (!dict_may_have(dict, "Kids") || obj_type(d.data, d.len, e, e.text, e.text_len) != 2) return true;
    const value kids = dict_get(dict, "Kids");
    if (kids.is(value_kind::ref)) return kids.ref_num >= top || ask(kids.ref_num);
    std::int64_t at = 0;
    value k;
    while (array_next(kids, &at, &k))
      if (k.is(value_kind::ref) && k.ref_num > 0 && k.ref_num < top && !ask(k.ref_num)) return false;
    return true;
  }

  // Reads every number asked for, and what they name below them, into
  // d.objs. False (the loader declines) when one cannot be read as the
  // whole load would read it.
  bool read_wanted() noexcept {
    while (want.n > 0) {
      const std::int32_t first_new = d.objs.count;
      i64_list batch;
      std::swap(batch.p, want.p);
      std::swap(batch.n, want.n);
      std::swap(batch.cap, want.cap);
      mem_ptr<member_want> members(
          static_cast<member_want *>(mem_alloc(static_cast<std::size_t>(batch.n) * sizeof(member_want))));
      if (!members) return false;
      std::int64_t nm = 0;
      for (std::int64_t i = 0; i < batch.n; i++) {
        const std::int64_t num = batch.p[i];
        xref_entry e;
        if (!definition(num, &e)) return false;
        if (e.type == 2) {
          members.get()[nm++] = member_want{e.a, e.b, num};
          continue;
        }
        obj_entry oe;
        if (!direct(num, e.a, &oe)) return false;
        const std::int32_t before = d.objs.count;
        objvec_push(d.objs, oe);
        if (d.objs.count == before) return false;
      }
      if (nm > 0 && !read_members(members.get(), nm)) return false;
      for (std::int32_t i = first_new; i < d.objs.count; i++)
        if (!ask_below(d.objs.items[i])) return false;
    }
    return true;
  }

  // The wanted members, object stream by object stream.
  bool read_members(member_want *m, std::int64_t n) noexcept {
    std::sort(m, m + n, [](const member_want &a, const member_want &b) noexcept {
      return a.stream != b.stream ? a.stream < b.stream : a.index < b.index;
    });
    std::int64_t streams = 0;
    for (std::int64_t i = 0; i < n; i++)
      if (i == 0 || m[i].stream != m[i - 1].stream) streams++;
    mem_ptr<objstm_pick> picks(static_cast<objstm_pick *>(mem_alloc(static_cast<std::size_t>(streams) * sizeof(objstm_pick))));
    mem_ptr<std::int64_t> nums(static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(n) * 2 * sizeof(std::int64_t))));
    if (!picks || !nums || streams > INT32_MAX) return false;
    std::int64_t *index = nums.get() + n;
    std::int32_t k = -1;
    for (std::int64_t i = 0; i < n; i++) {
      nums.get()[i] = m[i].num;
      index[i] = m[i].index;
      if (i > 0 && m[i].stream == m[i - 1].stream) {
        picks.get()[k].count++;
        continue;
      }
      objstm_pick &p = picks.get()[++k];
      p.nums = nums.get() + i;
      p.index = index + i;
      p.count = 1;
      // The object stream itself: where the chain's newest entry puts it.
      xref_entry se;
      std::int32_t sec;
      if (newest(m[i].stream, &se, &sec) != 1 || se.type != 1 || !direct(m[i].stream, se.a, &p.stream)) return false;
    }
    return objstm_pick_members(d, picks.get(), static_cast<std::int32_t>(streams), d.objs);
  }

  // The index of what has been read: one entry per number.
  void index_read() noexcept {
    d.max_num = 0;
    for (std::int32_t i = 0; i < d.objs.count; i++)
      if (d.objs.items[i].num > d.max_num) d.max_num = d.objs.items[i].num;
    doc_build_lookup(d);
  }

  // One run of what the whole load, the plan and the dummy read of the
  // tree: the catalog, the root, the walk, and each page's own /Rotate.
  // 1 the pages are read, 0 the walk failed, -1 memory ran out.
  int walk() noexcept {
    d.pages.count = 0;
    const std::int64_t root = doc_find(d, d.root_num) ? page_tree_root(d, d.root_num) : -1;
    if (root <= 0) return 0;
    auto *marks = static_cast<std::uint8_t *>(mem_calloc(static_cast<std::size_t>(d.max_num) + 1, 1));
    if (!marks) return -1;
    const std::int64_t r = resolve_pages(d, root, marks, 0);
    mem_free(marks);
    if (r <= 0) return 0;
    for (std::int32_t i = 0; i < d.pages.count; i++) {
      const obj_entry *e = doc_find(d, d.pages.items[i].obj_num);
      if (e && dict_may_ref(obj_dict(d, *e), "Rotate")) obj_rotate_own(d, *e);
    }
    return 1;
  }

  bool run(const booklet_options &o) noexcept {
    for (std::int32_t s = 0; s < x.n; s++)
      for (std::int32_t r = 0; r < x.sec[s].nruns; r++) {
        const std::int64_t end = x.sec[s].runs[r].first + x.sec[s].runs[r].count;
        if (end > top) top = end;
      }
    asked = static_cast<std::uint8_t *>(mem_calloc(static_cast<std::size_t>(top / 8 + 1), 1));
    if (!asked) return false;
    // The direct objects are asked on another thread while this one
    // reads the tree, when the call may use one.
    body_answer body;
    struct body_thread {
      std::thread t;
      ~body_thread() {
        if (t.joinable()) t.join();
      }
    } side;
    if (d.threads > 1) {
      try {
        side.t = std::thread(body_check, std::cref(d), std::cref(x), o.decrypt, &body);
      } catch (...) {
      }
    }
    if (!side.t.joinable()) body_check(d, x, o.decrypt, &body);
    auto body_ok = [&]() noexcept {
      if (side.t.joinable()) side.t.join();
      return body.ok && !body.encrypt_dict;
    };
    if (!ask(d.root_num)) return false;
    miss_log misses;
    for (int round = 0; round < kMaxRounds; round++) {
      if (!read_wanted()) return false;
      index_read();
      misses.count = 0;
      misses.more = 0;
      d.misses = &misses;
      const int w = walk();
      d.misses = nullptr;
      if (w < 0) return false;
      if (misses.count == 0) {
        if (w == 0 || !body_ok()) return false;
        // The whole index holds an object-stream member whenever the chain
        // has one that is a number's newest definition: so does this one.
        bool member = false;
        for (std::int32_t i = 0; i < d.objs.count && !member; i++) member = d.objs.items[i].in_objstm != 0;
        const std::int64_t a_member = body.a_member;
        if (!member && a_member > 0) {
          if (was_asked(a_member) || !ask(a_member) || !read_wanted()) return false;
          index_read();
        }
        return true;
      }
      for (std::int32_t i = 0; i < misses.count; i++)
        if (!ask(misses.nums[i])) return false;
      if (want.n == 0) return false;
    }
    return false;
  }
};

// Gives d back as the loader found it.
void undo(doc &d, std::int64_t decode_left) noexcept {
  for (std::int32_t i = 0; i < d.arn.count; i++) mem_free(d.arn.blocks[i]);
  d.arn.count = 0;
  d.objs.count = 0;
  d.pages.count = 0;
  mem_free(d.first_of);
  d.first_of = nullptr;
  d.first_of_len = 0;
  d.max_num = 0;
  d.decode_left = decode_left;
  d.objstm_over_budget = false;
  d.misses = nullptr;
}

}  // namespace

bool page_list_load(doc &d, const booklet_options &o) noexcept {
  if (d.encrypted != 0 || d.root_num <= 0 || d.objs.count != 0 || d.arn.count != 0) return false;
  const std::int64_t left = d.decode_left;
  bool ok = false;
  {
    xref_chain x;
    if (xref_read(d, x)) {
      loader l(d, x);
      ok = l.run(o);
    }
  }
  if (!ok) {
    undo(d, left);
    return false;
  }
  d.catalog_num = d.root_num;
  d.recovered_pages = 0;
  d.ends_early = false;
  return true;
}

}  // namespace sx
