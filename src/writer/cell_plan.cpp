// The layouts as data, and the folding that turns a layout into the place
// of every page of one sheet.
#include "writer/cell_plan.h"

namespace sx {

namespace {

constexpr layout_def kLayouts[] = {
    {layout_kind::saddle, "saddle", 2, 1, 1,
     {{fold_dir::left_under_right, edge_kind::spine}},
     "fold once at the spine and staple"},
    {layout_kind::quarto, "quarto", 2, 2, 2,
     {{fold_dir::top_under_bottom, edge_kind::head}, {fold_dir::left_under_right, edge_kind::spine}},
     "fold head then spine; cut the head open"},
    {layout_kind::octavo, "octavo", 4, 2, 3,
     {{fold_dir::left_under_right, edge_kind::fold},
      {fold_dir::top_under_bottom, edge_kind::head},
      {fold_dir::left_under_right, edge_kind::spine}},
     "fold in half, then head, then spine; cut the head and the fore-edge open"},
};

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_word(const char *a, const char *b) noexcept {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

// Where one cell of the flat sheet has got to while folding: its place in
// the packet (in cells), its layer counted from the top, which face is up,
// and whether it has been turned over top to bottom an odd number of times.
struct tracked {
  std::int32_t x, y;  // y counts from the packet's top
  std::int32_t layer;
  bool front_up;
  bool flipped_y;
};

}  // namespace

const layout_def &layout_of_kind(layout_kind k) noexcept {
  for (const layout_def &l : kLayouts)
    if (l.kind == k) return l;
  return kLayouts[0];
}

const layout_def *layout_find(const char *name) noexcept {
  if (!name) return nullptr;
  for (const layout_def &l : kLayouts)
    if (same_word(name, l.name)) return &l;
  return nullptr;
}

const char *layout_names() noexcept { return "saddle, quarto or octavo"; }

void fold_sheet(const layout_def &l, bool mirror, folded_sheet &out) noexcept {
  out = folded_sheet{};
  const std::int32_t cols = l.cols, rows = l.rows, n = cols * rows;
  out.cols = cols;
  out.rows = rows;
  out.pages = 2 * n;

  tracked t[kMaxLayoutCells];
  for (std::int32_t i = 0; i < n; ++i) t[i] = {i % cols, i / cols, 0, true, false};
  // The step at which two neighbouring cells first lie on each other is the
  // fold along their common edge. -1: not yet.
  std::int32_t joined_right[kMaxLayoutCells], joined_below[kMaxLayoutCells];
  for (std::int32_t i = 0; i < n; ++i) joined_right[i] = joined_below[i] = -1;

  std::int32_t pc = cols, pr = rows, layers = 1;
  for (std::int32_t f = 0; f < l.fold_count; ++f) {
    const bool vertical = l.folds[f].dir == fold_dir::left_under_right;
    for (std::int32_t i = 0; i < n; ++i) {
      tracked &c = t[i];
      // The half that turns under is mirrored about the middle line and
      // its layers go beneath the others in reverse order.
      std::int32_t &pos = vertical ? c.x : c.y;
      const std::int32_t half = (vertical ? pc : pr) / 2;
      if (pos < half) {
        pos = (vertical ? pc : pr) - 1 - pos - half;
        c.layer = 2 * layers - 1 - c.layer;
        c.front_up = !c.front_up;
        if (!vertical) c.flipped_y = !c.flipped_y;
      } else {
        pos -= half;
      }
    }
    if (vertical)
      pc /= 2;
    else
      pr /= 2;
    layers *= 2;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t c = i % cols, r = i / cols;
      if (c + 1 < cols && joined_right[i] < 0 && t[i].x == t[i + 1].x && t[i].y == t[i + 1].y)
        joined_right[i] = f;
      if (r + 1 < rows && joined_below[i] < 0 && t[i].x == t[i + cols].x && t[i].y == t[i + cols].y)
        joined_below[i] = f;
    }
  }

  // Reading the stack: leaf k (layer k from the top) shows page 2k + 1 on
  // top and page 2k + 2 beneath, once the reader turns it over about the
  // spine. Either face reads upright exactly when the cell was turned over
  // top to bottom an even number of times: a turn about a vertical line
  // leaves the head at the head, and so does the reader's own turn.
  for (std::int32_t i = 0; i < n; ++i) {
    const tracked &c = t[i];
    const std::int32_t col = i % cols, row = i / cols;
    const std::int32_t top = 2 * c.layer, below = top + 1;
    sheet_face front{false, col, row, c.flipped_y};
    sheet_face back{true, cols - 1 - col, row, c.flipped_y};
    out.face[c.front_up ? top : below] = front;
    out.face[c.front_up ? below : top] = back;
  }

  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t c = i % cols, r = i / cols;
    edge_kind *e = out.edge[i];
    e[kEdgeLeft] = c > 0 ? l.folds[joined_right[i - 1]].role : edge_kind::sheet;
    e[kEdgeRight] = c + 1 < cols ? l.folds[joined_right[i]].role : edge_kind::sheet;
    e[kEdgeTop] = r > 0 ? l.folds[joined_below[i - cols]].role : edge_kind::sheet;
    e[kEdgeBottom] = r + 1 < rows ? l.folds[joined_below[i]].role : edge_kind::sheet;
  }

  if (mirror) {
    // The mirror image of the folding: every column reversed, on the front
    // and (since its view is the front's mirror) on the back alike.
    for (std::int32_t j = 0; j < out.pages; ++j) out.face[j].col = cols - 1 - out.face[j].col;
    edge_kind m[kMaxLayoutCells][4];
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t c = i % cols, r = i / cols;
      const edge_kind *src = out.edge[(cols - 1 - c) + cols * r];
      m[i][kEdgeLeft] = src[kEdgeRight];
      m[i][kEdgeRight] = src[kEdgeLeft];
      m[i][kEdgeTop] = src[kEdgeTop];
      m[i][kEdgeBottom] = src[kEdgeBottom];
    }
    for (std::int32_t i = 0; i < n; ++i)
      for (int k = 0; k < 4; ++k) out.edge[i][k] = m[i][k];
  }
}

}  // namespace sx
