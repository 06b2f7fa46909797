/*
 * Builds a document's index by plain text search instead of the reader's parser. fixture_doc
 * copies the builder's bytes, asks the builder for the offset of each number, lets entry_at find
 * the dictionary, stream and endobj from there, and then adds the pages. fixture_member adds an
 * entry whose text lies in the arena and not in the file bytes; it comes after fixture_doc, which
 * expects an empty document. Both end by rebuilding the lookup, since both have changed objs.
 */
#include "writer_fixture.h"

#include <cstdlib>
#include <cstring>

#include "core/alloc.h"

namespace sxt {

namespace {

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool pdf_ws(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The ">>" that closes the dictionary opening at p (strings are not
// tracked: fixtures keep brackets out of their strings).
std::size_t dict_close(const std::string &s, std::size_t p) {
  int depth = 0;
  for (std::size_t i = p; i + 1 < s.size(); i++) {
    if (s[i] == '<' && s[i + 1] == '<') {
      depth++;
      // Stepping over the second bracket makes ">>>>" two closings; otherwise its middle pair
      // would count as a third.
      i++;
    } else if (s[i] == '>' && s[i + 1] == '>') {
      if (--depth == 0) return i;
      i++;
    }
  }
  return std::string::npos;
}

sx::obj_entry entry_at(const std::string &s, long num, std::size_t hdr) {
  sx::obj_entry e;
  e.num = num;
  e.hdr_pos = static_cast<std::int64_t>(hdr);
  std::size_t p = s.find("obj", hdr) + 3;
  while (p < s.size() && pdf_ws(s[p])) p++;
  std::size_t endobj = s.find("endobj", p);
  e.endobj_pos = endobj == std::string::npos ? -1 : static_cast<std::int64_t>(endobj);
  if (p + 1 < s.size() && s[p] == '<' && s[p + 1] == '<') {
    e.dict_pos = static_cast<std::int64_t>(p);
    std::size_t close = dict_close(s, p);
    if (close != std::string::npos) {
      std::size_t q = close + 2;
      while (q < s.size() && pdf_ws(s[q])) q++;
      // The character after the keyword must not be a letter or digit, so a longer word that
      // begins with "stream" does not match.
      if (s.compare(q, 6, "stream") == 0 && (q + 6 >= s.size() || !alnum(s[q + 6]))) {
        e.stream_pos = static_cast<std::int64_t>(q);
        e.has_stream = 1;
        std::size_t ds = q + 6;
        if (ds < s.size() && s[ds] == '\r') ds++;
        if (ds < s.size() && s[ds] == '\n') ds++;
        std::size_t es = s.find("endstream", ds);
        std::size_t de = es;
        // Takes off the line end before endstream. The de > ds guard keeps empty data at length
        // zero: in "stream\n\nendstream" de comes back to ds and stops there.
        if (de > ds && s[de - 1] == '\n') de--;
        if (de > ds && s[de - 1] == '\r') de--;
        e.data_start = static_cast<std::int64_t>(ds);
        e.data_end = static_cast<std::int64_t>(de);
        // Searched again from endstream, because the earlier search may have stopped at an
        // "endobj" inside the stream data.
        e.endobj_pos = static_cast<std::int64_t>(s.find("endobj", es));
      }
    }
  }
  return e;
}

}  // namespace

void fixture_doc(sx::doc &d, const pdf_builder &b, const std::vector<fixture_page> &pages) {
  const std::string &s = b.bytes();
  d.len = static_cast<std::int64_t>(s.size());
  d.data = static_cast<std::uint8_t *>(sx::mem_alloc(s.size() + 1));
  if (!d.data) std::abort();
  std::memcpy(d.data, s.data(), s.size());
  // Every number the builder wrote, newest definition first found.
  for (long num = 1; num < 100000; num++) {
    // Numbers may have gaps; one that was never written gives -1 and gets no entry.
    std::int64_t at = b.offset(num);
    if (at < 0) continue;
    sx::objvec_push(d.objs, entry_at(s, num, static_cast<std::size_t>(at)));
    if (num > d.max_num) d.max_num = num;
  }
  for (const fixture_page &fp : pages) {
    sx::pageinfo pi;
    pi.obj_num = fp.obj;
    pi.parent_num = fp.parent;
    pi.inherited_rotate = fp.inherited_rotate;
    pi.llx = fp.llx;
    pi.lly = fp.lly;
    pi.urx = fp.urx;
    pi.ury = fp.ury;
    pi.rotate = 0;
    sx::pagevec_push(d.pages, pi);
  }
  sx::doc_build_lookup(d);
}

void fixture_member(sx::doc &d, long num, const std::string &body) {
  std::uint8_t *blk = sx::arena_alloc(d.arn, static_cast<std::int64_t>(body.size()));
  if (!blk) std::abort();
  std::memcpy(blk, body.data(), body.size());
  sx::obj_entry e;
  e.num = num;
  e.in_objstm = 1;
  e.text = blk;
  e.text_len = static_cast<std::int64_t>(body.size());
  sx::objvec_push(d.objs, e);
  if (num > d.max_num) d.max_num = num;
  sx::doc_build_lookup(d);
}

}  // namespace sxt
