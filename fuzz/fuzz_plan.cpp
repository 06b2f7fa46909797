// The imposition plan under arbitrary page options, against a model.
//
// The first two bytes give a page count (1 to 300); the rest is text, one
// "name=value" per line, handed to the options parser as a host would (a
// refused value changes nothing). The plan of that many pages must then
// agree with the tests' own folding of the booklet (tests/support/
// fold_model.h): the selection read from the parsed range, cut into
// gatherings, each padded (before its last page with a cover), every sheet
// of the layout folded as paper folds and the folded sheets nested, the
// booklet sheets cut from press sheets up at a time (nested or repeated),
// then the chosen sheets and sides. Refusals must be exactly the ones the
// model expects, with their messages.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/options.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "fold_model.h"
#include "fuzz_check.h"
#include "writer/imposition.h"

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

  sx::sheet_plan plan;
  int ok = sx::plan_booklet(d, "out.pdf", o, plan);
  if (o.stack_given && o.up < 2) {
    FUZZ_CHECK(ok == 0);
    FUZZ_CHECK(std::strncmp(sx::error_text(), "bad value for option 'stack': ", 30) == 0);
    return 0;
  }
  fold_model::booklet want;
  fold_model::verdict v = fold_model::make(o, n, want);
  if (v == fold_model::verdict::bad_page) {
    FUZZ_CHECK(ok == 0);
    FUZZ_CHECK(std::strncmp(sx::error_text(), "range names page ", 17) == 0);
    return 0;
  }
  if (v == fold_model::verdict::bad_sheet) {
    FUZZ_CHECK(ok == 0);
    FUZZ_CHECK(std::strncmp(sx::error_text(), "sheets names sheet ", 19) == 0);
    return 0;
  }
  FUZZ_CHECK(ok == 1);
  FUZZ_CHECK(plan.selected == want.selected);
  FUZZ_CHECK(plan.sheets == want.sheets);
  FUZZ_CHECK(plan.press_sheets == want.press);
  FUZZ_CHECK(plan.padded == 2 * plan.layout->cols * plan.layout->rows * want.sheets);
  FUZZ_CHECK(plan.signatures == want.signatures);
  FUZZ_CHECK(plan.signature_sheets == want.first_sheets);
  FUZZ_CHECK(plan.cols == want.cols && plan.rows == want.rows);
  FUZZ_CHECK(plan.side_count == static_cast<std::int64_t>(want.sides.size()));
  std::vector<int> times(static_cast<std::size_t>(n) + 1, 0);
  for (std::int64_t k = 0; k < plan.side_count; k++) {
    const sx::side_plan sp = sx::plan_side(plan, k);
    const fold_model::side &m = want.sides[static_cast<std::size_t>(k)];
    FUZZ_CHECK(sp.back == m.back);
    FUZZ_CHECK(sp.press_sheet == m.press);
    // A printer turns the backs that it flips on a horizontal edge.
    FUZZ_CHECK(sp.turned == (sp.back && (o.duplex_long ? plan.w >= plan.h : plan.w < plan.h)));
    for (std::int32_t i = 0; i < plan.side_cells; i++) {
      const sx::cell c = sx::plan_cell(plan, k, i);
      const std::size_t j = static_cast<std::size_t>(i);
      FUZZ_CHECK(c.page == (m.page[j] ? m.page[j] : -1));
      FUZZ_CHECK(c.sheet == m.sheet[j]);
      if (c.sheet < 0) continue;
      FUZZ_CHECK(c.turned == m.turned[j]);
      FUZZ_CHECK(c.depth == m.depth[j]);
      FUZZ_CHECK(c.depth_of == m.depth_of[j]);
      if (m.page[j] > 0) times[static_cast<std::size_t>(m.page[j])]++;
    }
  }
  bool repeats = false;
  for (std::int64_t p = 1; p <= n; p++) {
    FUZZ_CHECK((plan.drawn.get()[p - 1] != 0) == (times[static_cast<std::size_t>(p)] > 0));
    if (times[static_cast<std::size_t>(p)] > 1) repeats = true;
  }
  FUZZ_CHECK(plan.repeats == repeats);
  return 0;
}
