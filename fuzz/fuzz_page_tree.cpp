// The page-tree walk on trees generated from the input bytes.
//
// The bytes describe a tree (node kinds, /Kids lists that may repeat nodes,
// form cycles, name missing objects or hold inline dictionaries, /Rotate
// values, boxes, an optional chain deeper than the walk allows, members of
// an uncompressed object stream). The harness writes that as PDF text,
// indexes it as the loader does and runs resolve_pages from node 1. A small
// model of the walk gives the expected result and, on success, the page
// list (numbers and parents, in order), which the walk must reproduce;
// every page record must be sane (rotation 0..359, a finite box of positive
// size).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/doc.h"
#include "fuzz_check.h"
#include "reader/object_index.h"
#include "reader/object_scan.h"
#include "reader/object_streams.h"
#include "reader/page_tree.h"

namespace {

// Reads the input as a stream of small decisions; zeros once it runs out.
struct bytes_in {
  const std::uint8_t *p;
  std::size_t n;
  std::size_t at = 0;
  unsigned byte() { return at < n ? p[at++] : 0; }
  unsigned below(unsigned k) { return k ? byte() % k : 0; }
  int int16() {
    unsigned lo = byte();
    unsigned hi = byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
  }
};

enum class kind { pages, page, other, missing };

struct node {
  kind k = kind::missing;
  std::vector<long> kids;  // object numbers; 0 stands for an inline dictionary
  bool has_rotate = false;
  int rotate = 0;
  std::string box;
  bool in_objstm = false;
};

struct tree {
  std::vector<node> nodes;  // node i is object i + 1
  long chain_start = 0;     // first object of the deep chain, 0 when none
  long chain_len = 0;
};

constexpr long kChainBase = 1000;

tree generate(bytes_in &in) {
  tree t;
  unsigned n = 1 + in.below(40);
  unsigned flags = in.byte();
  t.nodes.resize(n);
  for (unsigned i = 0; i < n; i++) {
    node &nd = t.nodes[i];
    unsigned b = in.byte();
    switch (b % 8) {
      case 0: case 1: case 2: case 3: nd.k = kind::pages; break;
      case 4: case 5: nd.k = kind::page; break;
      case 6: nd.k = kind::other; break;
      default: nd.k = i == 0 ? kind::pages : kind::missing; break;
    }
    nd.in_objstm = (flags & 2) && (b & 0x40);
    if (b & 0x80) {
      nd.has_rotate = true;
      nd.rotate = in.int16();
    }
    if (nd.k == kind::pages) {
      unsigned nk = in.below(6);
      for (unsigned j = 0; j < nk; j++) {
        unsigned c = in.below(n + 3);
        if (c < n)
          nd.kids.push_back(static_cast<long>(c) + 1);
        else if (c == n)
          nd.kids.push_back(0);  // inline
        else if (c == n + 1)
          nd.kids.push_back(9999);  // not in the file
        else if (flags & 1)
          nd.kids.push_back(kChainBase);
      }
    }
    if (nd.k == kind::page && (b & 0x20)) {
      static const char *const kBoxes[] = {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 -5]",
                                           "/CropBox [10 10 300 400] /MediaBox [0 0 612 792]",
                                           "/MediaBox [612 792 0 0]", "/MediaBox [0 0 99.5 80]",
                                           "/MediaBox [1e9 0 99999999999999999999999999 5]",
                                           "/MediaBox [0 0 0 0]", "/MediaBox 9 0 R"};
      nd.box = kBoxes[in.below(8)];
    }
  }
  if (flags & 1) {
    t.chain_start = kChainBase;
    t.chain_len = 200 + static_cast<long>(in.below(120));
  }
  return t;
}

