// The tests' own folding of booklets (see fold_model.h).
#include "fold_model.h"

#include <algorithm>

namespace fold_model {

namespace {

// One cell of paper in a packet: which cell of the flat sheet it is,
// whether its front faces up, and whether its pages' head points to the
// packet's head.
struct paper {
  int cell;
  bool front_up;
  bool head_up;
};
using layer = std::vector<std::vector<paper>>;  // [row from the top][col]

}  // namespace

// Folds by moving cells about, with the packet kept as a list of layers from top to bottom; each
// fold halves the grid and doubles the layers. For a 2 by 2 grid folded top half first, then left
// half, the cells come out as 3, 1, 0, 2, so pages 1 and 2 lie on cell 3 and pages 7 and 8 on cell
// 2.
std::vector<face> fold(const sx::layout_def &l, bool mirror) {
  layer flat(static_cast<std::size_t>(l.rows), std::vector<paper>(static_cast<std::size_t>(l.cols)));
  for (int r = 0; r < l.rows; r++)
    for (int c = 0; c < l.cols; c++) flat[r][c] = {c + l.cols * r, true, true};
  std::vector<layer> packet{flat};
  for (int f = 0; f < l.fold_count; f++) {
    const bool vertical = l.folds[f].dir == sx::fold_dir::left_under_right;
    std::vector<layer> stays, moves;
    for (const layer &ly : packet) {
      const std::size_t rows = ly.size(), cols = ly[0].size();
      layer keep, move;
      if (vertical) {
        for (std::size_t r = 0; r < rows; r++) {
          // The right half stays. The left half turns over about a vertical line, so its columns
          // reverse and its faces swap while the heads keep their direction: columns 0 1 2 3 leave
          // 2 3 and move 1 0.
          keep.emplace_back(ly[r].begin() + static_cast<std::ptrdiff_t>(cols / 2), ly[r].end());
          std::vector<paper> m(ly[r].begin(), ly[r].begin() + static_cast<std::ptrdiff_t>(cols / 2));
          std::reverse(m.begin(), m.end());
          for (paper &p : m) p.front_up = !p.front_up;
          move.push_back(m);
        }
      } else {
        for (std::size_t r = rows / 2; r < rows; r++) keep.push_back(ly[r]);
        for (std::size_t r = rows / 2; r-- > 0;) {
          std::vector<paper> m = ly[r];
          // Turning over about a horizontal line points the heads the other way as well.
          for (paper &p : m) p.front_up = !p.front_up, p.head_up = !p.head_up;
          move.push_back(m);
        }
      }
      stays.push_back(keep);
      moves.push_back(move);
    }
    packet = stays;
    // The moved layers go below in reverse order, as turning a stack over does: A B becomes A B
    // followed by B A.
    packet.insert(packet.end(), moves.rbegin(), moves.rend());
  }
  std::vector<face> faces(packet.size() * 2);
  for (std::size_t k = 0; k < packet.size(); k++) {
    // One cell per layer is read, so the layout's folds must have brought the grid down to 1 by 1.
    const paper &p = packet[k][0][0];
    int c = p.cell % l.cols;
    const int r = p.cell / l.cols;
    // Mirrored before the back's column is derived from it, so front and back stay on the same
    // piece of paper.
    if (mirror) c = l.cols - 1 - c;
    // A page reads upright, seen from above or turned over about the
    // spine, exactly when its head points to the packet's head.
    face front{false, c, r, !p.head_up}, back{true, l.cols - 1 - c, r, !p.head_up};
    faces[2 * k] = p.front_up ? front : back;
    faces[2 * k + 1] = p.front_up ? back : front;
  }
  return faces;
}

// Goes from page selection through gatherings and nesting to the sides of the press sheets. On
// bad_page, out keeps its defaults; on bad_sheet, its totals are set but sides is empty.
verdict make(const sx::booklet_options &o, std::int64_t n, booklet &out) {
  out = booklet{};
  const sx::layout_def &l = sx::layout_of_kind(o.layout);
  auto end = [n](std::int64_t v) { return v == sx::kRangeLast || v == sx::kRangeOpen ? n : v; };
  std::vector<std::int64_t> sel;
  if (o.range.empty())
    for (std::int64_t p = 1; p <= n; p++) sel.push_back(p);
  for (const sx::range_item &it : o.range) {
    if (it.blank) {
      sel.push_back(0);
      continue;
    }
    std::int64_t a = end(it.from), b = end(it.to);
    if (a < 1 || a > n || b < 1 || b > n) return verdict::bad_page;
    // Steps up or down and tests after the push, so both ends are included: 5 to 3 gives 5, 4, 3.
    for (std::int64_t p = a;; p += a <= b ? 1 : -1) {
      sel.push_back(p);
      if (p == b) break;
    }
  }
  out.selected = static_cast<std::int64_t>(sel.size());

  const std::size_t leaves = static_cast<std::size_t>(l.cols * l.rows), per_sheet = 2 * leaves;
  const std::vector<face> faces = fold(l, o.bind_right);
  std::int64_t sig = o.signature > 0 ? o.signature : (o.layout == sx::layout_kind::saddle ? 0 : 1);
  std::size_t per = sel.size();
  // Cuts only when the selection needs more sheets than one gathering holds. With 4 pages a sheet,
  // 20 pages need 5 sheets, so a signature of 2 gives runs of 8, 8 and 4.
  if (sig > 0 && static_cast<std::size_t>(sig) < (sel.size() + per_sheet - 1) / per_sheet)
    per = static_cast<std::size_t>(sig) * per_sheet;

  // Every booklet sheet: for each of its pages (0-based), the page drawn.
  struct folded {
    std::vector<std::int64_t> page;
    std::int64_t depth, depth_of;
  };
  std::vector<folded> sheets;
  for (std::size_t at = 0; at < sel.size(); at += per, out.signatures++) {
    std::vector<std::int64_t> run(sel.begin() + static_cast<std::ptrdiff_t>(at),
                                  sel.begin() + static_cast<std::ptrdiff_t>(std::min(at + per, sel.size())));
    std::int64_t last = run.back();
    // The run's last page is held back while blanks are added, so it stays at the very end. Six
    // pages at 4 a sheet become 1 2 3 4 5 0 0 6.
    if (o.cover) run.pop_back();
    while ((run.size() + (o.cover ? 1 : 0)) % per_sheet) run.push_back(0);
    if (o.cover) run.push_back(last);
    const std::size_t count = run.size() / per_sheet;
    if (out.signatures == 0) out.first_sheets = static_cast<std::int64_t>(count);
    // The nested packet as a list of (sheet, leaf): each sheet around the
    // ones inside it, half its leaves before them and half after.
    std::vector<std::pair<std::size_t, std::size_t>> order;
    // Builds from the innermost sheet outwards. Two sheets of two leaves give (0,0) (1,0) (1,1)
    // (0,1), so sheet 0 takes pages 1, 2, 7, 8 of the run and sheet 1 takes 3 to 6.
    for (std::size_t k = count; k-- > 0;) {
      std::vector<std::pair<std::size_t, std::size_t>> next;
      for (std::size_t i = 0; i < leaves / 2; i++) next.push_back({k, i});
      next.insert(next.end(), order.begin(), order.end());
      for (std::size_t i = leaves / 2; i < leaves; i++) next.push_back({k, i});
      order = next;
    }
    std::vector<folded> mine(count, folded{std::vector<std::int64_t>(per_sheet, 0), 0, 0});
    for (std::size_t t = 0; t < order.size(); t++) {
      folded &f = mine[order[t].first];
      f.page[2 * order[t].second] = run[2 * t];
      f.page[2 * order[t].second + 1] = run[2 * t + 1];
    }
    for (std::size_t k = 0; k < count; k++) {
      mine[k].depth = static_cast<std::int64_t>(k);
      mine[k].depth_of = static_cast<std::int64_t>(count);
      sheets.push_back(mine[k]);
    }
  }
  out.sheets = static_cast<std::int64_t>(sheets.size());
  const std::int64_t up = o.up < 1 ? 1 : o.up;
  out.press = o.stack_repeat ? out.sheets : (out.sheets + up - 1) / up;
  out.cols = l.cols;
  out.rows = l.rows * static_cast<int>(up);

  std::int64_t a = 1, b = out.press;
  // Counted from 1, with 0 for all press sheets; an end not above the start gives a single sheet.
  if (o.sheets_from > 0) {
    if (o.sheets_from > out.press || o.sheets_to > out.press) return verdict::bad_sheet;
    a = o.sheets_from;
    b = o.sheets_to > o.sheets_from ? o.sheets_to : o.sheets_from;
  }
  const std::size_t cells = static_cast<std::size_t>(out.cols * out.rows);
  for (std::int64_t p = a - 1; p < b; p++) {
    for (bool back : {false, true}) {
      if (o.sides == sx::sides_mode::front && back) continue;
      if (o.sides == sx::sides_mode::back && !back) continue;
      side s;
      s.back = back;
      s.press = p;
      s.page.assign(cells, 0);
      s.turned.assign(cells, false);
      s.sheet.assign(cells, -1);
      s.depth.assign(cells, 0);
      s.depth_of.assign(cells, 1);
      for (std::int64_t band = 0; band < up; band++) {
        // Without stack_repeat, each band takes the next pile of consecutive sheets, so the cut
        // piles can be laid together in order. Five sheets two up need 3 press sheets, which carry
        // 0 and 3, 1 and 4, then 2 and an empty band.
        std::int64_t g = o.stack_repeat ? p : band * out.press + p;
        if (g >= out.sheets) continue;
        const folded &f = sheets[static_cast<std::size_t>(g)];
        for (std::size_t j = 0; j < per_sheet; j++) {
          const face &fc = faces[j];
          if (fc.back != back) continue;
          std::size_t at = static_cast<std::size_t>(fc.col + out.cols * (band * l.rows + fc.row));
          s.page[at] = f.page[j];
          s.turned[at] = fc.turned;
          s.sheet[at] = g;
          s.depth[at] = f.depth;
          s.depth_of[at] = f.depth_of;
        }
      }
      out.sides.push_back(s);
    }
  }
  return verdict::ok;
}

}  // namespace fold_model
