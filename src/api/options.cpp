// Parsing the option vocabulary shared by the C interface, the command and
// the Python package: each value is checked when it is set, and a refusal
// names the option and the value.
#include "api/options.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/bounds.h"
#include "core/last_error.h"
#include "writer/cell_plan.h"

namespace sx {

namespace {

// Lengths are stored in points, 72 to the inch and so about 2.835 to the millimetre.
constexpr double kPointsPerInch = 72.0;
constexpr double kPointsPerMm = 72.0 / 25.4;

// Only ASCII letters are folded. std::tolower would depend on the process locale and is undefined
// for negative char values.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_word(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Narrows the view without copying. Only spaces and tabs go, so a value ending in a newline is
// refused by the parsers that use this.
std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A plain decimal number (no sign, no exponent, no hex, no inf or nan); the
// C locale's decimal point whatever the process locale says.
bool read_number(std::string_view &s, double &out) noexcept {
  // The syntax is scanned by hand first, because from_chars alone would take a minus sign, inf or
  // nan. "5." and ".5" pass, while "." has no digits and fails.
  std::size_t n = 0;
  bool digits = false;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n, digits = true;
  if (n < s.size() && s[n] == '.') {
    ++n;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n, digits = true;
  }
  if (!digits) return false;
  auto r = std::from_chars(s.data(), s.data() + n, out, std::chars_format::fixed);
  // The conversion must end exactly where the scan did; a number too large for a double comes back
  // as an error code and is refused.
  if (r.ec != std::errc() || r.ptr != s.data() + n || !std::isfinite(out)) return false;
  // Only the number is consumed, and only on success: "12mm" leaves "mm" for read_unit.
  s.remove_prefix(n);
  return true;
}

// Reads a unit at the front of s (none means points); false for an unknown one.
bool read_unit(std::string_view &s, double &factor, bool &given) noexcept {
  static const struct {
    const char *name;
    double factor;
  } kUnits[] = {{"pt", 1.0}, {"mm", kPointsPerMm}, {"cm", 10 * kPointsPerMm}, {"in", kPointsPerInch}};
  s = trim(s);
  given = false;
  factor = 1.0;
  // An x also ends a number without a unit, so that "210x297mm" can be split: the width gets
  // factor 1 with given false, and the x stays in s for parse_sheet.
  if (s.empty() || s.front() == 'x' || s.front() == 'X') return true;
  for (const auto &u : kUnits) {
    std::size_t len = std::strlen(u.name);
    // Only the front of s is compared, so "5mmm" matches mm and leaves "m". Callers must check
    // what remains, as parse_length and parse_sheet do.
    if (s.size() >= len && same_word(s.substr(0, len), u.name)) {
      factor = u.factor;
      given = true;
      s.remove_prefix(len);
      return true;
    }
  }
  return false;
}

// Reads a whole length into points: "5mm" gives 5 * 72 / 25.4 = 14.17, and "5" gives 5. Anything
// after the unit is refused. out may hold infinity when the product overflows and false is
// returned; options_set then drops the copy it parsed into.
bool parse_length(std::string_view s, double &out) noexcept {
  s = trim(s);
  double v, f;
  bool given;
  if (!read_number(s, v) || !read_unit(s, f, given) || !trim(s).empty()) return false;
  out = v * f;
  return std::isfinite(out);
}

// A length that may be negative: "-0.5mm", "+1mm", "2".
bool parse_signed_length(std::string_view s, double &out) noexcept {
  s = trim(s);
  bool negative = false;
  // One sign is taken off here because read_number accepts none, so a second one, as in "--1", is
  // refused.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double v;
  if (!parse_length(s, v)) return false;
  out = negative ? -v : v;
  return true;
}

// X,Y: two signed lengths, each within kMaxBackOffset.
bool parse_back_offset(std::string_view s, booklet_options &o) noexcept {
  // The split is at the first comma; a second comma ends up in the Y part and makes that length
  // fail.
  std::size_t comma = s.find(',');
  if (comma == std::string_view::npos) return false;
  double x, y;
  if (!parse_signed_length(s.substr(0, comma), x) || !parse_signed_length(s.substr(comma + 1), y)) return false;
  // Both halves are parsed and checked before o is written, so the two offsets change together or
  // not at all. "1mm,-0.5mm" gives 2.83 and -1.42 points.
  if (!(std::fabs(x) <= kMaxBackOffset) || !(std::fabs(y) <= kMaxBackOffset)) return false;
  o.back_x = x == 0 ? 0 : x;  // no negative zero in the written matrix
  o.back_y = y == 0 ? 0 : y;
  return true;
}

// A bare factor between the two limits, ends included. No unit or percent sign may follow, and out
// is written only when the value is accepted.
bool parse_back_scale(std::string_view s, double &out) noexcept {
  double f;
  std::string_view t = trim(s);
  if (!read_number(t, f) || !trim(t).empty() || !(f >= kMinBackScale) || !(f <= kMaxBackScale)) return false;
  out = f;
  return true;
}

// A whole non-negative count with nothing after it. Zero passes, so callers that need at least 1
// test for that themselves. The sign check matters because from_chars takes a minus, and "-0"
// would pass as 0.
bool parse_count(std::string_view s, std::int64_t &out) noexcept {
  s = trim(s);
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  // A value too large for 64 bits comes back as an error code and is refused, not wrapped.
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A number of threads, or auto (0: the processors decide).
bool parse_threads(std::string_view s, std::int64_t &out) noexcept {
  // The comma expression stores the value and then returns true; the other word parsers use the
  // same form.
  if (same_word(trim(s), "auto")) return out = 0, true;
  std::int64_t n = 0;
  if (!parse_count(s, n) || n < 1 || n > kMaxThreads) return false;
  out = n;
  return true;
}

// The whole word must match, in either case. Other words, and an empty value, are refused and
// leave out alone.
bool parse_switch(std::string_view s, bool &out) noexcept {
  static const char *const kOn[] = {"on", "yes", "true", "1"};
  static const char *const kOff[] = {"off", "no", "false", "0"};
  s = trim(s);
  for (const char *w : kOn)
    if (same_word(s, w)) return out = true, true;
  for (const char *w : kOff)
    if (same_word(s, w)) return out = false, true;
  return false;
}

struct named_sheet {
  const char *name;
  int code;     // the original interface's code, or kCustom
  // The a5 row, for example, is 210 mm * 72 / 25.4 = 595.28 by 148 mm = 419.53.
  double w, h;  // landscape, in points as the writer prints them
};
// This must differ from every kSheet code, since parse_sheet compares against it to tell a custom
// size. It stays inside the table and is never stored in o.sheet.
constexpr int kCustom = 99;

// ISO sizes are millimetres rounded to 1/100 pt, as the original three are.
constexpr named_sheet kNamedSheets[] = {
    {"auto", kSheetAuto, 0, 0},
    {"a4", kSheetA4, 841.89, 595.28},
    {"letter", kSheetLetter, 792, 612},
    {"a3", kSheetA3, 1190.55, 841.89},
    {"a5", kCustom, 595.28, 419.53},
    {"a6", kCustom, 419.53, 297.64},
    {"b4", kCustom, 1000.63, 708.66},
    {"b5", kCustom, 708.66, 498.90},
    {"legal", kCustom, 1008, 612},
    {"tabloid", kCustom, 1224, 792},
    {"half-letter", kCustom, 612, 396},
};

// A WxH size without a unit refused for being under an inch, kept for the message that
// options_set makes of it (per thread: options objects of other threads
// are set at the same time).
struct small_sheet {
  bool refused = false;
  double w = 0, h = 0;  // points, in the order given
};
// Set only by parse_sheet and cleared by options_set before each parse, so a refusal can't colour
// the message of a later call.
thread_local small_sheet t_small_sheet;

bool parse_sheet(std::string_view s, booklet_options &o) noexcept {
  s = trim(s);
  for (const auto &n : kNamedSheets) {
    if (!same_word(s, n.name)) continue;
    // All four fields are written together, so a named sheet fully replaces an earlier custom
    // size, and auto puts the stored size back to zero.
    o.custom_size = n.code == kCustom;
    o.sheet = o.custom_size ? kSheetAuto : n.code;
    o.sheet_w = n.w;
    o.sheet_h = n.h;
    return true;
  }
  // W x H, each with its own unit or one unit after H for both.
  double w, h, fw, fh;
  bool gw, gh;
  if (!read_number(s, w) || !read_unit(s, fw, gw)) return false;
  s = trim(s);
  if (s.empty() || (s.front() != 'x' && s.front() != 'X')) return false;
  s.remove_prefix(1);
  s = trim(s);
  if (!read_number(s, h) || !read_unit(s, fh, gh) || !trim(s).empty()) return false;
  // A width without a unit takes the height's: in "210x297mm" both are millimetres, giving 595.28
  // by 841.89 points.
  if (!gw) fw = fh;
  w *= fw;
  h *= fh;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
  // No paper is smaller than an inch either way: a size without a unit
  // under that is inches or millimetres typed without their unit, which
  // would make a sheet a few points wide. A size with its unit is meant.
  if (!gw && !gh && (w < kPointsPerInch || h < kPointsPerInch)) {
    t_small_sheet = {true, w, h};
    return false;
  }
  o.custom_size = true;
  o.sheet = kSheetAuto;
  // The longer side is stored as the width, to match the landscape sizes of the table, so
  // 210x297mm and 297x210mm give the same sheet.
  o.sheet_w = w > h ? w : h;
  o.sheet_h = w > h ? h : w;
  return true;
}

bool parse_scale(std::string_view s, booklet_options &o) noexcept {
  s = trim(s);
  static const struct {
    const char *name;
    scale_mode mode;
  } kModes[] = {{"fit", scale_mode::fit}, {"shrink", scale_mode::shrink}, {"none", scale_mode::none}};
  for (const auto &m : kModes) {
    if (!same_word(s, m.name)) continue;
    o.scale = m.mode;
    // A named mode puts the factor back to 1, so one set earlier does not linger.
    o.scale_factor = 1;
    return true;
  }
  double f;
  std::string_view t = s;
  // The trailing check refuses "90%"; the factor has to be written as 0.9.
  if (!read_number(t, f) || !trim(t).empty() || !(f >= kMinScaleFactor) || !(f <= kMaxScaleFactor)) return false;
  o.scale = scale_mode::factor;
  o.scale_factor = f;
  return true;
}

// One end of a range item: a page number or "z".
bool parse_page(std::string_view s, std::int64_t &out) noexcept {
  s = trim(s);
  // The number of pages is not known when an option is set, so z is stored as a marker and not as
  // a page.
  if (same_word(s, "z")) return out = kRangeLast, true;
  return parse_count(s, out) && out >= 1;
}

bool parse_range(std::string_view s, std::vector<range_item> &out) {
  // Items are gathered in a local list and swapped in at the end, so out changes only when the
  // whole list is good. "1-10,blank,11-z" gives three items: 1 to 10, a blank, and 11 to
  // kRangeLast.
  std::vector<range_item> items;
  for (;;) {
    std::size_t comma = s.find(',');
    // With no comma left, substr(0, npos) takes the rest, so the last item needs no special case.
    // An empty item, as after the comma in "1,", is refused by parse_page.
    std::string_view part = trim(s.substr(0, comma));
    range_item it;
    if (same_word(part, "blank")) {
      it.blank = true;
    } else {
      std::size_t dash = part.find('-');
      if (dash == std::string_view::npos) {
        if (!parse_page(part, it.from)) return false;
        it.to = it.from;
      } else {
        // "-5" fails here because nothing stands before the dash, whereas "5-" is accepted and
        // marked open. The two ends are not compared, so "10-1" is stored as written.
        if (!parse_page(part.substr(0, dash), it.from)) return false;
        std::string_view rest = trim(part.substr(dash + 1));
        if (rest.empty())
          it.to = kRangeOpen;
        else if (!parse_page(rest, it.to))
          return false;
      }
    }
    items.push_back(it);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  out.swap(items);
  return true;
}

// "3" becomes the span 3 to 3. Unlike a page range, a span needs both ends in rising order, so
// "3-" and "5-3" are refused.
bool parse_sheet_span(std::string_view s, booklet_options &o) noexcept {
  s = trim(s);
  std::int64_t a, b;
  std::size_t dash = s.find('-');
  if (dash == std::string_view::npos) {
    if (!parse_count(s, a) || a < 1) return false;
    b = a;
  } else if (!parse_count(s.substr(0, dash), a) || !parse_count(s.substr(dash + 1), b) || a < 1 || b < a) {
    return false;
  }
  o.sheets_from = a;
  o.sheets_to = b;
  return true;
}

// A comma-separated list of marks, or none (or all).
bool parse_marks(std::string_view s, unsigned &out) noexcept {
  static const struct {
    const char *name;
    unsigned bits;
  } kMarks[] = {{"crop", kMarkCrop}, {"fold", kMarkFold}, {"collation", kMarkCollation}, {"slug", kMarkSlug}};
  if (same_word(trim(s), "none")) return out = 0, true;
  if (same_word(trim(s), "all")) return out = kMarkCrop | kMarkFold | kMarkCollation | kMarkSlug, true;
  // Marks are combined with OR, so naming one twice changes nothing. none and all are not in the
  // table and work only alone: "none,crop" is refused.
  unsigned bits = 0;
  for (;;) {
    std::size_t comma = s.find(',');
    std::string_view part = trim(s.substr(0, comma));
    bool known = false;
    for (const auto &m : kMarks)
      if (same_word(part, m.name)) bits |= m.bits, known = true;
    if (!known) return false;
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  out = bits;
  return true;
}

// A byte count with an optional binary suffix: 1048576, 512K, 512M, 2G.
bool parse_size(std::string_view s, std::int64_t &out) noexcept {
  s = trim(s);
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  std::int64_t v;
  // Only whole numbers are taken; in "1.5G" the digits stop at the point and ".5G" is no known
  // suffix.
  if (n == 0 || !parse_count(s.substr(0, n), v)) return false;
  std::string_view suf = trim(s.substr(n));
  int shift = 0;
  if (suf.empty() || same_word(suf, "b")) {
    shift = 0;
  } else if (same_word(suf, "k") || same_word(suf, "kb") || same_word(suf, "kib")) {
    // KB and KiB both mean 1024, and the larger suffixes follow suit: 512M is 512 << 20 =
    // 536870912.
    shift = 10;
  } else if (same_word(suf, "m") || same_word(suf, "mb") || same_word(suf, "mib")) {
    shift = 20;
  } else if (same_word(suf, "g") || same_word(suf, "gb") || same_word(suf, "gib")) {
    shift = 30;
  } else {
    return false;
  }
  // The limit is shifted down and tested before the value is shifted up, so the result cannot
  // overflow. With G the largest count is 8589934591; one more is refused. Zero is refused too.
  if (v < 1 || v > (std::numeric_limits<std::int64_t>::max() >> shift)) return false;
  out = v << shift;
  return true;
}

// One row of a table that maps a word to the value an option field takes, whatever the field's
// type.
template <class E>
struct word_choice {
  const char *word;
  E value;
};

// N is deduced from the table, so a row can be added without keeping a count in step. When no word
// matches, out keeps its value.
template <class E, std::size_t N>
bool parse_word(std::string_view s, const word_choice<E> (&choices)[N], E &out) noexcept {
  s = trim(s);
  for (const auto &c : choices)
    if (same_word(s, c.word)) return out = c.value, true;
  return false;
}

// These truth values are those of the fields they fill: true means right in bind_right, and long
// in duplex_long below.
constexpr word_choice<bool> kBinding[] = {{"left", false}, {"right", true}};
constexpr word_choice<bool> kDuplex[] = {{"short", false}, {"long", true}};
constexpr word_choice<sides_mode> kSides[] = {
    {"both", sides_mode::both}, {"front", sides_mode::front}, {"back", sides_mode::back}};
constexpr word_choice<objects_mode> kObjects[] = {
    {"plain", objects_mode::plain}, {"packed", objects_mode::packed}, {"auto", objects_mode::automatic}};
constexpr word_choice<content_mode> kContent[] = {{"decoded", content_mode::decoded},
                                                  {"kept", content_mode::kept}};
constexpr word_choice<page_box> kBox[] = {{"media", page_box::media},
                                          {"crop", page_box::crop},
                                          {"trim", page_box::trim},
                                          {"bleed", page_box::bleed},
                                          {"art", page_box::art}};

constexpr word_choice<bool> kStack[] = {{"nest", false}, {"repeat", true}};

// A layout by its name, as the layouts' own data spell it.
bool parse_layout(std::string_view s, layout_kind &out) {
  // A trimmed view need not end in a null character, which layout_find's C string needs, so the
  // word is copied. The copy can throw, which is why this parser is not noexcept.
  std::string word(trim(s));
  const layout_def *l = layout_find(word.c_str());
  if (!l) return false;
  out = l->kind;
  return true;
}

// Booklet sheets cut from one press sheet.
bool parse_up(std::string_view s, std::int64_t &out) noexcept {
  std::int64_t n = 0;
  // The count goes through a local, so out changes only for a value from 1 to kMaxUp.
  if (!parse_count(s, n) || n < 1 || n > kMaxUp) return false;
  out = n;
  return true;
}

// What each option expects, for the refusal message.
struct option_info {
  const char *name;
  const char *expects;
};

// This table decides which names exist: options_set refuses a name that is not here before
// parse_into sees it. A new option needs a row here and a branch there. The limits in the texts
// are written out by hand and must be changed along with constants such as kMaxUp and kMaxThreads.
constexpr option_info kOptions[] = {
    {"sheet", "auto, a3, a4, a5, a6, b4, b5, letter, legal, tabloid, half-letter or WxH with a unit, "
              "such as 210x297mm"},
    {"margin", "a length such as 5mm, in pt, mm, cm or in"},
    {"gutter", "a length such as 5mm, in pt, mm, cm or in"},
    {"creep", "a length such as 0.5mm, in pt, mm, cm or in"},
    {"back-offset", "two lengths X,Y such as 1mm,-0.5mm, each at most 50mm either way"},
    {"back-scale", "a factor from 0.98 to 1.02 such as 0.998"},
    {"scale", "fit, shrink, none or a factor from 0.01 to 100 such as 0.9"},
    {"binding", "left or right"},
    {"duplex", "short or long"},
    {"range", "a list such as 1-10,blank,11-z (N, N-M, N-, z, blank)"},
    {"layout", "saddle, quarto or octavo"},
    {"up", "a number of booklet sheets from 1 to 8 cut from each press sheet"},
    {"stack", "nest or repeat"},
    {"signature", "a number of sheets per signature (0 for the layout's default)"},
    {"cover", "on or off"},
    {"sides", "both, front or back"},
    {"sheets", "a sheet or a span of sheets such as 3 or 3-5"},
    {"content", "kept or decoded"},
    {"objects", "plain, packed or auto"},
    {"box", "media, crop, trim, bleed or art"},
    {"bleed", "a length such as 3mm, in pt, mm, cm or in"},
    {"marks", "none, all, or a list of crop, fold, collation and slug such as crop,fold"},
    {"recover", "on or off"},
    {"dummy", "on or off"},
    {"max-decode", "a size in bytes, or with K, M or G, such as 512M"},
    {"password", "a password"},
    {"threads", "a number of threads from 1 to 64, or auto"},
};

// Option names must match exactly, case included, although the words used as their values may be
// in either case.
const option_info *find_option(const char *name) noexcept {
  for (const auto &o : kOptions)
    if (std::strcmp(o.name, name) == 0) return &o;
  return nullptr;
}

// Writes straight into o, and some parsers may leave it partly changed when they fail, so
// options_set passes a copy. The caller has already checked that value is not null.
bool parse_into(booklet_options &o, std::string_view name, const char *value) {
  std::string_view v = value;
  if (name == "sheet") return parse_sheet(v, o);
  if (name == "margin") return parse_length(v, o.margin);
  if (name == "gutter") return parse_length(v, o.gutter);
  if (name == "creep") return parse_length(v, o.creep);
  if (name == "back-offset") return parse_back_offset(v, o);
  if (name == "back-scale") return parse_back_scale(v, o.back_scale);
  if (name == "scale") return parse_scale(v, o);
  if (name == "binding") return parse_word(v, kBinding, o.bind_right);
  if (name == "duplex") return parse_word(v, kDuplex, o.duplex_long);
  if (name == "range") return parse_range(v, o.range);
  if (name == "layout") return parse_layout(v, o.layout);
  if (name == "up") return parse_up(v, o.up);
  // stack_given is set only after the word was accepted, and the assignment's own value, true,
  // becomes the result. It records that the choice was made explicitly, which the value alone
  // could not show.
  if (name == "stack") return parse_word(v, kStack, o.stack_repeat) && (o.stack_given = true);
  if (name == "signature") return parse_count(v, o.signature);
  if (name == "cover") return parse_switch(v, o.cover);
  if (name == "sides") return parse_word(v, kSides, o.sides);
  if (name == "sheets") return parse_sheet_span(v, o);
  if (name == "content") return parse_word(v, kContent, o.content);
  if (name == "objects") return parse_word(v, kObjects, o.objects);
  if (name == "box") return parse_word(v, kBox, o.box);
  if (name == "bleed") return parse_length(v, o.bleed);
  if (name == "marks") return parse_marks(v, o.marks);
  if (name == "recover") return parse_switch(v, o.recover);
  if (name == "dummy") return parse_switch(v, o.dummy);
  if (name == "max-decode") return parse_size(v, o.max_decode);
  if (name == "threads") return parse_threads(v, o.threads);
  // Reached only by a name that has a row in kOptions but no branch above; password is dealt with
  // earlier, in options_set.
  return false;
}

}  // namespace

int options_set(booklet_options &o, const char *name, const char *value) {
  if (!name) {
    set_error("NULL option name");
    return 0;
  }
  // The name is looked up before the value is checked, so that the messages about the value can
  // name a known option.
  const option_info *info = find_option(name);
  if (!info) {
    set_error("unknown option '%s'", name);
    return 0;
  }
  if (!value) {
    set_error("NULL value for option '%s'", name);
    return 0;
  }
  // A password is taken exactly as given, spaces included, with its ending null character stored
  // as part of the vector.
  if (std::strcmp(name, "password") == 0) {
    std::size_t n = std::strlen(value);
    std::vector<char> pw(n + 1);
    std::memcpy(pw.data(), value, n + 1);
    // The new password is already built at this point, so running out of memory above leaves the
    // old one in place. The old bytes are wiped before the swap, and pw then receives an empty
    // vector.
    options_wipe(o);
    o.password.swap(pw);
    return 1;
  }
  // Parse into a copy so that a refused value leaves the object as it was;
  // the password is moved aside meanwhile so that no copy of it is made.
  std::vector<char> pw;
  pw.swap(o.password);
  booklet_options next = o;
  t_small_sheet = small_sheet{};
  bool ok = parse_into(next, name, value);
  // The password must go back after this assignment, because next carries an empty one that would
  // replace it. The swap below runs whether or not the value was accepted.
  if (ok) o = std::move(next);
  o.password.swap(pw);
  if (!ok && t_small_sheet.refused) {
    const std::string text(trim(value));
    const double w = t_small_sheet.w / kPointsPerInch, h = t_small_sheet.h / kPointsPerInch;
    // For "8.5x11" this reads 0.12 x 0.15 in (8.5 / 72 and 11 / 72) and suggests 8.5x11in. It
    // comes before the general message, which would not explain why a well-formed size was
    // refused.
    set_error("sheet %s is %.2f x %.2f in: give a unit, such as %sin", text.c_str(), w, h, text.c_str());
    return 0;
  }
  if (!ok) {
    // The value is put into the message, which is acceptable because a password has returned
    // earlier and does not get here.
    set_error("bad value for option '%s': '%s' (expected %s)", name, value, info->expects);
    return 0;
  }
  return 1;
}

void options_wipe(booklet_options &o) noexcept {
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // about to be freed.
  volatile char *p = o.password.data();
  for (std::size_t i = 0; i < o.password.size(); ++i) p[i] = 0;
  // Swapping with a temporary releases the buffer as well, whereas clear() would keep it
  // allocated. An empty password passes through here unchanged.
  std::vector<char>().swap(o.password);
}

}  // namespace sx