std::string pdf_of(const tree &t) {
  std::string body;
  std::string members;     // member texts of the object stream
  std::string member_hdr;  // its header pairs
  long nmembers = 0;
  auto dict_of = [&](const node &nd, long) {
    std::string d = "<<";
    if (nd.k == kind::pages) {
      d += " /Type /Pages /Kids [";
      for (long k : nd.kids) d += k == 0 ? " << /Type /Page >>" : " " + std::to_string(k) + " 0 R";
      d += " ]";
    } else if (nd.k == kind::page) {
      d += " /Type /Page /Resources << /Font << /F1 9998 0 R >> >> " + nd.box;
    } else {
      d += " /Type /Font /Subtype /Type1";
    }
    if (nd.has_rotate) d += " /Rotate " + std::to_string(nd.rotate);
    d += " >>";
    return d;
  };
  for (std::size_t i = 0; i < t.nodes.size(); i++) {
    const node &nd = t.nodes[i];
    if (nd.k == kind::missing) continue;
    long num = static_cast<long>(i) + 1;
    std::string d = dict_of(nd, num);
    if (nd.in_objstm) {
      member_hdr += std::to_string(num) + " " + std::to_string(members.size()) + " ";
      members += d + "\n";
      nmembers++;
    } else {
      body += std::to_string(num) + " 0 obj\n" + d + "\nendobj\n";
    }
  }
  for (long c = 0; c < t.chain_len; c++) {
    long num = t.chain_start + c;
    std::string kid = std::to_string(num + 1);
    if (c + 1 == t.chain_len)
      body += kid + " 0 obj\n<< /Type /Page >>\nendobj\n";
    body += std::to_string(num) + " 0 obj\n<< /Type /Pages /Kids [" + kid + " 0 R] >>\nendobj\n";
  }
  if (nmembers > 0) {
    std::string data = member_hdr + "\n" + members;
    body += "500 0 obj\n<< /Type /ObjStm /N " + std::to_string(nmembers) + " /First " +
            std::to_string(member_hdr.size() + 1) + " /Length " + std::to_string(data.size()) +
            " >>\nstream\n" + data + "\nendstream\nendobj\n";
  }
  return "%PDF-1.7\n" + body + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// The walk as documented: depth first in /Kids order, every /Pages node
// entered once, an inline dictionary fatal (-2 only in the root's own
// /Kids), a missing or foreign kid fatal, a nested failure fatal, nodes
// without kids contributing nothing.
struct model {
  const tree &t;
  std::vector<bool> marked;
  std::vector<std::pair<long, long>> pages;  // (page, parent)

  explicit model(const tree &tr) : t(tr), marked(kChainBase + 400, false) {}

  kind kind_of(long num) const {
    if (num >= 1 && num <= static_cast<long>(t.nodes.size())) return t.nodes[num - 1].k;
    if (t.chain_len > 0 && num >= t.chain_start && num <= t.chain_start + t.chain_len)
      return num == t.chain_start + t.chain_len ? kind::page : kind::pages;
    return kind::missing;
  }
  std::vector<long> kids_of(long num) const {
    if (num >= 1 && num <= static_cast<long>(t.nodes.size())) return t.nodes[num - 1].kids;
    return {num + 1};
  }

  // Results as resolve_pages gives them; level 0 is the root.
  long enter(long num, int level) {
    if (marked[num]) return -1;
    marked[num] = true;
    std::vector<long> kids = kids_of(num);
    for (long k : kids)
      if (k == 0) return level == 0 ? -2 : -1;
    if (kids.empty()) return 0;
    for (long k : kids) {
      kind kk = kind_of(k);
      if (kk == kind::page) {
        pages.emplace_back(k, num);
      } else if (kk == kind::pages) {
        if (level + 1 >= sx::kMaxPageTreeDepth) return -1;
        if (enter(k, level + 1) < 0) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<long>(pages.size());
  }

  long run() {
    kind k = kind_of(1);
    if (k == kind::page) {
      pages.emplace_back(1, -1);
      return 1;
    }
    if (k != kind::pages) return -1;
    return enter(1, 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  bytes_in in{data, size};
  tree t = generate(in);
  std::string pdf = pdf_of(t);

  sx::doc d;
  d.data = static_cast<std::uint8_t *>(sx::mem_alloc(pdf.size()));
  FUZZ_CHECK(d.data);
  std::memcpy(d.data, pdf.data(), pdf.size());
  d.len = static_cast<std::int64_t>(pdf.size());
  sx::object_scan(d);
  sx::objstm_expand(d);
  sx::objindex_consolidate(d);
  auto *marks = static_cast<std::uint8_t *>(sx::mem_calloc(static_cast<std::size_t>(d.max_num) + 1, 1));
  FUZZ_CHECK(marks);
  std::int64_t r = sx::resolve_pages(d, 1, marks, 0);
  sx::mem_free(marks);

  model m(t);
  long want = m.run();
  if (r != want) {
    std::fprintf(stderr, "resolve_pages gave %ld, expected %ld\n%s\n", static_cast<long>(r), want, pdf.c_str());
    std::abort();
  }
  if (r > 0) {
    FUZZ_CHECK(d.pages.count == static_cast<std::int32_t>(m.pages.size()));
    for (std::int32_t i = 0; i < d.pages.count; i++) {
      const sx::pageinfo &p = d.pages.items[i];
      FUZZ_CHECK(p.obj_num == m.pages[i].first);
      FUZZ_CHECK(p.parent_num == m.pages[i].second);
      FUZZ_CHECK(p.inherited_rotate >= 0 && p.inherited_rotate < 360);
      FUZZ_CHECK(std::isfinite(p.llx) && std::isfinite(p.lly) && std::isfinite(p.urx) && std::isfinite(p.ury));
      FUZZ_CHECK(p.urx > p.llx && p.ury > p.lly);
      FUZZ_CHECK(p.rotate == 0);
    }
  }
  sx::doc_free(d);
  return 0;
}
