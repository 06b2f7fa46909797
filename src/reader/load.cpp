// Loading a source document: the file read whole, the two trailer values,
// the object index built by scanning, the catalog and the page list.
//
// Cross-reference data are only a way to the trailer: object positions
// always come from the scan, so files with broken or missing tables load
// like any other. Only a call that wants the page list alone first tries
// to read it through them (page_list_load.h), and comes back here at any
// doubt.
#include "reader/load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reader/cross_reference.h"
#include "reader/decrypt_objects.h"
#include "reader/security.h"

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/last_error.h"
#include "core/work_pool.h"
#include "reader/name_index.h"
#include "reader/object_index.h"
#include "reader/object_scan.h"
#include "reader/object_streams.h"
#include "reader/page_list_load.h"
#include "reader/page_tree.h"
#include "reader/recovery.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

namespace {

// Where the newest /Encrypt entry of the trailer data stands: the stretch
// of the trailer dictionary (or cross-reference stream dictionary) that
// holds it, which also holds the /ID of that section.
struct encrypt_stretch {
  i64 b = -1, e = -1;
};

// Sorted positions of something in the file, with a plain search to fall
// back on when the list cannot be kept.
struct pos_list {
  i64 *p = nullptr;
  i64 n = 0;
  i64 cap = 0;
  bool ok = true;

  pos_list() = default;
  pos_list(const pos_list &) = delete;
  pos_list &operator=(const pos_list &) = delete;
  ~pos_list() { mem_free(p); }

  void push(i64 v) noexcept {
    if (!ok) return;
    if (n == cap) {
      i64 ncap = cap == 0 ? 16 : cap * 2;
      void *q = mem_realloc(p, static_cast<std::size_t>(ncap) * sizeof(i64));
      if (!q) {
        ok = false;
        return;
      }
      p = static_cast<i64 *>(q);
      cap = ncap;
    }
    p[n++] = v;
  }

