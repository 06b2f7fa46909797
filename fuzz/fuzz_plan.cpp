// The imposition plan under arbitrary page options, against a model.
//
// The first two bytes give a page count (1 to 300); the rest is text, one
// "name=value" per line, handed to the options parser as a host would (a
// refused value changes nothing). The plan of that many pages must then
// agree with a model that folds the sheets by hand: the selection read from
// the parsed range, cut into runs of 4 x signature pages, each padded
// (before its last page with a cover) and read in the order a folded stack
// reads (outer front right, outer back left, inward, the centre, outward
// again), then the chosen sheets and sides. Refusals must be exactly the
// ones the model expects, with their messages.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/options.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "fuzz_check.h"
#include "writer/imposition.h"

namespace {

struct model_side {
  std::int64_t left = 0, right = 0;  // 0 for a blank half
  bool back = false;
  std::int64_t k = 0, s = 0, signature = 0, booklet_sheet = 0;
};

enum class verdict { ok, bad_page, bad_sheet };

verdict model(const sx::booklet_options &o, std::int64_t n, std::vector<std::int64_t> &sel,
              std::vector<model_side> &out, std::int64_t &sheets, std::int64_t &runs, std::int64_t &first_sheets) {
  auto end = [n](std::int64_t v) { return v == sx::kRangeLast || v == sx::kRangeOpen ? n : v; };
  if (o.range.empty()) {
    for (std::int64_t p = 1; p <= n; p++) sel.push_back(p);
  }
  for (const sx::range_item &it : o.range) {
    if (it.blank) {
      sel.push_back(0);
      continue;
    }
    std::int64_t a = end(it.from), b = end(it.to);
    if (a < 1 || a > n || b < 1 || b > n) return verdict::bad_page;
    if (a <= b)
      for (std::int64_t p = a; p <= b; p++) sel.push_back(p);
    else
      for (std::int64_t p = a; p >= b; p--) sel.push_back(p);
  }
  std::size_t per = sel.size();
  if (o.signature > 0 && static_cast<std::uint64_t>(o.signature) < (sel.size() + 3) / 4)
    per = 4 * static_cast<std::size_t>(o.signature);
  std::vector<model_side> all;  // front and back of every sheet
  runs = 0;
  for (std::size_t at = 0; at < sel.size(); at += per, runs++) {
    std::vector<std::int64_t> run(sel.begin() + static_cast<std::ptrdiff_t>(at),
                                  sel.begin() + static_cast<std::ptrdiff_t>(at + per < sel.size() ? at + per : sel.size()));
    std::int64_t last = run.back();
    if (o.cover) run.pop_back();
    while ((run.size() + (o.cover ? 1 : 0)) % 4) run.push_back(0);
    if (o.cover) run.push_back(last);
    auto s_count = static_cast<std::int64_t>(run.size() / 4);
    if (runs == 0) first_sheets = s_count;
    std::size_t base = all.size();
    all.resize(base + 2 * static_cast<std::size_t>(s_count));
    auto side = [&](std::int64_t s, bool back) -> model_side & {
      return all[base + 2 * static_cast<std::size_t>(s) + (back ? 1 : 0)];
    };
    std::size_t r = 0;
    for (std::int64_t s = 0; s < s_count; s++) {
      side(s, false).right = run[r++];
      side(s, true).left = run[r++];
    }
    for (std::int64_t s = s_count - 1; s >= 0; s--) {
      side(s, true).right = run[r++];
      side(s, false).left = run[r++];
    }
    for (std::int64_t s = 0; s < s_count; s++) {
      for (bool back : {false, true}) {
        model_side &m = side(s, back);
        m.back = back;
        m.k = s;
        m.s = s_count;
        m.signature = runs;
        m.booklet_sheet = static_cast<std::int64_t>(base / 2) + s;
      }
    }
  }
  sheets = static_cast<std::int64_t>(all.size() / 2);
  std::int64_t a = 1, b = sheets;
  if (o.sheets_from > 0) {
    if (o.sheets_from > sheets || o.sheets_to > sheets) return verdict::bad_sheet;
    a = o.sheets_from;
    b = o.sheets_to;
  }
  for (const model_side &m : all) {
    if (m.booklet_sheet + 1 < a || m.booklet_sheet + 1 > b) continue;
    if (o.sides == sx::sides_mode::front && m.back) continue;
    if (o.sides == sx::sides_mode::back && !m.back) continue;
    out.push_back(m);
  }
  return verdict::ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t n = 1 + (data[0] | data[1] << 8) % 300;
  sx::booklet_options o;
  std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || line.find('\0') != std::string::npos) continue;
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    sx::options_set(o, name.c_str(), value.c_str());
  }

  sx::doc d;
  for (std::int64_t i = 0; i < n; i++) {
    sx::pageinfo p;
    p.obj_num = 3 + i;
    sx::pagevec_push(d.pages, p);
  }
  FUZZ_CHECK(d.pages.count == n);

  std::vector<std::int64_t> sel;
  std::vector<model_side> want;
  std::int64_t sheets = 0, runs = 0, first_sheets = 0;
  verdict v = model(o, n, sel, want, sheets, runs, first_sheets);

  sx::sheet_plan plan;
  int ok = sx::plan_booklet(d, "out.pdf", o, plan);
  if (v == verdict::bad_page) {
    FUZZ_CHECK(ok == 0);
    FUZZ_CHECK(std::strncmp(sx::error_text(), "range names page ", 17) == 0);
    return 0;
  }
  if (v == verdict::bad_sheet) {
    FUZZ_CHECK(ok == 0);
    FUZZ_CHECK(std::strncmp(sx::error_text(), "sheets names sheet ", 19) == 0);
    return 0;
  }
  FUZZ_CHECK(ok == 1);
  FUZZ_CHECK(plan.selected == static_cast<std::int64_t>(sel.size()));
  FUZZ_CHECK(plan.sheets == sheets);
  FUZZ_CHECK(plan.padded == 4 * sheets);
  FUZZ_CHECK(plan.signatures == runs);
  FUZZ_CHECK(plan.signature_sheets == first_sheets);
  FUZZ_CHECK(plan.side_count == static_cast<std::int64_t>(want.size()));
  std::vector<int> times(static_cast<std::size_t>(n) + 1, 0);
  for (std::int64_t k = 0; k < plan.side_count; k++) {
    sx::side_plan sp = sx::plan_side(plan, k);
    const model_side &m = want[static_cast<std::size_t>(k)];
    FUZZ_CHECK(plan.side_cells == 2);
    const sx::cell l = sx::plan_cell(plan, k, 0), r = sx::plan_cell(plan, k, 1);
    // Right-to-left binding is the mirror image: the halves swap.
    const std::int64_t ml = o.bind_right ? m.right : m.left, mr = o.bind_right ? m.left : m.right;
    FUZZ_CHECK(l.page == (ml ? ml : -1));
    FUZZ_CHECK(r.page == (mr ? mr : -1));
    FUZZ_CHECK(sp.back == m.back);
    for (const sx::cell &c : {l, r}) {
      FUZZ_CHECK(c.depth == m.k);
      FUZZ_CHECK(c.depth_of == m.s);
      FUZZ_CHECK(c.signature == m.signature);
      FUZZ_CHECK(c.sheet == m.booklet_sheet);
      FUZZ_CHECK(!c.turned);
    }
    for (std::int64_t p : {m.left, m.right}) times[static_cast<std::size_t>(p)]++;
  }
  bool repeats = false;
  for (std::int64_t p = 1; p <= n; p++) {
    FUZZ_CHECK((plan.drawn.get()[p - 1] != 0) == (times[static_cast<std::size_t>(p)] > 0));
    if (times[static_cast<std::size_t>(p)] > 1) repeats = true;
  }
  FUZZ_CHECK(plan.repeats == repeats);
  return 0;
}