  // Index of the first position at or after x.
  i64 lower(i64 x) const noexcept {
    i64 lo = 0, hi = n;
    while (lo < hi) {
      i64 mid = lo + (hi - lo) / 2;
      if (p[mid] < x)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
};

// The trailer dictionaries behind a classic table. Each trailer's stretch
// runs to the next "startxref"; many trailers without one would make every
// stretch run to the end of the file, so the keyword and the two names are
// listed once and each stretch is answered from the lists.
//
// A name that ends exactly at a stretch end never matters: the stretch then
// ends at a whole-word "startxref", whose first byte would follow the name's
// last letter and so break the whole-word rule. The file-wide name lists
// therefore hold exactly the occurrences each stretch would find.
struct trailer_names {
  const u8 *t;
  i64 len;
  i64 from;  // every stretch starts at or after this position
  bool built = false;
  pos_list roots;     // "/Root" positions
  pos_list root_val;  // the integer after each (or -1)
  pos_list next_ok;   // index of the first usable /Root at or after each index
  pos_list encrypts;  // "/Encrypt" positions

  trailer_names(const u8 *text, i64 n, i64 start) noexcept : t(text), len(n), from(start) {}

  void build() noexcept {
    built = true;
    for (i64 a = find_name(t, len, from, len, "Root"); a >= 0; a = find_name(t, len, a + 1, len, "Root")) {
      roots.push(a);
      root_val.push(ref_at(t, a + 5, len));
    }
    for (i64 a = find_name(t, len, from, len, "Encrypt"); a >= 0; a = find_name(t, len, a + 1, len, "Encrypt"))
      encrypts.push(a);
    if (roots.ok && root_val.ok) {
      for (i64 i = 0; i < roots.n; i++) next_ok.push(0);
      if (next_ok.ok) {
        i64 nxt = roots.n;
        for (i64 i = roots.n - 1; i >= 0; i--) {
          if (root_val.p[i] >= 0) nxt = i;
          next_ok.p[i] = nxt;
        }
      }
    }
  }

  bool lists_ok() const noexcept { return roots.ok && root_val.ok && next_ok.ok && encrypts.ok; }

  // The first readable /Root in [q, e), or -1.
  i64 root_in(i64 q, i64 e) noexcept {
    if (!built) build();
    if (!lists_ok()) {
      for (i64 a = find_name(t, e, q, e, "Root"); a >= 0; a = find_name(t, e, a + 1, e, "Root")) {
        i64 v = ref_at(t, a + 5, e);
        if (v >= 0) return v;
      }
      return -1;
    }
    i64 i = roots.lower(q);
    if (i >= roots.n) return -1;
    i = next_ok.p[i];
    if (i >= roots.n || roots.p[i] + 5 > e) return -1;
    return root_val.p[i];
  }

  bool encrypt_in(i64 q, i64 e) noexcept {
    if (!built) build();
    if (!lists_ok()) return find_name(t, e, q, e, "Encrypt") >= 0;
    i64 i = encrypts.lower(q);
    return i < encrypts.n && encrypts.p[i] + 8 <= e;
  }
};

void classic_trailers(doc &d, i64 x, encrypt_stretch &es) noexcept {
  const u8 *t = d.data;
  i64 len = d.len;
  i64 from = x + 4;
  trailer_names names(t, len, from);
  // Every stretch ends at the next "startxref" at or after its start.
  pos_list startxrefs;
  for (i64 s = find_kw(t, len, from, "startxref"); s >= 0; s = find_kw(t, len, s + 9, "startxref")) startxrefs.push(s);
  for (i64 tr = find_kw(t, len, from, "trailer"); tr >= 0; tr = find_kw(t, len, tr + 1, "trailer")) {
    i64 q = skip_ws(t, tr + 7, len);
    if (q >= len) continue;
    i64 e;
    if (startxrefs.ok) {
      i64 k = startxrefs.lower(q);
      e = k < startxrefs.n ? startxrefs.p[k] : len;
    } else {
      e = find_kw(t, len, q, "startxref");
      if (e < 0) e = len;
    }
    if (q >= e || t[q] != '<') continue;
    i64 root = names.root_in(q, e);
    if (root >= 0) d.root_num = root;
    if (names.encrypt_in(q, e)) {
      d.encrypted = 1;
      es.b = q;  // the last trailer in the file is the newest
      es.e = e;
    }
  }
}

// Whether the file ends as a writer ends one: with "startxref" and its
// offset, or with a trailer dictionary closed before the end, then only
// white space or the "%%EOF" marker (after which anything may follow). A
// cut anywhere before those last bytes leaves no such end.
bool ends_whole(const u8 *t, i64 len) noexcept {
  auto rest_is_end = [t, len](i64 q) noexcept {
    q = skip_ws(t, q, len);
    return q >= len || (len - q >= 5 && std::memcmp(t + q, "%%EOF", 5) == 0);
  };
  i64 last = last_startxref(t, len);
  if (last >= 0) {
    i64 p = skip_ws(t, last + 9, len);
    i64 q = p;
    while (q < len && is_digit(t[q])) q++;
    if (q > p && rest_is_end(q)) return true;
  }
  // A trailer without the cross-reference data behind it, near the end.
  const i64 tail = len - 65536 > 0 ? len - 65536 : 0;
  for (i64 i = len - 7; i >= tail; i--) {
    if (t[i] != 't' || !kw_at(t, i, len, "trailer")) continue;
    const value tr = value_at(t, i + 7, len);
    return tr.is(value_kind::dict) && value_closed(tr) && rest_is_end(tr.end);
  }
  return false;
}

void gather_trailer(doc &d, encrypt_stretch &es) noexcept {
  const u8 *t = d.data;
  i64 len = d.len;
  i64 last = last_startxref(t, len);
  if (last < 0) return;
  i64 p = last + 9;
  i64 x = parse_int_at(t, len, &p);
  if (x < 0 || x >= len) return;
  int sections = 0;
  for (;;) {
    if (sections >= kMaxXrefSections) return;
    x = skip_ws(t, x, len);
    if (x >= len) return;
    if (kw_at(t, x, len, "xref")) {
      classic_trailers(d, x, es);
      return;
    }
    if (!is_digit(t[x])) return;
    // A cross-reference stream: only its dictionary's /Prev, /Root and
    // /Encrypt matter.
    i64 q = x;
    while (q < len && is_digit(t[q])) q++;
    q = skip_ws(t, q, len);
    if (q < len && is_digit(t[q])) {
      parse_int_at(t, len, &q);
      q = skip_ws(t, q, len);
    }
    sections++;
    if (!kw_at(t, q, len, "obj")) return;
    i64 b = skip_ws(t, q + 3, len);
    i64 e = len;
    if (b < len && t[b] == '<') {
      i64 s = dict_stream_kw(t, len, b);
      if (s > 0) e = s;
    }
    // Only a dictionary that opens where the object's value starts holds
    // these keys; the index does not exist yet, so nothing is read through
    // a reference.
    const value dict = value_at(t, b, e);
    i64 prev = -1;
    const value pv = dict_get(dict, "Prev");
    bool prev_ok = pv.key >= 0 && int_at(nullptr, pv.text, pv.start, pv.limit, &prev) && prev >= 0 && prev < len;
    if (d.root_num == -1) {
      const value rv = dict_get(dict, "Root");
      const i64 root = rv.key >= 0 ? ref_at(rv.text, rv.start, rv.limit) : -1;
      if (root >= 0) d.root_num = root;
    }
    if (dict_get(dict, "Encrypt").key >= 0) {
      d.encrypted = 1;
      if (es.b < 0) {  // the first section met is the newest
        es.b = b;
        es.e = e;
      }
    }
    if (!prev_ok) return;
    x = prev;
  }
}

// The stretch searched for /Catalog and /Pages in an entry.
bool catalog_stretch(const doc &d, const obj_entry &e, const u8 **t, i64 *b, i64 *end) noexcept {
  if (e.in_objstm) {
    if (!e.text) return false;
    *t = e.text;
    *b = 0;
    *end = e.text_len;
    return true;
  }
  if (e.dict_pos < 0) return false;
  *t = d.data;
  *b = e.dict_pos;
  *end = e.endobj_pos > 0 ? e.endobj_pos : d.len;
  if (*end > d.len) *end = d.len;
  return true;
}

// *guessed: no trailer named it and no object says /Catalog, so object 1
// is a guess.
std::int64_t choose_catalog(const doc &d, bool *guessed) noexcept {
  *guessed = false;
  if (d.root_num >= 0 && doc_find(d, d.root_num)) return d.root_num;
  // The stretches run to an endobj keyword or the end of the file and may
  // overlap in a damaged file; the search is shared between them.
  name_finder catalogs(d.data, d.len, "Catalog", 2 * d.len + 65536);
  for (std::int32_t i = 0; i < d.objs.count; i++) {
    const obj_entry &e = d.objs.items[i];
    if (e.in_objstm && (!e.text || e.text_len < 8)) continue;
    const u8 *t;
    i64 b, end;
    if (!catalog_stretch(d, e, &t, &b, &end)) continue;
    i64 hit = e.in_objstm ? find_name(t, end, b, end, "Catalog") : catalogs.find(b, end);
    if (hit >= 0) return e.num;
  }
  *guessed = true;
  return 1;
}

}  // namespace

std::int64_t page_tree_root(const doc &d, std::int64_t catalog) noexcept {
  const obj_entry *e = doc_find(d, catalog);
  if (!e) return -1;
  int ty = obj_type(d.data, d.len, *e, e->text, e->text_len);
  if (ty == 1 || ty == 2) return catalog;
  // The first own /Pages that names an object; a chain of references ends
  // at the node itself.
  const value cat = obj_dict(d, *e);
  for (value v = dict_get(cat, "Pages"); v.key >= 0; v = dict_get_next(cat, v, "Pages")) {
    const i64 n = v.present() ? ref_at(v.text, v.start, v.limit) : -1;
    if (n <= 0) continue;
    const value r = resolve(d, v);
    return r.obj && r.kind == value_kind::dict ? r.obj->num : n;
  }
  return -1;
}

// Plain dictionaries never pair /Filter with /V and the handler's own
// entries; stream dictionaries have /Filter but are streams.
bool body_encrypt_entry(const doc &d, const obj_entry &e) noexcept {
  static const char *const kKeys[] = {"Filter", "V", "O", "U", "R", "Recipients"};
  if (e.in_objstm || e.has_stream || e.dict_pos < 0) return false;
  const value dict = obj_dict(d, e);
  // Nearly every dictionary lacks /V: two quick searches spare it the
  // walk over its keys.
  if (!dict_may_have(dict, "V") || !dict_may_have(dict, "Filter")) return false;
  value at[6];
  dict_get_many(dict, kKeys, 6, at);
  return at[0].key >= 0 && at[1].key >= 0 && (at[2].key >= 0 || at[3].key >= 0 || at[4].key >= 0 || at[5].key >= 0);
}

namespace {

int fail(doc &d) noexcept {
  doc_free(d);
  return -1;
}

// An object of the body that is an encryption dictionary: what is left of
// an encrypted file whose trailer was lost (or is out of reach of its
// startxref).
bool body_encrypt_dict(const doc &d) noexcept {
  for (std::int32_t i = 0; i < d.objs.count; i++)
    if (body_encrypt_entry(d, d.objs.items[i])) return true;
  return false;
}

// The newest definition of object num in the candidate list, or null.
const obj_entry *newest_candidate(const doc &d, i64 num) noexcept {
  const obj_entry *best = nullptr;
  for (std::int32_t i = 0; i < d.objs.count; i++) {
    const obj_entry &e = d.objs.items[i];
    if (e.num == num && !e.in_objstm && (!best || e.hdr_pos > best->hdr_pos)) best = &e;
  }
  return best;
}

// Settles the password and replaces the file by its decrypted copy, whose
// scan then replaces the candidate list. 0 on success; -1 with a message.
int open_encrypted(doc &d, const encrypt_stretch &es, const char *password, const char *path) noexcept {
  // The trailer dictionary (or cross-reference stream dictionary) that
  // named /Encrypt; its /ID is a direct array of direct strings.
  const value tr = es.b >= 0 ? value_at(d.data, es.b, es.e) : value{};
  const value enc = dict_get(tr, "Encrypt");
  security s;
  i64 dict_pos = -1;
  if (enc.is(value_kind::dict)) {
    dict_pos = enc.start;
  } else {
    // A reference, or the lone object number some writers leave.
    i64 num = -1;
    if (enc.is(value_kind::ref)) num = enc.ref_num;
    else if (!value_int(enc, &num)) num = -1;
    const obj_entry *e = num > 0 ? newest_candidate(d, num) : nullptr;
    if (e && !e->has_stream) {
      dict_pos = e->dict_pos;
      s.dict_num = num;
    }
  }
  u8 id0[kMaxIdString];
  i64 id_len = 0;
  {
    value id = dict_get(tr, "ID");
    i64 at = 0;
    if (id.is(value_kind::array) && !array_next(id, &at, &id)) id = value{};
    id_len = value_string(id, id0, kMaxIdString);
    if (id_len < 0 || id_len > kMaxIdString) id_len = 0;
  }
  const char *reason = "";
  switch (security_open(d, dict_pos, id0, id_len, password, s, &reason)) {
    case security_status::ok:
      break;
    case security_status::unsupported:
      set_error("unsupported encryption in %s: %s", path, reason);
      return -1;
    case security_status::damaged:
      set_error("damaged encryption dictionary in %s: %s", path, reason);
      return -1;
    case security_status::need_password:
      set_error("a password is needed to open %s: the password is missing or wrong", path);
      return -1;
  }
  if ((s.permissions & 4) == 0 && !s.owner) {
    set_error("printing is not allowed by the permissions of %s (the owner password lifts this)", path);
    return -1;
  }
  if (!decrypt_objects(d, s)) {
    set_error("out of memory");
    return -1;
  }
  object_scan(d);
  return 0;
}

// Maps the regular file at path into d; false (d untouched) when it is no
// regular file, is empty, or cannot be mapped.
bool map_file(const char *path, doc &d) noexcept {
  // Opening a pipe would wait for its writer (and the read that follows
  // would wait again), so only what already is a regular file is opened,
  // and without waiting should it have become something else.
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  void *p = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) <= SIZE_MAX)
    p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return false;
  d.data = static_cast<u8 *>(p);
  d.len = st.st_size;
  d.mapped = true;
  return true;
}

// What a load is for: the page list alone (tried through the
// cross-reference data first), and where to say whether that succeeded.
struct load_wish {
  bool pages_only = false;
  bool *fast = nullptr;
};

// The rest of the loading sequence, once the file's bytes are in d.
int load_mapped(const char *path, doc &d, const booklet_options &o, const load_wish &w) noexcept;
int load_with(const char *path, doc &d, const booklet_options &o, const load_wish &w) noexcept;

// Reads the open stream f to its end into d and goes on loading; f is
// closed either way.
int load_stream(const char *path, std::FILE *f, doc &d, const booklet_options &o, const load_wish &w) noexcept {
  std::size_t cap = std::size_t{1} << 16, len = 0;
  auto *data = static_cast<u8 *>(mem_alloc(cap));
  int err = 0;
  bool oom = !data;
  while (data) {
    if (len == cap) {
      void *q = cap <= SIZE_MAX / 2 ? mem_realloc(data, cap * 2) : nullptr;
      if (!q) {
        oom = true;
        break;
      }
      data = static_cast<u8 *>(q);
      cap *= 2;
    }
    const std::size_t n = std::fread(data + len, 1, cap - len, f);
    len += n;
    if (n == 0) {
      if (std::ferror(f)) err = errno ? errno : EIO;
      break;
    }
  }
  std::fclose(f);
  char why[128];
  if (oom || err) {
    mem_free(data);
    if (oom)
      set_error("out of memory");
    else if (o.reasons)
      set_error("cannot read %s: %s", path, errno_text(err, why, sizeof why));
    else
      set_error("read error on %s", path);
    return fail(d);
  }
  if (len == 0 || len > static_cast<std::size_t>(INT64_MAX)) {
    mem_free(data);
    set_error("empty input file: %s", path);
    return fail(d);
  }
  d.data = data;
  d.len = static_cast<std::int64_t>(len);
  return load_mapped(path, d, o, w);
}

}  // namespace

int doc_load(const char *path, doc &d) noexcept {
  static const booklet_options kOriginal;
  return doc_load(path, d, kOriginal);
}

int doc_load(const char *path, doc &d, const booklet_options &o) noexcept { return load_with(path, d, o, load_wish{}); }

int doc_load_page_list(const char *path, doc &d, const booklet_options &o, bool *fast) noexcept {
  if (fast) *fast = false;
  return load_with(path, d, o, load_wish{true, fast});
}

namespace {

int load_with(const char *path, doc &d, const booklet_options &o, const load_wish &w) noexcept {
  doc_free(d);
  d.root_num = -1;
  d.path = path;
  if (!path) {
    set_error("NULL path argument");
    return fail(d);
  }
  // A regular file is mapped rather than read: the kernel then hands over
  // its cached pages instead of copying them into fresh memory, which for a
  // large file of images is most of the cost of the whole booklet. Anything
  // else (a pipe, a device, a mapping refused) is read.
  if (map_file(path, d)) return load_mapped(path, d, o, w);
  char why[128];
  std::FILE *f = std::fopen(path, "rb");
  if (!f) {
    const int e = errno;
    if (o.reasons)
      set_error("cannot open %s: %s", path, errno_text(e, why, sizeof why));
    else
      set_error("cannot open %s", path);
    return fail(d);
  }
  struct stat st;
  const bool known = fstat(fileno(f), &st) == 0;
  // A directory opens, but its "size" can be anything up to LONG_MAX: it
  // is refused before any of that is asked for, with the text the read
  // error would have given when the options do not want the reason.
  if (known && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    if (o.reasons)
      set_error("cannot read %s: %s", path, errno_text(EISDIR, why, sizeof why));
    else
      set_error("read error on %s", path);
    return fail(d);
  }
  // A pipe, a FIFO, a terminal or another device has no size to ask for:
  // it is read whole as it comes, as far as memory goes.
  if (known && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return load_stream(path, f, d, o, w);
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size <= 0) {
    std::fclose(f);
    set_error("empty input file: %s", path);
    return fail(d);
  }
  auto *data = static_cast<u8 *>(
      std::fseek(f, 0, SEEK_SET) == 0 ? mem_alloc(static_cast<std::size_t>(size)) : nullptr);
  if (!data || std::fread(data, 1, static_cast<std::size_t>(size), f) != static_cast<std::size_t>(size)) {
    const int e = errno;
    std::fclose(f);
    mem_free(data);
    if (o.reasons && data)
      set_error("cannot read %s: %s", path, errno_text(e, why, sizeof why));
    else
      set_error("read error on %s", path);
    return fail(d);
  }
  std::fclose(f);
  d.data = data;
  d.len = size;
  return load_mapped(path, d, o, w);
}

// The threads a call may use: the option's number, or for auto (0) the
// processors' number up to kAutoThreads.
std::int32_t threads_for(std::int64_t wanted) noexcept {
  if (wanted >= 1) return static_cast<std::int32_t>(wanted < kMaxThreads ? wanted : kMaxThreads);
  const unsigned hw = std::thread::hardware_concurrency();
  if (hw <= 1) return 1;
  return static_cast<std::int32_t>(hw < kAutoThreads ? hw : kAutoThreads);
}

// A size as the budget's option takes it: whole KiB, MiB or GiB where it
// is one, else bytes.
void size_text(char *out, std::size_t cap, std::int64_t n) noexcept {
  static const struct {
    std::int64_t unit;
    const char *name;
  } kUnits[] = {{std::int64_t{1} << 30, "GiB"}, {std::int64_t{1} << 20, "MiB"}, {std::int64_t{1} << 10, "KiB"}};
  for (const auto &u : kUnits) {
    if (n >= u.unit && n % u.unit == 0) {
      std::snprintf(out, cap, "%lld %s", static_cast<long long>(n / u.unit), u.name);
      return;
    }
  }
  std::snprintf(out, cap, "%lld bytes", static_cast<long long>(n));
}

// When the budget stopped an object stream, a page tree that cannot be
// read most likely lies in that stream: the message says so, rather than
// call the file damaged. False (nothing recorded) otherwise.
bool budget_error(const doc &d, std::int64_t budget) noexcept {
  if (!d.objstm_over_budget) return false;
  char amount[48];
  size_text(amount, sizeof amount, budget);
  set_error("decoding limit of %s reached while reading the object streams; raise --max-decode", amount);
  return true;
}

int load_mapped(const char *path, doc &d, const booklet_options &o, const load_wish &w) noexcept {
  const std::int64_t budget = o.max_decode >= 0 ? o.max_decode : decode_budget_for(d.len);
  d.decode_left = budget;
  d.threads = threads_for(o.threads);
  d.box = o.box;
  encrypt_stretch es;
  gather_trailer(d, es);
  const bool whole = ends_whole(d.data, d.len);
  if (w.pages_only && whole && page_list_load(d, o)) {
    if (w.fast) *w.fast = true;
    return 0;
  }

  if (d.threads > 1 && !d.pool) d.pool = work_pool_make(d.threads);
  object_scan(d, d.pool);
  if (d.encrypted == 1 && o.decrypt && d.objs.count > 0 &&
      open_encrypted(d, es, o.password.empty() ? nullptr : o.password.data(), path) != 0)
    return fail(d);
  objstm_expand(d);  // members of compressed object streams join the list
  objindex_consolidate(d);
  d.ends_early = !whole || d.cut_off;

  if (d.objs.count == 0) {
    set_error("no PDF objects found \xE2\x80\x94 not a PDF: %s", path);
    return fail(d);
  }
  if ((d.encrypted == 1 && !o.decrypt) || (d.encrypted == 0 && o.decrypt && body_encrypt_dict(d))) {
    set_error("encrypted PDFs are not supported: %s", path);
    return fail(d);
  }
  // No trailer was read, so none could say /Encrypt; an encryption
  // dictionary in the body, or streams of noise, still mean that every
  // stream is scrambled.
  if (d.encrypted == 0 && d.root_num == -1 && looks_encrypted(d)) {
    set_error("encrypted PDFs are not supported: %s", path);
    return fail(d);
  }
  // With recover, the failures of the page tree below give way to the
  // pages the scan found; the tree's message stands when there are none.
  auto tree_failed = [&d, &o]() noexcept -> int {
    if (!o.recover) return -1;
    std::int64_t n = recover_pages(d);
    if (n < 0) {
      set_error("out of memory");
      return -2;
    }
    if (n == 0) return -1;
    d.recovered_pages = n;
    return 0;
  };
  bool guessed = false;
  std::int64_t catalog = choose_catalog(d, &guessed);
  d.catalog_num = catalog;
  // A file cut before its catalog leaves only the guess of object 1, which
  // may well be a page (taken as a tree of one page): with recover, the
  // pages of the scan are the better answer.
  if (guessed && o.recover) {
    int rec = tree_failed();
    if (rec == 0) return 0;
    if (rec == -2) return fail(d);
  }
  std::int64_t root = page_tree_root(d, catalog);
  if (root < 0) {
    int rec = tree_failed();
    if (rec == 0) return 0;
    if (rec == -1 && !budget_error(d, budget))
      set_error("catalog (obj %ld) has no /Pages reference", static_cast<long>(catalog));
    return fail(d);
  }
  auto *marks = static_cast<std::uint8_t *>(mem_calloc(static_cast<std::size_t>(d.max_num) + 1, 1));
  if (!marks) {
    set_error("out of memory");
    return fail(d);
  }
  std::int64_t r = resolve_pages(d, root, marks, 0);
  mem_free(marks);
  if (r <= 0) {
    int rec = tree_failed();
    if (rec == 0) return 0;
    if (rec == -2) return fail(d);
  }
  if (r <= 0 && budget_error(d, budget)) return fail(d);
  if (r == -2) {
    set_error("page tree uses inline page dictionaries in /Kids \xE2\x80\x94 pages must be indirect objects");
    return fail(d);
  }
  if (r < 0) {
    set_error("could not resolve the page tree (obj %ld is not a /Pages or /Page object, or tree is broken)",
              static_cast<long>(root));
    return fail(d);
  }
  if (r == 0) {
    set_error("document has no pages");
    return fail(d);
  }
  return 0;
}

}  // namespace

}  // namespace sx
